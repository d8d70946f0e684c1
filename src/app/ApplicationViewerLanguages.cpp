// Interface languages: the translations beside the executable, the choice,
// the program's and Qt's translators and the default locale.
#include "ApplicationViewer.h"
#include "ResizeSettings.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QQmlEngine>
#include <QSettings>
#include <QTranslator>

#include <memory>

namespace {

const QString kEnglish = QStringLiteral("en");
const QString kLanguageKey = QStringLiteral("language");

// The executable's name up to its first dot: the base of the program's
// translation files.
QString translationBase()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).baseName();
}

} // namespace

QString translationsDirectory()
{
    QString dir = QStringLiteral("@APP_DIR_PATH@/qm");
    dir.replace(QStringLiteral("@APP_DIR_PATH@"), QCoreApplication::applicationDirPath());
    return dir;
}

void ApplicationViewer::initLanguages()
{
    const QString base = translationBase();
    const QDir dir(translationsDirectory());
    const QStringList entries = dir.entryList({base + QStringLiteral(".*.qm")}, QDir::NoFilter, QDir::NoSort);
    m_languageList.clear();
    for (const QString &entry : entries) {
        const QString code = QFileInfo(entry.chopped(3)).suffix();
        if (!code.isEmpty() && !m_languageList.contains(code))
            m_languageList.append(code);
    }
    if (!m_languageList.contains(kEnglish))
        m_languageList.prepend(kEnglish);
    m_language = QSettings().value(kLanguageKey).toString();
    applyLanguage();
}

void ApplicationViewer::setLanguage(const QString &code)
{
    if (code == m_language)
        return;
    const QString previous = std::exchange(m_language, code);
    // A language whose translation cannot be loaded is neither shown nor kept.
    if (!applyLanguage()) {
        m_language = previous;
        return;
    }
    QSettings().setValue(kLanguageKey, code);
}

bool ApplicationViewer::applyLanguage()
{
    QString code = m_language;
    if (code.isEmpty() || !m_languageList.contains(code))
        code = detectSystemLanguage();
    if (code.isEmpty())
        code = kEnglish;

    // The new translators are loaded before anything changes, so a file that
    // fails to load leaves the current language whole.
    std::unique_ptr<QTranslator> appTranslator;
    std::unique_ptr<QTranslator> qtTranslator;
    if (code != kEnglish) {
        const QString dir = translationsDirectory();
        appTranslator = std::make_unique<QTranslator>(this);
        if (!appTranslator->load(translationBase() + QLatin1Char('.') + code, dir))
            return false;
        qtTranslator = std::make_unique<QTranslator>(this);
        if (!qtTranslator->load(QStringLiteral("qtbase_") + code, dir)
            && !qtTranslator->load(QStringLiteral("qt_") + code, dir))
            qtTranslator.reset();
    }

    for (QTranslator **translator : {&m_appTranslator, &m_qtTranslator}) {
        if (*translator) {
            QCoreApplication::removeTranslator(*translator);
            (*translator)->deleteLater();
            *translator = nullptr;
        }
    }
    QLocale::setDefault(QLocale(code));
    if (appTranslator) {
        m_appTranslator = appTranslator.release();
        QCoreApplication::installTranslator(m_appTranslator);
    }
    if (qtTranslator) {
        m_qtTranslator = qtTranslator.release();
        QCoreApplication::installTranslator(m_qtTranslator);
    }
    // The resize description is a cached text, written in the language of its
    // last change; without this it would stay in the previous language.
    if (m_settings)
        m_settings->resize()->updateDescription();
    if (m_qmlEngine)
        m_qmlEngine->retranslate();
    emit languageChanged();
    return true;
}

QString ApplicationViewer::detectSystemLanguage() const
{
    const QString base = translationBase();
    const QString dir = translationsDirectory();
    QTranslator trial;
    const QStringList tags = QLocale::system().uiLanguages();
    for (const QString &tag : tags) {
        const QString name = QLocale(tag).name();
        QStringList candidates{name};
        const qsizetype underscore = name.indexOf(QLatin1Char('_'));
        if (underscore >= 0)
            candidates.append(name.left(underscore));
        for (const QString &candidate : std::as_const(candidates)) {
            if (candidate == kEnglish)
                return candidate;
            if (trial.load(base + QLatin1Char('.') + candidate, dir))
                return candidate;
        }
    }
    return {};
}

QString ApplicationViewer::languageDisplayName(const QString &code) const
{
    if (code.isEmpty())
        return tr("Automatic");
    const QString name = QLocale(code).nativeLanguageName();
    if (name.isEmpty())
        return code;
    return name.left(1).toUpper() + name.mid(1);
}
