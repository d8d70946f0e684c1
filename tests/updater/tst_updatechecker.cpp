/*
 * Tests UpdateChecker against two local servers: one plain and one TLS with a throwaway
 * certificate made by openssl. The plain server serves feeds, redirects and broken or endless
 * replies, and the TLS server serves secure feeds and an installer. Each test function sets a
 * response for a path, builds a checker on that server's URL, drives a check through runCheck and
 * then reads the checker's state, error and kept entries. init runs before every test function and
 * resets the application version, the Windows version setting and certificate trust, because some
 * tests change all three.
 */
#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "UpdateChecker.h"

#include <QAction>
#include <QSettings>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds one VersionInfo element with a single win64 installer link; extra is placed after the url
// element and inside VersionInfo, so tests can add build, changes or unknown child elements.
QByteArray versionInfo(const QByteArray &version, const QByteArray &url, const QByteArray &extra = {})
{
    return "<VersionInfo><current>" + version + "</current><url><win64>" + url + "</win64></url>" + extra
        + "</VersionInfo>";
}

// Flattens each kept entry to "version|build", so an entry without a build reads "1.3|"; the order
// follows checker.versions(), which the feed rows expect to be newest first.
QStringList versionsAndBuilds(const UpdateChecker &checker)
{
    QStringList out;
    for (const QVariantMap &entry : checker.versions())
        out << entry.value(QStringLiteral("version")).toString() + QLatin1Char('|')
                + entry.value(QStringLiteral("build")).toString();
    return out;
}

// A feed of `count` installable entries 2.a.b, listed in a scrambled order.
QByteArray manyEntries(int count)
{
    QByteArray body = "<UpdateInfo>";
    for (int i = 0; i < count; ++i) {
        // The map is a permutation only while count is not a multiple of 7919. For count 10000, i
        // = 1 gives n = 7919 and so version 2.79.19, while the n = 9999 entry gives 2.99.99, the
        // newest.
        const int n = int((qint64(i) * 7919) % count); // 7919 is prime: a permutation
        body += versionInfo("2." + QByteArray::number(n / 100) + '.' + QByteArray::number(n % 100),
                            "https://example.invalid/s.exe");
    }
    return body + "</UpdateInfo>";
}

// Trusts (or stops trusting) the test server's self-signed certificate for every new request.
void trustCertificate(const QSslCertificate &certificate, bool trust)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> cas = config.caCertificates();
    // Removing first keeps repeated calls from stacking duplicate copies of the certificate, and
    // it lets trust = false drop it entirely.
    cas.removeAll(certificate);
    if (trust)
        cas.append(certificate);
    config.setCaCertificates(cas);
    // Only the default configuration is changed, so a checker must be created after this call for
    // the new trust to apply.
    QSslConfiguration::setDefaultConfiguration(config);
}

} // namespace

// Needed so that QTest::addColumn and QFETCH can carry whole server responses as data-driven rows
// in hostileFeeds.
Q_DECLARE_METATYPE(LocalHttpServer::Response)

class TestUpdateChecker : public QObject
{
    Q_OBJECT

    LocalHttpServer http;
    // Serves TLS with the certificate and key below; tests reach it through https.url and
    // https.route.
    LocalHttpServer https;
    // Holds the generated certificate files, and as a member it keeps them until the test object
    // is destroyed.
    QTemporaryDir certDir;
    QSslCertificate certificate;
    QSslKey key;

    // Runs one check against the plain feed and waits for its end.
    void runCheck(UpdateChecker &checker)
    {
        QSignalSpy spy(&checker, &UpdateChecker::stateChanged);
        checker.check();
        // Waits up to 60 s for the state to leave Checking, whether the check ends in a result or
        // an error; the callers then check which one it was.
        QTRY_VERIFY2_WITH_TIMEOUT(checker.stateValue() != UpdateChecker::Checking, "the check to end", 60000);
    }

private slots:
    void initTestCase()
    {
        // Isolating the user paths and choosing the application name must come before
        // QSettings().clear(), so the clear wipes only this test's own settings.
        TestSupport::isolateUserPaths();
        // Own settings and data folders, so parallel test runs do not meet.
        TestSupport::useOwnApplicationName(QStringLiteral("QuillfenTest-checker"));
        QSettings().clear();
        QVERIFY(http.start());
        QVERIFY(certDir.isValid());
        // Certificate creation needs an openssl binary; without one the whole case fails here and
        // every test function is skipped.
        QVERIFY2(LocalHttpServer::makeCertificate(certDir.path(), &certificate, &key), "openssl failed");
        QVERIFY(https.startTls(certificate, key));
    }

    void cleanupTestCase() { TestSupport::removeOwnUserFiles(); }

    void init()
    {
        // Rows in feed change the running version, so it is set back to 1.2 here, which is the
        // version requestHeaders expects in the user agent.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2"));
        // osRange stores a system version in this key, and removing it keeps that value from
        // reaching later tests.
        QSettings().remove(QStringLiteral("platform/windowsVersion"));
        // tlsVerificationIsOn turns trust off partway through, and restoring it here keeps a
        // failure there from breaking later https tests.
        trustCertificate(certificate, true);
    }

    void versionKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("key");
        // Keys are five-byte arrays compared as bytes. The rows show the dotted numbers filling
        // the first four bytes, the beta number in the fifth, and 0xff in the fifth for a release,
        // so "1.3" sorts above "1.3 beta 2".
        QTest::addRow("three numbers") << "1.2.3" << QByteArray("\x01\x02\x03\x00\xff", 5);
        QTest::addRow("beta number in byte five") << "1.3 beta 2" << QByteArray("\x01\x03\x00\x00\x02", 5);
        QTest::addRow("beta without space, any case") << "1.3BETA7" << QByteArray("\x01\x03\x00\x00\x07", 5);
        QTest::addRow("beta capped at 254") << "2.0 beta 999" << QByteArray("\x02\x00\x00\x00\xfe", 5);
        // Parsing stops at the first field that is not a number and leaves the rest zero, so
        // "2.0.x.4" keys the same as "2.0".
        QTest::addRow("stops at a non-number") << "2.0.x.4" << QByteArray("\x02\x00\x00\x00\xff", 5);
        QTest::addRow("stops at 256") << "1.256.3" << QByteArray("\x01\x00\x00\x00\xff", 5);
        QTest::addRow("fifth number ignored") << "1.2.3.4.5" << QByteArray("\x01\x02\x03\x04\xff", 5);
        QTest::addRow("spaces around numbers") << " 1 . 2 " << QByteArray("\x01\x02\x00\x00\xff", 5);
        QTest::addRow("empty text") << "" << QByteArray("\x00\x00\x00\x00\xff", 5);
    }
    void versionKey()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, key);
        QCOMPARE(UpdateChecker::versionKey(text), key);
    }

    // The system version comes from the platform/windowsVersion setting written in osRange. The
    // rows show min and max compared on major.minor with both limits inclusive, and an empty limit
    // means no limit on that side.
    void osRange_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::addColumn<bool>("inRange");
        QTest::addRow("no limits") << "10.0.19045" << "" << "" << true;
        QTest::addRow("min 6.1 below 10.0") << "10.0.19045" << "6.1" << "" << true;
        QTest::addRow("max 6.3 below 10.0") << "10.0.19045" << "6.1" << "6.3" << false;
        QTest::addRow("min above the system") << "10.0.19045" << "10.1" << "" << false;
        // 6.3.9600 is inside a max of 6.3, so the build number after major.minor does not push the
        // system past the limit.
        QTest::addRow("max equal to the system") << "6.3.9600" << "" << "6.3" << true;
    }
    void osRange()
    {
        QFETCH(QString, system);
        QFETCH(QString, min);
        QFETCH(QString, max);
        QFETCH(bool, inRange);
        QSettings().setValue(QStringLiteral("platform/windowsVersion"), system);
        QCOMPARE(UpdateChecker::isOsVersionInRange(min, max), inRange);
    }

    // Sizes below 1024 print as a bare number. Larger ones are divided by 1024 for each unit with
    // one decimal, so 1536 / 1024 = 1.5 gives "1.5 kB" and 1610612736 / 1073741824 = 1.5 gives
    // "1.5 GB".
    void formatSize_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addRow("bytes") << 1023 << "1023";
        QTest::addRow("one kilobyte") << 1024 << "1.0 kB";
        QTest::addRow("one and a half kilobytes") << 1536 << "1.5 kB";
        QTest::addRow("one megabyte") << 1048576 << "1.0 MB";
        QTest::addRow("one gigabyte") << 1073741824 << "1.0 GB";
        QTest::addRow("one and a half gigabytes") << 1610612736 << "1.5 GB";
        // A negative size, such as an unknown length, formats to an empty string.
        QTest::addRow("negative") << -1 << "";
    }
    void formatSize()
    {
        QFETCH(int, bytes);
        QFETCH(QString, text);
        QCOMPARE(UpdateChecker::formatSize(bytes), text);
    }

    void feed_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("error");

        const QByteArray u = "https://example.invalid/files/setup.exe";
        // A feed may be a single VersionInfo element without the UpdateInfo wrapper.
        QTest::addRow("bare VersionInfo elements parse like wrapped ones")
            << versionInfo("1.3", u) << "1.2" << QStringList{"1.3|"} << int(UpdateChecker::UpdateAvailable) << "";
        QTest::addRow("newer and running kept newest first, older dropped")
            << "<UpdateInfo>" + versionInfo("1.1", u) + versionInfo("1.3", u) + versionInfo("1.2", u)
                   + "</UpdateInfo>"
            << "1.2" << QStringList{"1.3|", "1.2|"} << int(UpdateChecker::UpdateAvailable) << "";
        QTest::addRow("only the running version is up to date")
            << "<UpdateInfo>" + versionInfo("1.2", u) + "</UpdateInfo>" << "1.2" << QStringList{"1.2|"}
            << int(UpdateChecker::UpToDate) << "";
        // With 1.2 beta 3 running, the 1.2 release sorts above it, and so does beta 4; beta 2 is
        // older and dropped.
        QTest::addRow("running beta: release and newer beta offered, older beta dropped")
            << "<UpdateInfo>" + versionInfo("1.2 beta 2", u) + versionInfo("1.2 beta 4", u) + versionInfo("1.2", u)
                   + "</UpdateInfo>"
            << "1.2 beta 3" << QStringList{"1.2|", "1.2 beta 4|"} << int(UpdateChecker::UpdateAvailable) << "";
        QTest::addRow("betas in any case dropped for a release")
            << "<UpdateInfo>" + versionInfo("1.3 Beta 1", u) + versionInfo("1.4 BETA2", u) + "</UpdateInfo>"
            << "1.2" << QStringList{} << int(UpdateChecker::UpToDate) << "";
        // An entry stays only if at least one of its installer links fits the system version; the
        // 6.1 to 6.3 range excludes the Windows 10 versions used elsewhere in these tests.
        QTest::addRow("entry whose only installer is out of range dropped")
            << "<UpdateInfo><VersionInfo><current>1.3</current><url><win64 min=\"6.1\" max=\"6.3\">" + u
                   + "</win64></url></VersionInfo></UpdateInfo>"
            << "1.2" << QStringList{} << int(UpdateChecker::UpToDate) << "";
        QTest::addRow("plain http installer links ignored")
            << versionInfo("1.3", "http://example.invalid/setup.exe") << "1.2" << QStringList{}
            << int(UpdateChecker::UpToDate) << "";
        // The build from the first entry must not carry over to the second. "1.3" and "1.3.0" have
        // equal keys, so the sort must be stable to keep them in feed order.
        QTest::addRow("build resets per entry, equal keys keep feed order")
            << "<UpdateInfo>" + versionInfo("1.3", u, "<build>77</build>") + versionInfo("1.3.0", u)
                   + "</UpdateInfo>"
            << "1.2" << QStringList{"1.3|77", "1.3.0|"} << int(UpdateChecker::UpdateAvailable) << "";
        QTest::addRow("unknown elements skipped with their subtree")
            << "<UpdateInfo><Note><current>9.9</current></Note>"
                   + versionInfo("1.3", u, "<extra><current>9.8</current></extra>") + "</UpdateInfo>"
            << "1.2" << QStringList{"1.3|"} << int(UpdateChecker::UpdateAvailable) << "";
        // The malformed second entry stops parsing, but entries read before the error are kept, so
        // the result is a normal update rather than a parse error.
        QTest::addRow("XML error after an entry keeps that entry")
            << "<UpdateInfo>" + versionInfo("1.3", u) + "<VersionInfo><current>1.4<b></current></VersionInfo>"
            << "1.2" << QStringList{"1.3|"} << int(UpdateChecker::UpdateAvailable) << "";
        QTest::addRow("not XML is a parse error")
            << QByteArray("<html>hello") << "1.2" << QStringList{} << int(UpdateChecker::Error)
            << "Failed to parse version information data.";
        // A parse error is reported only when no entry with a current version was read, as in this
        // row and the non-XML one.
        QTest::addRow("no entry with a version is a parse error")
            << QByteArray("<UpdateInfo><VersionInfo><build>3</build></VersionInfo></UpdateInfo>") << "1.2"
            << QStringList{} << int(UpdateChecker::Error) << "Failed to parse version information data.";
    }
    void feed()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, running);
        QFETCH(QStringList, kept);
        QFETCH(int, state);
        QFETCH(QString, error);
        // Overrides the 1.2 set in init for this row, so the checker judges the entries against
        // the row's running version.
        QCoreApplication::setApplicationVersion(running);
        LocalHttpServer::Response response;
        response.body = body;
        http.setResponse("/feed.xml", response);
        UpdateChecker checker(http.url(QStringLiteral("/feed.xml")));
        runCheck(checker);
        QCOMPARE(versionsAndBuilds(checker), kept);
        QCOMPARE(int(checker.stateValue()), state);
        QCOMPARE(checker.error(), error);
        // latestVersion must equal the version part of the first, newest kept entry; it is checked
        // only when something was kept.
        if (!kept.isEmpty())
            QCOMPARE(checker.latestVersion(), kept.first().section(QLatin1Char('|'), 0, 0));
    }

    // A broken or hostile feed server costs bounded memory and time and ends in
    // an error (or, for a huge but sound feed, in the right result).
    void hostileFeeds_data()
    {
        QTest::addColumn<LocalHttpServer::Response>("response");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("error");

        const QByteArray u = "https://example.invalid/files/setup.exe";
        // The normal timeout is long enough that the rows using it end through the checker's own
        // size or parse limits, not through the timeout.
        const int normal = UpdateChecker::defaultTransferTimeoutMs;
        const QString tooLarge = QStringLiteral("Can't check for update: the update information is larger than 4.0 MB");
        LocalHttpServer::Response endless;
        endless.body = "<UpdateInfo>" + versionInfo("1.3", u);
        endless.chunked = true;
        // The server would stream 64 times the feed limit in chunks, so the check can end only if
        // the checker counts the received bytes and hangs up.
        endless.streamUpTo = 64 * UpdateChecker::maxFeedBytes;
        QTest::addRow("endless chunked feed cut at the size limit")
            << endless << normal << 0 << "" << tooLarge;

        LocalHttpServer::Response announcedHuge;
        announcedHuge.body = "<UpdateInfo>";
        announcedHuge.sendContentLength = false;
        announcedHuge.headers.append({QByteArray("Content-Length"), QByteArray("200000000")});
        // After the header the server sends the opening tag and then stalls. Refusal must
        // therefore come from the 200000000 byte Content-Length header, because waiting for the
        // body would end in the timeout error instead.
        announcedHuge.stallAfter = announcedHuge.body.size();
        QTest::addRow("announced size above the limit refused at once")
            << announcedHuge << normal << 0 << "" << tooLarge;

        LocalHttpServer::Response dtd;
        // Expanding the entity would turn 1000 references to 4000 characters into 4,000,000 bytes
        // of text, so the whole feed is refused as a parse error instead.
        dtd.body = "<?xml version=\"1.0\"?><!DOCTYPE UpdateInfo [<!ENTITY big \"" + QByteArray(4000, 'x')
            + "\">]><UpdateInfo>"
            + versionInfo("1.3", u, "<changes>" + QByteArray("&big;").repeated(1000) + "</changes>")
            + "</UpdateInfo>";
        QTest::addRow("feed with a document type declaration refused")
            << dtd << normal << 0 << "" << "Failed to parse version information data.";

        LocalHttpServer::Response bareDtd;
        bareDtd.body = "<!DOCTYPE x [<!ENTITY big \"" + QByteArray(4000, 'x') + "\">]>"
            + versionInfo("1.3", u, "<changes>&big;&big;</changes>");
        QTest::addRow("declaration in a bare feed refused")
            << bareDtd << normal << 0 << "" << "Failed to parse version information data.";

        LocalHttpServer::Response stalled;
        stalled.body = "<UpdateInfo>" + versionInfo("1.3", u) + "</UpdateInfo>";
        // Nothing of the body is sent, so only the 300 ms transfer timeout given in this row can
        // end the check, and the error names 0.3 s.
        stalled.stallAfter = 0;
        QTest::addRow("stalled feed ends after the transfer timeout")
            << stalled << 300 << 0 << ""
            << "Can't check for update: the server stopped responding (nothing received for 0.3 s)";

        LocalHttpServer::Response many;
        // A sound but large feed: all 10000 entries are newer than 1.2, so every one is kept and
        // 2.99.99 comes first.
        many.body = manyEntries(10000);
        QTest::addRow("10,000 entries kept, newest first") << many << normal << 10000 << "2.99.99" << "";
    }
    void hostileFeeds()
    {
        QFETCH(LocalHttpServer::Response, response);
        QFETCH(int, timeoutMs);
        QFETCH(int, kept);
        QFETCH(QString, latest);
        QFETCH(QString, error);
        const QByteArray path = "/hostile.xml";
        http.setResponse(path, response);
        UpdateChecker checker(http.url(QString::fromLatin1(path)));
        checker.setTransferTimeout(timeoutMs);
        runCheck(checker);
        if (error.isEmpty())
            QCOMPARE(checker.error(), QString());
        else
            QVERIFY2(checker.error().startsWith(error), qPrintable(checker.error()));
        QCOMPARE(checker.stateValue(), error.isEmpty() ? UpdateChecker::UpdateAvailable : UpdateChecker::Error);
        const QList<QVariantMap> entries = checker.versions();
        QCOMPARE(int(entries.size()), kept);
        QCOMPARE(checker.latestVersion(), latest);
        // Every pair of neighbours must have a strictly falling key, which proves the newest-first
        // order and that the permuted versions hold no duplicates.
        for (qsizetype i = 1; i < entries.size(); ++i)
            QVERIFY(UpdateChecker::versionKey(entries[i - 1].value("version").toString())
                    > UpdateChecker::versionKey(entries[i].value("version").toString()));
        if (response.streamUpTo > 0) {
            // The checker hung up on a stream that the server would not have ended.
            QTRY_VERIFY2_WITH_TIMEOUT(!http.streamEnds().isEmpty() && http.streamEnds().constLast().path == path,
                                      "the checker to hang up on the endless stream", 60000);
            // completed false shows that the stream ended because the client closed it, not
            // because the server finished sending.
            QVERIFY(!http.streamEnds().constLast().completed);
        }
        // Lets any response still stalled for this row finish, so it does not hold a connection
        // open into the next row.
        http.releaseStalled();
    }

    void entryFields()
    {
        LocalHttpServer::Response response;
        response.body = "<UpdateInfo><VersionInfo><current>1.3</current><date>5/3/2026</date>"
                        "<changes>- one\n- two</changes><url>"
                        "<win64>https://example.invalid/first.exe</win64>"
                        "<win64 min=\"6.1\">https://example.invalid/second.exe</win64>"
                        "<win64 max=\"6.3\">https://example.invalid/old-windows.exe</win64>"
                        "</url></VersionInfo>"
                        "<VersionInfo><current>1.2.5</current><date>2026-03-05</date>"
                        "<url><win64>https://example.invalid/x.exe</win64></url></VersionInfo></UpdateInfo>";
        http.setResponse("/fields.xml", response);
        UpdateChecker checker(http.url(QStringLiteral("/fields.xml")));
        runCheck(checker);
        const QList<QVariantMap> entries = checker.versions();
        QCOMPARE(entries.size(), 2);
        // The newest entry's date "5/3/2026" is expected to read as 5 March 2026, while entry 1's
        // "2026-03-05" is expected to give an invalid date.
        QCOMPARE(entries[0].value("date").toDate(), QDate(2026, 3, 5));
        QCOMPARE(entries[0].value("changes").toString(), QStringLiteral("- one\n- two"));
        // The last in-range installer link wins.
        QCOMPARE(entries[0].value("url").toUrl(), QUrl("https://example.invalid/second.exe"));
        // setupUrl is expected to match the link chosen for the newest entry.
        QCOMPARE(checker.setupUrl(), QUrl("https://example.invalid/second.exe"));
        QVERIFY(!entries[1].value("date").toDate().isValid());
        // Any finished check records the time it ended.
        QVERIFY(checker.lastCheckTime().isValid());
    }

    void requestHeaders()
    {
        LocalHttpServer::Response response;
        response.body = versionInfo("1.2", "https://example.invalid/s.exe");
        http.setResponse("/headers.xml", response);
        UpdateChecker checker(http.url(QStringLiteral("/headers.xml")));
        runCheck(checker);
        const LocalHttpServer::Request request = http.requests().constLast();
        // The expected agent is built from the application name and the version 1.2 set in init,
        // character for character, including the double space before the closing parenthesis.
        QCOMPARE(request.headers.value("user-agent"),
                 "UpdateChecker (" + QCoreApplication::applicationName().toLatin1() + " v1.2 / Win /  )");
        QCOMPARE(request.headers.value("allow-redirect"), QByteArray("true"));
    }

    void stateSignals()
    {
        // A checker without a URL reports empty state strings through its methods and through the
        // state property alike.
        UpdateChecker idle(QUrl{});
        QCOMPARE(idle.state(), QString());
        QCOMPARE(idle.stateName(), QString());
        QCOMPARE(idle.property("state").toString(), QString());
        QSignalSpy idleSpy(&idle, &UpdateChecker::stateChanged);
        // Aborting when no check or download is running must not emit stateChanged.
        idle.abortCheck();
        idle.abortDownload();
        QCOMPARE(idleSpy.count(), 0);

        LocalHttpServer::Response stalled;
        stalled.body = QByteArray(1000, 'x');
        // The server stalls before sending any body, so the check stays in Checking until it is
        // aborted.
        stalled.stallAfter = 0;
        http.setResponse("/slow.xml", stalled);
        UpdateChecker checker(http.url(QStringLiteral("/slow.xml")));
        QSignalSpy changed(&checker, &UpdateChecker::stateChanged);
        QSignalSpy started(&checker, &UpdateChecker::checkStarted);
        checker.check();
        // check() changes the state and emits both signals before it returns, without waiting for
        // the event loop.
        QCOMPARE(checker.state(), QStringLiteral("checking"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(started.count(), 1);
        // A second check restarts the request without a state change.
        checker.check();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(started.count(), 1);
        checker.abortCheck();
        QCOMPARE(checker.stateValue(), UpdateChecker::Normal);
        // The abort returns to Normal with exactly one further state change.
        QCOMPARE(changed.count(), 2);
        // The aborted reply's late end changes nothing: the abort hangs up on
        // the server, and whatever the network layer still reports then
        // arrives with the events that follow.
        QTRY_VERIFY2_WITH_TIMEOUT(http.closedCount("/slow.xml") == http.count("/slow.xml"),
                                  "the aborted checks to hang up on the server", 60000);
        http.releaseStalled();
        // Delivers any queued signals from the aborted replies, and the checks below show that
        // none of them moves the state.
        QCoreApplication::processEvents();
        QCOMPARE(checker.stateValue(), UpdateChecker::Normal);
        QCOMPARE(changed.count(), 2);
    }

    void delayedCheck()
    {
        LocalHttpServer::Response response;
        response.body = versionInfo("1.3", "https://example.invalid/s.exe");
        http.setResponse("/late.xml", response);
        UpdateChecker checker(QUrl{});
        // With no URL set, check() enters Checking and waits. Setting the URL afterwards sends the
        // pending request without another call to check().
        checker.check();
        QCOMPARE(checker.stateValue(), UpdateChecker::Checking);
        checker.setCheckUrl(http.url(QStringLiteral("/late.xml")));
        QTRY_COMPARE_WITH_TIMEOUT(checker.stateValue(), UpdateChecker::UpdateAvailable, 60000);
        // The UpdateAvailable state is exposed under the name "updateFound".
        QCOMPARE(checker.state(), QStringLiteral("updateFound"));
    }

    void networkErrors_data()
    {
        QTest::addColumn<bool>("ignore");
        QTest::addColumn<int>("state");
        QTest::addRow("ignored errors end up to date") << true << int(UpdateChecker::UpToDate);
        QTest::addRow("reported errors end in error") << false << int(UpdateChecker::Error);
    }
    void networkErrors()
    {
        QFETCH(bool, ignore);
        QFETCH(int, state);
        // No response is set for this path, so the request ends in a network error.
        UpdateChecker checker(http.url(QStringLiteral("/missing.xml")));
        // Ignoring network errors makes a failed check end as UpToDate with no error shown.
        // Otherwise it ends in Error and emits one errorMessageChanged.
        checker.setIgnoreNetworkErrors(ignore);
        QSignalSpy errors(&checker, &UpdateChecker::errorMessageChanged);
        runCheck(checker);
        QCOMPARE(int(checker.stateValue()), state);
        if (!ignore) {
            QVERIFY2(checker.error().startsWith(QStringLiteral("Can't check for update: ")), qPrintable(checker.error()));
            QCOMPARE(checker.state(), QStringLiteral("error"));
            QCOMPARE(errors.count(), 1);
        }
    }

    void redirects()
    {
        LocalHttpServer::Response feed;
        feed.body = versionInfo("1.3", "https://example.invalid/s.exe");
        http.setResponse("/real.xml", feed);
        http.setResponse("/moved.xml", LocalHttpServer::redirect(302, "/real.xml"));
        UpdateChecker checker(http.url(QStringLiteral("/moved.xml")));
        runCheck(checker);
        QCOMPARE(checker.stateValue(), UpdateChecker::UpdateAvailable);
        // Exactly one request reaching /real.xml shows that the same-server 302 was followed once.
        QCOMPARE(http.count("/real.xml"), 1);

        // A secure feed that redirects to plain http is not followed.
        https.setResponse("/down.xml", LocalHttpServer::redirect(302, http.url("/real.xml").toEncoded()));
        UpdateChecker downgraded(https.url(QStringLiteral("/down.xml")));
        runCheck(downgraded);
        QCOMPARE(downgraded.stateValue(), UpdateChecker::Error);
        // The count is still 1, which shows the plain http target was never requested after the
        // https redirect.
        QCOMPARE(http.count("/real.xml"), 1);

        // A redirect loop ends in an error instead of running forever.
        http.setResponse("/loop.xml", LocalHttpServer::redirect(302, "/loop.xml"));
        UpdateChecker looping(http.url(QStringLiteral("/loop.xml")));
        runCheck(looping);
        QCOMPARE(looping.stateValue(), UpdateChecker::Error);
    }

    void tlsVerificationIsOn()
    {
        LocalHttpServer::Response feed;
        feed.body = versionInfo("1.3", "https://example.invalid/s.exe");
        https.setResponse("/secure.xml", feed);

        trustCertificate(certificate, false);
        UpdateChecker untrusted(https.url(QStringLiteral("/secure.xml")));
        // Without the certificate in the default CA list, the handshake must fail and the check
        // must end in Error with no entries.
        runCheck(untrusted);
        QCOMPARE(untrusted.stateValue(), UpdateChecker::Error);
        QVERIFY(untrusted.versions().isEmpty());

        trustCertificate(certificate, true);
        UpdateChecker trusted(https.url(QStringLiteral("/secure.xml")));
        runCheck(trusted);
        QCOMPARE(trusted.stateValue(), UpdateChecker::UpdateAvailable);
    }

    void actionFollowsState()
    {
        const QByteArray installer(1536, 'i');
        https.route("/files/action.exe", [installer](const LocalHttpServer::Request &) {
            LocalHttpServer::Response r;
            r.body = installer;
            // The installer stalls after 10 bytes, so a download started by the action stays in
            // Downloading long enough to be cancelled.
            r.stallAfter = 10;
            return r;
        });
        LocalHttpServer::Response feed;
        // The feed is served over plain http, but its installer link is https, because plain http
        // links are ignored.
        feed.body = versionInfo("1.3", https.url("/files/action.exe").toEncoded());
        http.setResponse("/action.xml", feed);
        UpdateChecker checker(http.url(QStringLiteral("/action.xml")));
        QAction *action = checker.stateAction();
        // Before any check the action is hidden. It appears once an update is available.
        QVERIFY(!action->isVisible());
        QSignalSpy sized(&checker, &UpdateChecker::downloadSizeChanged);
        runCheck(checker);
        QCOMPARE(checker.stateValue(), UpdateChecker::UpdateAvailable);
        QVERIFY(action->isVisible());
        // After the check, the checker learns the installer's size with a separate request and
        // announces it. 1536 bytes then shows in the action text as "1.5 kB".
        QTRY_VERIFY2_WITH_TIMEOUT(sized.count() > 0, "the installer's size to be announced", 60000);
        QCOMPARE(checker.downloadSize(), 1536);
        QCOMPARE(action->text(), QStringLiteral("Download update (1.5 kB)"));
        // Triggering the action starts the download, and triggering it again cancels the download
        // and returns to UpdateAvailable.
        action->trigger();
        QCOMPARE(checker.stateValue(), UpdateChecker::Downloading);
        QCOMPARE(action->text(), QStringLiteral("Cancel downloading"));
        action->trigger();
        QCOMPARE(checker.stateValue(), UpdateChecker::UpdateAvailable);
        // Releases the stalled installer reply so it does not outlive this test.
        https.releaseStalled();
    }
};

// The moc include below is needed because the test class declares Q_OBJECT inside this .cpp file.
QTEST_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
