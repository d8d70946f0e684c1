/*
 * Drives the updater's dialogs against two local servers: each test publishes a feed of releases,
 * runs an UpdateChecker or Updater against it, and then checks the dialogs' labels, buttons and
 * checker states. The plain server serves the feed, and the TLS server serves the installer
 * through one route that reads the fixture's installerBody and stallInstaller fields at request
 * time, so a test can make a download hang part way. init resets the application version to 1.2,
 * the skipped-version setting and the updates directory before each test. cleanup releases stalled
 * responses and destroys every top-level window, so dialogs from one test don't show up in the
 * next.
 */
#include "DownloadDialog.h"
#include "LocalHttpServer.h"
#include "ProcessLauncher.h"
#include "TestSupport.h"
#include "UpdateChecker.h"
#include "UpdateDialog.h"
#include "UpdateInfoDialog.h"
#include "Updater.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTranslator>
#include <QtTest>

#include <memory>

// quitApp() keeps the installer's exit request from ending the test run.
class QuitCountingApp : public QApplication
{
    Q_OBJECT
public:
    using QApplication::QApplication;
    // Incremented by quitApp; downloadDialogInstall reads it before and after installing to see
    // that the install asked the application to quit.
    int quitCalls = 0;
    Q_INVOKABLE void quitApp() { ++quitCalls; }
};

// Records each path it is asked to start and reports success without starting anything, so the
// install step can be checked by inspecting started.
class RecordingLauncher : public ProcessLauncher
{
public:
    QStringList started;
    // Does nothing, so no window focus rules are touched during tests.
    void allowForeground() override {}
    bool startDetached(const QString &path, QString *) override
    {
        started << path;
        return true;
    }
    // Reports failure without filling in the error text.
    bool openWithShell(const QString &, QString *) override { return false; }
};

namespace {

// One release in the published feed; a null date leaves the date element out of that entry.
struct Release
{
    QByteArray version;
    QDate date;
    QByteArray changes;
};

// Hidden widgets are skipped, so message boxes that were already dismissed are not counted.
template<typename T>
QList<T *> visibleTopLevels()
{
    QList<T *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            out << t;
    return out;
}

template<typename T>
QList<T *> liveTopLevels()
{
    // Runs pending deleteLater calls first, so dialogs already scheduled for deletion are not
    // counted; automaticCheckOpensUpdateDialogOnly relies on this to see exactly one UpdateDialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<T *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w))
            out << t;
    return out;
}

void closeAllWindows()
{
    // Closing alone would leave the widgets alive; deleteLater plus the flush below destroys them
    // before the next test starts.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        w->close();
        w->deleteLater();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The dialog must contain a QLabel with this object name.
QString labelText(QDialog *dialog, const char *name)
{
    return dialog->findChild<QLabel *>(QLatin1String(name))->text();
}

bool labelShown(QDialog *dialog, const char *name)
{
    return !dialog->findChild<QLabel *>(QLatin1String(name))->isHidden();
}

} // namespace

// Holds the two servers and the installer settings for the whole run; tests change stallInstaller
// or the installer route, and init or the test itself puts them back.
class TestUpdateDialogs : public QObject
{
    Q_OBJECT

    LocalHttpServer http;
    // Serves the installer over TLS with a certificate kept in certDir; the feed's win64 URLs
    // point here.
    LocalHttpServer https;
    QTemporaryDir certDir;
    // Installer body of 200000 'i' bytes.
    QByteArray installerBody = QByteArray(200000, 'i');
    // When true, the installer response gets stallAfter set to 1000, so the download stays in
    // progress until cleanup calls releaseStalled.
    bool stallInstaller = false;

    // Builds an UpdateInfo document with one VersionInfo per release, in the order given, each
    // pointing at the installer on the TLS server. Dates are written day/month/year without
    // leading zeros. A non-empty raw replaces the whole body, which is how tests serve an
    // unparsable feed.
    void publish(const QList<Release> &releases, const QByteArray &raw = {})
    {
        QByteArray body = "<UpdateInfo>";
        for (const Release &r : releases) {
            body += "<VersionInfo><current>" + r.version + "</current><url><win64>"
                + https.url(QStringLiteral("/files/setup.exe")).toEncoded() + "</win64></url>";
            if (r.date.isValid())
                body += "<date>" + r.date.toString(QStringLiteral("d/M/yyyy")).toLatin1() + "</date>";
            body += "<changes>" + r.changes + "</changes></VersionInfo>";
        }
        body += "</UpdateInfo>";
        LocalHttpServer::Response feed;
        feed.body = raw.isEmpty() ? body : raw;
        http.setResponse("/feed.xml", feed);
    }

    QUrl feedUrl() const { return http.url(QStringLiteral("/feed.xml")); }

    // Waits up to 60 seconds for the checker to leave the Checking state, whatever state it ends
    // in.
    static void waitForEnd(UpdateChecker *checker)
    {
        QTRY_VERIFY_WITH_TIMEOUT(checker->stateValue() != UpdateChecker::Checking, 60000);
    }

    // Publishes the releases and runs one complete check; callers assert the resulting state
    // themselves.
    std::unique_ptr<UpdateChecker> checkedChecker(const QList<Release> &releases)
    {
        publish(releases);
        auto checker = std::make_unique<UpdateChecker>(feedUrl());
        checker->check();
        waitForEnd(checker.get());
        return checker;
    }

private slots:
    void initTestCase()
    {
        // Settings and user files are moved to a private location under a test application name,
        // so clearing settings and removing the updates directory never touch a real user's data.
        TestSupport::isolateUserPaths();
        TestSupport::useOwnApplicationName(QStringLiteral("QuillfenTest-dialogs"));
        QSettings().clear();
        QVERIFY(http.start());
        QVERIFY(certDir.isValid());
        QVERIFY2(https.startTrustedTls(certDir.path()), "openssl or TLS server failed");
        // The route is installed once and reads installerBody and stallInstaller on every request,
        // so changing those fields changes later responses without re-routing.
        https.route("/files/setup.exe", [this](const LocalHttpServer::Request &) {
            LocalHttpServer::Response r;
            r.body = installerBody;
            if (stallInstaller)
                r.stallAfter = 1000;
            return r;
        });
    }

    void cleanupTestCase() { TestSupport::removeOwnUserFiles(); }

    void init()
    {
        // With 1.2 as the running version, feed entries 1.3 and up count as newer and a 1.2 entry
        // means up to date.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2"));
        QSettings().remove(QLatin1String(skippedVersionKey));
        // Removes any installer downloaded by an earlier test, since a verified leftover installer
        // would let a checker skip the download.
        QDir(UpdateChecker::updatesDir(false)).removeRecursively();
        stallInstaller = false;
    }

    void cleanup()
    {
        // Ends stalled installer responses before the windows holding their checkers are
        // destroyed.
        https.releaseStalled();
        closeAllWindows();
    }

    // The rows fix the period rules: spans under some number of weeks give an empty text, and
    // longer spans are shown in the largest whole unit. In the borrow row the release day of the
    // month is five days later than today's, so the span is one year and eleven-plus months and
    // rounds down to 1 year. The months row is three months and two days, giving 3 months; a null
    // release date gives no text.
    void releasePeriod_data()
    {
        QTest::addColumn<QDate>("released");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("text");
        QTest::addRow("20 days") << QDate(2026, 5, 1) << QDate(2026, 5, 21) << "20 days";
        QTest::addRow("14 days is too recent") << QDate(2026, 5, 1) << QDate(2026, 5, 15) << "";
        QTest::addRow("31 January to 1 March is one month") << QDate(2023, 1, 31) << QDate(2023, 3, 1) << "1 month";
        QTest::addRow("day borrow across the year") << QDate(2023, 3, 15) << QDate(2025, 3, 10) << "1 year";
        QTest::addRow("two years") << QDate(2023, 3, 1) << QDate(2025, 3, 10) << "2 years";
        QTest::addRow("months") << QDate(2025, 1, 10) << QDate(2025, 4, 12) << "3 months";
        QTest::addRow("no date") << QDate() << QDate(2025, 4, 12) << "";
    }
    void releasePeriod()
    {
        QFETCH(QDate, released);
        QFETCH(QDate, today);
        QFETCH(QString, text);
        QCOMPARE(UpdateDialog::releasePeriodText(released, today), text);
    }

    // Expects each entry to become a bold version line and a list of change lines: blank lines and
    // trailing spaces are dropped, a leading dash is removed, a line containing CRITICAL is
    // bolded, and markup in version and changes is escaped. Entries are joined by a closing list
    // and a break, and an entry with a date gets an italic line after its header.
    void releaseNotes()
    {
        const QList<QVariantMap> entries = {
            {{"version", "1.3"}, {"date", QDate()}, {"changes", "- first\n\n- CRITICAL fix\n  "}},
            {{"version", "1.2<i>"}, {"date", QDate(2026, 3, 5)}, {"changes", "<img src=x> & more"}},
        };
        const QString html = UpdateDialog::releaseNotesHtml(entries);
        const QString first = html.section(QStringLiteral("</ul><br/>"), 0, 0);
        QCOMPARE(first, QStringLiteral("<b>Version 1.3</b><br/><ul><li>first</li><li><b>CRITICAL fix</b></li>"));
        const QString second = html.section(QStringLiteral("</ul><br/>"), 1, 1);
        QVERIFY2(second.startsWith(QStringLiteral("<b>Version 1.2&lt;i&gt;</b><br/><i>")), qPrintable(second));
        QVERIFY2(second.endsWith(QStringLiteral("<ul><li>&lt;img src=x&gt; &amp; more</li>")), qPrintable(second));
    }

    // The period is measured from the date of the 1.2 entry, the running version, not from the
    // newest release. The count is the number of newer releases and is shown only above one; at 14
    // days the period line is hidden while the count still appears.
    void headers_data()
    {
        const QDate today = QDate::currentDate();
        QTest::addColumn<QList<Release>>("releases");
        QTest::addColumn<bool>("periodShown");
        QTest::addColumn<QString>("period");
        QTest::addColumn<bool>("countShown");
        QTest::addColumn<QString>("count");
        QTest::addRow("one newer release, running one 20 days old")
            << QList<Release>{{"1.3", today.addDays(-3), ""}, {"1.2", today.addDays(-20), ""}} << true << "20 days"
            << false << "";
        QTest::addRow("three newer releases, running one 14 days old")
            << QList<Release>{{"1.5", {}, ""}, {"1.4", {}, ""}, {"1.3", {}, ""}, {"1.2", today.addDays(-14), ""}}
            << false << "" << true << "3";
        QTest::addRow("single release without a date") << QList<Release>{{"1.3", {}, ""}} << false << "" << false << "";
    }
    void headers()
    {
        QFETCH(QList<Release>, releases);
        QFETCH(bool, periodShown);
        QFETCH(QString, period);
        QFETCH(bool, countShown);
        QFETCH(QString, count);
        auto checker = checkedChecker(releases);
        QCOMPARE(checker->stateValue(), UpdateChecker::UpdateAvailable);
        // The dialog takes its entries and texts from the finished checker.
        UpdateDialog dialog(QPixmap(), checker.get());
        const QString name = QCoreApplication::applicationName();
        QCOMPARE(labelText(&dialog, "labelHeader1"), QStringLiteral("A new version of <b>%1</b> is available!").arg(name));
        QCOMPARE(labelText(&dialog, "labelHeader2"),
                 QStringLiteral("%1 <b>%2</b> is available - you have <b>1.2</b>. Would you like to "
                                "download it now?")
                     .arg(name, QString::fromLatin1(releases.first().version)));
        QCOMPARE(labelShown(&dialog, "labelHeader3"), periodShown);
        if (periodShown)
            QCOMPARE(labelText(&dialog, "labelHeader3"),
                     QStringLiteral("Your version was released more than <b>%1</b> ago.").arg(period));
        QCOMPARE(labelShown(&dialog, "labelHeader4"), countShown);
        if (countShown)
            QCOMPARE(labelText(&dialog, "labelHeader4"),
                     QStringLiteral("Since then, <b>%1</b> versions have been released.").arg(count));
        QVERIFY(!labelShown(&dialog, "labelError"));
        // The release notes browser holds the feed's entries.
        QVERIFY(dialog.findChild<QTextBrowser *>()->toPlainText().contains(QStringLiteral("Version 1.3")));
        QCOMPARE(dialog.windowModality(), Qt::NonModal);
    }

    // The period is one text of the dialog's translation with its plural
    // forms, in the case the surrounding sentence needs.
    void translatedPeriod_data()
    {
        // The three extra days keep each span a little over whole years, so it never falls just
        // short of the expected count.
        const QDate today = QDate::currentDate();
        QTest::addColumn<QString>("language");
        QTest::addColumn<QDate>("released");
        QTest::addColumn<QString>("sentence");
        const QString de = QStringLiteral("Ihre Version ist vor mehr als <b>%1</b> erschienen.");
        const QString fr = QStringLiteral("Votre version est parue il y a plus de <b>%1</b>.");
        QTest::addRow("de, two years") << "de" << today.addYears(-2).addDays(-3) << de.arg("2 Jahren");
        QTest::addRow("de, one year") << "de" << today.addYears(-1).addDays(-3) << de.arg("1 Jahr");
        QTest::addRow("de, 20 days") << "de" << today.addDays(-20) << de.arg("20 Tagen");
        QTest::addRow("fr, two years") << "fr" << today.addYears(-2).addDays(-3) << fr.arg("2 ans");
        QTest::addRow("fr, 20 days") << "fr" << today.addDays(-20) << fr.arg("20 jours");
    }
    void translatedPeriod()
    {
        QFETCH(QString, language);
        QFETCH(QDate, released);
        QFETCH(QString, sentence);
        QTranslator translator;
        // Translations come from the application's resources; the test fails here if the language
        // file is missing.
        QVERIFY(translator.load(QStringLiteral(":/i18n/quillfen.%1.qm").arg(language)));
        QVERIFY(QCoreApplication::installTranslator(&translator));
        // Removes the translator even when a check below fails and returns early, so later tests
        // see untranslated text.
        const auto uninstall = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
        // The newer 1.3 entry is dated two days after the running 1.2 entry, whose date decides
        // the period.
        auto checker = checkedChecker({{"1.3", released.addDays(2), ""}, {"1.2", released, ""}});
        UpdateDialog dialog(QPixmap(), checker.get());
        QVERIFY(labelShown(&dialog, "labelHeader3"));
        QCOMPARE(labelText(&dialog, "labelHeader3"), sentence);
        // A month in French has one form for one and many.
        QCOMPARE(UpdateDialog::releasePeriodText(QDate(2025, 1, 10), QDate(2025, 4, 12)),
                 language == QLatin1String("de") ? QStringLiteral("3 Monaten") : QStringLiteral("3 mois"));
    }

    // The feed holds entity-escaped markup, so after parsing the strings contain real tags; the
    // header label must keep them escaped and the browser must show them as literal text rather
    // than format them.
    void feedMarkupIsEscaped()
    {
        auto checker = checkedChecker({{"1.3.&lt;img src=x&gt;", {}, "&lt;b&gt;bold?&lt;/b&gt;"}});
        UpdateDialog dialog(QPixmap(), checker.get());
        QVERIFY(labelText(&dialog, "labelHeader2").contains(QStringLiteral("1.3.&lt;img src=x&gt;")));
        QVERIFY(dialog.findChild<QTextBrowser *>()->toPlainText().contains(QStringLiteral("<b>bold?</b>")));
    }

    void updateDialogButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("skipped");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("result");
        QTest::addRow("skip stores the version") << "skipButton" << "1.3" << int(UpdateChecker::UpdateAvailable)
                                                 << int(QDialog::Rejected);
        QTest::addRow("remind later stores nothing") << "latterButton" << "" << int(UpdateChecker::UpdateAvailable)
                                                     << int(QDialog::Rejected);
        QTest::addRow("install starts the download") << "installButton" << "" << int(UpdateChecker::Downloading)
                                                     << int(QDialog::Accepted);
    }
    void updateDialogButtons()
    {
        QFETCH(QString, button);
        QFETCH(QString, skipped);
        QFETCH(int, state);
        QFETCH(int, result);
        // Stalling keeps the checker in Downloading after the install button, so that state can be
        // compared instead of a finished download.
        stallInstaller = true;
        auto checker = checkedChecker({{"1.3", {}, ""}});
        UpdateDialog dialog(QPixmap(), checker.get());
        dialog.show();
        dialog.findChild<QPushButton *>(button)->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), result);
        // Only the skip button stores a version, and it stores the version being offered.
        QCOMPARE(QSettings().value(QLatin1String(skippedVersionKey)).toString(), skipped);
        QCOMPARE(int(checker->stateValue()), state);
    }

    void updateDialogShowsCheckerError()
    {
        auto checker = checkedChecker({{"1.3", {}, ""}});
        // A download that fails leaves the entries and an error text behind.
        LocalHttpServer::Response gone;
        // A 410 response makes the download fail and leaves the checker in Error with its entries
        // kept.
        gone.status = 410;
        https.setResponse("/files/setup.exe", gone);
        checker->download();
        QTRY_COMPARE_WITH_TIMEOUT(checker->stateValue(), UpdateChecker::Error, 60000);
        // Puts back a non-stalling installer route, since neither init nor cleanup restores it for
        // later tests.
        https.route("/files/setup.exe", [this](const LocalHttpServer::Request &) {
            LocalHttpServer::Response r;
            r.body = installerBody;
            return r;
        });
        UpdateDialog dialog(QPixmap(), checker.get());
        QVERIFY(labelShown(&dialog, "labelError"));
        QCOMPARE(labelText(&dialog, "labelError"), checker->error());
        // In the error state both the install and skip buttons are disabled.
        QVERIFY(!dialog.findChild<QPushButton *>("installButton")->isEnabled());
        QVERIFY(!dialog.findChild<QPushButton *>("skipButton")->isEnabled());
        // An empty error text hides the error label again.
        dialog.setError(QString());
        QVERIFY(!labelShown(&dialog, "labelError"));
    }

    void downloadDialogProgress()
    {
        stallInstaller = true;
        auto checker = checkedChecker({{"1.3", {}, ""}});
        checker->download();
        // The dialog shows itself on construction, which the next line checks without calling
        // show.
        auto *dialog = new DownloadDialog(QPixmap(), checker.get());
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Updating ") + QCoreApplication::applicationName());
        QCOMPARE(labelText(dialog, "statusLabel"), QStringLiteral("Downloading update..."));
        QCOMPARE(labelText(dialog, "progressLabel"), QString());
        auto *box = dialog->findChild<QDialogButtonBox *>();
        QCOMPARE(box->button(QDialogButtonBox::Apply)->text(), QStringLiteral("Exit and install"));
        QVERIFY(!box->button(QDialogButtonBox::Apply)->isEnabled());
        // Sizes are shown in units of 1048576 bytes with one decimal: 3774873 bytes is about 3.60
        // and 14784921 bytes about 14.10, giving "3.6 MB of 14.1 MB". The progress bar itself
        // takes the raw byte counts.
        dialog->progressChanged(3774873, 14784921);
        QCOMPARE(labelText(dialog, "progressLabel"), QStringLiteral("3.6 MB of 14.1 MB"));
        QCOMPARE(dialog->findChild<QProgressBar *>()->maximum(), 14784921);
        QCOMPARE(dialog->findChild<QProgressBar *>()->value(), 3774873);

        // Cancel while downloading aborts the download; the dialog closes.
        box->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(checker->stateValue(), UpdateChecker::UpdateAvailable);
        QVERIFY(!dialog->isVisible());
        delete dialog;
    }

    void downloadDialogInstall()
    {
        // The installer is not stalled here, so the download runs to completion.
        auto checker = checkedChecker({{"1.3", {}, ""}});
        RecordingLauncher launcher;
        // The recording launcher receives the installer start instead of a real process.
        checker->setProcessLauncher(&launcher);
        checker->download();
        auto *dialog = new DownloadDialog(QPixmap(), checker.get());
        QTRY_COMPARE_WITH_TIMEOUT(checker->stateValue(), UpdateChecker::InstallAvailable, 60000);
        QCOMPARE(labelText(dialog, "statusLabel"), QStringLiteral("Ready to install..."));
        auto *box = dialog->findChild<QDialogButtonBox *>();
        QVERIFY(box->button(QDialogButtonBox::Apply)->isEnabled());
        QVERIFY(box->button(QDialogButtonBox::Cancel)->isEnabled());

        box->button(QDialogButtonBox::Apply)->click();
        QCOMPARE(labelText(dialog, "statusLabel"), QStringLiteral("Installing..."));
        QVERIFY(!box->button(QDialogButtonBox::Cancel)->isEnabled());
        QVERIFY(box->button(QDialogButtonBox::Apply)->isHidden());
        // qApp is the QuitCountingApp made in main, so the cast holds.
        auto *app = static_cast<QuitCountingApp *>(qApp);
        const int quits = app->quitCalls;
        QTRY_COMPARE_WITH_TIMEOUT(launcher.started.size(), 1, 60000);
        // After a successful start the checker returns to Normal and the dialog closes.
        QCOMPARE(checker->stateValue(), UpdateChecker::Normal);
        QVERIFY(!dialog->isVisible());
        QVERIFY(app->quitCalls > quits);
        delete dialog;
    }

    // Once the installer is ready, Cancel only closes the dialog; the checker stays
    // InstallAvailable and keeps the installer.
    void cancelWhenReadyOnlyCloses()
    {
        auto checker = checkedChecker({{"1.3", {}, ""}});
        checker->download();
        QTRY_COMPARE_WITH_TIMEOUT(checker->stateValue(), UpdateChecker::InstallAvailable, 60000);
        auto *dialog = new DownloadDialog(QPixmap(), checker.get());
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(checker->stateValue(), UpdateChecker::InstallAvailable);
        delete dialog;
    }

    // Without the web server setting the feed URL is a fixed default; with it, the same path is
    // taken on the configured server. The key is removed again so later tests use their own feed
    // URLs.
    void feedAddressFromSettings()
    {
        QSettings settings;
        settings.remove(QLatin1String(Updater::webServerKey));
        QCOMPARE(Updater::defaultFeedUrl(), QUrl(QStringLiteral("https://www.norvale.com/files/Quillfen.xml")));
        settings.setValue(QLatin1String(Updater::webServerKey), http.url().toString());
        QCOMPARE(Updater::defaultFeedUrl(), http.url(QStringLiteral("/files/Quillfen.xml")));
        settings.remove(QLatin1String(Updater::webServerKey));
    }

    // The clock is replaced so the day-long check period can be crossed without waiting. The feed
    // offers only 1.2, so no update dialog interferes with the count of checked signals.
    void schedule()
    {
        publish({{"1.2", {}, ""}});
        QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0));
        Updater updater(feedUrl(), QPixmap());
        updater.setClock([&now] { return now; });
        QSignalSpy checks(&updater, &Updater::checked);

        updater.setLastCheck(now.addSecs(-3600));
        // One hour after the last check is too soon for a periodic check.
        updater.periodicCheck();
        QCOMPARE(checks.count(), 0);

        // check records the clock's time as the last check, readable both through the getter and
        // the lastCheckUpdate property.
        updater.check(); // the start-up check, whatever the stored time
        QCOMPARE(checks.count(), 1);
        QCOMPARE(updater.lastCheckUpdate(), now);
        QCOMPARE(updater.property("lastCheckUpdate").toDateTime(), now);

        // One minute before the full 24 hours nothing happens; at exactly 24 hours the periodic
        // check runs.
        now = now.addSecs(24 * 3600 - 60);
        updater.periodicCheck();
        QCOMPARE(checks.count(), 1);
        now = now.addSecs(60);
        updater.periodicCheck();
        QCOMPARE(checks.count(), 2);

        // With no recorded last check a periodic check runs at once.
        updater.setLastCheck(QDateTime());
        updater.periodicCheck();
        QCOMPARE(checks.count(), 3);

        // A period of zero turns periodic checks off even when no check has been recorded.
        updater.setCheckPeriod(0);
        updater.setLastCheck(QDateTime());
        updater.periodicCheck();
        QCOMPARE(checks.count(), 3);
        // Lets the last started check finish before the updater is destroyed.
        waitForEnd(updater.checker());
    }

    void automaticCheckOpensUpdateDialogOnly()
    {
        publish({{"1.3", {}, ""}});
        Updater updater(feedUrl(), QPixmap());
        updater.check();
        // An automatic check, without setSilent(false), opens no checking dialog and no info
        // dialog, only the update dialog once an update is found.
        QVERIFY(!updater.checkingDialog());
        QTRY_VERIFY_WITH_TIMEOUT(updater.updateDialog() && updater.updateDialog()->isVisible(), 60000);
        QVERIFY(visibleTopLevels<UpdateInfoDialog>().isEmpty());
        // A second check that finds the update again leaves exactly one update dialog.
        updater.check();
        waitForEnd(updater.checker());
        QTRY_VERIFY_WITH_TIMEOUT(updater.updateDialog() && updater.updateDialog()->isVisible(), 60000);
        // Counts live dialogs after flushing deletions, so a replaced update dialog pending
        // deletion doesn't count.
        QCOMPARE(liveTopLevels<UpdateDialog>().size(), 1);
    }

    // Manual checks report up to date and parse failures in a message box; automatic ones show
    // nothing in those cases. A skipped version shows nothing even on a manual check, and a new
    // version opens the update dialog in place of a box.
    void manualChecks_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("latest");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("boxTitle");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<bool>("updateDialog");
        QTest::addRow("manual, up to date") << QByteArray() << QByteArray("1.2") << false << false
                                            << QCoreApplication::applicationName()
                                            << "You have the latest version (1.2)" << false;
        QTest::addRow("manual, skipped version shows nothing")
            << QByteArray() << QByteArray("1.3") << true << false << "" << "" << false;
        QTest::addRow("manual, feed not parsed") << QByteArray("garbage") << QByteArray() << false << false
                                                 << "Failed to update" << "Failed to parse version information data."
                                                 << false;
        QTest::addRow("automatic, feed not parsed shows nothing")
            << QByteArray("garbage") << QByteArray() << false << true << "" << "" << false;
        QTest::addRow("automatic, up to date shows nothing")
            << QByteArray() << QByteArray("1.2") << false << true << "" << "" << false;
        QTest::addRow("manual, new version") << QByteArray() << QByteArray("1.3") << false << false << "" << ""
                                             << true;
    }
    void manualChecks()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, latest);
        QFETCH(bool, skip);
        QFETCH(bool, silent);
        QFETCH(QString, boxTitle);
        QFETCH(QString, boxText);
        QFETCH(bool, updateDialog);
        if (raw.isEmpty())
            publish({{latest, {}, ""}});
        else
            publish({}, raw);
        // Marks the offered version as skipped before the check runs.
        if (skip)
            QSettings().setValue(QLatin1String(skippedVersionKey), QString::fromLatin1(latest));
        Updater updater(feedUrl(), QPixmap());
        updater.setSilent(silent);
        updater.check();
        // Setting silent back right after check shows that the dialogs follow the silence in force
        // when the check started, not when it ends.
        updater.setSilent(true);
        QCOMPARE(updater.checkingDialog() != nullptr, !silent);
        if (!silent)
            QVERIFY(updater.checkingDialog()->isVisible());
        waitForEnd(updater.checker());
        QVERIFY(!updater.checkingDialog());
        // Lets any message box opened by the finished check appear before the visible boxes are
        // collected.
        QCoreApplication::processEvents();
        const QList<QMessageBox *> boxes = visibleTopLevels<QMessageBox>();
        QCOMPARE(boxes.size(), boxTitle.isEmpty() ? 0 : 1);
        if (!boxes.isEmpty()) {
            QCOMPARE(boxes.first()->windowTitle(), boxTitle);
            QCOMPARE(boxes.first()->text(), boxText);
        }
        QCOMPARE(updater.updateDialog() != nullptr, updateDialog);
    }

    // An automatic check shows nothing on failure, but a failed download started from its update
    // dialog must still report the error in a message box.
    void downloadErrorAfterAutomaticCheckIsShown()
    {
        publish({{"1.3", {}, ""}});
        LocalHttpServer::Response gone;
        gone.status = 404;
        https.setResponse("/files/setup.exe", gone);
        Updater updater(feedUrl(), QPixmap());
        updater.check();
        QTRY_VERIFY_WITH_TIMEOUT(updater.updateDialog() && updater.updateDialog()->isVisible(), 60000);
        updater.updateDialog()->findChild<QPushButton *>("installButton")->click();
        QVERIFY(updater.downloadDialog());
        QTRY_COMPARE_WITH_TIMEOUT(updater.checker()->stateValue(), UpdateChecker::Error, 60000);
        const QList<QMessageBox *> boxes = visibleTopLevels<QMessageBox>();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first()->windowTitle(), QStringLiteral("Failed to update"));
        QVERIFY(boxes.first()->text().startsWith(QStringLiteral("Can't get update: ")));
        // Restores a working installer route for the tests that follow.
        https.route("/files/setup.exe", [this](const LocalHttpServer::Request &) {
            LocalHttpServer::Response r;
            r.body = installerBody;
            return r;
        });
    }

    // Closing the download dialog mid-download cancels it, returns the checker to UpdateAvailable
    // and opens a new update dialog rather than reusing the first one.
    void cancelledDownloadOffersUpdateAgain()
    {
        stallInstaller = true;
        publish({{"1.3", {}, ""}});
        Updater updater(feedUrl(), QPixmap());
        updater.check();
        QTRY_VERIFY_WITH_TIMEOUT(updater.updateDialog() && updater.updateDialog()->isVisible(), 60000);
        UpdateDialog *first = updater.updateDialog();
        first->findChild<QPushButton *>("installButton")->click();
        QCOMPARE(updater.checker()->stateValue(), UpdateChecker::Downloading);
        QVERIFY(updater.downloadDialog() && updater.downloadDialog()->isVisible());
        updater.downloadDialog()->close();
        QCOMPARE(updater.checker()->stateValue(), UpdateChecker::UpdateAvailable);
        QTRY_VERIFY_WITH_TIMEOUT(updater.updateDialog() && updater.updateDialog()->isVisible(), 60000);
        QVERIFY(updater.updateDialog() != first);
    }

    // The first checker leaves a verified installer in the updates directory; a later Updater must
    // find it and offer it without downloading again, which the unchanged GET count confirms.
    void readyInstallerGoesStraightToReady()
    {
        auto checker = checkedChecker({{"1.3", {}, ""}});
        checker->download();
        QTRY_COMPARE_WITH_TIMEOUT(checker->stateValue(), UpdateChecker::InstallAvailable, 60000);
        // A later start finds the verified installer and the dialogs skip the download.
        Updater updater(feedUrl(), QPixmap());
        updater.check();
        QTRY_VERIFY_WITH_TIMEOUT(updater.updateDialog() && updater.updateDialog()->isVisible(), 60000);
        // The install button is pressed only after the checker reports a download size.
        QTRY_VERIFY_WITH_TIMEOUT(updater.checker()->downloadSize() > 0, 60000);
        const int gets = https.count("GET", "/files/setup.exe");
        updater.updateDialog()->findChild<QPushButton *>("installButton")->click();
        QCOMPARE(updater.checker()->stateValue(), UpdateChecker::InstallAvailable);
        QVERIFY(updater.downloadDialog() && updater.downloadDialog()->isVisible());
        QCOMPARE(labelText(updater.downloadDialog(), "statusLabel"), QStringLiteral("Ready to install..."));
        QCOMPARE(https.count("GET", "/files/setup.exe"), gets);
    }
};

int main(int argc, char *argv[])
{
    // This is the qApp that downloadDialogInstall casts to; it is created before the fixture and
    // its dialogs and outlives them.
    QuitCountingApp app(argc, argv);
    TestUpdateDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updatedialogs.moc"
