/*
 * Qt Test cases for the resize, compression and output settings objects, and for the Settings
 * container that restores and saves them under the UserSettings group of QSettings. initTestCase
 * redirects every user-scope QSettings file into a temporary folder, and init empties it before
 * each case, so every case starts from an empty store. Table-driven cases pass raw values through
 * setters or through stored keys. They then check the clamped or normalised result, the exact
 * signals emitted and what is written back. The restore cases rely on the order checked in
 * changesAreSavedOnlyAfterRestore: nothing is written before restore runs, and after it each
 * change rewrites the group.
 */
#include "CompressionSettings.h"
#include "OutputSettings.h"
#include "ResizeSettings.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using Mode = ResizeSettings::Mode;

// Each private slot is one QTest case. A slot ending in _data fills the table that its namesake
// reads with QFETCH, and the namesake runs once per row.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void resizeSignalOrder_data();
    void resizeSignalOrder();
    void resizeSizes();
    void resizeDescription_data();
    void resizeDescription();
    void compressionClamps_data();
    void compressionClamps();
    void compressionDefaults();
    void outputPaths();

    // The cases from here on go through Settings::restore and read back what it wrote with
    // stored().
    void restoreNormalises_data();
    void restoreNormalises();
    void restoreMissingKeysKeepDefaults();
    void roundTrip();
    void changesAreSavedOnlyAfterRestore();
    void disabledResizeKeepsChosenMode();

private:
    // Reads a raw value as Settings writes it, under the UserSettings group; the QVariant is
    // invalid when the key is absent.
    static QVariant stored(const QString &key);

    // Holds the settings store for the whole run; the folder is removed when the test object is
    // destroyed, taking every written settings file with it.
    QTemporaryDir m_settingsDir;
};

void TestSettings::initTestCase()
{
    TestSupport::isolateUserPaths();
    QVERIFY(m_settingsDir.isValid());
    // Keep QSettings inside the temporary folder, never the user's own files.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    // Both formats are pointed at the same folder, so the user-scope file lands there whichever
    // format a QSettings in the code under test uses.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    // Stops the run early if a default QSettings would still write outside the temporary folder,
    // before any case touches real settings.
    QVERIFY(QSettings().fileName().startsWith(m_settingsDir.path()));
}

void TestSettings::init()
{
    // Restore writes the whole group, so without this the keys left by one case would become
    // stored input for the next.
    QSettings().clear();
}

QVariant TestSettings::stored(const QString &key)
{
    return QSettings().value(QStringLiteral("UserSettings/") + key);
}

// Action codes for the signal-order table: each step is "<op>:<arg>".
static void applyStep(ResizeSettings &r, const QString &step)
{
    // For "mode:5", section 0 is "mode" and section 1 is "5"; a step without a colon has an empty
    // argument, which toInt turns into 0.
    const QString op = step.section(':', 0, 0);
    const int arg = step.section(':', 1, 1).toInt();
    // Any other op is ignored, so a misspelt step applies nothing.
    if (op == QLatin1String("mode"))
        r.setMode(Mode(arg));
    else if (op == QLatin1String("enabled"))
        r.setEnabled(arg != 0);
}

// Each row holds the setup steps applied before listening, the one step under test, the signals it
// must emit in order, and the mode and description afterwards. The descriptions in the rows show
// the mode numbers: Original 0, Width 1, Height 2, ShortSide 3, LongSide 4, Percent 5. A fresh
// object starts disabled, with Width stored at size 600.
void TestSettings::resizeSignalOrder_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QStringList>("emitted");
    QTest::addColumn<int>("modeAfter");
    QTest::addColumn<QString>("descriptionAfter");

    QTest::addRow("Original while off does nothing")
        << QStringList() << "mode:0" << QStringList() << 0 << "Keep Original size";
    // Choosing a real mode while off is expected to emit modeChanged twice, once before and once
    // after the description, and both carry the new mode 2.
    QTest::addRow("Height while off turns on, mode signalled twice")
        << QStringList() << "mode:2"
        << QStringList{"enabled:1", "mode:2", "description:300px by Height", "mode:2"} << 2 << "300px by Height";
    // Setup mode:5 turns resizing on with Percent. Choosing Original then turns it off and reports
    // mode 0, while Percent stays stored for a later enable.
    QTest::addRow("Original while on turns off, stored mode kept")
        << QStringList{"mode:5"} << "mode:0"
        << QStringList{"enabled:0", "mode:0", "description:Keep Original size", "mode:0"} << 0 << "Keep Original size";
    QTest::addRow("new mode while on only changes the mode")
        << QStringList{"mode:1"} << "mode:4"
        << QStringList{"mode:4", "description:600px by Long Side"} << 4 << "600px by Long Side";
    QTest::addRow("same mode while on does nothing")
        << QStringList{"mode:3"} << "mode:3" << QStringList() << 3 << "300px by Short Side";
    // Setup leaves resizing off with Percent stored, so enabling reports mode 5 and its
    // description, with only one mode signal.
    QTest::addRow("enabling brings back the stored mode")
        << QStringList{"mode:5", "mode:0"} << "enabled:1"
        << QStringList{"enabled:1", "mode:5", "description:50% of original"} << 5 << "50% of original";
    // Setup enabled:1 already turns resizing on with the default Width, so the second enable emits
    // nothing.
    QTest::addRow("enabling twice does nothing")
        << QStringList{"enabled:1"} << "enabled:1" << QStringList() << 1 << "600px by Width";
}

void TestSettings::resizeSignalOrder()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, step);
    QFETCH(QStringList, emitted);
    QFETCH(int, modeAfter);
    QFETCH(QString, descriptionAfter);

    // Setup runs before any connection, so only the signals of the step under test reach the log.
    ResizeSettings r;
    for (const QString &s : setup)
        applyStep(r, s);

    QStringList log;
    // Each signal is logged in the "<name>:<value>" form the table uses. sizeChanged is connected
    // too, so any unexpected size emission makes the log comparison fail.
    connect(&r, &ResizeSettings::enabledChanged, this, [&](bool on) { log << QStringLiteral("enabled:%1").arg(int(on)); });
    connect(&r, &ResizeSettings::modeChanged, this, [&](Mode m) { log << QStringLiteral("mode:%1").arg(int(m)); });
    connect(&r, &ResizeSettings::descriptionChanged, this, [&](const QString &d) { log << QStringLiteral("description:") + d; });
    connect(&r, &ResizeSettings::sizeChanged, this, [&](Mode m, int s) { log << QStringLiteral("size:%1=%2").arg(int(m)).arg(s); });

    applyStep(r, step);
    QCOMPARE(log, emitted);
    QCOMPARE(int(r.mode()), modeAfter);
    QCOMPARE(r.description(), descriptionAfter);
}

void TestSettings::resizeSizes()
{
    ResizeSettings r;
    // The defaults per mode are Original -1, Width 600, Height 300, ShortSide 300, LongSide 600
    // and Percent 50.
    QCOMPARE(r.sizeForMode(ResizeSettings::Original), -1);
    QCOMPARE(r.sizeForMode(ResizeSettings::Width), 600);
    QCOMPARE(r.sizeForMode(ResizeSettings::Height), 300);
    QCOMPARE(r.sizeForMode(ResizeSettings::ShortSide), 300);
    QCOMPARE(r.sizeForMode(ResizeSettings::LongSide), 600);
    QCOMPARE(r.sizeForMode(ResizeSettings::Percent), 50);

    QSignalSpy sizes(&r, &ResizeSettings::sizeChanged);
    QSignalSpy descriptions(&r, &ResizeSettings::descriptionChanged);

    // Original accepts a size but its description does not depend on it.
    r.setSizeForMode(ResizeSettings::Original, 100);
    QCOMPARE(r.sizeForMode(ResizeSettings::Original), 100);
    QCOMPARE(sizes.count(), 1);
    // The size for Original is kept and signalled, but the description is not re-emitted for it.
    QCOMPARE(descriptions.count(), 0);

    ResizeSettings fresh;
    QSignalSpy none(&fresh, &ResizeSettings::sizeChanged);
    // A fresh object's Original size is already -1, so this is no change and emits nothing, unlike
    // the 100 set above.
    fresh.setSizeForMode(ResizeSettings::Original, -1);
    QCOMPARE(none.count(), 0);

    // Sizes are not clamped; the description follows the current mode's size.
    r.setEnabled(true);
    // Enabling makes Width the current mode, so the unclamped -20 goes straight into the
    // description text.
    r.setSizeForMode(ResizeSettings::Width, -20);
    QCOMPARE(r.sizeForMode(ResizeSettings::Width), -20);
    QCOMPARE(r.description(), QStringLiteral("-20px by Width"));
    // Cleared so that only emissions caused by the next call are counted.
    descriptions.clear();
    r.setSizeForMode(ResizeSettings::Height, 123); // not the current mode
    QCOMPARE(descriptions.count(), 0);
}

void TestSettings::resizeDescription_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("text");
    QTest::addRow("width") << 1 << 1 << "1px by Width";
    QTest::addRow("height") << 2 << 720 << "720px by Height";
    QTest::addRow("short side") << 3 << 300 << "300px by Short Side";
    QTest::addRow("long side") << 4 << 2048 << "2048px by Long Side";
    QTest::addRow("percent") << 5 << 25 << "25% of original";
    // Mode 9 is outside the enum. The row expects an empty description, and setMode still enables
    // resizing.
    QTest::addRow("unknown mode gives no text") << 9 << 10 << "";
}

void TestSettings::resizeDescription()
{
    QFETCH(int, mode);
    QFETCH(int, size);
    QFETCH(QString, text);
    ResizeSettings r;
    // Resizing is off by default, so the description ignores both mode and size.
    QCOMPARE(r.description(), QStringLiteral("Keep Original size"));
    // The size is set while resizing is still off; setMode then enables resizing and builds the
    // text from that size.
    r.setSizeForMode(Mode(mode), size);
    r.setMode(Mode(mode));
    QVERIFY(r.enabled());
    QCOMPARE(r.description(), text);
}

// The rows imply these ranges: quality 1..100, targetPercent 1..99, targetFileSize at least 1 with
// 64-bit values kept, and optimizationLevel 0..3. The format, mode and unit setters store
// out-of-range values unchanged.
void TestSettings::compressionClamps_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QVariant>("expected");
    QTest::addRow("quality 0 -> 1") << QByteArray("quality") << QVariant(0) << QVariant(1);
    QTest::addRow("quality 150 -> 100") << QByteArray("quality") << QVariant(150) << QVariant(100);
    QTest::addRow("quality 55 kept") << QByteArray("quality") << QVariant(55) << QVariant(55);
    QTest::addRow("percent 100 -> 99") << QByteArray("targetPercent") << QVariant(100) << QVariant(99);
    QTest::addRow("percent -4 -> 1") << QByteArray("targetPercent") << QVariant(-4) << QVariant(1);
    QTest::addRow("target size -5 -> 1") << QByteArray("targetFileSize") << QVariant(qint64(-5)) << QVariant(qint64(1));
    // 5 << 30 is 5368709120, above the 32-bit int range, so this row fails if the value is
    // narrowed to int anywhere.
    QTest::addRow("target size 5 GB kept") << QByteArray("targetFileSize") << QVariant(qint64(5) << 30) << QVariant(qint64(5) << 30);
    QTest::addRow("level 9 -> 3") << QByteArray("optimizationLevel") << QVariant(9) << QVariant(3);
    QTest::addRow("level -1 -> 0") << QByteArray("optimizationLevel") << QVariant(-1) << QVariant(0);
    QTest::addRow("format stored unchanged") << QByteArray("outputFormat") << QVariant(42) << QVariant(42);
    QTest::addRow("mode stored unchanged") << QByteArray("compressionMode") << QVariant(-7) << QVariant(-7);
    QTest::addRow("unit stored unchanged") << QByteArray("targetSizeUnit") << QVariant(11) << QVariant(11);
}

void TestSettings::compressionClamps()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, input);
    QFETCH(QVariant, expected);

    CompressionSettings c;
    // Looks the property up by name so that one test body serves every row; an unknown name gives
    // index -1 and an invalid property, which the next check catches.
    const QMetaProperty prop = c.metaObject()->property(c.metaObject()->indexOfProperty(property));
    QVERIFY(prop.isValid());
    // Spies on the property's NOTIFY signal, whatever it is called, to count emissions.
    QSignalSpy spy(&c, prop.notifySignal());
    // Call the setter slot directly (as QML and the panel do), with the raw value.
    const QByteArray setter = "set" + property.left(1).toUpper() + property.mid(1);
    // Enum-typed and 64-bit setters are called directly, because an invokeMethod call with an int
    // argument would not match their signatures.
    if (property == "outputFormat")
        c.setOutputFormat(CompressionSettings::OutputFormat(input.toInt()));
    else if (property == "compressionMode")
        c.setCompressionMode(CompressionSettings::CompressionMode(input.toInt()));
    else if (property == "targetFileSize")
        c.setTargetFileSize(input.toLongLong());
    else
        QVERIFY(QMetaObject::invokeMethod(&c, setter.constData(), Q_ARG(int, input.toInt())));

    const QVariant value = prop.read(&c);
    // Compared as 64-bit integers so that int and qint64 properties share one check.
    QCOMPARE(value.toLongLong(), expected.toLongLong());
    // Exactly one emission is expected, even when clamping changed the value.
    QCOMPARE(spy.count(), 1);

    // Setting the same (clamped) value again is silent.
    if (property == "targetFileSize")
        c.setTargetFileSize(input.toLongLong());
    else if (property != "outputFormat" && property != "compressionMode")
        QVERIFY(QMetaObject::invokeMethod(&c, setter.constData(), Q_ARG(int, input.toInt())));
    // The raw input clamps to the value already stored, so no second signal follows; quality 0
    // clamps to 1 again and finds 1 already there.
    QCOMPARE(spy.count(), 1);
}

void TestSettings::compressionDefaults()
{
    CompressionSettings c;
    QCOMPARE(c.outputFormat(), CompressionSettings::SameAsSource);
    QCOMPARE(c.compressionMode(), CompressionSettings::SmartLossy);
    QCOMPARE(c.quality(), 80);
    QCOMPARE(c.targetFileSize(), qint64(204800));
    QCOMPARE(c.targetSizeUnit(), int(CompressionSettings::Kilobytes));
    QCOMPARE(c.targetPercent(), 50);
    QCOMPARE(c.keepMetadata(), true);
    QCOMPARE(c.keepDateTime(), true);
    QCOMPARE(c.keepCamera(), true);
    QCOMPARE(c.keepGPS(), false);
    QCOMPARE(c.keepCopyright(), true);
    QCOMPARE(c.optimizationLevel(), 1);
    QCOMPARE(c.stripColorProfiles(), false);

    // Every bool setter emits only on change.
    QSignalSpy gps(&c, &CompressionSettings::keepGPSChanged);
    // The default is already false, so this first call is no change; only the switch to true
    // emits.
    c.setKeepGPS(false);
    c.setKeepGPS(true);
    c.setKeepGPS(true);
    QCOMPARE(gps.count(), 1);
}

void TestSettings::outputPaths()
{
    OutputSettings o;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The default output folder is a fixed subfolder of the platform Pictures location, and
    // constructing OutputSettings must not create it.
    QCOMPARE(o.dirPath(), QDir(pictures).absoluteFilePath(QStringLiteral("Compressed by NorvaleTest")));
    QCOMPARE(o.dirName(), QStringLiteral("Compressed by NorvaleTest"));
    QVERIFY(!QFileInfo::exists(o.dirPath()));

    QSignalSpy dir(&o, &OutputSettings::dirPathChanged);
    // The native form (backslashes on Windows) is converted, so dirPath holds forward slashes and
    // nativeDirPath converts them back.
    o.setNativeDirPath(QDir::toNativeSeparators(QStringLiteral("/home/me/Out Dir")));
    QCOMPARE(o.dirPath(), QStringLiteral("/home/me/Out Dir"));
    QCOMPARE(o.nativeDirPath(), QDir::toNativeSeparators(QStringLiteral("/home/me/Out Dir")));
    QCOMPARE(o.dirName(), QStringLiteral("Out Dir"));
    // The same path in non-native form is no change, so dirPathChanged stays at the single
    // emission from setNativeDirPath.
    o.setDirPath(QStringLiteral("/home/me/Out Dir"));
    QCOMPARE(dir.count(), 1);
    // The output folder is stored as given, not cleaned.
    o.setDirPath(QStringLiteral("/a/./b/"));
    QCOMPARE(o.dirPath(), QStringLiteral("/a/./b/"));

    QSignalSpy root(&o, &OutputSettings::rootFolderChanged);
    // Unlike the output folder, the root folder is cleaned: dot segments are resolved and the
    // trailing slash is dropped.
    o.setRootFolder(QStringLiteral("/photos/./2023/../2024/"));
    QCOMPARE(o.rootFolder(), QStringLiteral("/photos/2024"));
    // The cleaned form equals the one already stored, so no second signal.
    o.setRootFolder(QStringLiteral("/photos/2024/"));
    QCOMPARE(root.count(), 1);
    // Clearing to empty keeps it empty and counts as a change.
    o.setRootFolder(QString());
    QCOMPARE(o.rootFolder(), QString());
    QCOMPARE(root.count(), 2);
}

// Each row stores one raw value, runs restore, and checks what restore writes back for that key.
// Out-of-range values are replaced, for example format 7 by 5 and -3 by 0. resizeMode 0 (Original)
// becomes Width, and non-positive resize sizes are ignored so the default stays.
void TestSettings::restoreNormalises_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("storedValue");
    QTest::addColumn<QVariant>("savedBack");

    QTest::addRow("format 7 -> AVIF") << "outputFormat" << QVariant(7) << QVariant(5);
    QTest::addRow("format -3 -> SameAsSource") << "outputFormat" << QVariant(-3) << QVariant(0);
    QTest::addRow("mode 8 -> SmartLossy") << "compressionMode" << QVariant(8) << QVariant(4);
    QTest::addRow("resizeMode 0 -> Width") << "resizeMode" << QVariant(0) << QVariant(1);
    QTest::addRow("resizeMode 9 -> Percent") << "resizeMode" << QVariant(9) << QVariant(5);
    QTest::addRow("unit 5 -> Megabytes") << "targetSizeUnit" << QVariant(5) << QVariant(2);
    QTest::addRow("quality 0 -> 1") << "quality" << QVariant(0) << QVariant(1);
    // Text that is not a number ends the same way as the stored 0 above.
    QTest::addRow("quality text -> 1") << "quality" << QVariant(QStringLiteral("abc")) << QVariant(1);
    QTest::addRow("percent 250 -> 99") << "targetPercent" << QVariant(250) << QVariant(99);
    QTest::addRow("target size 0 -> 1") << "targetFileSize" << QVariant(0) << QVariant(1);
    QTest::addRow("level 7 -> 3") << "optimizationLevel" << QVariant(7) << QVariant(3);
    // resizeSize<N> keys follow the mode number: 3 is ShortSide, 4 LongSide and 5 Percent,
    // matching the kept defaults 300 and 50.
    QTest::addRow("size 0 for short side keeps 300") << "resizeSize3" << QVariant(0) << QVariant(300);
    QTest::addRow("negative size keeps 50") << "resizeSize5" << QVariant(-5) << QVariant(50);
    QTest::addRow("positive size applied") << "resizeSize4" << QVariant(1920) << QVariant(1920);
    QTest::addRow("root folder cleaned") << "rootFolder" << QVariant(QStringLiteral("/a/b/../c/")) << QVariant(QStringLiteral("/a/c"));
}

void TestSettings::restoreNormalises()
{
    QFETCH(QString, key);
    QFETCH(QVariant, storedValue);
    QFETCH(QVariant, savedBack);

    // Written before Settings exists, so restore reads it as a value from an earlier run.
    QSettings().setValue(QStringLiteral("UserSettings/") + key, storedValue);
    Settings s;
    s.restore();
    // Compared as strings so that int and path rows share one check; it checks the write-back, not
    // just the value in memory.
    QCOMPARE(stored(key).toString(), savedBack.toString());
}

void TestSettings::restoreMissingKeysKeepDefaults()
{
    {
        // Scoped so this QSettings is destroyed, and its writes flushed, before Settings reads the
        // store.
        QSettings store;
        // Empty folder strings are stored here; restore treats them as absent.
        store.setValue(QStringLiteral("UserSettings/outputDir"), QString());
        store.setValue(QStringLiteral("UserSettings/rootFolder"), QString());
        store.setValue(QStringLiteral("UserSettings/quality"), 64);
    }
    Settings s;
    // Captured before restore so the checks below prove that restore did not replace it.
    const QString defaultDir = s.output()->dirPath();
    s.restore();
    QCOMPARE(s.compression()->quality(), 64);
    QCOMPARE(s.output()->dirPath(), defaultDir); // empty stored folder ignored
    QCOMPARE(s.output()->rootFolder(), QString());
    QCOMPARE(s.resize()->enabled(), false);
    // No resize keys were stored, so resizing stays off with Width as the mode it returns to on
    // enable.
    QCOMPARE(s.resize()->storedMode(), ResizeSettings::Width);

    // The whole group is written, normalised, once restore ends.
    const QStringList keys = [] {
        QSettings store;
        store.beginGroup(QStringLiteral("UserSettings"));
        return store.childKeys();
    }();
    const QStringList expected{"outputFormat", "compressionMode", "quality", "targetFileSize", "targetSizeUnit",
                               "targetPercent", "keepMetadata", "keepDateTime", "keepCamera", "keepGPS",
                               "keepCopyright", "optimizationLevel", "stripColorProfiles", "resizeEnabled",
                               "resizeMode", "resizeSize1", "resizeSize2", "resizeSize3", "resizeSize4",
                               "resizeSize5", "outputDir", "convertToSourceFolder", "overwriteExisting",
                               "keepFolderStructure", "rootFolder"};
    // Compared as sets so key order does not matter; the 25 keys include resizeSize1..5, one for
    // each mode except Original.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()), QSet<QString>(expected.begin(), expected.end()));
    // The empty stored folder has been overwritten with the default path.
    QCOMPARE(stored("outputDir").toString(), defaultDir);
    QCOMPARE(stored("keepGPS").toBool(), false);
    QCOMPARE(stored("targetFileSize").toLongLong(), qint64(204800));
}

void TestSettings::roundTrip()
{
    {
        Settings s;
        s.restore();
        CompressionSettings *c = s.compression();
        c->setOutputFormat(CompressionSettings::WebP);
        c->setCompressionMode(CompressionSettings::TargetSize);
        c->setQuality(33);
        // 3 << 32 is 12884901888, which survives the store only if the size is kept as 64-bit.
        c->setTargetFileSize(qint64(3) << 32); // beyond 32 bits
        c->setTargetSizeUnit(CompressionSettings::Megabytes);
        c->setTargetPercent(12);
        c->setKeepMetadata(false);
        c->setKeepDateTime(false);
        c->setKeepCamera(false);
        c->setKeepGPS(true);
        c->setKeepCopyright(false);
        c->setOptimizationLevel(3);
        c->setStripColorProfiles(true);
        // The size is set before the mode, so the saved description inputs already agree.
        s.resize()->setSizeForMode(ResizeSettings::Height, 1080);
        s.resize()->setMode(ResizeSettings::Height);
        s.output()->setDirPath(QStringLiteral("/tmp/out dir"));
        s.output()->setConvertToSourceFolder(true);
        s.output()->setOverwriteExisting(true);
        s.output()->setKeepFolderStructure(true);
        s.output()->setRootFolder(QStringLiteral("/photos"));
    }
    // A new Settings restores every value from what the scoped one saved.
    Settings s;
    s.restore();
    const CompressionSettings *c = s.compression();
    QCOMPARE(c->outputFormat(), CompressionSettings::WebP);
    QCOMPARE(c->compressionMode(), CompressionSettings::TargetSize);
    QCOMPARE(c->quality(), 33);
    QCOMPARE(c->targetFileSize(), qint64(3) << 32);
    QCOMPARE(c->targetSizeUnit(), int(CompressionSettings::Megabytes));
    QCOMPARE(c->targetPercent(), 12);
    QCOMPARE(c->keepMetadata(), false);
    QCOMPARE(c->keepDateTime(), false);
    QCOMPARE(c->keepCamera(), false);
    QCOMPARE(c->keepGPS(), true);
    QCOMPARE(c->keepCopyright(), false);
    QCOMPARE(c->optimizationLevel(), 3);
    QCOMPARE(c->stripColorProfiles(), true);
    QCOMPARE(s.resize()->enabled(), true);
    QCOMPARE(s.resize()->mode(), ResizeSettings::Height);
    QCOMPARE(s.resize()->sizeForMode(ResizeSettings::Height), 1080);
    // The description is rebuilt from the restored mode and size.
    QCOMPARE(s.resize()->description(), QStringLiteral("1080px by Height"));
    QCOMPARE(s.output()->dirPath(), QStringLiteral("/tmp/out dir"));
    QCOMPARE(s.output()->convertToSourceFolder(), true);
    QCOMPARE(s.output()->overwriteExisting(), true);
    QCOMPARE(s.output()->keepFolderStructure(), true);
    QCOMPARE(s.output()->rootFolder(), QStringLiteral("/photos"));
}

void TestSettings::changesAreSavedOnlyAfterRestore()
{
    Settings s;
    s.compression()->setQuality(42);
    // An invalid QVariant means nothing has been written yet, although quality already changed in
    // memory.
    QVERIFY(!stored("quality").isValid());
    s.restore();
    // The store was empty, so restore kept the in-memory 42 and wrote it out with the rest of the
    // group.
    QCOMPARE(stored("quality").toInt(), 42);

    // Each connected change rewrites the group at once.
    s.compression()->setQuality(43);
    QCOMPARE(stored("quality").toInt(), 43);
    s.output()->setKeepFolderStructure(true);
    QCOMPARE(stored("keepFolderStructure").toBool(), true);
    s.resize()->setSizeForMode(ResizeSettings::Percent, 75);
    // Percent is mode 5, so its size is saved under resizeSize5.
    QCOMPARE(stored("resizeSize5").toInt(), 75);
}

void TestSettings::disabledResizeKeepsChosenMode()
{
    {
        Settings s;
        s.restore();
        s.resize()->setMode(ResizeSettings::Percent);
        QVERIFY(s.resize()->enabled());
        // Original while on turns resizing off: mode() reports Original while storedMode() keeps
        // Percent.
        s.resize()->setMode(ResizeSettings::Original);
        QCOMPARE(s.resize()->mode(), ResizeSettings::Original);
        QCOMPARE(s.resize()->storedMode(), ResizeSettings::Percent);
        // resizeMode holds the stored mode (5, Percent), not Original; the off state goes to
        // resizeEnabled.
        QCOMPARE(stored("resizeMode").toInt(), 5);
        QCOMPARE(stored("resizeEnabled").toBool(), false);
    }
    Settings s;
    s.restore();
    QCOMPARE(s.resize()->enabled(), false);
    // The restored off state shows as Original, and enabling below brings back Percent.
    QCOMPARE(s.resize()->mode(), ResizeSettings::Original);
    QCOMPARE(s.resize()->description(), QStringLiteral("Keep Original size"));
    s.resize()->setEnabled(true);
    QCOMPARE(s.resize()->mode(), ResizeSettings::Percent);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
