#include <QProcess>
#include <QtTest>

// The executable starts and quits cleanly, and exports no function of its own
// (mozjpeg's jpeg_* symbols must stay private so Qt's JPEG plugin keeps Debian's libjpeg).
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void startsAndQuits()
    {
        QProcess process;
        process.setProgram(QStringLiteral(QUILLFEN_EXECUTABLE));
        process.setArguments({QStringLiteral("-platform"), QStringLiteral("offscreen")});
        process.start();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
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
