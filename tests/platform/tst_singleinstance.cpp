#include "LocalSingleInstance.h"

#include "TestSupport.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QtEndian>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 07777;
    return st.st_mode;
}

// A later start of `key` on a thread of its own, handing over `message`.
class LaterStart
{
public:
    LaterStart(const QString &key, const QByteArray &message)
        : thread(QThread::create([this, key, message] {
            LocalSingleInstance second(key);
            secondary = second.isSecondary();
            sent = secondary && second.sendMessage(message, 60000);
            tookOver = secondary && !second.isSecondary();
        }))
    {
        thread->start();
    }
    ~LaterStart() { thread->wait(); }

    bool answeredWithin(int ms) { return thread->wait(QDeadlineTimer(ms)); }
    bool finished() const { return thread->isFinished(); }

    std::atomic<bool> secondary{false};
    std::atomic<bool> sent{false};
    std::atomic<bool> tookOver{false};

private:
    std::unique_ptr<QThread> thread;
};

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir runtime;
    QTemporaryDir files;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        return env;
    }

    // The next line a helper prints, without its line feed.
    static QByteArray nextLine(QProcess &process)
    {
        QDeadlineTimer deadline(60000);
        while (!process.canReadLine()) {
            if (deadline.hasExpired() || !process.waitForReadyRead(int(deadline.remainingTime())))
                return "(no line within 60 s)";
        }
        return process.readLine().trimmed();
    }

    // Starts a first instance and waits until it says so.
    bool startFirst(QProcess &process)
    {
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(SINGLEINSTANCE_HELPER), QStringList());
        if (!process.waitForStarted(30000))
            return false;
        return nextLine(process) == "primary";
    }

    // Runs a later start to its end; its standard output.
    QByteArray runSecond(const QStringList &args, int *exitCode)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(SINGLEINSTANCE_HELPER), args);
        *exitCode = -1;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return QByteArray();
        }
        if (process.exitStatus() == QProcess::NormalExit)
            *exitCode = process.exitCode();
        return process.readAllStandardOutput();
    }

    // The decoded payload of the next line, which must start with `tag`: a
    // message received ("message") or the files a start that took over adds
    // itself ("own").
    static QByteArray nextPayload(QProcess &process, const QByteArray &tag)
    {
        const QByteArray line = nextLine(process);
        if (!line.startsWith(tag + ' ') && line != tag)
            return "(unexpected) " + line;
        return QByteArray::fromBase64(line.mid(tag.size() + 1));
    }

    static QByteArray nextMessage(QProcess &first) { return nextPayload(first, "message"); }

    static void stop(QProcess &process)
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
        }
    }

private slots:
    void initTestCase()
    {
        TestSupport::isolateUserPaths();
        QVERIFY(runtime.isValid());
        QVERIFY(files.isValid());
        QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QVERIFY(TestSupport::writeFile(files.filePath(QStringLiteral("photo one.jpg")), "x"));
        QVERIFY(QDir(files.path()).mkpath(QStringLiteral("album")));
    }

    void secondStartHandsOverItsPaths()
    {
        QProcess first;
        QVERIFY(startFirst(first));

        // Relative arguments resolve against the second start's folder.
        int exitCode = -1;
        QProcess second;
        const QStringList args{files.filePath(QStringLiteral("photo one.jpg")), QStringLiteral("-x"),
                               files.filePath(QStringLiteral("missing.jpg")), files.filePath(QStringLiteral("album"))};
        QCOMPARE(runSecond(args, &exitCode), QByteArray("secondary\nsent\n"));
        QCOMPARE(exitCode, 0);
        QCOMPARE(nextMessage(first), (files.filePath(QStringLiteral("photo one.jpg")) + QLatin1Char('\n')
                                      + files.filePath(QStringLiteral("album")))
                                         .toUtf8());

        // A start with nothing to hand over still reaches the first instance.
        QCOMPARE(runSecond({}, &exitCode), QByteArray("secondary\nsent\n"));
        QCOMPARE(exitCode, 0);
        QCOMPARE(nextMessage(first), QByteArray());

        // Only the user can reach the folder and the socket.
        const QString socket = LocalSingleInstance::socketPath(QStringLiteral("Quillfen"));
        QVERIFY(socket.startsWith(runtime.path() + QLatin1Char('/')));
        QCOMPARE(modeOf(LocalSingleInstance::instanceFolder(QStringLiteral("Quillfen"))) & 07777, mode_t(0700));
        QVERIFY(S_ISSOCK(modeOf(socket)));
        QCOMPARE(modeOf(socket) & 077, mode_t(0));

        stop(first);
        QCOMPARE(first.exitCode(), 0);
    }

    void killedFirstInstanceIsReplaced()
    {
        QProcess first;
        QVERIFY(startFirst(first));
        first.kill(); // SIGKILL: the lock file and the socket stay behind
        QVERIFY(first.waitForFinished(30000));
        QVERIFY(QFileInfo::exists(LocalSingleInstance::socketPath(QStringLiteral("Quillfen"))));

        QProcess next;
        QVERIFY(startFirst(next)); // not a second start handing its files into nothing
        int exitCode = -1;
        QCOMPARE(runSecond({files.filePath(QStringLiteral("album"))}, &exitCode), QByteArray("secondary\nsent\n"));
        QCOMPARE(exitCode, 0);
        QCOMPARE(nextMessage(next), files.filePath(QStringLiteral("album")).toUtf8());
        stop(next);
    }

    // A first instance that ends while a later start waits for its answer
    // leaves its place to that start, which then takes the next hand-off.
    void secondStartTakesOverFromAnEndedFirstInstance()
    {
        QProcess first;
        QVERIFY(startFirst(first));
        QVERIFY(::kill(pid_t(first.processId()), SIGSTOP) == 0); // it cannot answer
        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(QStringLiteral(SINGLEINSTANCE_HELPER), {files.filePath(QStringLiteral("album"))});
        QCOMPARE(nextLine(second), QByteArray("secondary"));
        first.kill(); // SIGKILL ends a stopped process too; its lock stays behind
        QVERIFY(first.waitForFinished(30000));

        // It adds the files it was started with, which nobody else will.
        QCOMPARE(nextLine(second), QByteArray("primary"));
        QCOMPARE(nextPayload(second, "own"), files.filePath(QStringLiteral("album")).toUtf8());
        int exitCode = -1;
        QCOMPARE(runSecond({files.filePath(QStringLiteral("photo one.jpg"))}, &exitCode),
                 QByteArray("secondary\nsent\n"));
        QCOMPARE(exitCode, 0);
        QCOMPARE(nextMessage(second), files.filePath(QStringLiteral("photo one.jpg")).toUtf8());
        stop(second);
        QCOMPARE(second.exitCode(), 0);
    }

    // A first instance whose event loop has ended can no longer act on a
    // message, yet it lives on for a while (its window gone, its workers
    // finishing): it answers nobody, keeps its lock, and a start that waits
    // meanwhile takes over once it has gone, with its own files.
    void endedFirstInstanceAnswersNobody()
    {
        QProcess first;
        QVERIFY(startFirst(first));
        first.write("end\n");
        QVERIFY2(first.waitForBytesWritten(60000), "the first instance to be told to end its event loop");
        QCOMPARE(nextLine(first), QByteArray("ended"));

        // A hand-off now is not acknowledged, and the lock is still held.
        {
            LocalSingleInstance probe(QStringLiteral("Quillfen"));
            QVERIFY(probe.isSecondary());
            QVERIFY2(!probe.sendMessage("probe", 1000), "an instance after its event loop acknowledged a message");
            QVERIFY(probe.isSecondary());
        }

        const QStringList args{files.filePath(QStringLiteral("photo one.jpg")), files.filePath(QStringLiteral("album"))};
        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(QStringLiteral(SINGLEINSTANCE_HELPER), args);
        QCOMPARE(nextLine(second), QByteArray("secondary"));

        stop(first); // releases the lock
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(nextLine(second), QByteArray("primary"));
        QCOMPARE(nextPayload(second, "own"), (args.at(0) + QLatin1Char('\n') + args.at(1)).toUtf8());

        // The start that took over answers the next one.
        int exitCode = -1;
        QCOMPARE(runSecond({}, &exitCode), QByteArray("secondary\nsent\n"));
        QCOMPARE(exitCode, 0);
        QCOMPARE(nextMessage(second), QByteArray());
        stop(second);
        QCOMPARE(second.exitCode(), 0);
    }

    // A first instance whose thread runs no events (busy, or past its event
    // loop's last pass) leaves a later start unanswered. When it stops
    // listening without having taken the message, the later start has handed
    // over nothing: it takes over once the first has gone and adds its files.
    void heldFirstInstanceLeavesTheFilesToTheWaitingStart()
    {
        QProcess first;
        QVERIFY(startFirst(first));
        first.write("hold\n");
        QVERIFY2(first.waitForBytesWritten(60000), "the first instance to be told to hold its thread");
        QCOMPARE(nextLine(first), QByteArray("held"));

        const QStringList args{files.filePath(QStringLiteral("photo one.jpg")), files.filePath(QStringLiteral("album"))};
        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(QStringLiteral(SINGLEINSTANCE_HELPER), args);
        QCOMPARE(nextLine(second), QByteArray("secondary"));
        // An answer would come at once; there is no event to wait for instead.
        QVERIFY2(!second.waitForReadyRead(3000),
                 qPrintable("a start was answered by a first instance that ran no events: " + second.readAll()));
        QCOMPARE(second.state(), QProcess::Running);

        first.write("end\n");
        QVERIFY2(first.waitForBytesWritten(60000), "the first instance to be told to stop listening");
        QCOMPARE(nextLine(first), QByteArray("ended"));
        stop(first); // releases the lock
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(first.readAllStandardOutput(), QByteArray()); // the message never reached it

        QCOMPARE(nextLine(second), QByteArray("primary"));
        QCOMPARE(nextPayload(second, "own"), (args.at(0) + QLatin1Char('\n') + args.at(1)).toUtf8());
        stop(second);
        QCOMPARE(second.exitCode(), 0);
    }

    // A process of another user is turned away even where it can reach the
    // socket (root passes the folder's mode), before it is heard.
    void otherUsersAreRefused()
    {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (::geteuid() != 0 || setpriv.isEmpty())
            QSKIP("needs root and setpriv to run an instance as another user");
        // The other account: QF_OTHER_USER (scripts/test names its test account,
        // which can reach the helper in a build tree shut to others), else nobody.
        uid_t uid = 65534;
        gid_t gid = 65534;
        const QByteArray otherUser = qgetenv("QF_OTHER_USER");
        if (!otherUser.isEmpty()) {
            const passwd *account = ::getpwnam(otherUser.constData());
            QVERIFY2(account, "QF_OTHER_USER names no account");
            QVERIFY2(account->pw_uid != 0, "QF_OTHER_USER names root");
            uid = account->pw_uid;
            gid = account->pw_gid;
        }
        QTemporaryDir otherRuntime;
        QVERIFY(otherRuntime.isValid());
        QVERIFY(::chown(QFile::encodeName(otherRuntime.path()).constData(), uid, gid) == 0);

        const QStringList asOther{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                                 QStringLiteral("--clear-groups"), QStringLiteral(SINGLEINSTANCE_HELPER)};
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path());
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(setpriv, asOther);
        QVERIFY(first.waitForStarted(30000));
        QCOMPARE(nextLine(first), QByteArray("primary"));

        const QStringList folders = QDir(otherRuntime.path()).entryList({QStringLiteral("Quillfen-*")}, QDir::Dirs);
        QCOMPARE(folders.size(), 1);
        QLocalSocket intruder;
        intruder.connectToServer(otherRuntime.filePath(folders.constFirst() + QStringLiteral("/instance.sock")));
        QVERIFY(intruder.waitForConnected(60000));
        const QByteArray payload("/root/secret.jpg");
        QByteArray frame(4, '\0');
        qToBigEndian<quint32>(quint32(payload.size()), frame.data());
        intruder.write(frame + payload);
        intruder.waitForBytesWritten(60000);
        if (intruder.state() != QLocalSocket::UnconnectedState)
            QVERIFY(intruder.waitForDisconnected(60000));
        QCOMPARE(intruder.readAll(), QByteArray()); // no acknowledgement

        // The next message the instance hears is its own user's.
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(setpriv, asOther + QStringList{QStringLiteral("/tmp")});
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.readAllStandardOutput(), QByteArray("secondary\nsent\n"));
        QCOMPARE(nextMessage(first), QByteArray("/tmp"));
        stop(first);
    }

    void keyDependsOnNameNotOnProgram()
    {
        const QString folder = LocalSingleInstance::instanceFolder(QStringLiteral("Quillfen"));
        QCOMPARE(LocalSingleInstance::instanceFolder(QStringLiteral("Quillfen")), folder);
        QVERIFY(LocalSingleInstance::instanceFolder(QStringLiteral("Other")) != folder);
        QVERIFY(!folder.contains(QCoreApplication::applicationDirPath()));
        QVERIFY(!folder.contains(QLatin1String("..")));
    }

    // In one process: a second object is secondary; messages of any size arrive whole.
    void messagesArriveWhole()
    {
        LocalSingleInstance first(QStringLiteral("InProcess"));
        QVERIFY(!first.isSecondary());
        QSignalSpy spy(&first, &SingleInstance::receivedMessage);

        QByteArray large(3 * 1024 * 1024, '\0');
        for (int i = 0; i < large.size(); ++i)
            large[i] = char(i * 7 + i / 4096);
        const QList<QByteArray> messages{QByteArray("a\nb"), QByteArray(), large};
        std::atomic<int> delivered{0};
        std::atomic<bool> wasSecondary{false};
        QThread *sender = QThread::create([&] {
            LocalSingleInstance second(QStringLiteral("InProcess"));
            wasSecondary = second.isSecondary();
            for (const QByteArray &message : messages)
                delivered += second.sendMessage(message, 60000) ? 1 : 0;
        });
        sender->start();
        QTRY_VERIFY2_WITH_TIMEOUT(sender->isFinished(), "the sending thread to finish", 60000);
        delete sender;
        QVERIFY(wasSecondary.load());
        QCOMPARE(delivered.load(), 3);
        // A message is acknowledged only once this thread has emitted it.
        QCOMPARE(spy.count(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(spy.at(i).at(1).toByteArray(), messages.at(i));
        QVERIFY(spy.at(0).at(0).toUInt() != spy.at(1).at(0).toUInt());

        // A first instance never sends.
        QVERIFY(!first.sendMessage("x", 100));
    }

    // The answer waits until the first instance's own thread (busy loading its
    // window, say) has emitted the message; one that arrives before anything
    // is connected to the signal is kept for the first receiver.
    void answersOnceTheMessageIsTaken()
    {
        LocalSingleInstance first(QStringLiteral("Busy"));
        QVERIFY(!first.isSecondary());
        LaterStart later(QStringLiteral("Busy"), "early");
        // An answer would come at once; there is no event to wait for instead.
        QVERIFY2(!later.answeredWithin(2000), "answered while the first instance's thread ran no events");
        QCoreApplication::processEvents(); // nobody listens yet
        QCoreApplication::processEvents();
        QVERIFY2(!later.finished(), "answered before anything received the message");

        QSignalSpy spy(&first, &SingleInstance::receivedMessage);
        QTRY_VERIFY2_WITH_TIMEOUT(later.finished(), "the later start to be answered", 60000);
        QVERIFY(later.secondary);
        QVERIFY(later.sent);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(1).toByteArray(), QByteArray("early"));
    }

    // Stopping to listen answers every message already taken, even the one
    // being received, and no message that was not: its sender keeps trying
    // and takes over once the first instance has gone.
    void stoppingAnswersOnlyWhatWasTaken()
    {
        {
            LocalSingleInstance first(QStringLiteral("Taken"));
            QVERIFY(!first.isSecondary());
            QByteArray received;
            connect(&first, &SingleInstance::receivedMessage, &first, [&](quint32, const QByteArray &message) {
                received = message;
                first.stopListening();
            });
            LaterStart later(QStringLiteral("Taken"), "last");
            QTRY_VERIFY2_WITH_TIMEOUT(later.finished(), "the later start to be answered", 60000);
            QVERIFY(later.sent);
            QCOMPARE(received, QByteArray("last"));
        }

        auto first = std::make_unique<LocalSingleInstance>(QStringLiteral("Untaken"));
        QVERIFY(!first->isSecondary());
        QSignalSpy spy(first.get(), &SingleInstance::receivedMessage);
        LaterStart later(QStringLiteral("Untaken"), "mine");
        QVERIFY2(!later.answeredWithin(2000), "answered while the first instance's thread ran no events");
        first->stopListening();
        QCoreApplication::processEvents(); // a delivery queued meanwhile comes too late
        QCOMPARE(spy.count(), 0);
        QVERIFY2(!later.finished(), "the later start gave up or took over while the lock was held");

        first.reset();
        QTRY_VERIFY2_WITH_TIMEOUT(later.finished(), "the later start to take over", 60000);
        QVERIFY(!later.sent);
        QVERIFY(later.tookOver);
    }

    void nobodyListening()
    {
        // A secondary whose first instance does not answer gives up in time.
        LocalSingleInstance first(QStringLiteral("Silent"));
        QVERIFY(!first.isSecondary());
        QFile::remove(LocalSingleInstance::socketPath(QStringLiteral("Silent")));
        LocalSingleInstance second(QStringLiteral("Silent"));
        QVERIFY(second.isSecondary());
        QVERIFY(!second.sendMessage("lost", 100));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
