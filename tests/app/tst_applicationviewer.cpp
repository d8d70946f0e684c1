/*
 * Exercises ApplicationViewer, the object QML sees as "backend": its QML registration, window
 * raising, thumbnail URL building, launch and quit tracking, link opening, watched-folder
 * persistence, format filters, screen size fallback and preset loading. init clears QSettings
 * before every test and points services at a closed port, so no test sees another's stored values.
 * RecordedViewer's hook collects usage events in a list instead of sending them. QDesktopServices
 * handlers and the FileManager test hook catch what would otherwise leave the process. Quit tests
 * run the real event loop through runEventLoop, whose exit code tells a normal end (0) from the
 * safety timeout (99).
 */
#include "ApplicationViewer.h"
#include "FakeFileManager.h"
#include "FolderWatcher.h"
#include "HeifCodec.h"
#include "ImageFormats.h"
#include "ImageSettings.h"
#include "ImagesSortFilterModel.h"
#include "PreviewProvider.h"
#include "UpdateChecker.h"
#include "ViewerTestEnv.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QResource>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QCloseEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

// One recorded usage event. operator== compares both the code and the label, so QCOMPARE can match
// whole lists entry by entry and in order.
struct TrackedEvent
{
    int code;
    QString label;
    bool operator==(const TrackedEvent &other) const { return code == other.code && label == other.label; }
};

// A viewer whose usage events are recorded instead of sent.
struct RecordedViewer
{
    ApplicationViewer viewer;
    QList<TrackedEvent> events;
    RecordedViewer()
    {
        // The lambda captures this. ApplicationViewer is a QObject and cannot be copied, so
        // RecordedViewer cannot be copied either, and the captured pointer stays valid as long as
        // the viewer can call the hook.
        viewer.setTrackEventHookForTesting([this](int code, const QString &label) { events.append({code, label}); });
    }
};

// Catches what QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices::setUrlHandler finds this slot by its name "open" with a QUrl argument.
    // That is why it sits under "public slots" and why the class needs Q_OBJECT and the moc
    // include at the end.
    void open(const QUrl &url) { opened.append(url); }
};

// A window that refuses to close. The application object consults its widget
// windows before quit() may end the loop, and one that refuses calls it off.
class StubbornWindow : public QWidget
{
protected:
    // Ignoring the event keeps the window open. Any quit path under test must therefore end the
    // loop some other way than by closing all windows.
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

// Runs the event loop until something ends it; a safety exit with code 99
// after `limitMs` marks a loop that would otherwise never end.
int runEventLoop(int limitMs)
{
    // The timer is local, so it dies with this call and cannot fire into a later test's loop.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    safety.start(limitMs);
    // exec returns whatever value the ending call passed to exit. A result of 0 means the code
    // under test ended the loop; 99 means only the safety timer did.
    return QCoreApplication::exec();
}

} // namespace

// Needed so QList<TrackedEvent> can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(QList<TrackedEvent>)

class TestApplicationViewer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ViewerTestEnv::isolate(); }

    void init()
    {
        // Starts each test from empty stored values. For example, trackLaunch's "first start" row
        // relies on there being no stored "id".
        QSettings().clear();
        ViewerTestEnv::pointServicesAtClosedPort();
    }

    void registersQmlModuleContextAndProviders()
    {
        ApplicationViewer viewer;
        QQmlEngine engine; // destroyed first: it owns the providers once registered
        viewer.registerQml(&engine);

        QQmlContext *context = engine.rootContext();
        // Each context property is compared by identity with the viewer's own object, not just
        // checked for presence.
        QCOMPARE(context->contextProperty(QStringLiteral("backend")).value<QObject *>(), &viewer);
        QCOMPARE(context->contextProperty(QStringLiteral("settings")).value<QObject *>(), viewer.settings());
        QCOMPARE(context->contextProperty(QStringLiteral("imagesModel")).value<QObject *>(), viewer.imagesModel());
        // The cast gives both sides the same type (QObject *), which QCOMPARE requires.
        QCOMPARE(context->contextProperty(QStringLiteral("sortModel")).value<QObject *>(),
                 static_cast<QObject *>(viewer.sortModel()));
        QCOMPARE(context->contextProperty(QStringLiteral("compressionEngine")).value<QObject *>(), viewer.engine());
        QCOMPARE(context->contextProperty(QStringLiteral("folderWatcher")).value<QObject *>(),
                 static_cast<QObject *>(viewer.folderWatcher()));
        // The fileIcons and thumb providers are only checked to exist. The preview provider must
        // be the very instance the viewer exposes.
        QVERIFY(engine.imageProvider(QStringLiteral("fileIcons")));
        QVERIFY(engine.imageProvider(QStringLiteral("thumb")));
        QCOMPARE(engine.imageProvider(QStringLiteral("preview")),
                 static_cast<QQmlImageProviderBase *>(viewer.previewProvider()));

        // QML sees the item's enumeration but may not create one.
        QQmlComponent enums(&engine);
        // The type is uncreatable, but its enumeration is still readable. ImageSettings.Done must
        // carry the same integer as the C++ enumerator.
        enums.setData("import QtQml\nimport com.norvale.shrinkwell 1.0\n"
                      "QtObject { property int done: ImageSettings.Done }",
                      QUrl());
        std::unique_ptr<QObject> object(enums.create());
        QVERIFY2(object, qPrintable(enums.errorString()));
        QCOMPARE(object->property("done").toInt(), int(ImageSettings::Done));

        QQmlComponent create(&engine);
        // Creating the type from QML must fail at load time, with the registration's own error
        // text.
        create.setData("import com.norvale.shrinkwell 1.0\nImageSettings {}", QUrl());
        QVERIFY(create.isError());
        QVERIFY2(create.errorString().contains(QStringLiteral("Cannot create ImageSettings from QML")),
                 qPrintable(create.errorString()));

        // The QML side reads the viewer's properties through "backend".
        QQmlComponent reader(&engine);
        reader.setData("import QtQml\nQtObject { property string name: backend.applicationName;"
                       " property string years: backend.aboutYears; property bool busy: backend.addingFiles }",
                       QUrl());
        // Created in the root context so that "backend" resolves to the registered viewer.
        std::unique_ptr<QObject> props(reader.create(engine.rootContext()));
        QVERIFY2(props, qPrintable(reader.errorString()));
        QCOMPARE(props->property("name").toString(), QCoreApplication::applicationName());
        QCOMPARE(props->property("years").toString(), QStringLiteral("2026"));
        // A freshly built viewer is not adding files.
        QCOMPARE(props->property("busy").toBool(), false);
    }

    void raiseWindowShowsAHiddenMainWindow()
    {
        ApplicationViewer viewer;
        // Before registerQml there is no engine to search for a window, and the call must not
        // fail.
        viewer.raiseWindow(); // no engine yet: nothing happens
        QQmlApplicationEngine engine;
        viewer.registerQml(&engine);
        viewer.raiseWindow(); // no root object yet
        // Loaded hidden, so only raiseWindow can make it visible.
        engine.loadData("import QtQuick\nWindow { width: 100; height: 80; visible: false }");
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QWindow *>(engine.rootObjects().constFirst());
        QVERIFY(window);
        QVERIFY(!window->isVisible());
        viewer.raiseWindow();
        QVERIFY(window->isVisible());
        window->hide();
        // Raising again after a hide shows the window again, so the call is not a one-shot.
        viewer.raiseWindow();
        QVERIFY(window->isVisible());
    }

    void thumbUrl_data()
    {
        QTest::addColumn<QVariant>("source");
        QTest::addColumn<QString>("bust");
        QTest::addColumn<QString>("expected");
        const auto file = [](const char *path) { return QVariant(QUrl::fromLocalFile(QString::fromUtf8(path))); };
        QTest::addRow("blank encoded, slashes kept") << file("/photos/My cat.jpg") << QString()
                                                     << QStringLiteral("image://thumb//photos/My%20cat.jpg");
        // A non-empty bust is added as "?v=" followed by the bust text as given.
        QTest::addRow("bust appended unencoded") << file("/photos/My cat.jpg") << QStringLiteral("1234")
                                                 << QStringLiteral("image://thumb//photos/My%20cat.jpg?v=1234");
        QTest::addRow("percent sign") << file("/p/100%.jpg") << QString()
                                      << QStringLiteral("image://thumb//p/100%25.jpg");
        // A "?" inside the file name is encoded as %3F. The only literal "?" is then the one
        // before the bust, which the round-trip check in thumbUrl relies on.
        QTest::addRow("question mark is not the bust") << file("/p/a?b.jpg") << QStringLiteral("7")
                                                       << QStringLiteral("image://thumb//p/a%3Fb.jpg?v=7");
        QTest::addRow("non-ASCII as UTF-8") << file("/p/Café ü.jpg") << QString()
                                            << QStringLiteral("image://thumb//p/Caf%C3%A9%20%C3%BC.jpg");
        // Plain text is taken as the path itself, so the drive colon is percent-encoded too.
        QTest::addRow("plain text path, colon encoded") << QVariant(QStringLiteral("C:/Photos/My cat.jpg"))
                                                        << QString()
                                                        << QStringLiteral("image://thumb/C%3A/Photos/My%20cat.jpg");
        // A non-local URL is encoded from its full text, scheme included.
        QTest::addRow("web URL by its full text") << QVariant(QUrl(QStringLiteral("http://host/a b.jpg"))) << QString()
                                                  << QStringLiteral("image://thumb/http%3A//host/a%20b.jpg");
        // With no source, or an empty URL, the result is an empty string even when a bust is
        // given.
        QTest::addRow("empty source") << QVariant() << QStringLiteral("5") << QString();
        QTest::addRow("empty URL") << QVariant(QUrl()) << QString() << QString();
    }

    void thumbUrl()
    {
        QFETCH(QVariant, source);
        QFETCH(QString, bust);
        QFETCH(QString, expected);
        ApplicationViewer viewer;
        const QString url = viewer.thumbUrl(source, bust);
        QCOMPARE(url, expected);
        if (source.metaType().id() == QMetaType::QUrl && source.toUrl().isLocalFile()) {
            // What the thumbnail provider does with its id gives the path back.
            const QString id = url.mid(int(qstrlen("image://thumb/"))).section(QLatin1Char('?'), 0, 0);
            QCOMPARE(QUrl::fromPercentEncoding(id.toUtf8()), source.toUrl().toLocalFile());
        }
    }

    void trackLaunch_data()
    {
        QTest::addColumn<QString>("storedId");
        QTest::addColumn<QString>("storedVersion");
        QTest::addColumn<QList<TrackedEvent>>("expected");
        // With no stored id the same two events, codes 2 and 10, appear whatever tracked version
        // is stored, as the next row shows.
        QTest::addRow("first start") << QString() << QString()
                                     << QList<TrackedEvent>{{2, QString()}, {10, QString()}};
        QTest::addRow("first start ignores a stale tracked version")
            << QString() << QStringLiteral("0.9") << QList<TrackedEvent>{{2, QString()}, {10, QString()}};
        // With a stored id and a stored version other than the current "1.0", code 4 follows,
        // labelled with the old version.
        QTest::addRow("updated from 0.9") << QStringLiteral("abc") << QStringLiteral("0.9")
                                          << QList<TrackedEvent>{{2, QString()}, {4, QStringLiteral("0.9")}};
        QTest::addRow("same version") << QStringLiteral("abc") << QStringLiteral("1.0")
                                      << QList<TrackedEvent>{{2, QString()}};
        // A stored id without a stored version gives only code 2; an empty version is not treated
        // as an older one.
        QTest::addRow("no tracked version yet") << QStringLiteral("abc") << QString()
                                                << QList<TrackedEvent>{{2, QString()}};
    }

    void trackLaunch()
    {
        QFETCH(QString, storedId);
        QFETCH(QString, storedVersion);
        QFETCH(QList<TrackedEvent>, expected);
        {
            // Scoped, so this QSettings object is gone before the viewer is built.
            QSettings settings;
            if (!storedId.isEmpty())
                settings.setValue(QStringLiteral("id"), storedId);
            if (!storedVersion.isEmpty())
                settings.setValue(QStringLiteral("trackedVersion"), storedVersion);
        }
        RecordedViewer recorded;
        recorded.viewer.trackLaunch();
        QCOMPARE(recorded.events, expected);
        QSettings settings;
        // Whatever the row, afterwards the tracked version is "1.0" and an id exists. An id that
        // was already stored is kept as it was.
        QCOMPARE(settings.value(QStringLiteral("trackedVersion")).toString(), QStringLiteral("1.0"));
        const QString id = settings.value(QStringLiteral("id")).toString();
        QVERIFY(!id.isEmpty());
        if (!storedId.isEmpty())
            QCOMPARE(id, storedId);
    }

    void quitAppEndsTheLoopOnceEvenWhenAWindowRefusesToClose()
    {
        RecordedViewer recorded;
        StubbornWindow window;
        window.resize(100, 100);
        window.show();
        // Run from inside the loop, so quitApp acts while exec is active. It is called twice in a
        // row to check that the second call adds nothing.
        QTimer::singleShot(0, &recorded.viewer, [&] {
            recorded.viewer.quitApp();
            recorded.viewer.quitApp();
        });
        QElapsedTimer clock;
        clock.start();
        // No answer from the analytics service: the one-second timer ends the loop.
        QCOMPARE(runEventLoop(10000), 0);
        // Two calls produced a single event with code 3.
        QCOMPARE(recorded.events, (QList<TrackedEvent>{{3, QString()}}));
        // The delay is logged for inspection but is not asserted.
        qInfo("event loop ended %lld ms after quitApp", clock.elapsed());

        // Asking again does nothing more.
        recorded.viewer.quitApp();
        QCOMPARE(recorded.events.size(), 1);
    }

    void quitTrackedEndsTheLoopAtOnce()
    {
        RecordedViewer recorded;
        bool loopStillRan = false;
        QTimer::singleShot(0, &recorded.viewer, [&] {
            recorded.viewer.quitApp();
            // Emitting the tracker's signal by hand stands for the service's answer arriving right
            // after quitApp.
            emit recorded.viewer.tracker()->quitTracked();
            // Never runs when the answer ended the loop, well before the fallback.
            QTimer::singleShot(500, &recorded.viewer, [&] { loopStillRan = true; });
        });
        QCOMPARE(runEventLoop(10000), 0);
        // The 500 ms timer never fired, so the loop ended as soon as the signal arrived rather
        // than at the fallback.
        QVERIFY(!loopStillRan);
    }

    void updaterExitRequestEndsTheLoopWhileAWindowRefusesToClose()
    {
        StubbornWindow window;
        window.resize(100, 100);
        window.show();
        // A feed on a closed local port. Only the exit-request wiring is used here.
        UpdateChecker checker(QUrl(ViewerTestEnv::closedLocalUrl("/feed.xml")));
        UpdateChecker::connectExitRequestToQuit(&checker);
        // connectExitRequestToQuit must end the loop even though the stubborn window refuses to
        // close.
        QTimer::singleShot(0, &checker, [&] { emit checker.exitRequest(); });
        QCOMPARE(runEventLoop(10000), 0);
    }

    void openUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QList<TrackedEvent>>("events");
        // A throwaway viewer built only to read the link strings for the rows.
        ApplicationViewer probe;
        // Each of the three social links opens and records its own code: 9, 5 and 6.
        QTest::addRow("reddit link") << probe.redditUrl() << true << QList<TrackedEvent>{{9, QString()}};
        QTest::addRow("facebook link") << probe.facebookUrl() << true << QList<TrackedEvent>{{5, QString()}};
        QTest::addRow("twitter link") << probe.twitterUrl() << true << QList<TrackedEvent>{{6, QString()}};
        // The home link and plain http both open but record nothing.
        QTest::addRow("home link, no event") << probe.homeUrl() << true << QList<TrackedEvent>{};
        QTest::addRow("plain http") << QStringLiteral("http://example.org/page") << true << QList<TrackedEvent>{};
        // Every refused row still carries link-like words in its host or path. The scheme alone
        // decides, so none of them opens and none records an event.
        QTest::addRow("file refused") << QStringLiteral("file:///etc/reddit") << false << QList<TrackedEvent>{};
        QTest::addRow("bare path refused") << QStringLiteral("/usr/bin/reddit") << false << QList<TrackedEvent>{};
        QTest::addRow("mailto refused") << QStringLiteral("mailto:someone@example.org") << false
                                        << QList<TrackedEvent>{};
        QTest::addRow("ftp refused") << QStringLiteral("ftp://example.org/twitter") << false << QList<TrackedEvent>{};
        QTest::addRow("custom scheme refused") << QStringLiteral("x-run://facebook") << false
                                               << QList<TrackedEvent>{};
    }

    void openUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        QFETCH(QList<TrackedEvent>, events);
        UrlCatcher catcher;
        const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                                  QStringLiteral("mailto"), QStringLiteral("ftp"), QStringLiteral("x-run")};
        // A handler for every scheme in the rows, so a refused URL would show up in catcher.opened
        // if it were passed on.
        for (const QString &scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
        RecordedViewer recorded;
        recorded.viewer.openUrl(url);
        // Removed before any comparison, so a failed QCOMPARE cannot leave the handlers installed
        // for later tests.
        for (const QString &scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
        QCOMPARE(catcher.opened.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(catcher.opened.constFirst(), QUrl(url, QUrl::TolerantMode));
        QCOMPARE(recorded.events, events);
    }

    void locateFileGoesThroughTheFileManager()
    {
        FakeFileManager fake;
        FileManager::setSystemForTesting(&fake);
        ApplicationViewer viewer;
        viewer.locateFile(QStringLiteral("/photos/My cat.jpg"));
        // The real file manager is restored before the comparison, so a failure does not leave the
        // fake in place.
        FileManager::setSystemForTesting(nullptr);
        QCOMPARE(fake.shownPaths, QStringList{QStringLiteral("/photos/My cat.jpg")});
    }

    void linksPointAtTheMakersSecureHost()
    {
        ApplicationViewer viewer;
        for (const QString &link : {viewer.homeUrl(), viewer.redditUrl(), viewer.facebookUrl(), viewer.twitterUrl()}) {
            const QUrl url(link);
            QCOMPARE(url.scheme(), QStringLiteral("https"));
            // Every link uses https and carries the version in its query.
            QVERIFY2(url.query().contains(QStringLiteral("qf_version=1.0")), qPrintable(link));
        }
        QVERIFY(viewer.homeUrl().endsWith(QStringLiteral("/?qf_product=quillfen&qf_version=1.0&qf_source=app-statusbar")));
    }

    void watchedFolderRestoredAndFlagKeptAtShutdown()
    {
        QTemporaryDir folder;
        {
            QSettings settings;
            settings.setValue(QStringLiteral("watchFolder/path"), folder.path());
            settings.setValue(QStringLiteral("watchFolder/enabled"), true);
        }
        {
            ApplicationViewer viewer;
            // The stored path and flag are applied while the viewer is built, because the folder
            // exists.
            QCOMPARE(viewer.folderWatcher()->watchPath(), folder.path());
            QVERIFY(viewer.folderWatcher()->enabled());
        }
        // Shutting down switched watching off without storing that.
        QVERIFY(QSettings().value(QStringLiteral("watchFolder/enabled")).toBool());

        // A later change is stored.
        QTemporaryDir other;
        {
            ApplicationViewer viewer;
            // Changes made while the viewer runs are written to QSettings, including switching
            // watching off.
            viewer.folderWatcher()->setWatchPath(other.path());
            viewer.folderWatcher()->setEnabled(false);
        }
        QCOMPARE(QSettings().value(QStringLiteral("watchFolder/path")).toString(), other.path());
        QCOMPARE(QSettings().value(QStringLiteral("watchFolder/enabled")).toBool(), false);
    }

    void watchedFolderThatVanishedStaysOff()
    {
        // A path that is not created. The watcher keeps it but does not enable itself.
        const QString missing = QDir::tempPath() + QStringLiteral("/quillfen-no-such-folder-4711");
        {
            QSettings settings;
            settings.setValue(QStringLiteral("watchFolder/path"), missing);
            settings.setValue(QStringLiteral("watchFolder/enabled"), true);
        }
        {
            ApplicationViewer viewer;
            QCOMPARE(viewer.folderWatcher()->watchPath(), missing);
            QVERIFY(!viewer.folderWatcher()->enabled());
        }
        // The stored flag stays true, because the viewer did not overwrite it when the folder was
        // missing.
        QVERIFY(QSettings().value(QStringLiteral("watchFolder/enabled")).toBool());
    }

    void imageNameFilterListsEveryReadableSuffix()
    {
        ApplicationViewer viewer;
        QStringList expected;
        // Builds "*.suffix" entries in supportedReadFormats order, joined by single spaces, for
        // example "*.jpg *.jpeg ...".
        for (const QString &suffix : ImageCodecs::supportedReadFormats())
            expected.append(QStringLiteral("*.") + suffix);
        QCOMPARE(viewer.imageNameFilter(), expected.join(QLatin1Char(' ')));
        QVERIFY(viewer.imageNameFilter().startsWith(QStringLiteral("*.jpg *.jpeg ")));

        // Built afresh: a decoder that goes away takes its suffixes along.
        HeifCodec::AvailabilityOverride none;
        none.hevcDecoder = false;
        none.av1Decoder = false;
        HeifCodec::ScopedAvailabilityOverride scoped(none);
        QVERIFY(!viewer.imageNameFilter().contains(QStringLiteral("*.heic")));
        QVERIFY(!viewer.imageNameFilter().contains(QStringLiteral("*.avif")));
    }

    void isFormatWriteSupported_data()
    {
        QTest::addColumn<bool>("hevc");
        QTest::addColumn<bool>("av1");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("expected");
        // heic needs the HEVC encoder and avif needs the AV1 encoder; case does not matter. The
        // "without encoder" rows enable the other encoder, which does not help.
        QTest::addRow("heic with encoder") << true << false << QStringLiteral("heic") << true;
        QTest::addRow("HEIC without encoder") << false << true << QStringLiteral("HEIC") << false;
        QTest::addRow("Heic with encoder") << true << false << QStringLiteral("Heic") << true;
        QTest::addRow("avif with encoder") << false << true << QStringLiteral("avif") << true;
        QTest::addRow("AVIF without encoder") << true << false << QStringLiteral("AVIF") << false;
        // Any other format text counts as writable whatever the encoders report.
        QTest::addRow("webp always") << false << false << QStringLiteral("webp") << true;
        QTest::addRow("any other text") << false << false << QStringLiteral("whatever") << true;
    }

    void isFormatWriteSupported()
    {
        QFETCH(bool, hevc);
        QFETCH(bool, av1);
        QFETCH(QString, format);
        QFETCH(bool, expected);
        // Built before the override is installed, so the answer is read at call time.
        ApplicationViewer viewer;
        HeifCodec::AvailabilityOverride answers;
        answers.hevcEncoder = hevc;
        answers.av1Encoder = av1;
        HeifCodec::ScopedAvailabilityOverride scoped(answers);
        QCOMPARE(viewer.isFormatWriteSupported(format), expected);
    }

    void screenSize_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("expected");
        // A size with both dimensions above zero is passed through unchanged.
        QTest::addRow("usable area") << QSize(1920, 1040) << QSize(1920, 1040);
        // A null size, or a zero width or height, falls back to 1280x800.
        QTest::addRow("no screen") << QSize() << QSize(1280, 800);
        QTest::addRow("zero width") << QSize(0, 900) << QSize(1280, 800);
        QTest::addRow("zero height") << QSize(1600, 0) << QSize(1280, 800);
    }

    void screenSize()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, expected);
        QCOMPARE(ApplicationViewer::usableScreenSize(available), expected);
    }

    void screenSizeComesFromThePrimaryScreen()
    {
        ApplicationViewer viewer;
        const QScreen *screen = QGuiApplication::primaryScreen();
        // A null primary screen becomes QSize(), which gives the fallback size.
        const QSize expected = ApplicationViewer::usableScreenSize(screen ? screen->availableGeometry().size() : QSize());
        QCOMPARE(viewer.primaryScreenWidth(), expected.width());
        QCOMPARE(viewer.primaryScreenHeight(), expected.height());
    }

    void loadPresets_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("count");
        // Only a top-level JSON array yields entries, one per element. An object or malformed text
        // yields an empty list.
        QTest::addRow("array of presets") << QByteArray(R"([{"name":"Web","quality":80},{"name":"Email"}])") << 2;
        QTest::addRow("object, not an array") << QByteArray(R"({"name":"Web"})") << 0;
        QTest::addRow("malformed") << QByteArray("[{\"name\":") << 0;
    }

    void loadPresets()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, count);
        // A compiled-in ":/presets.json" would shadow the fixture, so the test cannot run in that
        // build.
        if (QFile::exists(QStringLiteral(":/presets.json")))
            QSKIP("the program's own presets are compiled in; the fixture cannot stand in for them");
        ApplicationViewer viewer;
        QVERIFY(viewer.loadPresets().isEmpty()); // no resource at all

        // A resource file holding the fixture as ":/presets.json".
        QTemporaryDir dir;
        // Writes the fixture and a .qrc that maps it to ":/presets.json". Qt's rcc then compiles
        // it into a binary resource that is registered at run time.
        QVERIFY(TestSupport::writeFile(dir.filePath(QStringLiteral("presets.json")), json));
        QVERIFY(TestSupport::writeFile(dir.filePath(QStringLiteral("fixture.qrc")),
                                       "<RCC><qresource prefix=\"/\"><file>presets.json</file></qresource></RCC>"));
        const QString rcc = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/rcc");
        const QString binary = dir.filePath(QStringLiteral("fixture.rcc"));
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(rcc, {QStringLiteral("-binary"), QStringLiteral("fixture.qrc"), QStringLiteral("-o"), binary});
        // A missing rcc tool skips the test rather than failing it.
        if (!process.waitForStarted())
            QSKIP("rcc is not available");
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(QResource::registerResource(binary));
        const QVariantList presets = viewer.loadPresets();
        // Unregistered before the comparisons, so the fixture does not outlive the data row if a
        // check fails.
        QResource::unregisterResource(binary);
        QCOMPARE(presets.size(), count);
        if (count > 0) {
            // Each preset comes back as a map keyed by the JSON member names, with numbers read
            // back as integers.
            QCOMPARE(presets.constFirst().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Web"));
            QCOMPARE(presets.constFirst().toMap().value(QStringLiteral("quality")).toInt(), 80);
        }
    }
};

// StubbornWindow is a QWidget and needs a QApplication, which QTEST_MAIN creates when the widgets
// module is linked. The moc include provides the code for the Q_OBJECT classes in this file.
QTEST_MAIN(TestApplicationViewer)
#include "tst_applicationviewer.moc"
