/*
 * Tests the logging setup by running a helper program in its own process in console, log, threads
 * and race modes, then checking its standard output, standard error and the log file it writes.
 * Each run gets a temporary home, config and runtime directory and no logging rules from the
 * environment, so results don't depend on the user's machine. Log files are read back through
 * logTexts, which strips each line's time stamp and reports whether every line carried one. The
 * file also checks settingsDumpLines directly on an INI file, and the names and debug state of the
 * log categories.
 */
#include "Logging.h"

#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Matches a line that starts with HH:MM:SS.mmm, a colon and a space, and captures the rest:
// "12:34:56.789: W x" captures "W x".
const QRegularExpression linePattern(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}: (.*)$"));

// Outcome of one helper run; exitCode keeps -1 when the process timed out or did not exit
// normally.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The text of every line after its time stamp; an empty list when a line lacks one.
QStringList logTexts(const QString &path, bool *allStamped)
{
    // The flag starts as the open result; a file that cannot be opened reads as empty data, which
    // then also fails the trailing-newline check.
    QFile file(path);
    *allStamped = file.open(QIODevice::ReadOnly);
    QStringList texts;
    const QByteArray data = file.readAll();
    // A final line without its newline counts as unstamped, because the loop below never looks at
    // the last element of the split.
    if (!data.endsWith('\n'))
        *allStamped = false;
    const QList<QByteArray> lines = data.split('\n');
    // A file ending in '\n' splits into one extra, empty element, and i + 1 < size skips exactly
    // that one: "a\nb\n" gives "a", "b", "" and the loop visits two lines.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QRegularExpressionMatch match = linePattern.match(QString::fromUtf8(lines.at(i)));
        // An unstamped line clears the flag, but the loop still collects the remaining lines so
        // callers can print them in their failure messages.
        if (!match.hasMatch()) {
            *allStamped = false;
            continue;
        }
        texts << match.captured(1);
    }
    return texts;
}

} // namespace

class TestLogging : public QObject
{
    Q_OBJECT
private:
    // One temporary home shared by all test functions; each test uses its own log file name inside
    // it.
    QTemporaryDir home;

    // Runs the helper to completion with HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR inside the
    // temporary home, so the helper's settings and default log location resolve there.
    Run runHelper(const QStringList &args)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        // Without this, rules set in the developer's environment could enable or silence
        // categories and change the expected output.
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(LOGGING_HELPER), args);
        Run run;
        // After two minutes without finishing, the default Run comes back with exit code -1 and
        // empty output, which fails every caller's comparison.
        if (!process.waitForFinished(120000))
            return run;
        // A crash yields -1 instead of whatever exitCode() reports for it.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }

private slots:
    void initTestCase()
    {
        TestSupport::isolateUserPaths();
        QVERIFY(home.isValid());
    }

    void consoleDropsDebug()
    {
        // In console mode the debug message is dropped and only "x" reaches standard error;
        // nothing goes to standard output.
        const Run run = runHelper({QStringLiteral("console")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QByteArray("x\n"));
        QCOMPARE(run.out, QByteArray());
    }

    void logModeWritesHeaderAndLines()
    {
        const QString path = home.filePath(QStringLiteral("run.log"));
        // The key=value arguments become settings before log mode starts; two of them name keys
        // whose values the header dump must hide.
        const Run run = runHelper({QStringLiteral("log"), path, QStringLiteral("language=de"),
                                   QStringLiteral("analytics/apiSecret=s3cr3t-value"), QStringLiteral("id=client-4711")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QByteArray()); // nothing reaches standard error in log mode

        bool stamped = false;
        const QStringList texts = logTexts(path, &stamped);
        QVERIFY2(stamped, qPrintable(texts.join(QLatin1Char('\n'))));
        // At least the three header lines checked below plus a fourth line.
        QVERIFY(texts.size() >= 4);
        QCOMPARE(texts.at(0), QStringLiteral("Starting..."));
        QVERIFY(texts.at(1).endsWith(QStringLiteral(" (") + QSysInfo::currentCpuArchitecture() + QLatin1Char(')')));
        QCOMPARE(texts.at(2), QStringLiteral("Quillfen 1.0 [Qt %1]").arg(QLatin1String(qVersion())));

        // The tail runs from the log-mode notice to the end: the notice with the quoted path, then
        // the helper's five messages in order, as written to the file.
        const QStringList tail = texts.mid(texts.indexOf(QRegularExpression(QStringLiteral("I Log mode started:.*"))));
        QVERIFY2(tail.size() == 6, qPrintable(tail.join(QLatin1Char('|'))));
        QCOMPARE(tail, (QStringList{QStringLiteral("I Log mode started: \"%1\"").arg(path), QStringLiteral("y"),
                                    QStringLiteral("preview debug"), QStringLiteral("W x"), QStringLiteral("C c"),
                                    QStringLiteral("I i")}));

        // The settings dump is whatever lies between the three header lines and the tail; 12 texts
        // with a 6-line tail give mid(3, 3).
        const QStringList dump = texts.mid(3, texts.size() - 3 - tail.size());
        QVERIFY2(dump.contains(QStringLiteral("language : de")), qPrintable(dump.join(QLatin1Char('|'))));
        QVERIFY(dump.contains(QStringLiteral("analytics/apiSecret : <hidden>")));
        QVERIFY(dump.contains(QStringLiteral("id : <hidden>")));
        // Reading the raw file as well catches the hidden values even on lines that logTexts would
        // have rejected.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray all = file.readAll();
        QVERIFY(!all.contains("s3cr3t-value"));
        QVERIFY(!all.contains("client-4711"));
    }

    void secondRunAppends()
    {
        const QString path = home.filePath(QStringLiteral("twice.log"));
        QCOMPARE(runHelper({QStringLiteral("log"), path}).exitCode, 0);
        QCOMPARE(runHelper({QStringLiteral("log"), path}).exitCode, 0);
        bool stamped = false;
        const QStringList texts = logTexts(path, &stamped);
        QVERIFY(stamped);
        QCOMPARE(texts.count(QStringLiteral("Starting...")), 2);
        QCOMPARE(texts.count(QStringLiteral("W x")), 2);
        // The second run's start line comes after the first run's last message, so the second run
        // appended to the file instead of replacing it.
        QVERIFY(texts.lastIndexOf(QStringLiteral("Starting...")) > texts.indexOf(QStringLiteral("I i")));
    }

    void unwritablePathKeepsConsole()
    {
        // The folders don't exist, so the log file cannot be opened.
        const QString path = home.filePath(QStringLiteral("no/such/folder/run.log"));
        const Run run = runHelper({QStringLiteral("log"), path});
        QCOMPARE(run.exitCode, 0);
        const QList<QByteArray> lines = run.err.split('\n');
        QVERIFY2(lines.size() >= 4, run.err.constData());
        // The failure notice comes first on standard error, and the file is not created
        // afterwards.
        QVERIFY2(lines.at(0).startsWith("Failed to open log file: "), run.err.constData());
        // Console mode goes on: debug dropped, the rest on standard error.
        QCOMPARE(lines.mid(1), (QList<QByteArray>{"x", "c", "i", ""}));
        QVERIFY(!QFile::exists(path));
    }

    void defaultFileOnTheDesktop()
    {
        QDir desktop(home.filePath(QStringLiteral("Desktop")));
        QVERIFY(desktop.mkpath(QStringLiteral(".")));
        // An empty path asks for the default log file, which lands in the Desktop folder of the
        // temporary home; that folder has to exist beforehand.
        QCOMPARE(runHelper({QStringLiteral("log"), QString()}).exitCode, 0);
        const QStringList files = desktop.entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        // Exactly one file, named with a fixed prefix, the date as yyyy-MM-dd and the time as
        // hh.mm.ss.
        QVERIFY2(QRegularExpression(QStringLiteral("^Quillfen_\\d{4}-\\d\\d-\\d\\d_\\d\\d\\.\\d\\d\\.\\d\\d\\.log$"))
                     .match(files.constFirst())
                     .hasMatch(),
                 qPrintable(files.constFirst()));
    }

    void threadsWriteWholeLines()
    {
        const QString path = home.filePath(QStringLiteral("threads.log"));
        QCOMPARE(runHelper({QStringLiteral("threads"), path}).exitCode, 0);
        bool stamped = false;
        const QStringList texts = logTexts(path, &stamped);
        QVERIFY(stamped);
        // A line cut into by another thread's write fails either the stamp check or this pattern;
        // the set drops duplicates, so 4000 entries means 4000 distinct whole messages.
        const QRegularExpression message(QStringLiteral("^thread (\\d) message (\\d+) with some text to make the line longer$"));
        QSet<QString> seen;
        for (const QString &text : texts) {
            if (message.match(text).hasMatch())
                seen.insert(text);
        }
        QCOMPARE(seen.size(), 4000);
    }

    // Messages of other threads never land inside the header.
    void headerIsNotInterleaved()
    {
        const QString path = home.filePath(QStringLiteral("race.log"));
        QCOMPARE(runHelper({QStringLiteral("race"), path}).exitCode, 0);
        bool stamped = false;
        const QStringList texts = logTexts(path, &stamped);
        QVERIFY(stamped);
        QVERIFY(texts.size() > 3);
        QCOMPARE(texts.at(0), QStringLiteral("Starting..."));
        QVERIFY(texts.at(2).startsWith(QStringLiteral("Quillfen 1.0 [Qt ")));
        const qsizetype firstWorker = texts.indexOf(QStringLiteral("worker line"));
        // Greater than 2 also rejects -1, the result when no worker line was logged.
        QVERIFY(firstWorker > 2);
        // Only settings lines between the version line and the first worker line.
        for (qsizetype i = 3; i < firstWorker; ++i)
            QVERIFY2(texts.at(i).contains(QStringLiteral(" : ")) || texts.at(i).startsWith(QStringLiteral("I Log mode")),
                     qPrintable(texts.at(i)));
    }

    void settingsDumpFilter_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("line"); // empty: not dumped

        QTest::addRow("plain value") << "language" << QVariant(QStringLiteral("de")) << "language : de";
        QTest::addRow("number") << "stats/totalSaved" << QVariant(12345) << "stats/totalSaved : 12345";
        // The rows below show that geometry, NS and KeyRepeat prefixes are dropped
        // case-sensitively, byte arrays and empty texts are dropped unless their key is hidden,
        // and "id" is hidden only as the whole key.
        QTest::addRow("geometry prefix") << "geometry/main" << QVariant(QStringLiteral("x")) << "";
        QTest::addRow("NS prefix") << "NSWindow" << QVariant(QStringLiteral("x")) << "";
        QTest::addRow("prefixes are case-sensitive") << "nsWindow" << QVariant(QStringLiteral("x")) << "nsWindow : x";
        QTest::addRow("KeyRepeat prefix") << "KeyRepeatRate" << QVariant(QStringLiteral("2")) << "";
        QTest::addRow("byte array") << "Window/state" << QVariant(QByteArray("\x01\x02", 2)) << "";
        QTest::addRow("empty text") << "lastFolder" << QVariant(QString()) << "";
        QTest::addRow("analytics secret hidden") << "analytics/apiSecret" << QVariant(QStringLiteral("abc"))
                                                 << "analytics/apiSecret : <hidden>";
        QTest::addRow("backup key hidden even as bytes") << "metadataBackup/blobKey" << QVariant(QByteArray(32, 'k'))
                                                         << "metadataBackup/blobKey : <hidden>";
        QTest::addRow("client id hidden") << "id" << QVariant(QStringLiteral("1234.5678")) << "id : <hidden>";
        QTest::addRow("a key named like a secret") << "updater/accessToken" << QVariant(QStringLiteral("t"))
                                                   << "updater/accessToken : <hidden>";
        QTest::addRow("id only as the whole key") << "watchFolder/id" << QVariant(QStringLiteral("w"))
                                                  << "watchFolder/id : w";
    }

    void settingsDumpFilter()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, line);
        QTemporaryDir dir;
        // Writing through one QSettings and reading through a second after sync makes the dump
        // work on what the INI file holds.
        QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
        QSettings reread(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        // Each row expects exactly one line, or none when the expected line is empty.
        QCOMPARE(settingsDumpLines(reread), line.isEmpty() ? QStringList() : QStringList{line});
    }

    void categories()
    {
        QCOMPARE(QLatin1String(lcApp().categoryName()), QLatin1String("zelk.app"));
        QCOMPARE(QLatin1String(lcCompression().categoryName()), QLatin1String("zelk.compression"));
        QCOMPARE(QLatin1String(lcCodecs().categoryName()), QLatin1String("zelk.codecs"));
        QCOMPARE(QLatin1String(lcModel().categoryName()), QLatin1String("zelk.model"));
        QCOMPARE(QLatin1String(lcPreview().categoryName()), QLatin1String("zelk.preview"));
        // Debug output of the model category is on without any rules, since the test process has
        // none set.
        QVERIFY(lcModel().isDebugEnabled());
        // Each call returns the same category object.
        QCOMPARE(&lcApp(), &lcApp());
    }
};

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
