#include "Logging.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTextStream>

#include <cstdio>

Q_LOGGING_CATEGORY(lcApp, "zelk.app", QtDebugMsg)
Q_LOGGING_CATEGORY(lcCompression, "zelk.compression", QtDebugMsg)
Q_LOGGING_CATEGORY(lcCodecs, "zelk.codecs", QtDebugMsg)
Q_LOGGING_CATEGORY(lcModel, "zelk.model", QtDebugMsg)
Q_LOGGING_CATEGORY(lcPreview, "zelk.preview", QtDebugMsg)

namespace {

// A global static, so that a message logged while the process exits (after the
// file is gone) is dropped instead of touching a destroyed object.
Q_GLOBAL_STATIC(QFile, logFile)
QBasicMutex logMutex;
int logModeFlag = 0;

const char *const skippedPrefixes[] = {
    "geometry", "NS", "Apple", "com/apple", "AK", "KB_", "WebAutomatic", "Country",
    "NavPanel", "PKSecure", "KeyRepeat", "InitialKeyRepeat", "shouldShow", "userMenuExtra",
};

// Secrets and personal identifiers the program keeps in its settings: the
// analytics API secret, the metadata backup's encryption key and the usage
// client id.
const char *const secretKeys[] = {"analytics/apiSecret", "metadataBackup/blobKey", "id"};

} // namespace

void consoleMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg)
        return;
    QTextStream err(stderr);
    err << message << "\n";
}

void writeLogLine(const QString &text)
{
    QFile *file = logFile();
    if (!file)
        return;
    file->write(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1());
    file->write(": ");
    file->write(text.toUtf8());
    file->write("\n");
    file->flush();
}

void logFileMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    const char *prefix = "";
    switch (type) {
    case QtWarningMsg: prefix = "W "; break;
    case QtCriticalMsg: prefix = "C "; break;
    case QtFatalMsg: prefix = "F "; break;
    case QtInfoMsg: prefix = "I "; break;
    case QtDebugMsg: break;
    }
    const QString line = QLatin1String(prefix) + message;
    QMutexLocker lock(&logMutex);
    writeLogLine(line);
}

QString defaultLogFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QLatin1Char('/')
        + QCoreApplication::applicationName() + QLatin1Char('_')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss")) + QStringLiteral(".log");
}

bool isSecretSettingsKey(const QString &key)
{
    for (const char *secret : secretKeys) {
        if (key == QLatin1String(secret))
            return true;
    }
    // Any other secret the program may keep: keys named like one.
    static const QRegularExpression secretName(
        QStringLiteral("(secret|password|passwd|token|credential|apikey|blobkey|privatekey)"),
        QRegularExpression::CaseInsensitiveOption);
    const QString leaf = key.section(QLatin1Char('/'), -1);
    return secretName.match(leaf).hasMatch();
}

QStringList settingsDumpLines(const QSettings &settings)
{
    QStringList lines;
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        bool skipped = false;
        for (const char *prefix : skippedPrefixes) {
            if (key.startsWith(QLatin1String(prefix))) {
                skipped = true;
                break;
            }
        }
        if (skipped)
            continue;
        const QVariant value = settings.value(key);
        if (isSecretSettingsKey(key)) {
            lines << key + QStringLiteral(" : ") + QLatin1String(hiddenSettingMarker);
            continue;
        }
        if (value.userType() == QMetaType::QByteArray)
            continue;
        const QString text = value.toString();
        if (text.isEmpty())
            continue;
        lines << key + QStringLiteral(" : ") + text;
    }
    return lines;
}

void startLogMode(const QString &path)
{
    logModeFlag = 1;
    Q_UNUSED(logModeFlag);
    QFile *file = logFile();
    if (!file || file->isOpen())
        return;

    const QString filePath = path.isEmpty() ? defaultLogFilePath() : path;
    file->setFileName(filePath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        qWarning() << "Failed to open log file:" << file->errorString();
        return;
    }

    // Gather the header first: reading settings may itself log, which must not
    // happen while the log mutex is held.
    QStringList header;
    header << QStringLiteral("Starting...");
    header << QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::currentCpuArchitecture()
            + QLatin1Char(')');
    header << QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion()
            + QStringLiteral(" [Qt ") + QLatin1String(QT_VERSION_STR) + QLatin1Char(']');
    header << settingsDumpLines(QSettings());

    {
        // Qt's own threads may log as soon as the handler is in: hold the lock
        // until the header is complete so that no line lands inside it.
        QMutexLocker lock(&logMutex);
        qInstallMessageHandler(logFileMessageHandler);
        for (const QString &line : std::as_const(header))
            writeLogLine(line);
    }

    QLoggingCategory::setFilterRules(QStringLiteral("zelk.*.debug=true"));
    qInfo() << "Log mode started:" << filePath;
}
