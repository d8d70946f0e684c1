/*
 * Tests ImageSettings, the per-image item built from a URL. The tests check that it reads a local
 * file's size and name when it is constructed. They check that it derives a savings percentage
 * from the compressed size, and that its setters signal only on a real change, except the
 * image-info map. They also check that it builds display and metadata summaries from that cached
 * map. Each test constructs its own item, and the data-driven tests pair a `_data` table with the
 * QFETCH columns of the function of the same name.
 */
#include "ImageSettings.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestImageSettings : public QObject
{
    Q_OBJECT

private slots:
    void savingsPercent_data();
    void savingsPercent();
    void sourceAndSize();
    void settersEmitOnChangeOnly();
    void summaries_data();
    void summaries();
};

// Each row gives the source byte count, the compressed size and the expected percentage. For
// example, 1000 bytes compressed to 250 keeps a quarter, which is 75 saved. A result the same size
// as the source, larger than it, or zero expects 0, as does a source of zero bytes.
void TestImageSettings::savingsPercent_data()
{
    QTest::addColumn<int>("original");
    QTest::addColumn<qint64>("compressed");
    QTest::addColumn<double>("percent");
    QTest::addRow("a quarter kept saves 75") << 1000 << qint64(250) << 75.0;
    QTest::addRow("grown output shows 0") << 1000 << qint64(1200) << 0.0;
    QTest::addRow("equal size shows 0") << 1000 << qint64(1000) << 0.0;
    QTest::addRow("no result yet shows 0") << 1000 << qint64(0) << 0.0;
    QTest::addRow("empty source shows 0") << 0 << qint64(250) << 0.0;
}

void TestImageSettings::savingsPercent()
{
    QFETCH(int, original);
    QFETCH(qint64, compressed);
    QFETCH(double, percent);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    // The file is written with exactly `original` bytes because the item takes originalSize from
    // disk when it is constructed, as the next comparison shows.
    QVERIFY(TestSupport::writeFile(path, QByteArray(original, 'p')));
    ImageSettings item(QUrl::fromLocalFile(path));
    QCOMPARE(item.originalSize(), qint64(original));

    // The spy is attached after construction, so only setCompressedSize is counted. Setting 0 on a
    // fresh item must emit nothing, which is why the expected count depends on `compressed`.
    QSignalSpy spy(&item, &ImageSettings::compressedSizeChanged);
    item.setCompressedSize(compressed);
    QCOMPARE(spy.count(), compressed != 0 ? 1 : 0);
    QCOMPARE(item.savingsPercent(), percent);
}

// Covers three sources: a local file, a remote URL, which has no size and no file name, and a
// local path that does not exist. The missing path has no size but still keeps its name.
void TestImageSettings::sourceAndSize()
{
    QTemporaryDir dir;
    // The space and the non-ASCII letter check that fileName survives the round trip through a
    // file URL.
    const QString path = dir.filePath(QStringLiteral("sub dir/Ä photo.png"));
    // writeFile is given a path inside the sub folder, so the folder is created first.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sub dir"))));
    QVERIFY(TestSupport::writeFile(path, QByteArray(1234, 'x')));

    ImageSettings local(QUrl::fromLocalFile(path));
    QCOMPARE(local.originalSize(), qint64(1234));
    QCOMPARE(local.fileName(), QStringLiteral("Ä photo.png"));
    QCOMPARE(local.status(), ImageSettings::Ready);
    // The dimensions stay invalid at (-1, -1) until image info has been read, whatever the source.
    QCOMPARE(local.originalDimensions(), QSize(-1, -1));
    // rootFolder is a public field and stays empty when the constructor is given only a URL.
    QVERIFY(local.rootFolder.isEmpty());

    ImageSettings remote(QUrl(QStringLiteral("https://example.com/a.jpg")));
    QCOMPARE(remote.originalSize(), qint64(0));
    QCOMPARE(remote.fileName(), QString());
    QCOMPARE(remote.originalDimensions(), QSize(-1, -1));

    ImageSettings missing(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.jpg"))));
    QCOMPARE(missing.originalSize(), qint64(0));
    QCOMPARE(missing.fileName(), QStringLiteral("missing.jpg"));
}

void TestImageSettings::settersEmitOnChangeOnly()
{
    // The path never exists, so only the setters and their signals are under test.
    ImageSettings item(QUrl::fromLocalFile(QStringLiteral("/nonexistent/a.jpg")));
    QSignalSpy status(&item, &ImageSettings::statusChanged);
    QSignalSpy output(&item, &ImageSettings::outputPathChanged);
    QSignalSpy error(&item, &ImageSettings::errorMessageChanged);
    QSignalSpy info(&item, &ImageSettings::imageInfoChanged);

    // Each setter is called twice with the same value, and exactly one signal is expected for each
    // pair.
    item.setStatus(ImageSettings::Done);
    item.setStatus(ImageSettings::Done);
    QCOMPARE(status.count(), 1);
    item.setOutputPath(QStringLiteral("/out/a.jpg"));
    item.setOutputPath(QStringLiteral("/out/a.jpg"));
    QCOMPARE(output.count(), 1);
    item.setErrorMessage(QStringLiteral("Encoding failed"));
    item.setErrorMessage(QStringLiteral("Encoding failed"));
    QCOMPARE(error.count(), 1);

    // The image-info map is signalled on every delivery, equal or not.
    const QVariantMap map{{QStringLiteral("dimensions"), QStringLiteral("2 × 2")}};
    item.setCachedImageInfo(map);
    item.setCachedImageInfo(map);
    QCOMPARE(info.count(), 2);
    QCOMPARE(item.cachedImageInfo(), map);
}

// The separator used below is two spaces, a middle dot and two spaces. It is expected only between
// parts that are present, so a single part has none.
void TestImageSettings::summaries_data()
{
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<QString>("imageInfo");
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<bool>("hasDate");
    QTest::addColumn<bool>("hasCamera");
    QTest::addColumn<bool>("hasGps");
    QTest::addColumn<bool>("hasCopyright");

    const QString dot = QStringLiteral("  \u00B7  ");
    QTest::addRow("empty map gives nothing") << QVariantMap() << "" << "" << false << false << false << false;
    QTest::addRow("dimensions alone, no separator")
        << QVariantMap{{"dimensions", "6000 × 4000"}, {"width", 6000}, {"height", 4000}}
        << "6000 × 4000" << "" << false << false << false << false;
    // The expected order is dimensions, camera, exposure, then date, which is not the map's order.
    // Orientation shows up in neither summary.
    QTest::addRow("full map in the listed order")
        << QVariantMap{{"dimensions", "6000 × 4000"}, {"dateTime", "2024:05:01 10:11:12"},
                       {"camera", "ACME X1"}, {"exposure", "50mm  f/1.8  1/250s  ISO 100"}, {"orientation", 6}}
        << "6000 × 4000" + dot + "ACME X1" + dot + "50mm  f/1.8  1/250s  ISO 100" + dot + "2024:05:01 10:11:12"
        << "Date, Camera" << true << true << false << false;
    // Exposure with no camera key still makes hasCameraMetadata true and adds Camera to the
    // metadata summary.
    QTest::addRow("exposure alone counts as camera")
        << QVariantMap{{"dateTime", "2024:05:01 10:11:12"}, {"exposure", "1/60s"}}
        << "1/60s" + dot + "2024:05:01 10:11:12" << "Date, Camera" << true << true << false << false;
    // An empty camera string adds nothing to imageInfoSummary, but the key's presence alone lists
    // Camera.
    QTest::addRow("presence counts, not the value")
        << QVariantMap{{"camera", QString()}} << "" << "Camera" << false << true << false << false;
    QTest::addRow("depth, dpi, GPS and copyright keys take their places")
        << QVariantMap{{"dimensions", "10 × 10"}, {"depth", 16}, {"dpi", 300}, {"camera", "C"},
                       {"hasGPS", true}, {"copyright", "me"}}
        << "10 × 10" + dot + "16 bit" + dot + "300 DPI" + dot + "C" << "Camera, GPS, Copyright"
        << false << true << true << true;
}

void TestImageSettings::summaries()
{
    QFETCH(QVariantMap, info);
    QFETCH(QString, imageInfo);
    QFETCH(QString, metadata);
    QFETCH(bool, hasDate);
    QFETCH(bool, hasCamera);
    QFETCH(bool, hasGps);
    QFETCH(bool, hasCopyright);

    // The file is never read, so every expected string comes from the map passed to
    // setCachedImageInfo.
    ImageSettings item(QUrl::fromLocalFile(QStringLiteral("/nonexistent/a.jpg")));
    item.setCachedImageInfo(info);
    QCOMPARE(item.imageInfoSummary(), imageInfo);
    QCOMPARE(item.metadataSummary(), metadata);
    QCOMPARE(item.hasDateMetadata(), hasDate);
    QCOMPARE(item.hasCameraMetadata(), hasCamera);
    QCOMPARE(item.hasGpsMetadata(), hasGps);
    QCOMPARE(item.hasCopyrightMetadata(), hasCopyright);
}

QTEST_GUILESS_MAIN(TestImageSettings)
#include "tst_imagesettings.moc"
