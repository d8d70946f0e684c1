#include "LocalSingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

// The real executable: it starts with its window, ends through the window's
// close path, hands a second start's files to the running instance, writes
// its log, and exports no function of its own (mozjpeg's jpeg_* symbols must
// stay private so Qt's JPEG plugin keeps Debian's libjpeg).
class TestStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir home;

    // A private user: settings, data, cache and runtime folders of its own, no
    // session bus, and every outside address pointing at a closed local port.
    QProcessEnvironment environment(int closeAfterMs) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (closeAfterMs > 0)
            env.insert(QStringLiteral("QF_TEST_CLOSE_AFTER_MS"), QString::number(closeAfterMs));
        else
            env.remove(QStringLiteral("QF_TEST_CLOSE_AFTER_MS"));
        return env;
    }

    void start(QProcess &process, const QStringList &arguments, int closeAfterMs)
    {
        process.setProgram(QStringLiteral(QUILLFEN_EXECUTABLE));
        process.setArguments(arguments);
        process.setProcessEnvironment(environment(closeAfterMs));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        QVERIFY2(process.waitForStarted(60000), "the program to start");
    }

    // The first instance of a hand-off test has no close timer: when its
    // window closes is up to the machine's speed, and a first instance that
    // ended early would turn the second start into a first one.
    static void endProcess(QProcess &process)
    {
        process.terminate();
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(30000);
        }
    }

    static QString readText(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        QDir(home.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The program's instance folder, as this process sees it too.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.filePath(QStringLiteral("runtime"))));
        const QString config = home.filePath(QStringLiteral("config/Norvale/Quillfen.conf"));
        QDir().mkpath(QFileInfo(config).path());
        QSettings settings(config, QSettings::IniFormat);
        const QString closed = QStringLiteral("http://127.0.0.1:9");
        settings.setValue(QStringLiteral("updater/webServer"), closed);
        settings.setValue(QStringLiteral("analytics/endpoint"), closed + QStringLiteral("/mp/collect"));
        settings.setValue(QStringLiteral("analytics/ipEchoService1"), closed + QStringLiteral("/ip"));
        settings.setValue(QStringLiteral("analytics/ipEchoService2"), closed + QStringLiteral("/ip"));
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }

    void closingTheWindowEndsTheProgram()
    {
        const QString log = home.filePath(QStringLiteral("run.log"));
        QProcess process;
        start(process, {QStringLiteral("-log"), log}, 1500);
        QVERIFY2(process.waitForFinished(120000), "the program to close its window and end");
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // 0 only when the window was loaded and its close path ran the quit.
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(readText(log).contains(QStringLiteral("Log mode started")), qPrintable(readText(log)));
    }

    // The second start comes while the first is still loading its window (its
    // log starts before that): the files are handed over all the same.
    void secondStartHandsOverItsFiles()
    {
        const QString log = home.filePath(QStringLiteral("first.log"));
        QFile::remove(log);
        QFile photo(home.filePath(QStringLiteral("photo.jpg")));
        QVERIFY(photo.open(QIODevice::WriteOnly));
        photo.write("not really a photo");
        photo.close();
        QDir(home.path()).mkpath(QStringLiteral("album"));

        QProcess first;
        start(first, {QStringLiteral("-log"), log}, 0);
        QTRY_VERIFY2_WITH_TIMEOUT(readText(log).contains(QStringLiteral("Log mode started")),
                                  "the first instance to start its log", 60000);

        QProcess second;
        start(second, {photo.fileName(), QStringLiteral("-log"), QStringLiteral("out.txt"),
                       home.filePath(QStringLiteral("album")), home.filePath(QStringLiteral("missing.jpg"))},
              0);
        QVERIFY2(second.waitForFinished(60000), "the second start to end");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(readText(log).contains(QStringLiteral("A second start handed over 2 path(s)")),
                                  qPrintable(QStringLiteral("the first instance to log the hand-off; its log:\n")
                                             + readText(log)),
                                  60000);
        endProcess(first);
    }

    // A first instance that cannot answer for a while (stopped here, as a busy
    // machine may hold it up) is waited for: the second start neither gives up
    // nor reports success before its files were handed over.
    void secondStartWaitsForAStoppedInstance()
    {
        const QString log = home.filePath(QStringLiteral("stopped.log"));
        QFile::remove(log);
        QDir(home.path()).mkpath(QStringLiteral("album"));
        QProcess first;
        start(first, {QStringLiteral("-log"), log}, 0);
        QTRY_VERIFY2_WITH_TIMEOUT(readText(log).contains(QStringLiteral("Log mode started")),
                                  "the first instance to start its log", 60000);
        QVERIFY(::kill(pid_t(first.processId()), SIGSTOP) == 0);

        QProcess second;
        start(second, {home.filePath(QStringLiteral("album"))}, 0);
        const bool endedWhileStopped = second.waitForFinished(3000);
        ::kill(pid_t(first.processId()), SIGCONT);
        QVERIFY2(!endedWhileStopped, "the second start gave up while the first instance was stopped");
        QVERIFY2(second.waitForFinished(60000), "the second start to end once the first instance runs again");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(readText(log).contains(QStringLiteral("A second start handed over 1 path(s)")),
                                  qPrintable(QStringLiteral("the first instance to log the hand-off; its log:\n")
                                             + readText(log)),
                                  60000);
        endProcess(first);
    }

    // A second start that takes the place of a first instance gone while it
    // waited opens the files it was started with. The test holds the first
    // instance's place itself: its lock, and a socket that takes the hand-off
    // but never answers, so the second start is known to wait before the place
    // comes free.
    void secondStartThatTakesOverAddsItsFiles()
    {
        const QString log = home.filePath(QStringLiteral("takeover.log"));
        QFile::remove(log);
        QFile photo(home.filePath(QStringLiteral("taken.jpg")));
        QVERIFY(photo.open(QIODevice::WriteOnly));
        photo.write("not really a photo");
        photo.close();

        auto holder = std::make_unique<LocalSingleInstance>(QStringLiteral("Quillfen"));
        QVERIFY2(!holder->isSecondary(), "the test to hold the instance lock");
        holder->stopListening();
        QLocalServer silent;
        QVERIFY2(silent.listen(LocalSingleInstance::socketPath(QStringLiteral("Quillfen"))),
                 qPrintable(silent.errorString()));

        QProcess second;
        start(second, {photo.fileName(), QStringLiteral("-log"), log}, 0);
        QVERIFY2(silent.waitForNewConnection(60000), "the second start to try its hand-off");
        silent.close();
        holder.reset();

        QTRY_VERIFY2_WITH_TIMEOUT(readText(log).contains(QStringLiteral("Adding files finished: 1 image(s) listed")),
                                  qPrintable(QStringLiteral("the start that took over to list its own file; its log:\n")
                                             + readText(log)),
                                  60000);
        QVERIFY2(readText(log).contains(QStringLiteral("adding this start's 1 path(s)")), qPrintable(readText(log)));
        QCOMPARE(second.state(), QProcess::Running);
        endProcess(second);
    }

    void exportsNoJpegSymbols()
    {
        QProcess nm;
        nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(QUILLFEN_EXECUTABLE)});
        if (!nm.waitForStarted())
            QSKIP("nm is not available");
        QVERIFY(nm.waitForFinished(30000));
        const QString out = QString::fromLatin1(nm.readAllStandardOutput());
        QVERIFY2(!out.contains(QStringLiteral(" jpeg_")), qPrintable(out.left(2000)));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
