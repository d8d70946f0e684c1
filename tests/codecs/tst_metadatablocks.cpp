// Whole-block metadata access and orientation tags on generated JPEG/WebP files.

#include "ExivAccess.h"
#include "ImageInfo.h"
#include "MetadataBlocks.h"
#include "MetadataFilter.h"
#include "MetadataFixtures.h"
#include "TestSupport.h"

#include <QColorSpace>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace MetadataFixtures;

// Lets MetadataBlobs travel through a QTest data column, as the rows of
// writeLeavesFileAloneWhenItMayNot do.
Q_DECLARE_METATYPE(MetadataBlobs)

namespace {

// Exif tags for the fixtures. Model and the original date are the values later compared after
// writes and filtered copies.
const Tags cameraTags = {
    {"Exif.Image.Make", "ACME"},
    {"Exif.Image.Model", "ACME X1"},
    {"Exif.Photo.DateTimeOriginal", "2024:05:06 07:08:09"},
    {"Exif.Photo.FNumber", "18/10"},
};
// IPTC tags. Their presence after a write is compared by key, and by content in the blob checks.
const Tags creditTags = {
    {"Iptc.Application2.Byline", "Jane Roe"},
    {"Iptc.Application2.Copyright", "(c) Jane Roe"},
};

} // namespace

class TestMetadataBlocks : public QObject
{
    Q_OBJECT

private:
    // One temporary directory shared by the whole test object, so file names must differ between
    // tests and between data rows.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

private slots:
    void initTestCase()
    {
        TestSupport::isolateUserPaths();
        QVERIFY(dir.isValid());
    }

    void blocksRoundTrip_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("byteOrder");
        QTest::addColumn<bool>("hasIptc"); // WebP has no place for IPTC
        // The byte order column sets how addTags stores the Exif block. Both JPEG rows then expect
        // the same little-endian blob back.
        QTest::addRow("jpeg, Exif stored little-endian") << "jpg" << QByteArray("JPEG") << int(Exiv2::littleEndian) << true;
        QTest::addRow("jpeg, Exif stored big-endian") << "jpg" << QByteArray("JPEG") << int(Exiv2::bigEndian) << true;
        QTest::addRow("webp") << "webp" << QByteArray("WEBP") << int(Exiv2::littleEndian) << false;
    }

    void blocksRoundTrip()
    {
        QFETCH(QString, suffix);
        QFETCH(QByteArray, format);
        QFETCH(int, byteOrder);
        QFETCH(bool, hasIptc);
        // A static counter gives each data row its own file names in the shared directory, so a
        // row never reuses files an earlier row tagged.
        static int round = 0;
        ++round;
        const QString source = path(QStringLiteral("rt-source-%1.%2").arg(round).arg(suffix));
        const QString target = path(QStringLiteral("rt-target-%1.%2").arg(round).arg(suffix));
        QVERIFY(writeImage(source, format.constData()));
        QVERIFY(writeImage(target, format.constData()));
        addTags(source, cameraTags, hasIptc ? creditTags : Tags(), srgbProfile(), Exiv2::ByteOrder(byteOrder));
        if (byteOrder == Exiv2::bigEndian)
            QVERIFY2(TestSupport::readFile(source).contains(QByteArray("Exif\0\0MM\0*", 10)), "fixture is not big-endian");

        const MetadataBlobs blobs = ImageCodecs::readMetadataBlobs(source);
        // Whatever the stored order, the Exif blob comes back as a little-endian TIFF block
        // without the "Exif" header.
        QVERIFY(blobs.exif.startsWith(QByteArray("II*\0", 4)));
        QCOMPARE(!blobs.iptc.isEmpty(), hasIptc);
        QVERIFY(blobs.xmp.isEmpty());
        QCOMPARE(blobs.icc, srgbProfile());

        // The target came straight from writeImage with no tags, so every value checked afterwards
        // arrived through the blobs.
        QVERIFY(ImageCodecs::writeMetadataBlobs(target, blobs));
        QCOMPARE(exifValue(target, "Exif.Image.Model"), QStringLiteral("ACME X1"));
        QCOMPARE(exifValue(target, "Exif.Photo.DateTimeOriginal"), QStringLiteral("2024:05:06 07:08:09"));
        QCOMPARE(iptcKeys(target), iptcKeys(source));
        QCOMPARE(iccOf(target), srgbProfile());
        // The output must still decode (Exiv2 mislabels a WebP ICC chunk otherwise).
        QCOMPARE(QImage(target).size(), QSize(32, 24));

        // Reading the written file must give back the same Exif, IPTC and ICC blocks, so a write
        // followed by a read changes none of them.
        const MetadataBlobs again = ImageCodecs::readMetadataBlobs(target);
        QCOMPARE(again.exif, blobs.exif);
        QCOMPARE(again.iptc, blobs.iptc);
        QCOMPARE(again.icc, blobs.icc);
    }

    void filesWithoutReadableBlocks_data()
    {
        QTest::addColumn<QString>("file");
        const QString plain = path(QStringLiteral("plain.jpg"));
        QVERIFY(writeImage(plain, "JPEG"));
        // A PNG carrying Exif and text: PNG files are never opened for metadata.
        const QString png = path(QStringLiteral("tagged.png"));
        QVERIFY(writeImage(png, "PNG"));
        addTags(png, cameraTags);
        QVERIFY(!exifKeys(png).isEmpty());
        // The same PNG bytes under a JPEG name: the content decides, not the name.
        const QString disguised = path(QStringLiteral("disguised-png.jpg"));
        QVERIFY(QFile::copy(png, disguised));

        // Each row is a file for which readMetadataBlobs must return empty blobs. The reasons are
        // no metadata, a refused format, no file at all, an empty path, or a directory.
        QTest::addRow("jpeg without metadata") << plain;
        QTest::addRow("missing file") << path(QStringLiteral("missing.jpg"));
        QTest::addRow("png with Exif") << png;
        QTest::addRow("png content named .jpg") << disguised;
        QTest::addRow("empty path") << QString();
        QTest::addRow("a folder") << dir.path();
    }

    void filesWithoutReadableBlocks()
    {
        QFETCH(QString, file);
        QVERIFY(ImageCodecs::readMetadataBlobs(file).isEmpty());
    }

    void writeLeavesFileAloneWhenItMayNot_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<MetadataBlobs>("blobs");
        MetadataBlobs full;
        full.exif = QByteArray("II*\0", 4);
        {
            // A donor JPEG tagged with camera Exif and an sRGB profile supplies real blocks, so
            // the refusals below cannot be put down to empty input.
            const QString donor = path(QStringLiteral("donor.jpg"));
            QVERIFY(writeImage(donor, "JPEG"));
            addTags(donor, cameraTags, {}, srgbProfile());
            full = ImageCodecs::readMetadataBlobs(donor);
            QVERIFY(!full.exif.isEmpty() && !full.icc.isEmpty());
        }
        const QString jpeg = path(QStringLiteral("untouched.jpg"));
        QVERIFY(writeImage(jpeg, "JPEG"));
        // JPEG bytes under a PNG temporary name in capitals: still a PNG target.
        const QString pngTarget = path(QStringLiteral("out.PNG.QFTMP"));
        // Matching takes the name apart case-insensitively and looks past the temporary suffix, as
        // pngTargetNames checks in more cases.
        QVERIFY(writeImage(pngTarget, "JPEG"));
        const QString png = path(QStringLiteral("out.png"));
        QVERIFY(writeImage(png, "PNG"));
        // PNG content under a JPEG temporary name.
        const QString pngContent = path(QStringLiteral("out.jpg.qftmp"));
        QVERIFY(writeImage(pngContent, "PNG"));

        // Four empty blocks leave nothing to write, so the call is refused even on a JPEG that
        // could take them.
        QTest::addRow("four empty blocks") << jpeg << MetadataBlobs();
        QTest::addRow("PNG target by name") << pngTarget << full;
        QTest::addRow("PNG file") << png << full;
        QTest::addRow("PNG content, other name") << pngContent << full;
        QTest::addRow("missing file") << path(QStringLiteral("nowhere.jpg")) << full;
    }

    void writeLeavesFileAloneWhenItMayNot()
    {
        QFETCH(QString, file);
        QFETCH(MetadataBlobs, blobs);
        const QByteArray before = TestSupport::readFile(file);
        QVERIFY(!ImageCodecs::writeMetadataBlobs(file, blobs));
        // Equal bytes before and after show that a refused write left no partial change behind.
        QCOMPARE(TestSupport::readFile(file), before);
    }

    // Files of a type the program has no use for are refused before any of
    // the library's parsers runs. The first one sends Exiv2's QuickTime parser
    // into a loop that does not end (and grows the file when written).
    void otherContainersAreRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray crafted = QByteArray::fromHex("80000018") + "ftypheic" + QByteArray(4, '\0')
                                   + "mif1heic" + QByteArray(64, '\0');
        QCOMPARE(crafted.size(), 88);
        // The same bytes under a HEIC name, a JPEG name, a movie name and no extension at all must
        // be refused every time.
        for (const char *name : {"crafted.heic", "crafted.jpg", "crafted.mov", "crafted"})
            QTest::addRow("%s", name) << QString::fromLatin1(name) << crafted;
        QTest::addRow("mp4 file type box")
            << QStringLiteral("movie.mp4")
            << QByteArray("\0\0\0\x18" "ftypisom\0\0\0\0isomiso2", 24) + QByteArray(64, '\0');
        QTest::addRow("RIFF AVI") << QStringLiteral("clip.avi")
                                  << QByteArray("RIFF\x40\0\0\0AVI LIST", 16) + QByteArray(64, '\0');
        QTest::addRow("Matroska") << QStringLiteral("clip.mkv")
                                  << QByteArray("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01", 9)
                                         + QByteArray(64, '\0');
    }

    void otherContainersAreRefusedAtOnce()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString file = path(name);
        QVERIFY(TestSupport::writeFile(file, bytes));

        // Exiv2's getType inspects the file's bytes, so the refusal is checked before any format
        // parser runs.
        QVERIFY(!ImageCodecs::ExivAccess::isSupportedType(
            Exiv2::ImageFactory::getType(QFile::encodeName(file).toStdString())));
        QVERIFY(ImageCodecs::ExivAccess::guarded(true, [&] {
            return ImageCodecs::ExivAccess::openAndRead(file) == nullptr;
        }));
        // Every public entry point must then give its empty answer: no blobs, orientation 0, and
        // none of the metadata keys in the info map.
        QVERIFY(ImageCodecs::readMetadataBlobs(file).isEmpty());
        QCOMPARE(ImageCodecs::readExifOrientation(file), 0);
        const QVariantMap info = ImageCodecs::readImageInfo(file);
        for (const char *key : {"dateTime", "orientation", "camera", "exposure"})
            QVERIFY(!info.contains(QLatin1String(key)));
        MetadataBlobs blobs;
        blobs.exif = QByteArray("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
        // A write, an orientation reset and a profile strip are all attempted, and the final
        // comparison shows none of them altered the file.
        QVERIFY(!ImageCodecs::writeMetadataBlobs(file, blobs));
        ImageCodecs::resetOrientationTag(file);
        ImageCodecs::stripIccProfile(file);
        QCOMPARE(TestSupport::readFile(file), bytes);
    }

    void programFormatsAreOpened()
    {
        // The formats that must pass the same type check the containers above fail.
        for (const char *format : {"JPEG", "TIFF", "WEBP"}) {
            const QString file = path(QStringLiteral("opened.") + QString::fromLatin1(format).toLower());
            QVERIFY(writeImage(file, format));
            QVERIFY2(ImageCodecs::ExivAccess::isSupportedType(
                         Exiv2::ImageFactory::getType(QFile::encodeName(file).toStdString())),
                     format);
        }
    }

    void writeExifOnlyKeepsTheRest()
    {
        const QString source = path(QStringLiteral("exif-only-source.jpg"));
        const QString target = path(QStringLiteral("exif-only-target.jpg"));
        QVERIFY(writeImage(source, "JPEG"));
        QVERIFY(writeImage(target, "JPEG"));
        addTags(source, cameraTags);
        const std::string xmp =
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
            "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/jpeg\"/>"
            "</rdf:RDF></x:xmpmeta>";
        // The target starts with a different Artist tag, IPTC credits, an sRGB profile and an XMP
        // packet, so the assertions can tell which parts an Exif-only write replaces.
        addTags(target, {{"Exif.Image.Artist", "Old Artist"}}, creditTags, srgbProfile(), Exiv2::invalidByteOrder, xmp);

        // The raw packet is saved for a byte-for-byte comparison after the write.
        const std::string xmpBefore = xmpPacketOf(target);
        QVERIFY(QByteArray::fromStdString(xmpBefore).contains("dc:format"));

        MetadataBlobs exifOnly;
        exifOnly.exif = ImageCodecs::readMetadataBlobs(source).exif;
        // Only exif is set. Empty iptc, xmp and icc fields must mean keep what the file has, not
        // erase it.
        QVERIFY(ImageCodecs::writeMetadataBlobs(target, exifOnly));

        QCOMPARE(exifValue(target, "Exif.Image.Model"), QStringLiteral("ACME X1"));
        // Exif is replaced as a whole rather than merged, so the target's old Artist tag is gone.
        QVERIFY(!exifKeys(target).contains(QStringLiteral("Exif.Image.Artist")));
        // Both credit tags survive the Exif-only write.
        QCOMPARE(iptcKeys(target).size(), 2);
        QCOMPARE(iccOf(target), srgbProfile());
        // The XMP packet is neither parsed into the blocks nor re-serialised.
        QVERIFY(ImageCodecs::readMetadataBlobs(target).xmp.isEmpty());
        QCOMPARE(xmpPacketOf(target), xmpBefore);
    }

    void readOrientation_data()
    {
        QTest::addColumn<QString>("value"); // empty: no tag at all
        QTest::addColumn<int>("expected");
        // Orientations 1 to 8 come back as stored, while 0, 9 and an absent tag all come back as
        // 0.
        QTest::addRow("6 is a rotation") << "6" << 6;
        QTest::addRow("1 is upright") << "1" << 1;
        QTest::addRow("8 is the top of the range") << "8" << 8;
        QTest::addRow("0 is out of range") << "0" << 0;
        QTest::addRow("9 is out of range") << "9" << 0;
        QTest::addRow("no tag") << "" << 0;
    }

    void readOrientation()
    {
        QFETCH(QString, value);
        QFETCH(int, expected);
        const QString file = path(QStringLiteral("orientation.jpg"));
        QVERIFY(writeImage(file, "JPEG"));
        // Each row rewrites the same file name from scratch, so an empty value leaves the file
        // without an orientation tag.
        if (!value.isEmpty())
            addTags(file, {{"Exif.Image.Orientation", value.toStdString()}});
        QCOMPARE(ImageCodecs::readExifOrientation(file), expected);
    }

    void orientationOfMissingFileIsZero()
    {
        // A file that does not exist reads as 0, the same as a file with no tag.
        QCOMPARE(ImageCodecs::readExifOrientation(path(QStringLiteral("absent.jpg"))), 0);
    }

    void resetOrientation()
    {
        const QString rotated = path(QStringLiteral("rotated.jpg"));
        QVERIFY(writeImage(rotated, "JPEG"));
        addTags(rotated, {{"Exif.Image.Orientation", "8"}, {"Exif.Image.Make", "ACME"}});
        // Resetting replaces 8 with 1 and keeps the other Exif tags.
        ImageCodecs::resetOrientationTag(rotated);
        QCOMPARE(ImageCodecs::readExifOrientation(rotated), 1);
        QCOMPARE(exifValue(rotated, "Exif.Image.Make"), QStringLiteral("ACME"));

        const QString untagged = path(QStringLiteral("untagged.jpg"));
        QVERIFY(writeImage(untagged, "JPEG"));
        addTags(untagged, {{"Exif.Image.Make", "ACME"}});
        // On a file with no orientation tag, the reset adds none.
        ImageCodecs::resetOrientationTag(untagged);
        QVERIFY(!exifKeys(untagged).contains(QStringLiteral("Exif.Image.Orientation")));
    }

    void stripIcc()
    {
        const QString file = path(QStringLiteral("profiled.webp"));
        QVERIFY(writeImage(file, "WEBP"));
        addTags(file, cameraTags, {}, srgbProfile());
        QVERIFY(!iccOf(file).isEmpty());
        // Stripping the WebP profile must leave its Exif tags in place.
        ImageCodecs::stripIccProfile(file);
        QVERIFY(iccOf(file).isEmpty());
        QCOMPARE(exifValue(file, "Exif.Image.Model"), QStringLiteral("ACME X1"));

        // A PNG's profile is its iCCP chunk; the rest of the file stays.
        QImage tagged(16, 12, QImage::Format_RGB32);
        tagged.fill(QColor(10, 200, 30));
        // With a colour space set, Qt's PNG writer stores an iCCP chunk, which the check on the
        // next lines confirms before stripping.
        tagged.setColorSpace(QColorSpace::AdobeRgb);
        // The capitalised temporary name must be handled as a PNG too.
        for (const QString &name : {QStringLiteral("profiled.png"), QStringLiteral("PROFILED.PNG.qftmp")}) {
            const QString png = path(name);
            QVERIFY(tagged.save(png, "PNG"));
            QVERIFY(QImage(png).colorSpace().isValid());
            ImageCodecs::stripIccProfile(png);
            const QImage back(png);
            QCOMPARE(back.size(), tagged.size());
            QVERIFY(!TestSupport::readFile(png).contains("iCCP"));
            // One sample pixel shows the image data came through the strip unchanged.
            QCOMPARE(back.pixel(3, 3), tagged.pixel(3, 3));
        }
    }

    // A stored profile that Exiv2 refuses hides none of the file's other
    // metadata from any reader or writer here.
    void brokenProfileHidesNothingElse_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("kind");
        // TIFF appears only with an empty profile, since tiffWithEmptyProfile is the only TIFF
        // helper used.
        QTest::addRow("jpeg, chunks out of order") << "jpg" << int(BrokenProfile::OutOfOrder);
        QTest::addRow("jpeg, profile cut short") << "jpg" << int(BrokenProfile::CutShort);
        QTest::addRow("webp, profile cut short") << "webp" << int(BrokenProfile::CutShort);
        QTest::addRow("webp, empty profile") << "webp" << int(BrokenProfile::Empty);
        QTest::addRow("tiff, empty profile") << "tif" << int(BrokenProfile::Empty);
    }

    void brokenProfileHidesNothingElse()
    {
        QFETCH(QString, suffix);
        QFETCH(int, kind);
        const bool jpeg = suffix == QLatin1String("jpg");
        // The data tag with spaces turned into dashes gives each row its own file names.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString source = path(QStringLiteral("broken-%1.%2").arg(tag, suffix));
        const QByteArray icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
        QImage picture(32, 24, QImage::Format_RGB32);
        picture.fill(QColor(120, 160, 200));
        if (suffix == QLatin1String("tif"))
            picture.setColorSpace(QColorSpace::fromIccProfile(icc)); // stored whole, then emptied below
        QVERIFY(picture.save(source, suffix == QLatin1String("tif") ? "TIFF" : jpeg ? "JPEG" : "WEBP"));
        Tags exif = cameraTags;
        exif.emplace_back("Exif.Image.Orientation", "6");
        addTags(source, exif, jpeg ? creditTags : Tags());
        const QByteArray tagged = TestSupport::readFile(source);
        // The tagged file is read back, and its profile is then broken by the helper for its
        // format.
        const QByteArray bytes = jpeg ? jpegWithBrokenProfile(tagged, icc, BrokenProfile(kind))
            : suffix == QLatin1String("webp") ? webpWithBrokenProfile(tagged, icc, BrokenProfile(kind))
                                               : tiffWithEmptyProfile(tagged);
        QVERIFY(TestSupport::writeFile(source, bytes));
        QVERIFY2(exifKeys(source).isEmpty(), "Exiv2 reads the fixture as it is: it shows nothing");
        // Only a profile that our joiner makes whole is one.
        const QByteArray realProfile = BrokenProfile(kind) == BrokenProfile::OutOfOrder ? icc : QByteArray();

        QCOMPARE(ImageCodecs::readExifOrientation(source), 6);
        const QVariantMap info = ImageCodecs::readImageInfo(source);
        QCOMPARE(info.value(QStringLiteral("camera")).toString(), QStringLiteral("ACME X1"));
        QCOMPARE(info.value(QStringLiteral("dateTime")).toString(), QStringLiteral("2024:05:06 07:08:09"));
        QCOMPARE(info.value(QStringLiteral("orientation")).toInt(), 6);
        const MetadataBlobs blobs = ImageCodecs::readMetadataBlobs(source);
        QVERIFY(blobs.exif.contains("ACME X1"));
        QCOMPARE(blobs.iptc.contains("Jane Roe"), jpeg);
        QCOMPARE(blobs.icc, realProfile);
        // Reading must never write back, not even to put the profile right.
        QCOMPARE(TestSupport::readFile(source), bytes); // reading changed nothing

        // Filtered copy into a clean file (a JPEG for the TIFF: no TIFF is written).
        const QString targetSuffix = suffix == QLatin1String("tif") ? QStringLiteral("jpg") : suffix;
        const QString target = path(QStringLiteral("broken-%1-target.%2").arg(tag, targetSuffix));
        QVERIFY(writeImage(target, targetSuffix == QLatin1String("jpg") ? "JPEG" : "WEBP"));
        // With keepCamera false, Model must go while the original date and the orientation stay.
        QVERIFY(ImageCodecs::copyFilteredMetadata(source, target, true, /*keepCamera=*/false, true, true));
        QCOMPARE(exifValue(target, "Exif.Photo.DateTimeOriginal"), QStringLiteral("2024:05:06 07:08:09"));
        QCOMPARE(exifValue(target, "Exif.Image.Orientation"), QStringLiteral("6"));
        QVERIFY(exifValue(target, "Exif.Image.Model").isEmpty());
        QCOMPARE(iptcKeys(target).contains(QStringLiteral("Iptc.Application2.Byline")), jpeg);
        QCOMPARE(iccOf(target), realProfile);
        // TIFF rows end here, as no TIFF is written.
        if (targetSuffix != suffix)
            return;

        // The file itself as the one written (a copied source standing in for
        // its output): each rewrite lands, and leaves a real profile in order.
        const QString written = path(QStringLiteral("broken-%1-written.%2").arg(tag, suffix));
        QVERIFY(TestSupport::writeFile(written, bytes));
        // Source and target are the same path. With keepGPS false the rewrite must keep Model and
        // leave a joinable profile in place.
        QVERIFY(ImageCodecs::copyFilteredMetadata(written, written, true, true, /*keepGPS=*/false, true));
        QCOMPARE(exifValue(written, "Exif.Image.Model"), QStringLiteral("ACME X1"));
        QCOMPARE(iccOf(written), realProfile);
        QVERIFY(ImageCodecs::resetOrientationTag(written));
        QCOMPARE(exifValue(written, "Exif.Image.Orientation"), QStringLiteral("1"));
        // stripMetadata clears Exif and IPTC but keeps the profile, which only stripIccProfile
        // removes below.
        QVERIFY(ImageCodecs::stripMetadata(written));
        QVERIFY(exifValue(written, "Exif.Image.Model").isEmpty());
        QVERIFY(iptcKeys(written).isEmpty());
        QCOMPARE(iccOf(written), realProfile);
        // The file must still decode at its original size after these in-place rewrites.
        QCOMPARE(QImage(written).size(), QSize(32, 24));
        QVERIFY(ImageCodecs::stripIccProfile(written));
        QVERIFY(iccOf(written).isEmpty());
    }

    // Path texts that Exiv2 would take for stdin, a data URI or a URL still
    // name local files here.
    void pathTextNeverSelectsAnotherSource_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addRow("dash") << "-";
        QTest::addRow("data URI look-alike") << "data:image.jpg";
        QTest::addRow("URL look-alike") << "http:";
    }

    void pathTextNeverSelectsAnotherSource()
    {
        QFETCH(QString, name);
        // A subfolder becomes the working directory so that a relative name such as "-" resolves
        // to a file there.
        QDir sub(dir.filePath(QStringLiteral("cwd")));
        QVERIFY(sub.mkpath(QStringLiteral(".")));
        QVERIFY(writeImage(sub.filePath(name), "JPEG"));
        addTags(sub.filePath(name), {{"Exif.Image.Orientation", "6"}});
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(sub.path()));
        const int orientation = ImageCodecs::readExifOrientation(name);
        const bool hasExif = !ImageCodecs::readMetadataBlobs(name).exif.isEmpty();
        // The working directory is restored before any check, so a failing QCOMPARE cannot return
        // early and leave it changed.
        QDir::setCurrent(previous);
        QCOMPARE(orientation, 6);
        QVERIFY(hasExif);
    }

    // Any pool may call at once; XMP packets with their own namespaces make
    // Exiv2 decode and register namespaces in the XMP toolkit meanwhile.
    void concurrentCalls()
    {
        constexpr int threads = 8;
        QStringList files;
        for (int t = 0; t < threads; ++t) {
            const QString file = path(QStringLiteral("concurrent-%1.jpg").arg(t));
            QVERIFY(writeImage(file, "JPEG"));
            // Each file gets an XMP packet with its own namespace prefix and URI, so each thread's
            // read meets a namespace that no other thread uses.
            const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                    "<rdf:Description rdf:about=\"\" xmlns:ns" + std::to_string(t) + "=\"http://example.test/ns" + std::to_string(t)
                                    + "/\" ns" + std::to_string(t) + ":v=\"" + std::to_string(t) + "\"/></rdf:RDF></x:xmpmeta>";
            // 1 + t % 8 gives the eight files distinct orientations from 1 to 8; thread 5 expects
            // 6.
            addTags(file, {{"Exif.Image.Orientation", std::to_string(1 + t % 8)}, {"Exif.Image.Model", "ACME X1"}},
                    creditTags, srgbProfile(), Exiv2::invalidByteOrder, xmp);
            files << file;
        }
        // QTest macros are not used inside the threads. Failures are counted atomically and
        // checked once after every thread has joined.
        std::atomic<int> mismatches{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                // Each thread writes only its own target, so the threads share the library but no
                // file.
                const QString target = files.at(t) + QLatin1String(".out.jpg");
                for (int i = 0; i < 15; ++i) {
                    if (ImageCodecs::readExifOrientation(files.at(t)) != 1 + t % 8)
                        ++mismatches;
                    const MetadataBlobs blobs = ImageCodecs::readMetadataBlobs(files.at(t));
                    // QFile::copy does not overwrite, so the old target is removed first and every
                    // pass starts from a fresh copy of the source.
                    QFile::remove(target);
                    QFile::copy(files.at(t), target);
                    if (!ImageCodecs::writeMetadataBlobs(target, blobs))
                        ++mismatches;
                    ImageCodecs::resetOrientationTag(target);
                    // The copy carried the source's orientation tag, so reading 1 here shows the
                    // reset actually wrote.
                    if (ImageCodecs::readExifOrientation(target) != 1)
                        ++mismatches;
                }
            });
        }
        for (std::thread &t : pool)
            t.join();
        QCOMPARE(mismatches.load(), 0);
    }

    void pngTargetNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("png");
        // Case is ignored and a trailing temporary suffix is looked past, but .png must be the
        // last real extension, so a.png.jpg is not a PNG target.
        QTest::addRow("png") << "a.png" << true;
        QTest::addRow("capital temporary") << "a.PNG.QFTMP" << true;
        QTest::addRow("mixed case") << "a.Png" << true;
        QTest::addRow("jpeg temporary") << "a.jpg.qftmp" << false;
        QTest::addRow("png inside the name") << "a.png.jpg" << false;
    }

    void pngTargetNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, png);
        QCOMPARE(ImageCodecs::isPngTarget(name), png);
    }
};

QTEST_GUILESS_MAIN(TestMetadataBlocks)
#include "tst_metadatablocks.moc"
