// Qt Quick tests of the settings panel and the settings dialog. The QML runs
// against the real user settings and the real folder watcher; the backend is
// a recording fake with switchable encoder availability.

#include "CompressionEngine.h"
#include "CompressionSettings.h"
#include "FolderWatcher.h"
#include "ImagesModel.h"
#include "OutputSettings.h"
#include "ResizeSettings.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickImageProvider>
#include <QSettings>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtQuickTest>

#include <memory>

// The backend as the panel and the dialog call it; every call that leaves the
// QML is recorded.
class FakeBackend : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList languageList READ languageList CONSTANT)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(bool hevcEncoder MEMBER m_hevcEncoder)
    Q_PROPERTY(bool av1Encoder MEMBER m_av1Encoder)
    Q_PROPERTY(QString folderAnswer MEMBER m_folderAnswer)
    Q_PROPERTY(QStringList folderRequests MEMBER m_folderRequests)
    Q_PROPERTY(QStringList languageWrites MEMBER m_languageWrites)

public:
    explicit FakeBackend(QQmlEngine *engine, QObject *parent = nullptr)
        : QObject(parent), m_engine(engine)
    {
    }

    QStringList languageList() const { return {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr")}; }
    QString language() const { return m_language; }

    // Like the real backend: a language change installs the translation and
    // makes the engine re-read every translated text.
    void setLanguage(const QString &code)
    {
        // Setting the code that is already active returns early: nothing is recorded, nothing is
        // retranslated and no signal is sent, so languageWrites lists only real changes.
        if (code == m_language)
            return;
        m_language = code;
        m_languageWrites.append(code);
        // The old translator is removed from the application before it is destroyed, so
        // QCoreApplication never keeps a pointer to a deleted translator.
        if (m_translator) {
            QCoreApplication::removeTranslator(m_translator.get());
            m_translator.reset();
        }
        // Only "de" gets a translation here; any other code, the empty one included, leaves the
        // untranslated texts. If the .qm file fails to load, the translator is kept but not
        // installed.
        if (code == QLatin1String("de")) {
            m_translator = std::make_unique<QTranslator>();
            if (m_translator->load(QStringLiteral(":/i18n/quillfen.de.qm")))
                QCoreApplication::installTranslator(m_translator.get());
        }
        // The texts are refreshed after the translator has been swapped, and languageChanged is
        // emitted last.
        m_engine->retranslate();
        emit languageChanged();
    }

    // The resource as the application reads it.
    Q_INVOKABLE QVariantList loadPresets() const
    {
        // A missing resource and content that is not a JSON array both give an empty list, so the
        // QML sees no presets rather than an error.
        QFile file(QStringLiteral(":/presets.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
        return doc.isArray() ? doc.array().toVariantList() : QVariantList();
    }

    Q_INVOKABLE bool isFormatWriteSupported(const QString &format) const
    {
        // Only heic and avif follow the two switches, compared case-insensitively, so "HEIC"
        // counts too; every other format is reported as writable.
        if (format.compare(QLatin1String("heic"), Qt::CaseInsensitive) == 0)
            return m_hevcEncoder;
        if (format.compare(QLatin1String("avif"), Qt::CaseInsensitive) == 0)
            return m_av1Encoder;
        return true;
    }

    // Each start folder is recorded, and the answer is whatever folderAnswer holds, which is empty
    // after reset.
    Q_INVOKABLE QString selectFolder(const QString &start)
    {
        m_folderRequests.append(start);
        return m_folderAnswer;
    }

    Q_INVOKABLE QString languageDisplayName(const QString &code) const
    {
        // The empty code stands for the automatic choice; its label follows the current language,
        // German for "de" and English otherwise.
        if (code.isEmpty())
            return m_language == QLatin1String("de") ? QStringLiteral("Automatisch") : QStringLiteral("Automatic");
        const QString name = QLocale(code).nativeLanguageName();
        // The first letter of the native name is upper-cased; a code whose native name comes back
        // empty is shown as the code itself.
        return name.isEmpty() ? code : name.left(1).toUpper() + name.mid(1);
    }

    Q_INVOKABLE void reset()
    {
        // The language goes back through the setter, so the translator is removed and the texts
        // are retranslated; the write that call records is cleared below together with the other
        // logs.
        setLanguage(QString());
        m_hevcEncoder = true;
        m_av1Encoder = true;
        m_folderAnswer.clear();
        m_folderRequests.clear();
        m_languageWrites.clear();
    }

signals:
    void languageChanged();

private:
    // Not owned: in Setup the engine is also this object's parent.
    QQmlEngine *m_engine;
    QString m_language;
    bool m_hevcEncoder = true;
    bool m_av1Encoder = true;
    QString m_folderAnswer;
    QStringList m_folderRequests;
    QStringList m_languageWrites;
    // Holds the installed German translator, or null while no translation is active.
    std::unique_ptr<QTranslator> m_translator;
};

// Icons drawn from the resources in the inverse of the requested base colour,
// as the application's own provider does.
class TestSvgProvider : public QQuickImageProvider
{
public:
    TestSvgProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        // The id is a resource path followed by a colour after the last slash. For example,
        // "icons/close/#ffffff" reads ":/icons/close.svg" with base colour white.
        const int cut = id.lastIndexOf(QLatin1Char('/'));
        const QColor base = QColor::fromString(id.mid(cut + 1));
        QFile file(QStringLiteral(":/") + id.left(cut) + QStringLiteral(".svg"));
        // The size is 24x24 when none is requested. The transparent fill means a missing SVG
        // yields an empty image of that size rather than a failure.
        QImage image(requestedSize.isValid() ? requestedSize : QSize(24, 24), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        if (file.open(QIODevice::ReadOnly)) {
            // Each channel is inverted, so base #ffffff gives ink #000000. Every occurrence of
            // #010203 in the SVG text is replaced by the ink before rendering.
            const QColor ink(255 - base.red(), 255 - base.green(), 255 - base.blue());
            QByteArray svg = file.readAll();
            svg.replace("#010203", ink.name().toLatin1());
            QSvgRenderer renderer(svg);
            QPainter painter(&image);
            renderer.render(&painter);
        }
        // size may be null; when it is not, it receives the size actually drawn.
        if (size)
            *size = image.size();
        return image;
    }
};

// Test-side access to things QML cannot reach: the settings store, a fresh
// state per test, files for the watched folder.
class TestHelper : public QObject
{
    Q_OBJECT

public:
    // Both pointers belong to the engine; the helper only uses them.
    TestHelper(Settings *settings, FolderWatcher *watcher, QObject *parent)
        : QObject(parent), m_settings(settings), m_watcher(watcher)
    {
    }

    // Each call opens a default-constructed QSettings, so it reads and writes the same store as
    // any other default QSettings in this process.
    Q_INVOKABLE QVariant storedValue(const QString &key) const { return QSettings().value(key); }
    Q_INVOKABLE void storeValue(const QString &key, const QVariant &value) { QSettings().setValue(key, value); }

    // Back to the settings a first start has.
    Q_INVOKABLE void resetSettings()
    {
        // Every value is set explicitly, so each test starts from the same state whatever an
        // earlier test changed.
        CompressionSettings *c = m_settings->compression();
        c->setOutputFormat(CompressionSettings::SameAsSource);
        c->setCompressionMode(CompressionSettings::SmartLossy);
        c->setQuality(80);
        c->setTargetFileSize(204800);
        c->setTargetSizeUnit(CompressionSettings::Kilobytes);
        c->setTargetPercent(50);
        c->setKeepMetadata(true);
        c->setKeepDateTime(true);
        c->setKeepCamera(true);
        c->setKeepGPS(false);
        c->setKeepCopyright(true);
        c->setOptimizationLevel(1);
        c->setStripColorProfiles(false);
        ResizeSettings *r = m_settings->resize();
        r->setEnabled(false);
        r->setMode(ResizeSettings::Width);
        r->setEnabled(false);
        // Entry m-1 belongs to mode m: mode 1 gets 600, modes 2 and 3 get 300, mode 4 gets 600 and
        // mode 5 gets 50.
        const int sizes[] = {600, 300, 300, 600, 50};
        for (int m = 1; m <= 5; ++m)
            r->setSizeForMode(ResizeSettings::Mode(m), sizes[m - 1]);
        OutputSettings *o = m_settings->output();
        o->setDirPath(QDir::tempPath() + QStringLiteral("/Compressed by Test"));
        o->setConvertToSourceFolder(false);
        o->setOverwriteExisting(false);
        o->setKeepFolderStructure(false);
        o->setRootFolder(QString());
        // The watcher is switched off and its path emptied, so no test inherits a watched folder
        // from another.
        m_watcher->setEnabled(false);
        m_watcher->setWatchPath(QString());
        QSettings().remove(QStringLiteral("Preset"));
    }

    // A new empty folder that lives as long as the test program.
    Q_INVOKABLE QString makeFolder()
    {
        // Each folder stays in m_dirs until the helper is destroyed with the engine, so the
        // returned path stays valid for the rest of the run.
        m_dirs.push_back(std::make_unique<QTemporaryDir>());
        return m_dirs.back()->path();
    }

    Q_INVOKABLE bool writeImage(const QString &path)
    {
        // Returns false if the PNG cannot be written, for example when the target folder does not
        // exist.
        return TestSupport::photoLike(32, 24).save(path, "PNG");
    }

    Q_INVOKABLE int watcherPendingCount() const { return m_watcher->pendingCount(); }

    // Where to save pictures of the panel and the dialog; empty: no pictures.
    Q_INVOKABLE QString grabDirectory() const { return qEnvironmentVariable("QF_GRAB_DIR"); }

private:
    Settings *m_settings;
    FolderWatcher *m_watcher;
    // Each entry deletes its folder when it is destroyed.
    std::vector<std::unique_ptr<QTemporaryDir>> m_dirs;
};

// Qt Quick Test calls applicationAvailable once the application object exists, and
// qmlEngineAvailable on an engine before the QML test files are loaded into it.
class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        // The paths are isolated before the clear, so the clear acts on the store that isolation
        // selects.
        TestSupport::isolateUserPaths();
        QSettings().clear();
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // The objects are parented to the engine and live as long as it does; restore reads from
        // the store that applicationAvailable has just cleared.
        auto *settings = new Settings(engine);
        settings->restore();
        auto *watcher = new FolderWatcher(engine);
        auto *palette = new QQmlPropertyMap(engine);
        // A default-constructed QPalette gives the application's current palette; muted and
        // warning are fixed colours that do not depend on it.
        const QPalette p;
        palette->insert(QStringLiteral("window"), p.color(QPalette::Window));
        palette->insert(QStringLiteral("windowText"), p.color(QPalette::WindowText));
        palette->insert(QStringLiteral("text"), p.color(QPalette::Text));
        palette->insert(QStringLiteral("base"), p.color(QPalette::Base));
        palette->insert(QStringLiteral("mid"), p.color(QPalette::Mid));
        palette->insert(QStringLiteral("midlight"), p.color(QPalette::Midlight));
        palette->insert(QStringLiteral("link"), p.color(QPalette::Link));
        palette->insert(QStringLiteral("accent"), p.color(QPalette::Highlight));
        palette->insert(QStringLiteral("highlightedText"), p.color(QPalette::HighlightedText));
        palette->insert(QStringLiteral("muted"), QColor(128, 128, 128));
        palette->insert(QStringLiteral("warning"), QColor(0xf5, 0xa6, 0x23));

        QQmlContext *context = engine->rootContext();
        // The context property names are the ones the QML uses. The fake gets the engine both for
        // retranslation and as its parent.
        context->setContextProperty(QStringLiteral("backend"), new FakeBackend(engine, engine));
        context->setContextProperty(QStringLiteral("settings"), settings);
        context->setContextProperty(QStringLiteral("folderWatcher"), watcher);
        context->setContextProperty(QStringLiteral("appPalette"), palette);
        context->setContextProperty(QStringLiteral("testHelper"), new TestHelper(settings, watcher, engine));
        engine->addImageProvider(QStringLiteral("svgimage"), new TestSvgProvider);
    }
};

// Generates main for the test run named settingsui and creates a Setup so that its slots are
// called.
QUICK_TEST_MAIN_WITH_SETUP(settingsui, Setup)

#include "tst_settingsui.moc"
