#include "DesktopFileManager.h"
#include "PortalSystemTheme.h"

#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

// The desktop portal's Settings interface with a chosen "color-scheme" answer.
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QAtomicInt value = 0;
    QAtomicInt doubleWrapped = 0;
    QAtomicInt fail = 0;

public slots:
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        if (fail.loadRelaxed() || nameSpace != QLatin1String("org.freedesktop.appearance")
            || key != QLatin1String("color-scheme")) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("not found"));
            return QDBusVariant();
        }
        const QDBusVariant inner(QVariant::fromValue(uint(value.loadRelaxed())));
        return doubleWrapped.loadRelaxed() ? QDBusVariant(QVariant::fromValue(inner)) : inner;
    }
};

// org.freedesktop.FileManager1, recording its calls.
class FakeFileManagerService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> calls()
    {
        QMutexLocker lock(&mutex);
        return recorded;
    }

public slots:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        QMutexLocker lock(&mutex);
        recorded << uris;
    }

private:
    QMutex mutex;
    QList<QStringList> recorded;
};

class TestDesktopServices : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir busDir;
    QProcess daemon;
    QString address;
    QThread serviceThread; // the fake services answer here, so blocking calls can be made
    FakePortal *portal = nullptr;
    FakeFileManagerService *fileManager = nullptr;

    QDBusConnection client() { return QDBusConnection::connectToBus(address, QStringLiteral("client")); }
    QDBusConnection server() { return QDBusConnection::connectToBus(address, QStringLiteral("server")); }

private slots:
    void initTestCase()
    {
        TestSupport::isolateUserPaths();
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            QSKIP("dbus-daemon is not installed");
        QVERIFY(busDir.isValid());
        const QString config = busDir.filePath(QStringLiteral("bus.conf"));
        QVERIFY(TestSupport::writeFile(config, QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n").arg(busDir.path()).toUtf8()));
        daemon.start(program, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                               QStringLiteral("--print-address")});
        QVERIFY(daemon.waitForStarted(10000));
        while (!daemon.canReadLine())
            QVERIFY(daemon.waitForReadyRead(10000));
        address = QString::fromUtf8(daemon.readLine().trimmed());
        QVERIFY(client().isConnected());
        QVERIFY(server().isConnected());

        serviceThread.start();
        portal = new FakePortal;
        fileManager = new FakeFileManagerService;
        portal->moveToThread(&serviceThread);
        fileManager->moveToThread(&serviceThread);
    }

    void cleanupTestCase()
    {
        serviceThread.quit();
        serviceThread.wait();
        delete portal;
        delete fileManager;
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(10000);
        }
    }

    void themeAnswer_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("doubleWrapped");
        QTest::addColumn<bool>("dark");
        QTest::addRow("1 prefers dark") << 1 << false << true;
        QTest::addRow("1 prefers dark, older portal wraps twice") << 1 << true << true;
        QTest::addRow("0 no preference") << 0 << false << false;
        QTest::addRow("2 prefers light") << 2 << true << false;
        QTest::addRow("unknown value") << 7 << false << false;
    }

    void themeAnswer()
    {
        QFETCH(int, value);
        QFETCH(bool, doubleWrapped);
        QFETCH(bool, dark);
        QDBusConnection bus = server();
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        portal->value = value;
        portal->doubleWrapped = doubleWrapped;
        PortalSystemTheme theme(client());
        const SystemTheme::Scheme scheme = theme.scheme();
        bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QCOMPARE(scheme, dark ? SystemTheme::Scheme::Dark : SystemTheme::Scheme::Light);
    }

    void themeWithoutPortal()
    {
        // A bus without a portal, a portal that does not know the key, and no bus at all.
        QCOMPARE(PortalSystemTheme(client()).scheme(), SystemTheme::Scheme::Light);

        QDBusConnection bus = server();
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        portal->value = 1;
        portal->fail = 1;
        const SystemTheme::Scheme failing = PortalSystemTheme(client()).scheme();
        portal->fail = 0;
        bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QCOMPARE(failing, SystemTheme::Scheme::Light);

        QCOMPARE(PortalSystemTheme(QDBusConnection(QStringLiteral("not connected"))).scheme(), SystemTheme::Scheme::Light);
        QCOMPARE(SystemTheme::schemeFromPortalValue(1), SystemTheme::Scheme::Dark);
        QCOMPARE(SystemTheme::schemeFromPortalValue(0), SystemTheme::Scheme::Light);
    }

    void showFileAsksTheFileManager()
    {
        QDBusConnection bus = server();
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), fileManager, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        QStringList opened;
        DesktopFileManager manager(client(), [&opened](const QString &folder) {
            opened << folder;
            return true;
        });
        // Characters a shell would act on travel untouched inside the one argument.
        const QString path = QStringLiteral("/tmp/some folder/a \"b\" $(touch x); c.jpg");
        manager.showFile(path);
        QTRY_COMPARE(fileManager->calls().size(), 1);
        QCOMPARE(fileManager->calls().constFirst().size(), 1);
        const QUrl url(fileManager->calls().constFirst().constFirst());
        QVERIFY(url.isLocalFile());
        QCOMPARE(url.toLocalFile(), path);
        QTest::qWait(0);
        QVERIFY(opened.isEmpty());
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }

    void showFileFallsBackToTheFolder()
    {
        QStringList opened;
        const auto record = [&opened](const QString &folder) {
            opened << folder;
            return true;
        };
        // No file manager on the bus: the containing folder is opened instead.
        DesktopFileManager onBus(client(), record);
        onBus.showFile(QStringLiteral("/tmp/some folder/photo.jpg"));
        QTRY_COMPARE(opened, QStringList{QStringLiteral("/tmp/some folder")});

        // No bus at all: at once.
        DesktopFileManager noBus(QDBusConnection(QStringLiteral("not connected")), record);
        noBus.showFile(QStringLiteral("/data/x y/z.png"));
        QCOMPARE(opened, (QStringList{QStringLiteral("/tmp/some folder"), QStringLiteral("/data/x y")}));
    }
};

QTEST_GUILESS_MAIN(TestDesktopServices)
#include "tst_desktopservices.moc"
