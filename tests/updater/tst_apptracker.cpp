/*
 * Tests the event tracker by pointing it at a local HTTP server that plays the collection endpoint
 * and both IP echo services; initTestCase writes their URLs into QSettings before any tracker
 * exists. Each test builds a fully configured tracker with makeTracker, calls trackEvent, then
 * polls posts(), which keeps only the POSTs to /mp/collect from the server's request log. That log
 * grows over the whole run, so tests always compare against a count taken before acting. init
 * restores the three canned replies before each test function, so a test that changes them does
 * not affect the next one. Data tables drive the event codes, echo replies, Windows versions and
 * version strings.
 */
#include "AppTracker.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

// Counts requests the moment they are made, so "nothing was sent" needs no waiting.
class CountingManager : public QNetworkAccessManager
{
public:
    // Raised inside createRequest, before the request goes anywhere, so a test can read it right
    // after trackEvent returns without spinning the event loop.
    int created = 0;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override
    {
        ++created;
        // Delegating keeps the requests real, so the tracker behaves as it would with a plain
        // manager and the local server still sees them.
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

// Builds a canned reply whose status defaults to 200; for example, textResponse("", 204) is the
// empty 204 that init gives the collection endpoint.
LocalHttpServer::Response textResponse(const QByteArray &body, int status = 200)
{
    LocalHttpServer::Response r;
    r.status = status;
    r.body = body;
    return r;
}

// Compared item by item with the query of each post. It is 12 characters long, the same size that
// credentialsFromSettings expects for the configured default.
const char *const measurementId = "G-TESTTEST12";
// 22 characters, the size credentialsFromSettings expects for the configured default secret.
const char *const apiSecret = "abcdefghijklmnopqrstuv";

} // namespace

class TestAppTracker : public QObject
{
    Q_OBJECT

    LocalHttpServer server;

    // Sets everything the send gate checks (client id, measurement id, API secret) plus name and
    // version, so a gate test only has to blank one field. A null manager leaves the tracker's own
    // manager in place.
    std::unique_ptr<AppTracker> makeTracker(QNetworkAccessManager *manager = nullptr)
    {
        auto tracker = std::make_unique<AppTracker>();
        tracker->setClientId(QStringLiteral("11111111-2222-3333-4444-555555555555"));
        tracker->setAppName(QStringLiteral("Quillfen"));
        tracker->setAppVersion(QStringLiteral("1.2.3"));
        tracker->setMeasurementId(QString::fromLatin1(measurementId));
        tracker->setApiSecret(QString::fromLatin1(apiSecret));
        if (manager)
            tracker->setNetworkAccessManager(manager);
        return tracker;
    }

    // Filters on both method and path, so the GETs to /ip1 and /ip2 are not counted. The list is
    // rebuilt on every call, which lets QTRY loops see new arrivals.
    QList<LocalHttpServer::Request> posts() const
    {
        QList<LocalHttpServer::Request> out;
        for (const LocalHttpServer::Request &r : server.requests())
            if (r.method == "POST" && r.path == "/mp/collect")
                out << r;
        return out;
    }

    static QJsonObject json(const LocalHttpServer::Request &request)
    {
        // A body that is not a JSON object yields an empty object, so a bad post fails the later
        // comparisons instead of crashing.
        return QJsonDocument::fromJson(request.body).object();
    }

private slots:
    void initTestCase()
    {
        // The paths and application name are set before QSettings().clear(), so the clear only
        // touches this test's own store.
        TestSupport::isolateUserPaths();
        TestSupport::useOwnApplicationName(QStringLiteral("QuillfenTest-tracker"));
        // gateAndUnknownCodes blanks this version and puts back exactly this value, which is also
        // the app_version that eventBodies expects.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
        QSettings().clear();
        QVERIFY(server.start());
        QSettings settings;
        // Points the tracker's endpoint and both IP services at the local server, so no test
        // reaches a real service.
        settings.setValue(QLatin1String(AppTracker::endpointKey), server.url(QStringLiteral("/mp/collect")).toString());
        settings.setValue(QLatin1String(AppTracker::ipServiceKeys[0]), server.url(QStringLiteral("/ip1")).toString());
        settings.setValue(QLatin1String(AppTracker::ipServiceKeys[1]), server.url(QStringLiteral("/ip2")).toString());
    }

    void cleanupTestCase() { TestSupport::removeOwnUserFiles(); }

    void init()
    {
        server.setResponse("/ip1", textResponse("203.0.113.7\n"));
        server.setResponse("/ip2", textResponse("198.51.100.9"));
        server.setResponse("/mp/collect", textResponse("", 204));
        // With this key gone, the tracker reports version 10.0, the value eventBodies expects;
        // only windowsVersionTexts sets it.
        QSettings().remove(QStringLiteral("platform/windowsVersion"));
    }

    void eventBodies_data()
    {
        // Codes 2 to 10 each map to one event name. Only code 4 (app_updated) carries a label, and
        // only when the label is non-empty; code 5 given "x" shows that other codes drop it.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hasLabel");
        QTest::addRow("start") << 2 << "" << "app_start" << false;
        QTest::addRow("quit") << 3 << "" << "app_quit" << false;
        QTest::addRow("updated carries the previous version") << 4 << "1.1" << "app_updated" << true;
        QTest::addRow("updated without a previous version has no label") << 4 << "" << "app_updated" << false;
        QTest::addRow("facebook ignores its label") << 5 << "x" << "app_facebook" << false;
        QTest::addRow("twitter") << 6 << "" << "app_twitter" << false;
        QTest::addRow("donate") << 7 << "" << "app_donate" << false;
        QTest::addRow("maker code") << 8 << "" << "app_norvale_code" << false;
        QTest::addRow("reddit") << 9 << "" << "app_reddit" << false;
        QTest::addRow("first run") << 10 << "" << "app_first_run" << false;
    }
    void eventBodies()
    {
        QFETCH(int, code);
        QFETCH(QString, label);
        QFETCH(QString, name);
        QFETCH(bool, hasLabel);
        // Taken before the tracker exists, because posts from earlier rows are still in the
        // server's log.
        const int before = int(posts().size());
        auto tracker = makeTracker();
        tracker->trackEvent(code, label);
        // The post waits for the IP lookup to finish first, so the test polls instead of checking
        // at once.
        QTRY_COMPARE_WITH_TIMEOUT(int(posts().size()), before + 1, 60000);
        const LocalHttpServer::Request request = posts().constLast();

        QUrlQuery query(QString::fromLatin1(request.query));
        // Exactly two items, in this order: measurement_id, then api_secret.
        QCOMPARE(query.queryItems().size(), 2);
        QCOMPARE(query.queryItems().at(0), qMakePair(QStringLiteral("measurement_id"), QString::fromLatin1(measurementId)));
        QCOMPARE(query.queryItems().at(1), qMakePair(QStringLiteral("api_secret"), QString::fromLatin1(apiSecret)));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(request.headers.value("user-agent"),
                 QByteArray("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                            "Chrome/120.0.0.0 Safari/537.36"));
        // Compact JSON: the body is exactly its own compact form.
        QCOMPARE(request.body, QJsonDocument::fromJson(request.body).toJson(QJsonDocument::Compact));

        const QJsonObject body = json(request);
        QCOMPARE(body.value("client_id").toString(), QStringLiteral("11111111-2222-3333-4444-555555555555"));
        QCOMPARE(body.value("ip_override").toString(), QStringLiteral("203.0.113.7"));
        const QJsonObject device = body.value("device").toObject();
        QCOMPARE(device.value("category").toString(), QStringLiteral("desktop"));
        QCOMPARE(device.value("operating_system").toString(), QStringLiteral("Windows"));
        // The system version field is 10.0 when platform/windowsVersion is unset; the os parameter
        // below repeats it as "Windows NT 10.0".
        QCOMPARE(device.value("operating_system_version").toString(), QStringLiteral("10.0"));
        const QJsonArray events = body.value("events").toArray();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.at(0).toObject().value("name").toString(), name);
        const QJsonObject params = events.at(0).toObject().value("params").toObject();
        // The session id is sent as a decimal string. It must equal sessionIdText and parse to a
        // positive number.
        QCOMPARE(params.value("session_id").toString(), tracker->sessionIdText());
        QVERIFY(params.value("session_id").toString().toLongLong() > 0);
        QCOMPARE(params.value("engagement_time_msec").toInt(), 100);
        QCOMPARE(params.value("app_version").toString(), QStringLiteral("1.2.3"));
        // The version code is built from "1.2.3" as 1*10000 + 2*100 + 3 = 10203; see
        // versionCode_data for more rows.
        QCOMPARE(params.value("app_version_code").toInt(), 10203);
        QCOMPARE(params.value("os").toString(), QStringLiteral("Windows NT 10.0"));
        QCOMPARE(params.contains("label"), hasLabel);
        if (hasLabel)
            QCOMPARE(params.value("label").toString(), label);
    }

    void eventsWaitForOneLookup()
    {
        // The /ip1 hit count is taken first, so the last check shows this tracker made exactly one
        // lookup.
        const int lookupsBefore = server.count("/ip1");
        const int before = int(posts().size());
        auto tracker = makeTracker();
        tracker->trackEvent(AppTracker::AppStart);
        // Both events are queued before the lookup can answer; they must both wait for it and then
        // go out in call order.
        tracker->trackEvent(AppTracker::AppFirstRun);
        QTRY_COMPARE_WITH_TIMEOUT(int(posts().size()), before + 2, 60000);
        // Posts at index before and before+1 come in the same order as the trackEvent calls.
        QCOMPARE(json(posts().at(before)).value("events").toArray().at(0).toObject().value("name").toString(),
                 QStringLiteral("app_start"));
        QCOMPARE(json(posts().at(before + 1)).value("events").toArray().at(0).toObject().value("name").toString(),
                 QStringLiteral("app_first_run"));
        for (int i = before; i < before + 2; ++i)
            QCOMPARE(json(posts().at(i)).value("ip_override").toString(), QStringLiteral("203.0.113.7"));
        // Later events go out at once with the same address; the lookup is not repeated.
        tracker->trackEvent(AppTracker::AppReddit);
        QTRY_COMPARE_WITH_TIMEOUT(int(posts().size()), before + 3, 60000);
        QCOMPARE(json(posts().constLast()).value("ip_override").toString(), QStringLiteral("203.0.113.7"));
        QCOMPARE(server.count("/ip1"), lookupsBefore + 1);
    }

    void lookupReplies_data()
    {
        // Each row gives both services' bodies and statuses and the address expected in
        // ip_override; an empty address means the key must be absent.
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<int>("secondStatus");
        QTest::addColumn<QString>("address");
        // The HTML body wraps a valid address, yet it is still rejected, so the IPv6 text from the
        // second service is used.
        QTest::addRow("an HTML page is not an address") << QByteArray("<html>203.0.113.7</html>") << 200
                                                        << QByteArray("2001:db8::1\n") << 200 << "2001:db8::1";
        QTest::addRow("an empty body is not an address") << QByteArray("") << 200 << QByteArray("198.51.100.9") << 200
                                                         << "198.51.100.9";
        // When both services fail, the event still goes out, without ip_override, and without
        // waiting any longer.
        QTest::addRow("both failing sends without an address at once")
            << QByteArray("gone") << 404 << QByteArray("gone") << 500 << "";
        // What the address parser takes but no echo service writes goes on to
        // the second service; full IPv4 and IPv6 texts are taken as they are.
        const QByteArray second("198.51.100.9");
        const struct
        {
            const char *reply;
            const char *sent;
        } replies[] = {
            {"12345", "198.51.100.9"},
            {"1.2", "198.51.100.9"},
            {"1.2.3", "198.51.100.9"},
            {"0x7f000001", "198.51.100.9"},
            {"1.2.3.256", "198.51.100.9"},
            {"01.2.3.4", "198.51.100.9"},
            {"1.2.3.4.5", "198.51.100.9"},
            {"fe80::1%eth0", "198.51.100.9"},
            {"1.2.3.4", "1.2.3.4"},
            {" 1.2.3.4", "1.2.3.4"},
            {"::1", "::1"},
            {"fe80::1", "fe80::1"},
            {"::ffff:192.0.2.1\n", "::ffff:192.0.2.1"},
        };
        for (const auto &r : replies)
            QTest::addRow("reply \"%s\"", r.reply) << QByteArray(r.reply) << 200 << second << 200
                                                 << QString::fromLatin1(r.sent);
    }
    void lookupReplies()
    {
        QFETCH(QByteArray, first);
        QFETCH(int, firstStatus);
        QFETCH(QByteArray, second);
        QFETCH(int, secondStatus);
        QFETCH(QString, address);
        server.setResponse("/ip1", textResponse(first, firstStatus));
        server.setResponse("/ip2", textResponse(second, secondStatus));
        const int secondBefore = server.count("/ip2");
        const int before = int(posts().size());
        auto tracker = makeTracker();
        tracker->trackEvent(AppTracker::AppStart);
        QTRY_COMPARE_WITH_TIMEOUT(int(posts().size()), before + 1, 60000);
        const QJsonObject body = json(posts().constLast());
        QCOMPARE(body.contains("ip_override"), !address.isEmpty());
        QCOMPARE(body.value("ip_override").toString(), address);
        // The second service is asked only when the first gave no address.
        const bool firstTaken = !address.isEmpty() && QString::fromLatin1(first).trimmed() == address;
        QCOMPARE(server.count("/ip2"), secondBefore + (firstTaken ? 0 : 1));
        // The lookup counts as resolved even when both services failed; this is what lets the
        // event go out without an address.
        QVERIFY(tracker->isIpResolved());
    }

    void gateAndUnknownCodes_data()
    {
        // blank names the one setting to clear. The code rows keep every setting but use 0, 1 and
        // 11, which fall outside the 2 to 10 covered by eventBodies.
        QTest::addColumn<QString>("blank");
        QTest::addColumn<int>("code");
        QTest::addRow("empty API secret") << "secret" << 2;
        QTest::addRow("empty measurement id") << "measurement" << 2;
        QTest::addRow("empty client id") << "client" << 2;
        QTest::addRow("empty application version") << "version" << 2;
        QTest::addRow("code 0") << "" << 0;
        QTest::addRow("code 1") << "" << 1;
        QTest::addRow("code 11") << "" << 11;
    }
    void gateAndUnknownCodes()
    {
        QFETCH(QString, blank);
        QFETCH(int, code);
        // Declared before the tracker, so it is destroyed after it and outlives every request the
        // tracker makes.
        CountingManager manager;
        auto tracker = makeTracker(&manager);
        if (blank == QLatin1String("secret"))
            tracker->setApiSecret(QString());
        else if (blank == QLatin1String("measurement"))
            tracker->setMeasurementId(QString());
        else if (blank == QLatin1String("client"))
            tracker->setClientId(QString());
        else if (blank == QLatin1String("version"))
            QCoreApplication::setApplicationVersion(QString());
        tracker->trackEvent(code, QStringLiteral("label"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
        // Zero means nothing was started at all, not even an IP lookup.
        QCOMPARE(manager.created, 0);
        // The same tracker sends once the gate is open: the counter does see requests.
        tracker->setApiSecret(QString::fromLatin1(apiSecret));
        tracker->setMeasurementId(QString::fromLatin1(measurementId));
        // A different but non-empty client id is enough to open the gate.
        tracker->setClientId(QStringLiteral("id"));
        tracker->trackEvent(AppTracker::AppStart);
        // Exactly one request is started synchronously by this trackEvent. This proves the zero
        // above came from the gate and not from a counter that misses requests.
        QCOMPARE(manager.created, 1);
    }

    void quitIsTracked()
    {
        auto tracker = makeTracker();
        // The spy exists before the events are tracked, so it cannot miss a quitTracked emitted
        // during the calls.
        QSignalSpy quit(tracker.get(), &AppTracker::quitTracked);
        tracker->trackEvent(AppTracker::AppStart);
        tracker->trackEvent(AppTracker::AppQuit);
        QVERIFY(quit.wait(60000));
        // quitTracked fires once, even though app_start was sent first by the same tracker.
        QCOMPARE(quit.count(), 1);
    }

    // A service that sends headers and then nothing ends after the transfer
    // timeout, and the tracker goes on as after any other failure.
    void stalledServices_data()
    {
        QTest::addColumn<QByteArray>("stalledPath");
        QTest::addColumn<QString>("address");
        // /ip1 stalls, so once the timeout ends it the address comes from /ip2.
        QTest::addRow("stalled first IP echo: the second one answers") << QByteArray("/ip1") << "198.51.100.9";
        // Here the post stalls while /ip1 answers, so the address is the first one and quitTracked
        // still fires after the timeout.
        QTest::addRow("stalled collection endpoint: the quit report still ends") << QByteArray("/mp/collect")
                                                                                 << "203.0.113.7";
    }
    void stalledServices()
    {
        QFETCH(QByteArray, stalledPath);
        QFETCH(QString, address);
        LocalHttpServer::Response stalled = textResponse("203.0.113.7");
        // stallAfter 0 sends the headers and then no body bytes at all.
        stalled.stallAfter = 0;
        server.setResponse(stalledPath, stalled);
        auto tracker = makeTracker();
        // A one-second transfer timeout keeps the stall far below the 60-second wait below.
        tracker->setTransferTimeout(1000);
        QSignalSpy quit(tracker.get(), &AppTracker::quitTracked);
        tracker->trackEvent(AppTracker::AppQuit);
        QVERIFY(quit.wait(60000));
        QVERIFY(tracker->isIpResolved());
        QCOMPARE(tracker->ipAddress(), address);
        // Frees the held connection, so it does not linger into later tests.
        server.releaseStalled();
    }

    void windowsVersionTexts_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("text");
        // Only major.minor is reported. From build 22000 on, 10.0 is reported as 11.0: 10.0.22000
        // gives "11.0", while 10.0.19045 stays "10.0".
        QTest::addRow("Windows 10") << "10.0.19045" << "10.0";
        QTest::addRow("Windows 11 from build 22000") << "10.0.22000" << "11.0";
        QTest::addRow("Windows 8.1") << "6.3.9600" << "6.3";
    }
    void windowsVersionTexts()
    {
        QFETCH(QString, system);
        QFETCH(QString, text);
        // The stored version feeds osVersionString. It is checked directly and in both places it
        // appears in a post: the User-Agent and the os parameter.
        QSettings().setValue(QStringLiteral("platform/windowsVersion"), system);
        QCOMPARE(AppTracker::osVersionString(), text);
        const int before = int(posts().size());
        auto tracker = makeTracker();
        tracker->trackEvent(AppTracker::AppStart);
        QTRY_COMPARE_WITH_TIMEOUT(int(posts().size()), before + 1, 60000);
        const LocalHttpServer::Request request = posts().constLast();
        QVERIFY(request.headers.value("user-agent").contains("(Windows NT " + text.toLatin1() + "; Win64; x64)"));
        const QJsonObject params = json(request).value("events").toArray().at(0).toObject().value("params").toObject();
        QCOMPARE(params.value("os").toString(), QStringLiteral("Windows NT ") + text);
    }

    void versionCode_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("parts");
        QTest::addColumn<uint>("code");
        // With three parts, each part is weighted by 100 to the power of the parts after it:
        // "2.10.0" gives 2*10000 + 10*100 + 0 = 21000, and "1.x.3" gives 10000 + 0 + 3 = 10003.
        QTest::addRow("three parts") << "1.2.3" << 3 << 10203u;
        QTest::addRow("missing part counts 0") << "1.2" << 3 << 10200u;
        QTest::addRow("two-digit part") << "2.10.0" << 3 << 21000u;
        QTest::addRow("extra part ignored") << "1.2.3.4" << 3 << 10203u;
        QTest::addRow("non-number counts 0") << "1.x.3" << 3 << 10003u;
        // A parts count of 0 behaves like 1, so only the first number, 7, is used.
        QTest::addRow("zero parts takes one step") << "7.1" << 0 << 7u;
    }
    void versionCode()
    {
        QFETCH(QString, version);
        QFETCH(int, parts);
        QFETCH(uint, code);
        QCOMPARE(AppTracker::versionCode(version, parts), code);
    }

    void credentialsFromSettings()
    {
        QSettings settings;
        // With both keys removed, the configured values fall back to built-in defaults, which are
        // only checked by size.
        settings.remove(QLatin1String(AppTracker::measurementIdKey));
        settings.remove(QLatin1String(AppTracker::apiSecretKey));
        QCOMPARE(AppTracker::configuredMeasurementId().size(), 12);
        QCOMPARE(AppTracker::configuredApiSecret().size(), 22);

        settings.setValue(QLatin1String(AppTracker::measurementIdKey), QStringLiteral("G-FROMSETTNG"));
        settings.setValue(QLatin1String(AppTracker::apiSecretKey), QStringLiteral("secret-from-settings-1"));
        // This tracker is given no measurement id or secret, so the values it sends must come from
        // the settings just written.
        AppTracker tracker;
        tracker.setClientId(QStringLiteral("client"));
        tracker.setAppVersion(QStringLiteral("1.2.3"));
        const int before = int(posts().size());
        tracker.trackEvent(AppTracker::AppStart);
        QTRY_COMPARE_WITH_TIMEOUT(int(posts().size()), before + 1, 60000);
        // The raw query is compared, so the order of the items and the absence of any re-encoding
        // are checked together.
        QCOMPARE(posts().constLast().query, QByteArray("measurement_id=G-FROMSETTNG&api_secret=secret-from-settings-1"));
        // Removed again so the later tests and later runs find the keys as they were before this
        // test.
        settings.remove(QLatin1String(AppTracker::measurementIdKey));
        settings.remove(QLatin1String(AppTracker::apiSecretKey));
    }

    void clientIdPersisted()
    {
        // With no stored "id", the first call must create one, store it and report created.
        QSettings().remove(QStringLiteral("id"));
        bool created = false;
        const QString id = AppTracker::storedClientId(&created);
        QVERIFY(created);
        QCOMPARE(id.size(), 36);
        // 36 characters of lowercase hex and hyphens, the textual UUID shape.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f-]{36}$")).match(id).hasMatch());
        QCOMPARE(QSettings().value(QStringLiteral("id")).toString(), id);
        // A second call returns the stored id and leaves created false.
        QCOMPARE(AppTracker::storedClientId(&created), id);
        QVERIFY(!created);
        // generateClientId makes a fresh id each time; it does not reuse the stored one.
        QVERIFY(AppTracker::generateClientId() != id);
    }
};

QTEST_MAIN(TestAppTracker)
#include "tst_apptracker.moc"
