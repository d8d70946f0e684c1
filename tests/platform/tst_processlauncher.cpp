/*
 * Checks ProcessLauncher::system(). A downloaded script without the execute bit is started
 * detached and proves it ran by writing a marker file. A missing file is refused with an error
 * message by both startDetached and openWithShell. The remaining test reads the Windows version
 * from a QSettings key and expects 10.0.19045 when the key is absent or holds no version.
 */
#include "OsVersion.h"
#include "ProcessLauncher.h"
#include "TestSupport.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestProcessLauncher : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestSupport::isolateUserPaths();
        // The application name selects the settings store that windowsVersion writes and reads
        // below.
        QCoreApplication::setApplicationName(QStringLiteral("QuillfenTest-launcher"));
    }

    void startsDownloadedProgramDetached()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString marker = dir.filePath(QStringLiteral("ran"));
        const QString program = dir.filePath(QStringLiteral("setup.sh"));
        // Written like a download: no execute bit.
        QVERIFY(TestSupport::writeFile(program, "#!/bin/sh\necho started > '" + marker.toUtf8() + "'\n"));
        QVERIFY(!QFileInfo(program).isExecutable());
        QString error;
        QVERIFY2(ProcessLauncher::system()->startDetached(program, &error), qPrintable(error));
        // Polled, because the detached program runs on its own and may write the marker only
        // later.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 60000);
    }

    void missingFileIsRefused()
    {
        QString error;
        QVERIFY(!ProcessLauncher::system()->startDetached(QStringLiteral("/nonexistent/setup.exe"), &error));
        QVERIFY(!error.isEmpty());
        error.clear();
        QVERIFY(!ProcessLauncher::system()->openWithShell(QStringLiteral("/nonexistent/setup.exe"), &error));
        QVERIFY(!error.isEmpty());
    }

    void windowsVersion_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QString>("version");
        QTest::addRow("default is Windows 10") << QVariant() << "10.0.19045";
        QTest::addRow("setting wins") << QVariant(QStringLiteral("10.0.22631")) << "10.0.22631";
        QTest::addRow("unreadable setting falls back") << QVariant(QStringLiteral("eleven")) << "10.0.19045";
    }
    void windowsVersion()
    {
        QFETCH(QVariant, setting);
        QFETCH(QString, version);
        QSettings settings;
        if (setting.isValid())
            settings.setValue(QLatin1String(OsVersion::settingsKey), setting);
        else
            settings.remove(QLatin1String(OsVersion::settingsKey));
        // The value is written out before windowsVersion reads it, and the key is removed
        // afterwards so the next row starts without it.
        settings.sync();
        QCOMPARE(OsVersion::windowsVersion().toString(), version);
        settings.remove(QLatin1String(OsVersion::settingsKey));
    }
};

QTEST_GUILESS_MAIN(TestProcessLauncher)
#include "tst_processlauncher.moc"
