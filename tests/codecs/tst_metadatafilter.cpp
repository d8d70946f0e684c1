// Keep-group filtering, stripping, and PNG chunk removal.

#include "MetadataBlocks.h"
#include "MetadataFilter.h"
#include "MetadataFixtures.h"
#include "PngChunks.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace MetadataFixtures;

namespace {

// Bit flags for the keep groups. Entry::groups ORs them so one entry can belong to several groups,
// and the keepGroups rows run `dropped` from 0 to 15 to cover every combination of the four bits.
enum Group { DateTime = 1, Camera = 2, Gps = 4, Copyright = 8 };

// One fixture tag: the key, the value written into the source, and the groups whose dropping must
// remove it.
struct Entry
{
    const char *key;
    const char *value;
    int groups; // the keep groups that drop it; 0: kept always
};

// Every Exif tag the JPEG and WebP sources carry. The GPS date and time stamps carry DateTime |
// Gps (5), so dropping either group removes them. With dropped = Camera (2) they stay, because 5 &
// 2 is 0.
const Entry exifEntries[] = {
    {"Exif.Photo.DateTimeOriginal", "2024:05:06 07:08:09", DateTime},
    {"Exif.Photo.DateTimeDigitized", "2024:05:06 07:08:10", DateTime},
    {"Exif.Image.DateTime", "2024:05:07 08:00:00", DateTime},
    {"Exif.Photo.SubSecTime", "11", DateTime},
    {"Exif.Photo.SubSecTimeOriginal", "12", DateTime},
    {"Exif.Photo.SubSecTimeDigitized", "13", DateTime},
    {"Exif.GPSInfo.GPSDateStamp", "2024:05:06", DateTime | Gps},
    {"Exif.GPSInfo.GPSTimeStamp", "7/1 8/1 9/1", DateTime | Gps},
    {"Exif.Image.Make", "Canon", Camera},
    {"Exif.Image.Model", "Canon EOS Test", Camera},
    {"Exif.Photo.LensMake", "Lensmaker", Camera},
    {"Exif.Photo.LensModel", "Zoom 24-70", Camera},
    {"Exif.Photo.FNumber", "28/10", Camera},
    {"Exif.Photo.ExposureTime", "1/125", Camera},
    {"Exif.Photo.ISOSpeedRatings", "200", Camera},
    {"Exif.Photo.FocalLength", "35/1", Camera},
    {"Exif.Photo.BodySerialNumber", "BODY-42", Camera},
    {"Exif.Photo.LensSerialNumber", "LENS-42", Camera},
    {"Exif.Photo.LensSpecification", "24/1 70/1 28/10 28/10", Camera},
    {"Exif.Image.Software", "Firmware 1.0", Camera},
    // A makernote: owner and serial number must go with the camera group.
    {"Exif.Canon.OwnerName", "Jane Roe", Camera},
    {"Exif.Canon.SerialNumber", "987654", Camera},
    {"Exif.GPSInfo.GPSVersionID", "2 3 0 0", Gps},
    {"Exif.GPSInfo.GPSLatitudeRef", "N", Gps},
    {"Exif.GPSInfo.GPSLatitude", "52/1 30/1 0/1", Gps},
    {"Exif.GPSInfo.GPSAltitude", "120/1", Gps},
    {"Exif.Image.Copyright", "(c) Jane Roe", Copyright},
    {"Exif.Image.Artist", "Jane Roe", Copyright},
    {"Exif.Image.Orientation", "6", 0},
    {"Exif.Image.ImageDescription", "A test scene", 0},
};

// IPTC tags, written into JPEG sources only. Byline appears three times as repeated datasets under
// one key, so expectedKeys lists it three times and the comparison shows that either every
// repetition survives or all of them go.
const Entry iptcEntries[] = {
    {"Iptc.Application2.DateCreated", "2024-05-06", DateTime},
    {"Iptc.Application2.TimeCreated", "07:08:09+00:00", DateTime},
    {"Iptc.Application2.DigitizationDate", "2024-05-06", DateTime},
    {"Iptc.Application2.DigitizationTime", "07:08:10+00:00", DateTime},
    {"Iptc.Application2.Copyright", "(c) Jane Roe", Copyright},
    {"Iptc.Application2.Byline", "Jane Roe", Copyright},
    {"Iptc.Application2.Byline", "John Roe", Copyright},
    {"Iptc.Application2.Byline", "Jim Roe", Copyright},
    {"Iptc.Application2.BylineTitle", "Photographer", Copyright},
    {"Iptc.Application2.Credit", "Roe Studio", Copyright},
    {"Iptc.Application2.Source", "Archive", Copyright},
    {"Iptc.Application2.Writer", "Editor", Copyright},
    {"Iptc.Application2.Caption", "A test scene", 0},
};

// Pointer tags and the makernote's bookkeeping entries follow the data they
// point to; they are checked through the data itself.
bool isStructural(const QString &key)
{
    return key == QLatin1String("Exif.Image.ExifTag") || key == QLatin1String("Exif.Image.GPSTag")
        || key.startsWith(QLatin1String("Exif.MakerNote.")) || key == QLatin1String("Exif.Photo.MakerNote");
}

// Removes structural keys and sorts what remains, so a file's keys can be compared with
// expectedKeys whatever order the reader reports them in. Duplicate keys are kept, which lets the
// three Byline datasets count.
QStringList dataKeys(const QStringList &keys)
{
    QStringList result;
    for (const QString &key : keys)
        if (!isStructural(key))
            result << key;
    result.sort();
    return result;
}

// Builds the sorted key list a filtered file should hold. An entry stays when none of its groups
// is in `dropped`. For example, dropped = 5 (DateTime | Gps) removes GPSDateStamp (groups 5) and
// GPSLatitude (groups 4), but keeps Make (2 & 5 = 0) and Orientation (groups 0). With dropped = 0
// every key is returned.
template <std::size_t N>
QStringList expectedKeys(const Entry (&entries)[N], int dropped)
{
    QStringList keys;
    for (const Entry &e : entries)
        if (!(e.groups & dropped))
            keys << QString::fromLatin1(e.key);
    keys.sort();
    return keys;
}

// Turns a range of entries into the Tags list that addTags writes, keeping their order and any
// repeated keys.
Tags toTags(const Entry *begin, const Entry *end)
{
    Tags tags;
    for (const Entry *e = begin; e != end; ++e)
        tags.emplace_back(e->key, e->value);
    return tags;
}

// XMP packet written into JPEG sources only. keepGroups shows that it never reaches the target.
const std::string sourceXmp =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreateDate=\"2024-05-06\"/>"
    "</rdf:RDF></x:xmpmeta>";
// XMP packet written into targets beforehand, so keepGroups can tell whether the target's own XMP
// was kept or removed.
const std::string targetXmp =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/jpeg\"/>"
    "</rdf:RDF></x:xmpmeta>";

// Wraps the data into a complete PNG chunk through PngChunks::makeChunk. Only the first four bytes
// of `type` are taken, so every caller passes a four-letter chunk type.
QByteArray chunk(const char *type, const QByteArray &data)
{
    return PngChunks::makeChunk(QByteArray(type, 4), data);
}

// The eight-byte PNG signature. The offsets in stripPngChunks_data count from the end of it.
const QByteArray signature("\x89PNG\r\n\x1a\n", 8);

// A decodable 1x1 grey PNG split into its chunks.
QByteArray ihdr() { return chunk("IHDR", QByteArray("\0\0\0\1\0\0\0\1\x08\0\0\0\0", 13)); }
QByteArray idat() { return chunk("IDAT", QByteArray("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10)); }
QByteArray iend() { return chunk("IEND", QByteArray()); }
// Every text payload has the same bytes whatever the chunk type, so one helper builds the tEXt,
// iTXt and zTXt chunks. The rows tell them apart by type alone.
QByteArray text(const char *type) { return chunk(type, QByteArray("Comment\0hello", 13)); }
// The eXIf chunk: stripPngTextChunks removes it together with the text, while stripPngExifChunk
// removes it alone.
QByteArray exifChunk() { return chunk("eXIf", QByteArray("MM\0*\0\0\0\x08\0\0", 10)); }
// A tIME chunk, which no strip removes. The expected outputs keep it in its place, showing that
// unrelated chunks stay in order.
QByteArray timeChunk() { return chunk("tIME", QByteArray("\x07\xe8\x05\x06\x07\x08\x09", 7)); }

} // namespace

// Every test function and data row draws numbered file names from one QTemporaryDir that lives as
// long as the object, so no row sees another row's files.
class TestMetadataFilter : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    int counter = 0;
    // counter is incremented before use, so names run f1, f2, and so on, and never repeat within a
    // run, even between rows of one data table.
    QString freshPath(const QString &suffix) { return dir.filePath(QStringLiteral("f%1.%2").arg(++counter).arg(suffix)); }

    // Writes a fresh image in the given Qt format and tags it with every Exif entry and an sRGB
    // profile. Only when the suffix is "jpg" does it also get all IPTC entries and sourceXmp. It
    // returns an empty string only when writing the image fails.
    QString taggedSource(const char *format, const QString &suffix)
    {
        const QString path = freshPath(suffix);
        if (!writeImage(path, format))
            return QString();
        const bool jpeg = suffix == QLatin1String("jpg");
        addTags(path, toTags(std::begin(exifEntries), std::end(exifEntries)),
                jpeg ? toTags(std::begin(iptcEntries), std::end(iptcEntries)) : Tags(), srgbProfile(),
                Exiv2::invalidByteOrder, jpeg ? sourceXmp : std::string());
        return path;
    }

private slots:
    void initTestCase()
    {
        TestSupport::isolateUserPaths();
        // freshPath depends on this directory; if it could not be created, every later file would
        // fail.
        QVERIFY(dir.isValid());
    }

    // Checks the fixture itself. Without this, a tag that addTags failed to write would look the
    // same as a tag the filter removed.
    void fixtureCarriesEveryEntry()
    {
        const QString source = taggedSource("JPEG", QStringLiteral("jpg"));
        QCOMPARE(dataKeys(exifKeys(source)), expectedKeys(exifEntries, 0));
        QCOMPARE(dataKeys(iptcKeys(source)), expectedKeys(iptcEntries, 0));
        // The makernote entries bring bookkeeping keys such as this one, which dataKeys hides. Its
        // presence confirms there is a makernote for the camera group to remove.
        QVERIFY(exifKeys(source).contains(QStringLiteral("Exif.MakerNote.Offset")));
    }

    // Each keep group removes exactly its entries, alone and in every combination.
    void keepGroups_data()
    {
        QTest::addColumn<int>("dropped");
        // 16 rows, one for each subset of the four bits. The tag names the dropped groups: dropped
        // = 6 (Camera | Gps) gives "drop camera+gps", and 0 gives "all kept".
        for (int dropped = 0; dropped < 16; ++dropped) {
            QStringList names;
            if (dropped & DateTime) names << QStringLiteral("date");
            if (dropped & Camera) names << QStringLiteral("camera");
            if (dropped & Gps) names << QStringLiteral("gps");
            if (dropped & Copyright) names << QStringLiteral("copyright");
            const QString tag = names.isEmpty() ? QStringLiteral("all kept") : QStringLiteral("drop ") + names.join(QLatin1Char('+'));
            QTest::addRow("%s", qPrintable(tag)) << dropped;
        }
    }

    void keepGroups()
    {
        QFETCH(int, dropped);
        const QString source = taggedSource("JPEG", QStringLiteral("jpg"));
        const QString target = freshPath(QStringLiteral("jpg"));
        QVERIFY(writeImage(target, "JPEG"));
        // The target starts with its own Artist and its own XMP. The test then shows whether the
        // copy replaces the target's Exif and what becomes of its XMP.
        addTags(target, {{"Exif.Image.Artist", "Replaced"}}, {}, {}, Exiv2::invalidByteOrder, targetXmp);
        const std::string targetXmpBefore = xmpPacketOf(target);

        ImageCodecs::copyFilteredMetadata(source, target, !(dropped & DateTime), !(dropped & Camera),
                                          !(dropped & Gps), !(dropped & Copyright));

        QCOMPARE(dataKeys(exifKeys(target)), expectedKeys(exifEntries, dropped));
        QCOMPARE(dataKeys(iptcKeys(target)), expectedKeys(iptcEntries, dropped));
        // When the camera group goes, no makernote key may remain, and the serial number must be
        // absent from the raw file bytes as well.
        if (dropped & Camera) {
            for (const QString &key : exifKeys(target))
                QVERIFY2(!key.startsWith(QLatin1String("Exif.MakerNote.")) && key != QLatin1String("Exif.Photo.MakerNote"),
                         qPrintable(key));
            // Not even inside an undecoded makernote blob.
            QVERIFY(!TestSupport::readFile(target).contains("987654"));
        } else {
            // With the camera group kept, the makernote still decodes and gives back its owner
            // name.
            QCOMPARE(exifValue(target, "Exif.Canon.OwnerName"), QStringLiteral("Jane Roe"));
        }
        // The source's XMP is never parsed, so it cannot be filtered: with a
        // group dropped the target's XMP goes as a whole, else it stays.
        QCOMPARE(xmpPacketOf(target), dropped ? std::string() : targetXmpBefore);
        // The source's ICC profile reaches the target in every row, whichever groups are dropped.
        QCOMPARE(iccOf(target), srgbProfile());
        // The pixel data is untouched: the target still decodes at the fixture's 32x24 size.
        QCOMPARE(QImage(target).size(), QSize(32, 24));
    }

    // The blocks an upright output gets (HEIC and AVIF through their encoder,
    // the target-size budget for all) hold what the copy would, orientation 1.
    void filteredBlocks_data() { keepGroups_data(); }
    // Same 16 rows as keepGroups. Here the filtered blocks are returned in memory rather than
    // written, and both the Exif and the IPTC are decoded back with Exiv2's parsers.
    void filteredBlocks()
    {
        QFETCH(int, dropped);
        const QString source = taggedSource("JPEG", QStringLiteral("jpg"));
        const MetadataBlobs blobs = ImageCodecs::readFilteredMetadata(
            source, !(dropped & DateTime), !(dropped & Camera), !(dropped & Gps), !(dropped & Copyright));
        // The Exif block starts with a little-endian TIFF header, which ExifParser::decode accepts
        // as it stands.
        QVERIFY(blobs.exif.startsWith(QByteArray("II*\0", 4)));
        // The filtered blocks carry neither XMP nor ICC, although the source has both.
        QVERIFY(blobs.xmp.isEmpty() && blobs.icc.isEmpty());
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte *>(blobs.exif.constData()),
                                  uint32_t(blobs.exif.size()));
        QStringList keys;
        for (const auto &datum : exif)
            keys << QString::fromStdString(datum.key());
        QCOMPARE(dataKeys(keys), expectedKeys(exifEntries, dropped));
        // The source says 6, but the blocks hold orientation 1. findKey's result is dereferenced
        // directly because Orientation has groups 0 and is therefore in every expected list.
        QCOMPARE(exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"))->toLong(), 1L);
        Exiv2::IptcData iptc;
        Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte *>(blobs.iptc.constData()),
                                  uint32_t(blobs.iptc.size()));
        QStringList iptcKeyList;
        for (const auto &datum : iptc)
            iptcKeyList << QString::fromStdString(datum.key());
        // No IPTC key is structural, so the list only needs sorting before the comparison.
        iptcKeyList.sort();
        QCOMPARE(iptcKeyList, expectedKeys(iptcEntries, dropped));
        // The source file itself is not touched.
        QCOMPARE(exifValue(source, "Exif.Image.Orientation"), QStringLiteral("6"));
    }

    // A PNG source and a missing file both give empty blobs even with every group kept, so the
    // emptiness cannot come from filtering.
    void filteredBlocksOfUnreadableSources()
    {
        const QString png = freshPath(QStringLiteral("png"));
        QVERIFY(writeImage(png, "PNG"));
        QVERIFY(ImageCodecs::readFilteredMetadata(png, true, true, true, true).isEmpty());
        QVERIFY(ImageCodecs::readFilteredMetadata(dir.filePath(QStringLiteral("missing.jpg")), true, true, true, true)
                    .isEmpty());
    }

    void filterWebpInPlace()
    {
        const QString file = taggedSource("WEBP", QStringLiteral("webp"));
        // Source and target are the same WebP file. Filtering in place must still drop the camera
        // group, keep the profile, and leave the image decodable.
        ImageCodecs::copyFilteredMetadata(file, file, true, /*keepCamera=*/false, true, true);
        QCOMPARE(dataKeys(exifKeys(file)), expectedKeys(exifEntries, Camera));
        QCOMPARE(iccOf(file), srgbProfile());
        QCOMPARE(QImage(file).size(), QSize(32, 24));
    }

    // The common conversion: a tagged JPEG becomes a plain WebP written by the
    // encoder (no VP8X chunk yet). WebP has no IPTC; the rest must arrive and
    // the file must still decode.
    void jpegMetadataIntoWebp()
    {
        const QString source = taggedSource("JPEG", QStringLiteral("jpg"));
        const QString target = freshPath(QStringLiteral("webp"));
        QVERIFY(writeImage(target, "WEBP"));
        // Only the GPS group is dropped; everything else, including the makernote, must arrive in
        // the encoder-written WebP.
        ImageCodecs::copyFilteredMetadata(source, target, true, true, /*keepGPS=*/false, true);
        QCOMPARE(dataKeys(exifKeys(target)), expectedKeys(exifEntries, Gps));
        QCOMPARE(iccOf(target), srgbProfile());
        QCOMPARE(QImage(target).size(), QSize(32, 24));

        // The unfiltered path, readMetadataBlobs followed by writeMetadataBlobs, into another
        // fresh WebP. The makernote owner reading back shows that the whole Exif arrived.
        const QString restored = freshPath(QStringLiteral("webp"));
        QVERIFY(writeImage(restored, "WEBP"));
        QVERIFY(ImageCodecs::writeMetadataBlobs(restored, ImageCodecs::readMetadataBlobs(source)));
        QCOMPARE(exifValue(restored, "Exif.Canon.OwnerName"), QStringLiteral("Jane Roe"));
        QCOMPARE(iccOf(restored), srgbProfile());
        QCOMPARE(QImage(restored).size(), QSize(32, 24));
    }

    // A source with no Exif clears the target's own Exif instead of leaving the target's Make in
    // place.
    void sourceWithoutExifEmptiesTarget()
    {
        const QString source = freshPath(QStringLiteral("jpg"));
        QVERIFY(writeImage(source, "JPEG"));
        const QString target = freshPath(QStringLiteral("jpg"));
        QVERIFY(writeImage(target, "JPEG"));
        addTags(target, {{"Exif.Image.Make", "ACME"}}, {}, srgbProfile());
        ImageCodecs::copyFilteredMetadata(source, target, true, true, true, true);
        QVERIFY(exifKeys(target).isEmpty());
        QCOMPARE(iccOf(target), srgbProfile()); // no source profile: the target keeps its own
    }

    // Cases where the copy must not touch the target: a PNG target, a target named as a PNG
    // temporary file that holds JPEG bytes, a PNG source that has Exif, and a source that does not
    // exist.
    void pngSideLeavesTargetAlone_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        const QString jpeg = taggedSource("JPEG", QStringLiteral("jpg"));
        const QString pngSource = freshPath(QStringLiteral("png"));
        QVERIFY(writeImage(pngSource, "PNG"));
        addTags(pngSource, {{"Exif.Image.Make", "ACME"}});
        const QString pngTarget = freshPath(QStringLiteral("png"));
        QVERIFY(writeImage(pngTarget, "PNG"));
        const QString jpegTarget = freshPath(QStringLiteral("jpg"));
        QVERIFY(writeImage(jpegTarget, "JPEG"));
        // The name carries a ".PNG" part before the temporary suffix, while the content is a JPEG.
        // The row expects the name to decide.
        const QString tempTarget = dir.filePath(QStringLiteral("out.PNG.qftmp"));
        QVERIFY(writeImage(tempTarget, "JPEG"));
        QTest::addRow("png target") << jpeg << pngTarget;
        QTest::addRow("png temporary name holding JPEG bytes") << jpeg << tempTarget;
        QTest::addRow("png source") << pngSource << jpegTarget;
        QTest::addRow("missing source") << dir.filePath(QStringLiteral("none.jpg")) << jpegTarget;
    }

    void pngSideLeavesTargetAlone()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        const QByteArray before = TestSupport::readFile(target);
        // The camera group is dropped, so if anything were written the Exif would have to change
        // and the byte comparison would catch it.
        ImageCodecs::copyFilteredMetadata(source, target, true, false, true, true);
        QCOMPARE(TestSupport::readFile(target), before);
    }

    // Stripping keeps only the orientation, and only when it rotates. 6 survives, 1 is not written
    // back, and the out-of-range 9 goes as well.
    void stripMetadata_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("orientation");
        QTest::addColumn<QStringList>("remaining");
        const QStringList rotated{QStringLiteral("Exif.Image.Orientation")};
        QTest::addRow("jpeg, orientation 6 survives") << "jpg" << "6" << rotated;
        QTest::addRow("jpeg, orientation 1 is not written back") << "jpg" << "1" << QStringList();
        QTest::addRow("jpeg, out-of-range orientation dropped") << "jpg" << "9" << QStringList();
        QTest::addRow("webp, orientation 6 survives") << "webp" << "6" << rotated;
    }

    void stripMetadata()
    {
        QFETCH(QString, format);
        QFETCH(QString, orientation);
        QFETCH(QStringList, remaining);
        const QString file = freshPath(format);
        QVERIFY(writeImage(file, format == QLatin1String("jpg") ? "JPEG" : "WEBP"));
        const bool jpeg = format == QLatin1String("jpg");
        // Besides the orientation, the file gets GPS, makernote, Make, XMP, an ICC profile, and,
        // for JPEG only, an IPTC Byline. Only the orientation and the profile may survive.
        addTags(file,
                {{"Exif.Image.Orientation", orientation.toStdString()},
                 {"Exif.GPSInfo.GPSLatitude", "52/1 30/1 0/1"},
                 {"Exif.Canon.OwnerName", "Jane Roe"},
                 {"Exif.Image.Make", "Canon"}},
                jpeg ? Tags{{"Iptc.Application2.Byline", "Jane Roe"}} : Tags(), srgbProfile(),
                Exiv2::invalidByteOrder, sourceXmp);
        ImageCodecs::stripMetadata(file);
        QCOMPARE(dataKeys(exifKeys(file)), remaining);
        // The value is compared only when the orientation is expected to remain; otherwise
        // exifValue has nothing to read.
        if (!remaining.isEmpty())
            QCOMPARE(exifValue(file, "Exif.Image.Orientation"), orientation);
        QVERIFY(iptcKeys(file).isEmpty());
        QVERIFY(xmpPacketOf(file).empty());
        QCOMPARE(iccOf(file), srgbProfile());
        QCOMPARE(QImage(file).size(), QSize(32, 24));
    }

    void stripPngChunks_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected"); // empty: file left untouched
        QTest::addColumn<bool>("exifOnly");       // stripPngExifChunk instead

        // What every full strip should leave: IHDR, the tIME chunk in its original place, IDAT and
        // IEND.
        const QByteArray clean = signature + ihdr() + timeChunk() + idat() + iend();
        QTest::addRow("two tEXt and an iTXt go, the rest stays in order")
            << signature + ihdr() + text("tEXt") + timeChunk() + text("iTXt") + idat() + text("tEXt") + iend()
            << clean << false;
        QTest::addRow("eXIf goes with the text: no Exif survives a strip")
            << signature + ihdr() + exifChunk() + text("zTXt") + timeChunk() + idat() + iend() << clean << false;
        QTest::addRow("eXIf alone goes as well")
            << signature + ihdr() + timeChunk() + idat() + exifChunk() + iend() << clean << false;
        QTest::addRow("nothing to remove: not rewritten") << clean << QByteArray() << false;
        // When the file is rewritten, the bytes after IEND are not carried over.
        QTest::addRow("stray bytes after IEND are dropped")
            << signature + ihdr() + text("zTXt") + timeChunk() + idat() + iend() + QByteArray("trailing garbage")
            << clean << false;
        // The file ends without IEND, with four bytes too short to be a chunk. The output drops
        // those bytes and ends after IDAT, and no IEND is added.
        QTest::addRow("short tail after the last chunk is dropped")
            << signature + ihdr() + timeChunk() + text("tEXt") + idat() + QByteArray("tail") << signature + ihdr() + timeChunk() + idat() << false;
        QByteArray overlong = signature + ihdr() + text("tEXt") + idat() + iend();
        // Offset 8 + 25: after the signature, the IHDR chunk takes 25 bytes (4 for length, 4 for
        // type, 13 for data, 4 for CRC), so the tEXt chunk's length field starts here.
        overlong.replace(8 + 25, 4, QByteArray("\0\0\x03\xe8", 4)); // the tEXt chunk claims 1000 bytes
        QTest::addRow("length past the end: untouched despite text") << overlong << QByteArray() << false;
        // The signature plus 11 bytes, fewer than the 12 that even an empty chunk needs (length,
        // type and CRC), so the file is left alone.
        QTest::addRow("19 bytes") << signature + QByteArray(11, 'x') << QByteArray() << false;
        // There is no PNG signature, so the file is left alone even though the bytes contain the
        // word tEXt.
        QTest::addRow("not a PNG") << QByteArray("\xff\xd8\xff\xe0 JPEG bytes, tEXt chunk") << QByteArray() << false;

        // stripPngExifChunk removes only eXIf: the tEXt chunk stays in its place.
        QTest::addRow("Exif-only removal keeps the text")
            << signature + ihdr() + text("tEXt") + exifChunk() + idat() + iend()
            << signature + ihdr() + text("tEXt") + idat() + iend() << true;
        QTest::addRow("Exif-only removal without eXIf: not rewritten")
            << signature + ihdr() + text("tEXt") + idat() + iend() << QByteArray() << true;
    }

    void stripPngChunks()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QFETCH(bool, exifOnly);
        const QString file = freshPath(QStringLiteral("png"));
        QVERIFY(TestSupport::writeFile(file, input));
        // The modification time is set three days back. When expected is empty, an unchanged time
        // proves the file was not rewritten at all, not merely rewritten with the same bytes. The
        // inner block closes the file before the strip runs.
        const QDateTime past = QDateTime::currentDateTimeUtc().addDays(-3);
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(past, QFileDevice::FileModificationTime));
        }

        if (exifOnly)
            ImageCodecs::stripPngExifChunk(file);
        else
            ImageCodecs::stripPngTextChunks(file);

        if (expected.isEmpty()) {
            QCOMPARE(TestSupport::readFile(file), input);
            // Compared in whole seconds, because the filesystem may keep less precision than
            // QDateTime.
            QCOMPARE(QFileInfo(file).lastModified().toSecsSinceEpoch(), past.toSecsSinceEpoch());
        } else {
            QCOMPARE(TestSupport::readFile(file), expected);
        }
    }

    // Qt's own PNG writer produces the text chunks here, including a 2000-character Description.
    // After stripping, Qt finds no text keys and every pixel matches the original.
    void strippedQtPngStillDecodes()
    {
        QImage image = TestSupport::flatGraphic(40, 30);
        image.setText(QStringLiteral("Author"), QStringLiteral("Jane Roe"));
        image.setText(QStringLiteral("Description"), QString(2000, QLatin1Char('x')));
        const QString file = freshPath(QStringLiteral("png"));
        QVERIFY(image.save(file, "PNG"));
        QVERIFY(!QImage(file).textKeys().isEmpty());
        ImageCodecs::stripPngTextChunks(file);
        const QImage stripped(file);
        QVERIFY(stripped.textKeys().isEmpty());
        QCOMPARE(TestSupport::maxPixelDifference(stripped, image), 0);
    }

    // Three Byline datasets share one key. removeIptcKey must erase all of them, leaving Caption
    // as the only dataset.
    void removeIptcKeyErasesEveryDataset()
    {
        Exiv2::IptcData iptc;
        for (const char *name : {"Jane", "John", "Jim"}) {
            Exiv2::StringValue v(name);
            iptc.add(Exiv2::IptcKey("Iptc.Application2.Byline"), &v);
        }
        Exiv2::StringValue caption("kept");
        iptc.add(Exiv2::IptcKey("Iptc.Application2.Caption"), &caption);
        ImageCodecs::removeIptcKey(iptc, "Iptc.Application2.Byline");
        QCOMPARE(iptc.count(), 1L);
        QCOMPARE(QString::fromStdString(iptc.begin()->key()), QStringLiteral("Iptc.Application2.Caption"));
    }
};

QTEST_GUILESS_MAIN(TestMetadataFilter)
#include "tst_metadatafilter.moc"
