/*
 * Qt Quick Test entry point with a setup object. applicationAvailable runs once the application
 * exists, qmlEngineAvailable runs for each QML engine the test runner creates, and cleanupTestCase
 * runs at the end. The models, fakes and helper are made once and parented to the setup object, so
 * every engine in the process sees the same instances. The real Settings, ImagesModel and sort
 * model run against the recording fakes under the context names the QML uses.
 */
#include "FakeBackend.h"
#include "FakeEngine.h"
#include "FakePalette.h"
#include "QmlTestHelper.h"
#include "TestImageProvider.h"
#include "TestSupport.h"

#include "CompressionEngine.h"
#include "FolderWatcher.h"
#include "ImageSettings.h"
#include "ImagesModel.h"
#include "ImagesSortFilterModel.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// The QML interface against the real settings and list models, with recording
// fakes of the backend, the engine and the palette under the context names
// the program uses.
class QmlTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        // Test mode in a home of this process's own: the same test file may
        // run at the same time from another build or checkout.
        TestSupport::isolateUserPaths();
        // The organisation name, together with the application name set below, selects the
        // QSettings store used by Settings and by the helper's settings methods.
        QCoreApplication::setOrganizationName(QStringLiteral("NorvaleQmlTest"));
        // One settings file per test file: CTest runs them in parallel.
        const QStringList args = QCoreApplication::arguments();
        // The argument after "-input" is the test file: "-input tst_list.qml" gives the suite
        // "tst_list", and the application name ends in "-tst_list". The process id keeps the name
        // unique when there is no such argument.
        const qsizetype input = args.indexOf(QStringLiteral("-input"));
        const QString suite = input >= 0 && input + 1 < args.size()
            ? QFileInfo(args.at(input + 1)).completeBaseName()
            : QString::number(QCoreApplication::applicationPid());
        QCoreApplication::setApplicationName(QStringLiteral("Quillfen-") + suite);
        // The log is made before the helper and the providers, because both hold a share of it.
        m_log = std::make_shared<TestImageProvider::Log>();
        m_settings = new Settings(this);
        m_model = new ImagesModel(this);
        m_sort = new ImagesSortFilterModel(this);
        // The sort model wraps the same list model, so rows the helper adds appear in both.
        m_sort->setSourceModel(m_model);
        m_backend = new FakeBackend(this);
        m_engine = new FakeEngine(this);
        m_palette = new FakePalette(this);
        m_watcher = new FolderWatcher(this);
        m_helper = new QmlTestHelper(m_model, m_log, this);
        // Uncreatable registration lets QML name the type and use its enum values without being
        // able to instantiate it.
        qmlRegisterUncreatableType<ImageSettings>("com.norvale.shrinkwell", 1, 0, "ImageSettings",
                                                  QStringLiteral("Cannot create ImageSettings from QML"));
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QQmlContext *context = engine->rootContext();
        // These names must match the ones the QML reads, or its bindings find undefined objects.
        context->setContextProperty(QStringLiteral("backend"), m_backend);
        context->setContextProperty(QStringLiteral("settings"), m_settings);
        context->setContextProperty(QStringLiteral("imagesModel"), m_model);
        context->setContextProperty(QStringLiteral("sortModel"), m_sort);
        context->setContextProperty(QStringLiteral("compressionEngine"), m_engine);
        context->setContextProperty(QStringLiteral("folderWatcher"), m_watcher);
        context->setContextProperty(QStringLiteral("appPalette"), m_palette);
        context->setContextProperty(QStringLiteral("testHelper"), m_helper);
        // Each provider logs under its own name, so the shared log shows which provider served
        // each id. The engine takes ownership of the providers.
        engine->addImageProvider(QStringLiteral("svgimage"), new TestImageProvider(QStringLiteral("svgimage"), m_log));
        engine->addImageProvider(QStringLiteral("thumb"), new TestImageProvider(QStringLiteral("thumb"), m_log));
        engine->addImageProvider(QStringLiteral("preview"), new TestImageProvider(QStringLiteral("preview"), m_log));
    }

    void cleanupTestCase()
    {
        // The model's pending work is cancelled once all the tests have run.
        m_model->cancelPendingWork();
    }

private:
    // Shared ownership lets the log outlive whichever of the helper or the engine-owned providers
    // goes first.
    std::shared_ptr<TestImageProvider::Log> m_log;
    Settings *m_settings = nullptr;
    ImagesModel *m_model = nullptr;
    ImagesSortFilterModel *m_sort = nullptr;
    FakeBackend *m_backend = nullptr;
    FakeEngine *m_engine = nullptr;
    FakePalette *m_palette = nullptr;
    FolderWatcher *m_watcher = nullptr;
    QmlTestHelper *m_helper = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(qml, QmlTestSetup)

#include "qmltests.moc"
