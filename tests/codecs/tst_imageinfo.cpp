// The image-info map read from generated files.

#include "HeifCodec.h"
#include "ImageInfo.h"
#include "MetadataBlocks.h"
#include "MetadataFixtures.h"
#include "TestSupport.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <libheif/heif.h>

using namespace MetadataFixtures;

namespace {

// Splits each pair at its first '=' into key and value, so "Exif.Photo.FNumber=18/10" becomes
// ("Exif.Photo.FNumber", "18/10") and a value may itself contain '='. The order of the list is
// kept.
Tags parseTags(const QStringList &pairs)
{
    Tags tags;
    for (const QString &pair : pairs) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        tags.emplace_back(pair.left(eq).toStdString(), pair.mid(eq + 1).toStdString());
    }
    return tags;
}

// Deleter for the libheif objects held in std::unique_ptr; the overload picked by pointer type
// frees a context or releases an image handle.
struct HeifFree
{
    void operator()(heif_context *c) const { heif_context_free(c); }
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};

// Adds an Exif block (TIFF bytes) to the primary image of a HEIF file.
bool addHeifExif(const QString &path, const QByteArray &tiff)
{
    // The context below reads these bytes without copying them, so they must outlive ctx; being
    // declared first, they are destroyed after it.
    const QByteArray bytes = TestSupport::readFile(path);
    std::unique_ptr<heif_context, HeifFree> ctx(heif_context_alloc());
    if (heif_context_read_from_memory_without_copy(ctx.get(), bytes.constData(), size_t(bytes.size()), nullptr).code)
        return false;
    heif_image_handle *raw = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &raw).code)
        return false;
    // Wrapped only once the call has succeeded; declared after ctx, so the handle is released
    // before its context is freed.
    std::unique_ptr<heif_image_handle, HeifFree> handle(raw);
    // The Exif goes onto the primary image only; any non-zero error code returns false here and
    // the file on disk stays as it was.
    if (heif_context_add_exif_metadata(ctx.get(), handle.get(), tiff.constData(), int(tiff.size())).code)
        return false;
    // Writes the whole container back over the same path, with encodeName giving the local 8-bit
    // file name libheif takes.
    return heif_context_write_to_file(ctx.get(), QFile::encodeName(path).constData()).code == heif_error_Ok;
}

} // namespace

// Each test writes fresh JPEGs into one temporary directory and checks the map
// ImageCodecs::readImageInfo returns: width, height, dimensions, dateTime, camera, exposure and
// orientation, each present only when it has a value.
class TestImageInfo : public QObject
{
    Q_OBJECT

private:
    // Removed with its contents when the test object is destroyed; initTestCase checks that it was
    // created.
    QTemporaryDir dir;
    // Numbers the generated files i1.jpg, i2.jpg and so on, so data rows never overwrite each
    // other.
    int counter = 0;

    // Returns an empty path when the JPEG cannot be written, and readImageInfo gives an empty map
    // for that. Without tags the file carries no Exif at all. The default 32 × 24 is the width
    // dateAndOrientation checks.
    QString jpegWithTags(const QStringList &tags, int width = 32, int height = 24)
    {
        const QString path = dir.filePath(QStringLiteral("i%1.jpg").arg(++counter));
        if (!writeImage(path, "JPEG", width, height))
            return QString();
        if (!tags.isEmpty())
            addTags(path, parseTags(tags));
        return path;
    }

private slots:
    void initTestCase()
    {
        TestSupport::isolateUserPaths();
        QVERIFY(dir.isValid());
    }

    void cameraPhoto()
    {
        // All tags at once: DateTimeOriginal (…:09) must win over DateTimeDigitized (…:10), and
        // the 6000 × 4000 size comes from the file itself.
        const QString path = jpegWithTags({"Exif.Image.Make=ACME", "Exif.Image.Model=ACME X1",
                                           "Exif.Photo.FocalLength=50/1", "Exif.Photo.FNumber=18/10",
                                           "Exif.Photo.ExposureTime=1/250", "Exif.Photo.ISOSpeedRatings=100",
                                           "Exif.Photo.DateTimeOriginal=2024:05:06 07:08:09",
                                           "Exif.Photo.DateTimeDigitized=2024:05:06 07:08:10"},
                                          6000, 4000);
        QVERIFY(!path.isEmpty());
        const QVariantMap info = ImageCodecs::readImageInfo(path);
        QCOMPARE(info.value(QStringLiteral("width")), QVariant(6000));
        QCOMPARE(info.value(QStringLiteral("height")), QVariant(4000));
        QCOMPARE(info.value(QStringLiteral("dimensions")).toString(), QStringLiteral("6000 \u00D7 4000"));
        QCOMPARE(info.value(QStringLiteral("dateTime")).toString(), QStringLiteral("2024:05:06 07:08:09"));
        QCOMPARE(info.value(QStringLiteral("camera")).toString(), QStringLiteral("ACME X1"));
        // Each part formats one tag: 50/1 gives "50mm", 18/10 gives "f/1.8", 1/250 gives "1/250s",
        // 100 gives "ISO 100", and the parts are joined by two spaces.
        QCOMPARE(info.value(QStringLiteral("exposure")).toString(), QStringLiteral("50mm  f/1.8  1/250s  ISO 100"));
        QVERIFY(!info.contains(QStringLiteral("orientation")));
        // The six keys are width, height, dimensions, dateTime, camera and exposure; no other key
        // may appear.
        QCOMPARE(info.size(), 6);
    }

    // The rows show the rule: a model that already contains the make, ignoring case, is used
    // alone; otherwise the make is put in front with a space; a make alone gives no camera key.
    void camera_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QVariant>("camera"); // invalid: no key
        QTest::addRow("model contains the make") << QStringList{"Exif.Image.Make=ACME", "Exif.Image.Model=ACME X1"} << QVariant("ACME X1");
        QTest::addRow("make put in front") << QStringList{"Exif.Image.Make=ACME CORPORATION", "Exif.Image.Model=Z 6"} << QVariant("ACME CORPORATION Z 6");
        QTest::addRow("containment ignores case") << QStringList{"Exif.Image.Make=acme", "Exif.Image.Model=ACME Z 6"} << QVariant("ACME Z 6");
        QTest::addRow("model alone") << QStringList{"Exif.Image.Model=Z 6"} << QVariant("Z 6");
        QTest::addRow("make without model") << QStringList{"Exif.Image.Make=ACME"} << QVariant();
    }

    void camera()
    {
        QFETCH(QStringList, tags);
        QFETCH(QVariant, camera);
        const QVariantMap info = ImageCodecs::readImageInfo(jpegWithTags(tags));
        QCOMPARE(info.value(QStringLiteral("camera")), camera);
    }

    // Times of 1.5 s and 2 s print as seconds, shorter ones as 1/n with n the rounded reciprocal:
    // 6/10 gives 1/0.6 ≈ 1.67, rounded to 2; 2/5 gives exactly 2.5, rounded away from zero to 3. A
    // zero value or a zero denominator drops that part, and a lone part has no separator.
    void exposure_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QVariant>("exposure");
        QTest::addRow("2/1 s") << QStringList{"Exif.Photo.ExposureTime=2/1"} << QVariant("2s");
        QTest::addRow("15/10 s") << QStringList{"Exif.Photo.ExposureTime=15/10"} << QVariant("1.5s");
        QTest::addRow("6/10 s as a reciprocal") << QStringList{"Exif.Photo.ExposureTime=6/10"} << QVariant("1/2s");
        QTest::addRow("1/3 s") << QStringList{"Exif.Photo.ExposureTime=1/3"} << QVariant("1/3s");
        QTest::addRow("a half rounds away from zero") << QStringList{"Exif.Photo.ExposureTime=2/5"} << QVariant("1/3s");
        QTest::addRow("zero exposure time says nothing") << QStringList{"Exif.Photo.ExposureTime=0/1"} << QVariant();
        QTest::addRow("focal length 415/100") << QStringList{"Exif.Photo.FocalLength=415/100"} << QVariant("4.15mm");
        QTest::addRow("denominator 0 adds no part") << QStringList{"Exif.Photo.FocalLength=50/0", "Exif.Photo.FNumber=28/10"} << QVariant("f/2.8");
        QTest::addRow("ISO alone, no separator") << QStringList{"Exif.Photo.ISOSpeedRatings=100"} << QVariant("ISO 100");
        QTest::addRow("no exposure entries") << QStringList{"Exif.Image.Make=ACME"} << QVariant();
    }

    void exposure()
    {
        QFETCH(QStringList, tags);
        QFETCH(QVariant, exposure);
        const QVariantMap info = ImageCodecs::readImageInfo(jpegWithTags(tags));
        QCOMPARE(info.value(QStringLiteral("exposure")), exposure);
    }

    // dateTime falls back to DateTimeDigitized when DateTimeOriginal is missing; orientation is
    // kept for 2 and 6 but not for 1, the upright value, nor for 9, which lies outside the range
    // Exif defines.
    void dateAndOrientation_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QVariant>("dateTime");
        QTest::addColumn<QVariant>("orientation");
        QTest::addRow("digitized date when no original")
            << QStringList{"Exif.Photo.DateTimeDigitized=2020:01:02 03:04:05"} << QVariant("2020:01:02 03:04:05") << QVariant();
        QTest::addRow("orientation 6") << QStringList{"Exif.Image.Orientation=6"} << QVariant() << QVariant(6);
        QTest::addRow("orientation 2") << QStringList{"Exif.Image.Orientation=2"} << QVariant() << QVariant(2);
        QTest::addRow("orientation 1 is never stored") << QStringList{"Exif.Image.Orientation=1"} << QVariant() << QVariant();
        QTest::addRow("orientation 9 is out of range") << QStringList{"Exif.Image.Orientation=9"} << QVariant() << QVariant();
    }

    void dateAndOrientation()
    {
        QFETCH(QStringList, tags);
        QFETCH(QVariant, dateTime);
        QFETCH(QVariant, orientation);
        const QVariantMap info = ImageCodecs::readImageInfo(jpegWithTags(tags));
        QCOMPARE(info.value(QStringLiteral("dateTime")), dateTime);
        QCOMPARE(info.value(QStringLiteral("orientation")), orientation);
        // The default 32 pixels: the size is still read whichever Exif keys are dropped.
        QCOMPARE(info.value(QStringLiteral("width")), QVariant(32));
    }

    // Inputs that yield no Exif-based key: a missing file and an empty path give an empty map, and
    // a PNG gives only its size.
    void filesWithoutExifKeys()
    {
        QCOMPARE(ImageCodecs::readImageInfo(dir.filePath(QStringLiteral("missing.jpg"))), QVariantMap());
        QCOMPARE(ImageCodecs::readImageInfo(QString()), QVariantMap());

        // A PNG carrying Exif: PNG files are never opened for metadata.
        const QString png = dir.filePath(QStringLiteral("tagged.png"));
        QVERIFY(writeImage(png, "PNG", 40, 30));
        addTags(png, {{"Exif.Image.Model", "ACME X1"}, {"Exif.Image.Orientation", "6"}});
        // Proves the Exif really is in the PNG, so its absence from the map comes from
        // readImageInfo skipping it.
        QVERIFY(!exifKeys(png).isEmpty());
        const QVariantMap info = ImageCodecs::readImageInfo(png);
        // QVariantMap keys come back sorted, hence this order.
        QCOMPARE(info.keys(), (QStringList{"dimensions", "height", "width"}));
        QCOMPARE(info.value(QStringLiteral("dimensions")).toString(), QStringLiteral("40 \u00D7 30"));

        const QString garbage = dir.filePath(QStringLiteral("garbage.jpg"));
        // 300 'g' bytes behind a .jpg suffix: no size can be read, so not even the size keys
        // appear.
        QVERIFY(TestSupport::writeFile(garbage, QByteArray(300, 'g')));
        QCOMPARE(ImageCodecs::readImageInfo(garbage), QVariantMap());
    }

    // A HEIC whose Exif holds orientation 6 and a model: the size must come from the HEIF
    // container and the orientation must be ignored.
    void heicSizeFromTheContainer()
    {
        if (!HeifCodec::hasHevcDecoder() || !HeifCodec::hasHevcEncoder())
            QSKIP("no HEVC codec in this libheif");
        const QByteArray heic = HeifCodec::encodeHeic(TestSupport::photoLike(64, 48), 50);
        QVERIFY(!heic.isEmpty());
        const QString path = dir.filePath(QStringLiteral("photo.heic"));
        const QString hif = dir.filePath(QStringLiteral("photo.hif"));
        QVERIFY(TestSupport::writeFile(path, heic));
        // Exif orientation inside the HEIF is not read: the decoder already
        // applies the container's rotation, so it would be applied twice.
        const QString tagged = jpegWithTags({"Exif.Image.Orientation=6", "Exif.Image.Model=ACME X1"});
        // Borrows the Exif block of a tagged JPEG rather than building TIFF bytes by hand.
        QVERIFY(addHeifExif(path, ImageCodecs::readMetadataBlobs(tagged).exif));
        // The same bytes under the .hif suffix, read further down.
        QVERIFY(QFile::copy(path, hif));
        if (QImageReader(path).size().isValid())
            QSKIP("Qt reads HEIF here; the container path is not taken");

        const QVariantMap info = ImageCodecs::readImageInfo(path);
        QCOMPARE(info.value(QStringLiteral("dimensions")).toString(), QStringLiteral("64 \u00D7 48"));
        // Sorted keys: camera from the Exif, the three size keys from the container, and no
        // orientation although the Exif says 6.
        QCOMPARE(info.keys(), (QStringList{"camera", "dimensions", "height", "width"}));
        QCOMPARE(ImageCodecs::readExifOrientation(path), 0);

        // The .hif copy keeps its camera key but loses all three size keys, so here the container
        // size is read only under the .heic name.
        QCOMPARE(ImageCodecs::readImageInfo(hif).keys(), QStringList{"camera"});

        // The Exif needs no decoder, the size from the container does.
        const HeifCodec::ScopedAvailabilityOverride noDecoder({/*hevcDecoder=*/false, {}, {}, {}});
        QCOMPARE(ImageCodecs::readImageInfo(path).keys(), QStringList{"camera"});
    }

    void heifExifGivesTheKeysOfAJpeg_data()
    {
        QTest::addColumn<bool>("avif");
        QTest::addRow("heic") << false;
        QTest::addRow("avif") << true;
    }

    // The Exif inside a HEIC or AVIF file reads as the same Exif inside a
    // JPEG does, except for the orientation, which libheif already applied.
    void heifExifGivesTheKeysOfAJpeg()
    {
        // A row runs only when the format's encoder and decoder both exist, since the file is
        // written and then read back.
        QFETCH(bool, avif);
        if (avif ? !(HeifCodec::hasAv1Encoder() && HeifCodec::hasAv1Decoder())
                 : !(HeifCodec::hasHevcEncoder() && HeifCodec::hasHevcDecoder()))
            QSKIP("no encoder and decoder for this format in this libheif");
        const QString jpeg = jpegWithTags({"Exif.Image.Make=ACME", "Exif.Image.Model=X1",
                                           "Exif.Photo.DateTimeOriginal=2024:05:06 07:08:09",
                                           "Exif.Photo.ExposureTime=1/250", "Exif.Photo.FNumber=28/10",
                                           "Exif.Image.Orientation=6"},
                                          64, 48);
        const QByteArray exif = ImageCodecs::readMetadataBlobs(jpeg).exif;
        QVERIFY(!exif.isEmpty());
        const QImage photo = TestSupport::photoLike(64, 48);
        // The JPEG's Exif block, orientation 6 included, is embedded at encode time.
        const QByteArray bytes = avif ? HeifCodec::encodeAvif(photo, 50, exif) : HeifCodec::encodeHeic(photo, 50, exif);
        QVERIFY(!bytes.isEmpty());
        const QString heif = dir.filePath(avif ? QStringLiteral("tagged.avif") : QStringLiteral("tagged.heic"));
        QVERIFY(TestSupport::writeFile(heif, bytes));

        // The reference is the JPEG's own map with only the orientation removed; everything else,
        // the 64 × 48 size included, must match exactly.
        QVariantMap expected = ImageCodecs::readImageInfo(jpeg);
        QCOMPARE(expected.value(QStringLiteral("camera")).toString(), QStringLiteral("ACME X1"));
        // f/2.8 from 28/10 and 1/250s; there is no focal length or ISO tag here.
        QCOMPARE(expected.value(QStringLiteral("exposure")).toString(), QStringLiteral("f/2.8  1/250s"));
        // take removes the key and returns its value, which also checks that the JPEG did report
        // 6.
        QCOMPARE(expected.take(QStringLiteral("orientation")), QVariant(6));
        QCOMPARE(ImageCodecs::readImageInfo(heif), expected);

        // Its metadata blocks: the Exif alone, upright, as a JPEG's block reads.
        const MetadataBlobs blobs = ImageCodecs::readMetadataBlobs(heif);
        QVERIFY(blobs.iptc.isEmpty() && blobs.xmp.isEmpty() && blobs.icc.isEmpty());
        // The Exif blob starts directly with a little-endian TIFF header.
        QVERIFY(blobs.exif.startsWith(QByteArray("II*\0", 4)));
        const QString restored = dir.filePath(avif ? QStringLiteral("restored-avif.jpg")
                                                   : QStringLiteral("restored-heic.jpg"));
        QVERIFY(writeImage(restored, "JPEG", 64, 48));
        // Writing the blocks into a fresh JPEG lets exifValue read back what the HEIF carried.
        QVERIFY(ImageCodecs::writeMetadataBlobs(restored, blobs));
        QCOMPARE(exifValue(restored, "Exif.Photo.DateTimeOriginal"), QStringLiteral("2024:05:06 07:08:09"));
        QCOMPARE(exifValue(restored, "Exif.Image.Model"), QStringLiteral("X1"));
        // The source's orientation 6 reads back as 1 after the HEIF round trip.
        QCOMPARE(exifValue(restored, "Exif.Image.Orientation"), QStringLiteral("1"));
        // 0 means no orientation to apply, as in heicSizeFromTheContainer.
        QCOMPARE(ImageCodecs::readExifOrientation(heif), 0);
    }
};

QTEST_GUILESS_MAIN(TestImageInfo)
#include "tst_imageinfo.moc"
