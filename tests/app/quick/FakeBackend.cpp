/*
 * Records each command the QML calls on the backend as a {name, args} map appended to one list,
 * and signals each addition through callsChanged so bindings on the recorded calls re-read them.
 * callsNamed filters that list by name, and clearCalls empties it. Some queries must give real
 * answers to the QML under test, so they are answered without recording: thumbUrl uses the
 * viewer's own mapping, loadPresets parses the presets resource, formatDataSize formats with the C
 * locale, and isFormatWriteSupported checks the list the tests set. The other queries are recorded
 * and return empty values.
 */
#include "FakeBackend.h"

#include "ApplicationViewer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

FakeBackend::FakeBackend(QObject *parent)
    : QObject(parent)
{
}

void FakeBackend::setLanguage(const QString &language)
{
    // Assigning the current value returns early, so languageChanged fires only on a real change.
    if (m_language == language)
        return;
    m_language = language;
    emit languageChanged();
}

void FakeBackend::record(const QString &name, const QVariantList &args)
{
    // The arguments are kept as one QVariantList under "args", and callsNamed hands back exactly
    // these lists, oldest first.
    m_calls.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("args"), args}});
    emit callsChanged();
}

void FakeBackend::addFiles(const QList<QUrl> &urls)
{
    QVariantList list;
    // The fully encoded form makes the recorded strings exact and comparable, so a space in a path
    // appears as %20.
    for (const QUrl &url : urls)
        list.append(url.toString(QUrl::FullyEncoded));
    // The whole URL list is wrapped as a single argument, so callsNamed("addFiles")[0][0] is the
    // list of strings.
    record(QStringLiteral("addFiles"), QVariantList{QVariant(list)});
}

QString FakeBackend::selectFolder(const QString &start)
{
    record(QStringLiteral("selectFolder"), {start});
    // Answers an empty string whatever the start folder is, after recording the call.
    return QString();
}

void FakeBackend::locateFile(const QString &filePath)
{
    record(QStringLiteral("locateFile"), {filePath});
}

QVariantMap FakeBackend::imageInfo(const QUrl &url)
{
    record(QStringLiteral("imageInfo"), {url.toString()});
    // The call is recorded, but the answer is always an empty map.
    return {};
}

void FakeBackend::updatePreview(const QUrl &source, int quality, const QString &format, int compressionMode,
                                qlonglong targetFileSize, int targetPercent)
{
    record(QStringLiteral("updatePreview"),
           {source.toString(), quality, format, compressionMode, targetFileSize, targetPercent});
}

void FakeBackend::cancelPreview()
{
    record(QStringLiteral("cancelPreview"), {});
}

QString FakeBackend::thumbUrl(const QVariant &src, const QString &bust) const
{
    // The real mapping: the QML under test must build the URLs the program does.
    return ApplicationViewer::thumbUrlFor(src, bust);
}

QVariantList FakeBackend::loadPresets()
{
    // The program's own presets, as the real backend reads them.
    QFile file(QStringLiteral(":/presets.json"));
    // A resource that cannot be opened gives an empty list rather than an error.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Malformed JSON, or a top level that is not an array, gives an empty array, so the result is
    // again an empty list.
    return QJsonDocument::fromJson(file.readAll()).array().toVariantList();
}

void FakeBackend::openUrl(const QString &url)
{
    record(QStringLiteral("openUrl"), {url});
}

QString FakeBackend::formatDataSize(qlonglong bytes) const
{
    // The C locale keeps the text the same on every test machine, and the traditional format
    // counts in powers of 1024 with one decimal, so 1536 bytes becomes "1.5 KB".
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

QString FakeBackend::languageDisplayName(const QString &code) const
{
    // Returns the code unchanged, so a code such as "de" is shown as it is.
    return code;
}

void FakeBackend::computeEstimateRatio(const QString &format, int compressionMode, int quality,
                                       qlonglong targetFileSize, int targetPercent)
{
    record(QStringLiteral("computeEstimateRatio"), {format, compressionMode, quality, targetFileSize, targetPercent});
}

bool FakeBackend::isFormatWriteSupported(const QString &format) const
{
    // Only the format is lower-cased before the lookup, so entries in unwritableFormats must be
    // lower case: asking for "WEBP" matches an entry "webp", but an entry "WEBP" never matches.
    return !m_unwritable.contains(format.toLower());
}

void FakeBackend::checkForUpdates()
{
    record(QStringLiteral("checkForUpdates"), {});
}

void FakeBackend::quitApp()
{
    record(QStringLiteral("quitApp"), {});
}

void FakeBackend::clearCalls()
{
    m_calls.clear();
    // callsChanged is emitted even when the list was already empty.
    emit callsChanged();
}

QVariantList FakeBackend::callsNamed(const QString &name) const
{
    QVariantList result;
    for (const QVariant &call : m_calls) {
        const QVariantMap map = call.toMap();
        // Names are compared exactly and case-sensitively, and the args of each match are kept in
        // recording order.
        if (map.value(QStringLiteral("name")).toString() == name)
            result.append(map.value(QStringLiteral("args")));
    }
    return result;
}
