/*
 * Tests the update checker's installer path from feed to launch. A local TLS server serves the
 * feed and the installer, and a plain HTTP server exists only as a redirect target. publish writes
 * a feed naming a version and a win64 link and routes that link; checkedChecker runs check() until
 * the size from the HEAD request is known; downloadedChecker then downloads until the state leaves
 * Downloading. FakeLauncher records the launch calls instead of starting processes, and
 * QuitCountingApp, created in main, counts quitApp calls. init resets the running version to 1.2
 * and deletes the updates folder, so each test starts with nothing downloaded.
 */
#include "LocalHttpServer.h"
#include "ProcessLauncher.h"
#include "TestSupport.h"
#include "UpdateChecker.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The application object offers quitApp(), which the checker must prefer over quit().
class QuitCountingApp : public QApplication
{
    Q_OBJECT
public:
    using QApplication::QApplication;
    int quitCalls = 0;
    // Invokable so it can be called by name at run time; downloadAndLaunch expects exactly one
    // call after install().
    Q_INVOKABLE void quitApp() { ++quitCalls; }
};

// Records each call, in order, as text. startOk and shellOk choose the outcome, and a refusal
// writes "refused" into errorText when one is given.
class FakeLauncher : public ProcessLauncher
{
public:
    bool startOk = true;
    bool shellOk = true;
    // Points at a flag the test sets from prepareForExit; a null pointer reads as not prepared.
    bool *prepared = nullptr;
    bool preparedBeforeStart = false;
    QStringList calls;

    void allowForeground() override { calls << QStringLiteral("foreground"); }
    bool startDetached(const QString &path, QString *errorText) override
    {
        // A snapshot taken at launch time, so the test can prove prepareForExit ran before the
        // installer was started.
        preparedBeforeStart = prepared && *prepared;
        calls << QStringLiteral("start:") + path;
        if (!startOk && errorText)
            *errorText = QStringLiteral("refused");
        return startOk;
    }
    bool openWithShell(const QString &path, QString *errorText) override
    {
        calls << QStringLiteral("shell:") + path;
        if (!shellOk && errorText)
            *errorText = QStringLiteral("refused");
        return shellOk;
    }
};

namespace {

struct Installer
{
    // 300000 bytes, the size that the size, progress and "more than the announced" checks all
    // compare against.
    QByteArray body = QByteArray(300000, 'i');
    int headLength = -2; // -2: the body's size, -1: no Content-Length
    // Left empty, the feed carries no sha256 attribute and the checker has no checksum to compare.
    QByteArray sha256Attribute;
    QByteArray version = "1.3";
    // The last segment of this path becomes the file name on disk, as installerFile assumes.
    QByteArray linkPath = "/files/setup-1.3.exe";
};

} // namespace

// Needed so a whole Response can be a column in hostileDownloads_data.
Q_DECLARE_METATYPE(LocalHttpServer::Response)

class TestInstallerDownload : public QObject
{
    Q_OBJECT

    LocalHttpServer https;
    // Plain HTTP; used only to prove that a redirect to it is refused and never followed.
    LocalHttpServer http;
    // Holds the certificate files for the TLS server and lives as long as the test object.
    QTemporaryDir certDir;

    // A GET gets the body. A HEAD follows headLength: -2 keeps the server's own Content-Length, -1
    // drops it, and any other value is announced instead of the real size, so 12345 is announced
    // for a 300000-byte body.
    void publish(const Installer &installer)
    {
        QByteArray win64 = "<win64";
        if (!installer.sha256Attribute.isEmpty())
            win64 += " sha256=\"" + installer.sha256Attribute + "\"";
        // The link is an absolute https URL to this same server, so the checker's download goes
        // through TLS.
        win64 += ">" + https.url(QString::fromLatin1(installer.linkPath)).toEncoded() + "</win64>";
        LocalHttpServer::Response feed;
        feed.body = "<UpdateInfo><VersionInfo><current>" + installer.version + "</current><url>" + win64
            + "</url></VersionInfo></UpdateInfo>";
        https.setResponse("/feed.xml", feed);
        // The Installer is captured by value, so the route stays valid after the test's local copy
        // goes out of scope.
        https.route(installer.linkPath, [installer](const LocalHttpServer::Request &request) {
            LocalHttpServer::Response r;
            r.body = installer.body;
            if (request.method == "HEAD" && installer.headLength != -2) {
                r.sendContentLength = false;
                if (installer.headLength >= 0)
                    r.headers.append({"Content-Length", QByteArray::number(installer.headLength)});
            }
            return r;
        });
    }

    // Every download of the installer hangs after its first 1000 bytes until
    // the server releases stalled responses.
    void stallDownloads(const Installer &installer)
    {
        // Called after publish, so this route takes over the link for every method.
        https.route(installer.linkPath, [installer](const LocalHttpServer::Request &) {
            LocalHttpServer::Response r;
            r.body = installer.body;
            r.stallAfter = 1000;
            return r;
        });
    }

    std::unique_ptr<UpdateChecker> checkedChecker(FakeLauncher *launcher = nullptr)
    {
        // Each test gets a new checker reading the feed from the local TLS server.
        auto checker = std::make_unique<UpdateChecker>(https.url(QStringLiteral("/feed.xml")));
        checker->setProcessLauncher(launcher);
        // The spy is made before check(), so a size that arrives quickly is not missed.
        QSignalSpy sized(checker.get(), &UpdateChecker::downloadSizeChanged);
        checker->check();
        // QTRY macros return on failure, which does not compile in a function returning a pointer;
        // wrapping them in a void lambda keeps them usable here.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(checker->stateValue() != UpdateChecker::Checking, 60000); }();
        // A size is only requested when an update was found, so the wait is skipped for other
        // outcomes.
        if (checker->stateValue() == UpdateChecker::UpdateAvailable)
            [&] { QTRY_VERIFY_WITH_TIMEOUT(sized.count() > 0, 60000); }();
        return checker;
    }

    std::unique_ptr<UpdateChecker> downloadedChecker(FakeLauncher *launcher)
    {
        auto checker = checkedChecker(launcher);
        checker->download();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(checker->stateValue() != UpdateChecker::Downloading, 60000); }();
        return checker;
    }

    static QString installerFile(const QString &version = QStringLiteral("1.3"),
                                 const QString &name = QStringLiteral("setup-1.3.exe"))
    {
        // For example, with the defaults this is the updates folder plus "/1.3/setup-1.3.exe".
        return UpdateChecker::updatesDir(false) + QLatin1Char('/') + version + QLatin1Char('/') + name;
    }

private slots:
    void initTestCase()
    {
        TestSupport::isolateUserPaths();
        // Own settings and data folders, so parallel test runs do not meet.
        TestSupport::useOwnApplicationName(QStringLiteral("QuillfenTest-download"));
        QSettings().clear();
        QVERIFY(certDir.isValid());
        // The message names openssl because the trusted certificate must be generated before the
        // server can start.
        QVERIFY2(https.startTrustedTls(certDir.path()), "openssl or TLS server failed");
        QVERIFY(http.start());
    }

    void cleanupTestCase() { TestSupport::removeOwnUserFiles(); }

    void init()
    {
        // Version 1.2 makes the feed's 1.3 newer, so check() reports an update.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2"));
        // Clearing downloads from earlier tests matters most to installerOnDisk, which must
        // control exactly what is on disk.
        QDir(UpdateChecker::updatesDir(false)).removeRecursively();
    }

    void downloadAndLaunch()
    {
        Installer installer;
        // The hex digest of the real body, so the checksum check passes after the redirect.
        installer.sha256Attribute = QCryptographicHash::hash(installer.body, QCryptographicHash::Sha256).toHex();
        publish(installer);
        // The link redirects to a mirror; the file keeps the name of the feed's link.
        https.setResponse(installer.linkPath, LocalHttpServer::redirect(302, "/mirror/blob"));
        https.route("/mirror/blob", [installer](const LocalHttpServer::Request &) {
            LocalHttpServer::Response r;
            r.body = installer.body;
            return r;
        });

        FakeLauncher launcher;
        auto checker = checkedChecker(&launcher);
        QCOMPARE(checker->stateValue(), UpdateChecker::UpdateAvailable);
        // 300000 here comes from the HEAD request made during the check.
        QCOMPARE(checker->downloadSize(), installer.body.size());
        QSignalSpy progress(checker.get(), &UpdateChecker::progressChanged);
        checker->download();
        // The state text changes as soon as download() returns; the transfer itself continues in
        // the event loop.
        QCOMPARE(checker->state(), QStringLiteral("downloading"));
        QTRY_COMPARE_WITH_TIMEOUT(checker->stateValue(), UpdateChecker::InstallAvailable, 60000);
        QCOMPARE(checker->state(), QStringLiteral("restart"));
        QCOMPARE(TestSupport::readFile(installerFile()), installer.body);
        // Once finished, only the final file exists and no .part file is left beside it.
        QVERIFY(!QFile::exists(installerFile() + QStringLiteral(".part")));
        QVERIFY(!progress.isEmpty());
        // The last progress signal reports received and total both equal to 300000.
        QCOMPARE(progress.constLast().at(0).toInt(), installer.body.size());
        QCOMPARE(progress.constLast().at(1).toInt(), installer.body.size());

        bool prepared = false;
        launcher.prepared = &prepared;
        connect(checker.get(), &UpdateChecker::prepareForExit, this, [&] { prepared = true; });
        UpdateChecker::States stateAtExit = UpdateChecker::Error;
        // Records the state at the moment exitRequest fires; it must already be Normal.
        connect(checker.get(), &UpdateChecker::exitRequest, this, [&] { stateAtExit = checker->stateValue(); });
        UpdateChecker::connectExitRequestToQuit(checker.get());
        // Valid because main constructs a QuitCountingApp.
        auto *app = static_cast<QuitCountingApp *>(qApp);
        const int quitsBefore = app->quitCalls;
        checker->install();
        // The installer must be brought to the foreground first, then started by its native path,
        // with no shell fallback.
        QCOMPARE(launcher.calls,
                 QStringList({QStringLiteral("foreground"),
                              QStringLiteral("start:") + QDir::toNativeSeparators(installerFile())}));
        QVERIFY(launcher.preparedBeforeStart);
        QCOMPARE(stateAtExit, UpdateChecker::Normal);
        // One quitApp call shows that the exit request quit through quitApp, not through quit().
        QCOMPARE(app->quitCalls, quitsBefore + 1);
    }

    void launchFallbacks_data()
    {
        QTest::addColumn<bool>("startOk");
        QTest::addColumn<bool>("shellOk");
        QTest::addColumn<int>("calls");
        QTest::addColumn<int>("state");
        // In both rows the start fails, so there are three calls: foreground, start and shell.
        // Only the shell's result decides between Normal and Error.
        QTest::addRow("shell opens what the process start refused") << false << true << 3 << int(UpdateChecker::Normal);
        QTest::addRow("both refused is an error") << false << false << 3 << int(UpdateChecker::Error);
    }
    void launchFallbacks()
    {
        QFETCH(bool, startOk);
        QFETCH(bool, shellOk);
        QFETCH(int, calls);
        QFETCH(int, state);
        publish(Installer());
        FakeLauncher launcher;
        launcher.startOk = startOk;
        launcher.shellOk = shellOk;
        auto checker = downloadedChecker(&launcher);
        QCOMPARE(checker->stateValue(), UpdateChecker::InstallAvailable);
        QSignalSpy exits(checker.get(), &UpdateChecker::exitRequest);
        checker->install();
        QCOMPARE(launcher.calls.size(), calls);
        QCOMPARE(int(checker->stateValue()), state);
        // An exit is requested only when the shell opened the installer.
        QCOMPARE(exits.count(), shellOk ? 1 : 0);
        if (!shellOk) {
            QCOMPARE(checker->error(),
                     QStringLiteral("Can't install update. You can run the downloaded installer manually: ")
                         + QDir::toNativeSeparators(installerFile()));
            // After a failed launch the installer stays on disk, because the error message sends
            // the user to it.
            QVERIFY(QFile::exists(installerFile()));
        }
    }

    void missingInstaller()
    {
        publish(Installer());
        FakeLauncher launcher;
        auto checker = downloadedChecker(&launcher);
        // The file is deleted between download and install to reach the not-found branch.
        QVERIFY(QFile::remove(installerFile()));
        checker->install();
        QCOMPARE(checker->stateValue(), UpdateChecker::Error);
        QCOMPARE(checker->error(), QStringLiteral("Installer file not found at %1. Please download the update again.")
                                       .arg(QDir::toNativeSeparators(installerFile())));
        QVERIFY(launcher.calls.isEmpty());
        // install() with an error text set does nothing.
        checker->install();
        QVERIFY(launcher.calls.isEmpty());
    }

    void installerOnDisk_data()
    {
        QTest::addColumn<int>("headLength");
        QTest::addColumn<bool>("withChecksum");
        QTest::addColumn<bool>("damagedOnDisk");
        QTest::addColumn<bool>("reused");
        // The file is placed before the check. It is kept only when the HEAD size matches it
        // exactly and, when a checksum is given, its hash matches too.
        QTest::addRow("exact announced size is reused") << -2 << false << false << true;
        QTest::addRow("no announced size is not trusted") << -1 << false << false << false;
        QTest::addRow("another announced size is not trusted") << 12345 << false << false << false;
        QTest::addRow("announced size and checksum agree: reused") << -2 << true << false << true;
        QTest::addRow("announced size but another checksum: fetched again") << -2 << true << true << false;
    }
    void installerOnDisk()
    {
        QFETCH(int, headLength);
        QFETCH(bool, withChecksum);
        QFETCH(bool, damagedOnDisk);
        QFETCH(bool, reused);
        Installer installer;
        installer.headLength = headLength;
        if (withChecksum)
            installer.sha256Attribute = QCryptographicHash::hash(installer.body, QCryptographicHash::Sha256).toHex();
        publish(installer);
        const QString path = UpdateChecker::installerPath(QStringLiteral("1.3"),
                                                          https.url(QString::fromLatin1(installer.linkPath)), true);
        // installerPath must agree with installerFile, because the test writes at one and reads at
        // the other.
        QCOMPARE(path, installerFile());
        QByteArray onDisk = installer.body;
        if (damagedOnDisk)
            onDisk[onDisk.size() / 2] = 'x'; // same size, other content
        QVERIFY(TestSupport::writeFile(path, onDisk));

        auto checker = checkedChecker();
        QCOMPARE(checker->stateValue(), UpdateChecker::UpdateAvailable);
        // The untrusted file is already gone once check() finishes, before any download is
        // requested.
        QCOMPARE(QFile::exists(path), reused);
        const int getsBefore = https.count("GET", installer.linkPath);
        checker->download();
        if (reused) {
            QCOMPARE(checker->stateValue(), UpdateChecker::InstallAvailable);
            // A reused file goes straight to InstallAvailable with no GET request.
            QCOMPARE(https.count("GET", installer.linkPath), getsBefore);
        } else {
            // Right after download(), a stale complete file is never left at the final path.
            QVERIFY(QFile::exists(path + QStringLiteral(".part")) || !QFile::exists(path));
            QTRY_VERIFY_WITH_TIMEOUT(checker->stateValue() != UpdateChecker::Downloading, 60000);
            QCOMPARE(https.count("GET", installer.linkPath), getsBefore + 1);
            // A size announced by the HEAD answer that the download does not match is refused.
            QCOMPARE(checker->stateValue(),
                     headLength > 0 ? UpdateChecker::Error : UpdateChecker::InstallAvailable);
            if (headLength <= 0)
                QCOMPARE(TestSupport::readFile(path), installer.body);
        }
    }

    void downloadFailures_data()
    {
        QTest::addColumn<int>("headLength");
        QTest::addColumn<QByteArray>("sha256");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("redirectToHttp");
        QTest::addColumn<QString>("error");
        // 400000 is announced but only 300000 bytes arrive.
        QTest::addRow("fewer bytes than announced") << 400000 << QByteArray() << 200 << false << "incomplete";
        // A well-formed but wrong digest, so only the comparison can reject it.
        QTest::addRow("checksum mismatch") << -2 << QByteArray(64, 'a') << 200 << false << "checksum mismatch";
        QTest::addRow("server error") << -2 << QByteArray() << 500 << false << "Can't get update: ";
        QTest::addRow("redirect to plain http refused") << -2 << QByteArray() << 200 << true << "Can't get update: ";
    }
    void downloadFailures()
    {
        QFETCH(int, headLength);
        QFETCH(QByteArray, sha256);
        QFETCH(int, status);
        QFETCH(bool, redirectToHttp);
        QFETCH(QString, error);
        Installer installer;
        installer.headLength = headLength;
        installer.sha256Attribute = sha256;
        publish(installer);
        // Only the status and redirect rows replace the route. Their HEAD still answers normally,
        // so a size is known before the GET fails.
        if (status != 200 || redirectToHttp) {
            const QUrl plain = http.url(QStringLiteral("/plain.exe"));
            https.route(installer.linkPath, [=](const LocalHttpServer::Request &request) {
                if (request.method == "HEAD") {
                    LocalHttpServer::Response ok;
                    ok.body = installer.body;
                    return ok;
                }
                if (redirectToHttp)
                    return LocalHttpServer::redirect(302, plain.toEncoded());
                LocalHttpServer::Response failed;
                failed.status = status;
                failed.body = "oops";
                return failed;
            });
        }
        auto checker = checkedChecker();
        checker->download();
        QTRY_COMPARE_WITH_TIMEOUT(checker->stateValue(), UpdateChecker::Error, 60000);
        QVERIFY2(checker->error().contains(error), qPrintable(checker->error()));
        // Every failure leaves neither the final file nor a .part file.
        QVERIFY(!QFile::exists(installerFile()));
        QVERIFY(!QFile::exists(installerFile() + QStringLiteral(".part")));
        QCOMPARE(http.count("/plain.exe"), 0);
    }

    // A broken or hostile download server costs bounded disk and time, and
    // nothing reaches the launcher unless its size or checksum was verified.
    void hostileDownloads_data()
    {
        QTest::addColumn<bool>("announced");  // the size request gives a Content-Length
        QTest::addColumn<bool>("withChecksum");
        QTest::addColumn<LocalHttpServer::Response>("get"); // the installer's body is filled in
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("error"); // empty: launched

        // The default timeout, used by every row that does not stall.
        const int normal = UpdateChecker::defaultTransferTimeoutMs;
        LocalHttpServer::Response endless;
        endless.chunked = true;
        // A chunked stream the server would continue up to 256 MiB, so only the checker's own cut
        // at 300000 bytes can end it.
        endless.streamUpTo = 256 * 1024 * 1024;
        QTest::addRow("endless download cut at the announced size")
            << true << false << endless << normal
            << "Can't get update: the server sent more than the announced 300000 bytes";

        LocalHttpServer::Response stalled;
        stalled.stallAfter = 1000;
        // A 300 ms timeout, which appears in the message as "0.3 s".
        QTest::addRow("stalled download ends after the transfer timeout")
            << true << false << stalled << 300
            << "Can't get update: the server stopped responding (nothing received for 0.3 s)";

        LocalHttpServer::Response cutOff;
        cutOff.sendContentLength = false;
        // No length, and the connection is reset after 100000 of the 300000 bytes.
        cutOff.resetAfter = 100000;
        QTest::addRow("cut-off download of unknown size without checksum")
            << false << false << cutOff << normal << "Can't get update: ";

        LocalHttpServer::Response unknownSize;
        unknownSize.sendContentLength = false;
        QTest::addRow("whole download of unknown size without checksum")
            << false << false << unknownSize << normal
            << "Can't get update: the download cannot be verified (no size announced and no checksum)";
        // The same unknown-size GET is accepted when a matching checksum is given.
        QTest::addRow("download of unknown size with a matching checksum")
            << false << true << unknownSize << normal << "";
    }
    void hostileDownloads()
    {
        QFETCH(bool, announced);
        QFETCH(bool, withChecksum);
        QFETCH(LocalHttpServer::Response, get);
        QFETCH(int, timeoutMs);
        QFETCH(QString, error);
        Installer installer;
        installer.headLength = announced ? -2 : -1;
        if (withChecksum)
            installer.sha256Attribute = QCryptographicHash::hash(installer.body, QCryptographicHash::Sha256).toHex();
        publish(installer);
        // A HEAD gets a fresh default reply with only the length choice applied; a GET copies the
        // row's reply. Both get the body filled in.
        https.route(installer.linkPath, [installer, announced, get](const LocalHttpServer::Request &request) {
            LocalHttpServer::Response r = get;
            if (request.method == "HEAD") {
                r = LocalHttpServer::Response();
                r.sendContentLength = announced;
            }
            r.body = installer.body;
            return r;
        });

        FakeLauncher launcher;
        auto checker = checkedChecker(&launcher);
        QCOMPARE(checker->stateValue(), UpdateChecker::UpdateAvailable);
        // 0 means the HEAD gave no length.
        QCOMPARE(checker->downloadSize(), announced ? installer.body.size() : 0);
        // Set after the check, so only the download uses the row's timeout.
        checker->setTransferTimeout(timeoutMs);
        qint64 mostReceived = 0;
        connect(checker.get(), &UpdateChecker::progressChanged, this,
                [&](int received) { mostReceived = std::max<qint64>(mostReceived, received); });
        checker->download();
        QTRY_VERIFY_WITH_TIMEOUT(checker->stateValue() != UpdateChecker::Downloading, 60000);
        // install() runs even after a failure, to prove a rejected download never reaches the
        // launcher.
        checker->install();
        if (error.isEmpty()) {
            QCOMPARE(checker->error(), QString());
            // Foreground and start, with no shell fallback.
            QCOMPARE(launcher.calls.size(), 2);
            QCOMPARE(checker->stateValue(), UpdateChecker::Normal);
            return;
        }
        QVERIFY2(checker->error().startsWith(error), qPrintable(checker->error()));
        QCOMPARE(checker->stateValue(), UpdateChecker::Error);
        QVERIFY(launcher.calls.isEmpty());
        QVERIFY(!QFile::exists(installerFile()));
        QVERIFY(!QFile::exists(installerFile() + QStringLiteral(".part")));
        // Never more on disk than the installer's size.
        QVERIFY(mostReceived <= installer.body.size());
        if (get.streamUpTo > 0) {
            // The checker hung up on a stream that the server would not have ended.
            QTRY_VERIFY2_WITH_TIMEOUT(!https.streamEnds().isEmpty(), "the checker to hang up on the endless stream",
                                      60000);
            // completed is false, so the stream ended because the checker hung up and not because
            // the server finished it.
            QVERIFY(!https.streamEnds().constLast().completed);
        }
        https.releaseStalled();
    }

    void unsafeNames_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("linkPath");
        // %5C is a backslash once decoded, and %2E%2E is two dots, so each would leave the version
        // folder or is not a plain file name.
        QTest::addRow("backslash in the file name") << QByteArray("1.3") << QByteArray("/files/..%5C..%5Cevil.exe");
        QTest::addRow("file name of two dots") << QByteArray("1.3") << QByteArray("/files/%2E%2E");
        QTest::addRow("no file name") << QByteArray("1.3") << QByteArray("/files/");
        QTest::addRow("separator in the version") << QByteArray("1.9.x/../../evil") << QByteArray("/files/s.exe");
        QTest::addRow("backslash in the version") << QByteArray("1.9.x\\..\\evil") << QByteArray("/files/s.exe");
        QTest::addRow("drive letter in the version") << QByteArray("1.9.C:evil") << QByteArray("/files/s.exe");
        // The XML character reference puts a control character into the version text after
        // parsing.
        QTest::addRow("control character in the version") << QByteArray("1.9.&#x9;x") << QByteArray("/files/s.exe");
    }
    void unsafeNames()
    {
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, linkPath);
        Installer installer;
        installer.version = version;
        installer.linkPath = linkPath;
        publish(installer);
        const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // The data folder is snapshotted before the check, so the test can show nothing was
        // created under it.
        const QStringList before = QDir(dataDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        auto checker = checkedChecker();
        QCOMPARE(checker->stateValue(), UpdateChecker::UpdateAvailable);
        const int getsBefore = https.count("GET", linkPath);
        checker->download();
        // The name is rejected inside download() itself, before any GET is sent.
        QCOMPARE(checker->stateValue(), UpdateChecker::Error);
        QVERIFY2(checker->error().contains(QStringLiteral("invalid installer file name")), qPrintable(checker->error()));
        QCOMPARE(https.count("GET", linkPath), getsBefore);
        QCOMPARE(QDir(dataDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }

    void oldDownloadsRemoved()
    {
        // The running version is 1.3, so 1.2, 1.3 and the non-version "temp" are removed and only
        // 1.4 survives.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.3"));
        const QString updates = UpdateChecker::updatesDir(true);
        // Each folder gets a file, so a removal must delete contents and not just empty folders.
        for (const char *folder : {"1.2", "1.3", "temp", "1.4"}) {
            QVERIFY(QDir(updates).mkpath(QString::fromLatin1(folder)));
            QVERIFY(TestSupport::writeFile(updates + QLatin1Char('/') + QLatin1String(folder) + "/setup.exe", "x"));
        }
        publish(Installer());
        auto checker = checkedChecker();
        QCOMPARE(QDir(updates).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("1.4")});
    }

    void oldDownloadsNeverFollowLinks()
    {
        QCoreApplication::setApplicationVersion(QStringLiteral("1.3"));
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString keep = outside.filePath(QStringLiteral("keep.txt"));
        QVERIFY(TestSupport::writeFile(keep, "precious"));
        const QString updates = UpdateChecker::updatesDir(true);
        // An old version "folder" that is a link to a folder elsewhere, and an old
        // version folder holding links to that folder and to a file in it.
        QVERIFY(QFile::link(outside.path(), updates + QStringLiteral("/1.0")));
        QVERIFY(QDir(updates).mkpath(QStringLiteral("1.1")));
        QVERIFY(TestSupport::writeFile(updates + QStringLiteral("/1.1/setup.exe"), "x"));
        QVERIFY(QFile::link(outside.path(), updates + QStringLiteral("/1.1/linked-folder")));
        QVERIFY(QFile::link(keep, updates + QStringLiteral("/1.1/linked-file")));

        publish(Installer());
        auto checker = checkedChecker();
        // The outside file keeps its content, and the outside folder still holds only that file.
        QCOMPARE(TestSupport::readFile(keep), QByteArray("precious"));
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")});
        // The old folder's own files went; the folder stays for the link inside it.
        QVERIFY(!QFile::exists(updates + QStringLiteral("/1.1/setup.exe")));
        QVERIFY(QFileInfo(updates + QStringLiteral("/1.1/linked-folder")).isSymLink());
    }

    void newCheckForgetsTheOldSize()
    {
        publish(Installer());
        auto checker = checkedChecker();
        // The first check records 300000 as the size.
        QCOMPARE(checker->downloadSize(), 300000);
        // The release is rebuilt with another size, and the new size request
        // does not answer before the download is done.
        Installer rebuilt;
        rebuilt.body = QByteArray(200000, 'r');
        publish(rebuilt);
        https.route(rebuilt.linkPath, [rebuilt](const LocalHttpServer::Request &request) {
            LocalHttpServer::Response r;
            r.body = rebuilt.body;
            // The HEAD never answers until releaseStalled, so the new size stays unknown while the
            // 200000-byte download runs.
            r.holdAll = request.method == "HEAD";
            return r;
        });
        checker->check();
        QTRY_COMPARE_WITH_TIMEOUT(checker->stateValue(), UpdateChecker::UpdateAvailable, 60000);
        checker->download();
        QTRY_VERIFY_WITH_TIMEOUT(checker->stateValue() != UpdateChecker::Downloading, 60000);
        // Passing means the 300000 from the earlier check was not reused to judge this download.
        QVERIFY2(checker->error().isEmpty(), qPrintable(checker->error()));
        QCOMPARE(checker->stateValue(), UpdateChecker::InstallAvailable);
        QCOMPARE(TestSupport::readFile(installerFile()), rebuilt.body);
        https.releaseStalled();
    }

    void restartWhileDownloading()
    {
        Installer installer;
        publish(installer);
        // Counted through a reference in the route; only GETs are counted, so the first transfer
        // is the only one that stalls.
        int gets = 0;
        https.route(installer.linkPath, [&gets, installer](const LocalHttpServer::Request &request) {
            LocalHttpServer::Response r;
            r.body = installer.body;
            if (request.method == "GET" && gets++ == 0)
                r.stallAfter = 1000; // the first transfer hangs half-way
            return r;
        });
        auto checker = checkedChecker();
        QSignalSpy written(checker.get(), &UpdateChecker::downloadedChanged);
        checker->download();
        // downloadedChanged shows that bytes were written, so the first transfer is really in
        // progress.
        QVERIFY(written.wait(60000));
        // A new check while the first transfer still runs, then a new download.
        checker->check();
        QTRY_COMPARE_WITH_TIMEOUT(checker->stateValue(), UpdateChecker::UpdateAvailable, 60000);
        checker->download();
        QTRY_VERIFY_WITH_TIMEOUT(checker->stateValue() != UpdateChecker::Downloading, 60000);
        QCOMPARE(checker->stateValue(), UpdateChecker::InstallAvailable);
        // Two GETs: the stalled one and the new one, whose complete body ends up on disk.
        QCOMPARE(gets, 2);
        QCOMPARE(TestSupport::readFile(installerFile()), installer.body);
        https.releaseStalled();
    }

    void abortRemovesPartFile()
    {
        Installer installer;
        publish(installer);
        stallDownloads(installer);
        auto checker = checkedChecker();
        QSignalSpy written(checker.get(), &UpdateChecker::downloadedChanged);
        checker->download();
        QVERIFY(written.wait(60000));
        QVERIFY(QFile::exists(installerFile() + QStringLiteral(".part")));
        // Abort takes effect synchronously, going back to UpdateAvailable and deleting the .part
        // file.
        checker->abortDownload();
        QCOMPARE(checker->stateValue(), UpdateChecker::UpdateAvailable);
        QVERIFY(!QFile::exists(installerFile() + QStringLiteral(".part")));
        https.releaseStalled();
    }

    void recoversFromUnopenablePartFile()
    {
        Installer installer;
        publish(installer);
        stallDownloads(installer);
        // A folder in the way of the part file makes the first open fail.
        const QString blocker = UpdateChecker::installerPath(
                                    QStringLiteral("1.3"), https.url(QString::fromLatin1(installer.linkPath)), true)
            + QStringLiteral(".part");
        // A folder at the .part path means opening that file for writing fails.
        QVERIFY(QDir().mkpath(blocker));

        FakeLauncher launcher;
        auto checker = checkedChecker(&launcher);
        checker->download();
        QTRY_COMPARE_WITH_TIMEOUT(checker->stateValue(), UpdateChecker::Error, 60000);
        // The open failure becomes an error that starts with "Can't open file: ".
        QVERIFY2(checker->error().startsWith(QStringLiteral("Can't open file: ")), qPrintable(checker->error()));

        QVERIFY(QDir().rmdir(blocker));
        https.releaseStalled();
        // No second download() is called; after the folder is removed and the stall released, the
        // checker reaches InstallAvailable by itself and clears the error.
        QTRY_COMPARE_WITH_TIMEOUT(checker->stateValue(), UpdateChecker::InstallAvailable, 60000);
        QCOMPARE(checker->error(), QString());
        QCOMPARE(TestSupport::readFile(installerFile()), installer.body);
        checker->install();
        QCOMPARE(launcher.calls.size(), 2);
        QCOMPARE(checker->stateValue(), UpdateChecker::Normal);
    }
};

int main(int argc, char *argv[])
{
    // Used instead of QTEST_MAIN so qApp is a QuitCountingApp, which the cast in downloadAndLaunch
    // relies on.
    QuitCountingApp app(argc, argv);
    TestInstallerDownload test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_installerdownload.moc"
