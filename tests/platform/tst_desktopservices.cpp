/*
 * Checks that the colour-scheme query and the show-file request reach their desktop services over
 * D-Bus, and what each does when a service is absent or fails. A private bus serves as the session
 * bus: fake portal and file-manager objects live on a thread of their own and answer on the
 * "server" connection, while the code under test calls through the "client" one. initTestCase must
 * run first, because it points DBUS_SESSION_BUS_ADDRESS at the private bus and moves the fakes to
 * their thread. Each test registers the object and service name it needs and drops them before
 * comparing, so the next test finds an empty bus.
 */
#include "DesktopFileManager.h"
#include "PortalSystemTheme.h"

#include "FakeDesktopPortal.h"
#include "PrivateSessionBus.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMutex>
#include <QThread>
#include <QUrl>
#include <QtTest>

// org.freedesktop.FileManager1, recording its calls.
class FakeFileManagerService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Returns a copy taken under the mutex, because ShowItems appends on the service thread while
    // the test thread polls this.
    QList<QStringList> calls()
    {
        QMutexLocker lock(&mutex);
        return recorded;
    }

public slots:
    // Exported through ExportAllSlots. Each call appends its URI list as one entry, so
    // calls().size() counts calls and each inner list holds that call's arguments.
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
    PrivateSessionBus bus;
    QString address;
    QThread serviceThread; // the fake services answer here, so blocking calls can be made
    FakeDesktopPortal *portal = nullptr;
    FakeFileManagerService *fileManager = nullptr;

    // These are named connections: connectToBus hands back the existing connection when the name
    // is already in use, so every call shares one link, which cleanupTestCase closes by name.
    QDBusConnection client() { return QDBusConnection::connectToBus(address, QStringLiteral("client")); }
    QDBusConnection server() { return QDBusConnection::connectToBus(address, QStringLiteral("server")); }

private slots:
    void initTestCase()
    {
        TestSupport::isolateUserPaths();
        QString why;
        if (!bus.start(&why))
            QSKIP(qPrintable(why));
        address = bus.address();
        // The system services use the session bus: this one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        QVERIFY(client().isConnected());
        QVERIFY(server().isConnected());

        // The objects are created here and moved afterwards, so their slots, and the D-Bus calls
        // they answer, run on serviceThread while a test blocks in a synchronous call.
        serviceThread.start();
        portal = new FakeDesktopPortal;
        fileManager = new FakeFileManagerService;
        portal->moveToThread(&serviceThread);
        fileManager->moveToThread(&serviceThread);
    }

    void cleanupTestCase()
    {
        // The thread is stopped and joined before the deletes, so no slot can still be running on
        // an object being freed.
        serviceThread.quit();
        serviceThread.wait();
        delete portal;
        delete fileManager;
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    }

    // Rows give the portal's value, whether it wraps the answer twice, and whether Dark is
    // expected. Only 1 means dark; 0, 2 and the unknown 7 all give Light.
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
        QDBusConnection serverBus = server();
        QVERIFY(serverBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal, QDBusConnection::ExportAllSlots));
        QVERIFY(serverBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        portal->colorScheme = value;
        portal->doubleWrapped = doubleWrapped;
        PortalSystemTheme theme(client());
        const SystemTheme::Scheme scheme = theme.scheme();
        // Unregistered before QCOMPARE, which returns from the test on failure and would otherwise
        // leave the service on the bus for later tests.
        serverBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        serverBus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QCOMPARE(scheme, dark ? SystemTheme::Scheme::Dark : SystemTheme::Scheme::Light);
    }

    // The instance start-up asks goes to the session bus.
    void systemThemeAsksTheSessionBus()
    {
        QDBusConnection serverBus = server();
        QVERIFY(serverBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal, QDBusConnection::ExportAllSlots));
        QVERIFY(serverBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        portal->colorScheme = 1;
        portal->doubleWrapped = 0;
        // Reaches the fake only because initTestCase set DBUS_SESSION_BUS_ADDRESS to the private
        // bus before this call.
        const SystemTheme::Scheme scheme = SystemTheme::system()->scheme();
        serverBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        serverBus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QCOMPARE(scheme, SystemTheme::Scheme::Dark);
    }

    void themeWithoutPortal()
    {
        // A bus without a portal, a portal that does not know the key, and no bus at all.
        QCOMPARE(PortalSystemTheme(client()).scheme(), SystemTheme::Scheme::Light);

        QDBusConnection serverBus = server();
        QVERIFY(serverBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal, QDBusConnection::ExportAllSlots));
        QVERIFY(serverBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        portal->colorScheme = 1;
        // With fail set, the fake refuses the read and the scheme comes back Light. fail is reset
        // straight after so later tests get answers.
        portal->fail = 1;
        const SystemTheme::Scheme failing = PortalSystemTheme(client()).scheme();
        portal->fail = 0;
        serverBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        serverBus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QCOMPARE(failing, SystemTheme::Scheme::Light);

        QCOMPARE(PortalSystemTheme(QDBusConnection(QStringLiteral("not connected"))).scheme(), SystemTheme::Scheme::Light);
        QCOMPARE(SystemTheme::schemeFromPortalValue(1), SystemTheme::Scheme::Dark);
        QCOMPARE(SystemTheme::schemeFromPortalValue(0), SystemTheme::Scheme::Light);
    }

    void showFileAsksTheFileManager()
    {
        QDBusConnection serverBus = server();
        QVERIFY(serverBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), fileManager, QDBusConnection::ExportAllSlots));
        QVERIFY(serverBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        QStringList opened;
        // The callback records each folder it is asked to open; while the file manager answers, it
        // must stay unused.
        DesktopFileManager manager(client(), [&opened](const QString &folder) {
            opened << folder;
            return true;
        });
        // Characters a shell would act on travel untouched inside the one argument.
        const QString path = QStringLiteral("/tmp/some folder/a \"b\" $(touch x); c.jpg");
        manager.showFile(path);
        // QTRY polls while running events, since the call lands on the service thread some time
        // after showFile returns.
        QTRY_COMPARE_WITH_TIMEOUT(fileManager->calls().size(), 1, 60000);
        QCOMPARE(fileManager->calls().constFirst().size(), 1);
        // The single argument is a file URL whose local path comes back equal to path, with
        // spaces, quotes and $( ) included.
        const QUrl url(fileManager->calls().constFirst().constFirst());
        QVERIFY(url.isLocalFile());
        QCOMPARE(url.toLocalFile(), path);
        // Lets pending events run, so a fallback queued after the D-Bus answer would show up in
        // opened.
        QTest::qWait(0);
        QVERIFY(opened.isEmpty());
        serverBus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        serverBus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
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
        // The fallback comes only after the failed call, hence the polling compare. The folder is
        // the path without its last component.
        onBus.showFile(QStringLiteral("/tmp/some folder/photo.jpg"));
        QTRY_COMPARE_WITH_TIMEOUT(opened, QStringList{QStringLiteral("/tmp/some folder")}, 60000);

        // No bus at all: at once.
        DesktopFileManager noBus(QDBusConnection(QStringLiteral("not connected")), record);
        // Without a connection the folder is opened during showFile, so a plain compare suffices;
        // opened still holds the earlier entry.
        noBus.showFile(QStringLiteral("/data/x y/z.png"));
        QCOMPARE(opened, (QStringList{QStringLiteral("/tmp/some folder"), QStringLiteral("/data/x y")}));
    }
};

QTEST_GUILESS_MAIN(TestDesktopServices)
#include "tst_desktopservices.moc"
