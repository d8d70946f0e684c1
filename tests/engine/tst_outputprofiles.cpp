// What a whole conversion (pipeline and write job) does to colour profiles
// and Exif, checked with readers other than our own decoders: Exiv2 for JPEG
// and WebP, the PNG chunks themselves, libheif for HEIC and AVIF.

#include "../codecs/MetadataFixtures.h"
#include "ColorProfile.h"
#include "CompressionEngine.h"
#include "HeifCodec.h"
#include "ImageEncoders.h"
#include "ImageQuality.h"
#include "MetadataStore.h"
#include "PngChunks.h"
#include "TestSupport.h"

#include <libheif/heif.h>

#include <QColorSpace>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

using Snapshot = CompressionEngine::SettingsSnapshot;

namespace {

// Values go straight into Snapshot::outputFormat and also index kSuffix; the data rows use 0 with
// compression mode 1 to mean a lossless copy in the source's own format.
enum OutputFormat { Jpeg = 1, Png = 2, WebP = 3, Heic = 4, Avif = 5 };

// Suffixes indexed by OutputFormat. Slot 0 is empty because format 0 has no suffix of its own, so
// row names print their own text for it instead.
const char *const kSuffix[] = {"", "jpg", "png", "webp", "heic", "avif"};

QByteArray adobeRgb()
{
    // Qt's Adobe RGB profile bytes. Every profile check compares whole byte arrays, so an output
    // passes only if it carries exactly these bytes, not merely an equivalent profile.
    return QColorSpace(QColorSpace::AdobeRgb).iccProfile();
}

// A smooth picture the PNG quantiser takes at quality 80, in Adobe RGB.
QImage picture()
{
    // Upscaling a 12 x 8 photo-like image with smooth filtering gives the gentle gradients the
    // existing comment asks for.
    QImage image = TestSupport::photoLike(12, 8, 9).scaled(48, 32, Qt::IgnoreAspectRatio,
                                                           Qt::SmoothTransformation);
    // Attaching the colour space is what makes each encoder embed the profile, so
    // profileFollowsTheSwitches can expect adobeRgb() in every source it builds.
    image.setColorSpace(QColorSpace::fromIccProfile(adobeRgb()));
    return image;
}

// Owns a libheif context and the primary image handle of one file. The handle stays null if
// allocation, reading or finding the primary image fails, so callers test only `handle`.
struct HeifFile
{
    heif_context *context = heif_context_alloc();
    heif_image_handle *handle = nullptr;
    explicit HeifFile(const QString &path)
    {
        if (!context
            || heif_context_read_from_file(context, QFile::encodeName(path).constData(), nullptr).code
                != heif_error_Ok
            || heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok)
            handle = nullptr;
    }
    ~HeifFile()
    {
        // The handle is released before the context that produced it is freed.
        if (handle)
            heif_image_handle_release(handle);
        heif_context_free(context);
    }
};

// Returns the raw colour profile stored for the primary image. It returns empty when there is
// none, and the text "unreadable" when the file or profile cannot be read, so a read error never
// equals an expected empty result.
QByteArray heifProfile(const QString &path)
{
    HeifFile file(path);
    if (!file.handle)
        return "unreadable";
    const size_t size = heif_image_handle_get_raw_color_profile_size(file.handle);
    // A size of zero means the image has no raw profile, which is the expected result when
    // profiles are stripped.
    if (size == 0)
        return {};
    QByteArray icc(qsizetype(size), '\0');
    if (heif_image_handle_get_raw_color_profile(file.handle, icc.data()).code != heif_error_Ok)
        return "unreadable";
    return icc;
}

// The Exif block exactly as stored, without libheif's 4-byte offset.
QByteArray heifExif(const QString &path)
{
    HeifFile file(path);
    heif_item_id id = 0;
    // Asks for at most one Exif block ID. A count below one means no Exif, so the result is empty.
    if (!file.handle || heif_image_handle_get_list_of_metadata_block_IDs(file.handle, "Exif", &id, 1) < 1)
        return {};
    QByteArray block(qsizetype(heif_image_handle_get_metadata_size(file.handle, id)), '\0');
    // A block shorter than 4 bytes cannot hold the offset word, so it is treated like a missing
    // one.
    if (block.size() < 4 || heif_image_handle_get_metadata(file.handle, id, block.data()).code != heif_error_Ok)
        return {};
    // libheif's Exif payload starts with a big-endian offset to the TIFF header. Skipping 4 bytes
    // plus that offset leaves data starting with "II*" or "MM", which exifTags can decode.
    const quint32 offset = qFromBigEndian<quint32>(block.constData());
    return block.mid(4 + qsizetype(offset));
}

QByteArray pngProfile(const QString &path)
{
    // Only the first iCCP chunk counts, and a PNG without one yields an empty array.
    for (const PngChunks::Chunk &chunk : PngChunks::parse(TestSupport::readFile(path))) {
        if (chunk.type != "iCCP")
            continue;
        // Name, NUL, compression method, then a zlib stream; qUncompress wants
        // a size hint in front and grows past it.
        const qsizetype stream = chunk.data.indexOf('\0') + 2;
        return qUncompress(QByteArray("\0\0\x04\0", 4) + chunk.data.mid(stream));
    }
    return {};
}

// The APP2 profile chunks of a JPEG joined in file order, read by hand: the
// metadata library refuses to open a file whose profile is none.
QByteArray jpegProfile(const QString &path)
{
    // Reads the JPEG's raw segments instead of using the metadata library, so broken-profile
    // fixtures can still be checked.
    const QByteArray jpeg = TestSupport::readFile(path);
    QByteArray icc;
    // Starts after the 2-byte SOI marker and walks segment by segment. It stops at SOS (0xDA), at
    // a byte that is not a marker, or when fewer than 4 bytes remain.
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && quint8(jpeg.at(pos)) == 0xFF && quint8(jpeg.at(pos + 1)) != 0xDA) {
        // The big-endian segment length counts its own two bytes, so the payload is length - 2
        // bytes long and the next marker sits at pos + 2 + length.
        const qsizetype length = qFromBigEndian<quint16>(jpeg.constData() + pos + 2);
        const QByteArray payload = jpeg.mid(pos + 4, length - 2);
        // Only APP2 (0xE2) segments tagged "ICC_PROFILE" count. The 14 bytes skipped are the
        // 12-byte tag plus the chunk's sequence number and chunk count, and the chunks are joined
        // in file order without reordering them.
        if (quint8(jpeg.at(pos + 1)) == 0xE2 && payload.startsWith(QByteArray("ICC_PROFILE\0", 12)))
            icc += payload.mid(14);
        pos += 2 + length;
    }
    return icc;
}

QByteArray profileOf(const QString &path)
{
    // Chooses a reader by file suffix; any other suffix, such as tif, goes to
    // MetadataFixtures::iccOf.
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == QLatin1String("png"))
        return pngProfile(path);
    if (suffix == QLatin1String("heic") || suffix == QLatin1String("avif"))
        return heifProfile(path);
    if (suffix == QLatin1String("jpg"))
        return jpegProfile(path);
    if (suffix == QLatin1String("webp"))
        return ImageCodecs::readWebpIccProfile(TestSupport::readFile(path));
    return MetadataFixtures::iccOf(path);
}

// 2,000 bytes that are no ICC profile, or a real profile without its
// signature (its declared size right, which the metadata library accepts).
enum ProfileKind { Random, NoSignature, Real };
// Real returns the Adobe RGB bytes unchanged. The other two kinds build the invalid inputs
// described above, and all three are the same on every run, so failures reproduce.
QByteArray profileOfKind(int kind)
{
    QByteArray icc = adobeRgb();
    if (kind == Real)
        return icc;
    if (kind == NoSignature) {
        // Offset 36 of an ICC header is where the profile file signature starts. Overwriting its
        // first byte leaves the size and every other field as they were.
        icc[36] = 'x';
        return icc;
    }
    QByteArray bytes(2000, '\0');
    // A fixed-seed linear congruential generator. Taking the top byte of each state gives 2000
    // bytes that look random but are identical on every run.
    quint32 state = 7;
    for (char &c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    return bytes;
}

// Row-name labels indexed by ProfileKind (Random = 0, NoSignature = 1, Real = 2).
const char *const kKindName[] = {"random", "unsigned", "real"};

// A source of `suffix` without a colour space of its own, carrying `icc` as
// stored bytes in that format's own way.
QByteArray sourceWithProfile(const QString &suffix, const QByteArray &icc)
{
    QImage image = picture();
    // Clearing the colour space stops the encoders from writing a profile of their own, so the
    // only profile in the file is the injected `icc`.
    image.setColorSpace(QColorSpace());
    if (suffix == QLatin1String("jpg")) {
        const QByteArray jpeg = ImageCodecs::encodeJpeg(image, 90);
        QByteArray markers;
        for (const QByteArray &payload : ImageCodecs::jpegIccMarkers(icc)) {
            // A JPEG segment length counts its own two bytes plus the payload and is written high
            // byte first.
            const quint16 length = quint16(payload.size() + 2);
            markers += QByteArray("\xFF\xE2", 2) + char(length >> 8) + char(length & 0xff) + payload;
        }
        // The APP2 segments go straight after the 2-byte SOI, ahead of everything the encoder
        // wrote.
        return jpeg.left(2) + markers + jpeg.mid(2);
    }
    if (suffix == QLatin1String("png")) {
        QByteArray png = ImageCodecs::encodePng(image);
        // Offset 33 is the 8-byte PNG signature plus the 25-byte IHDR chunk (4 length + 4 type +
        // 13 data + 4 CRC), so iCCP lands right after IHDR. The chunk data is the name, its NUL,
        // compression method 0, then qCompress output with Qt's 4-byte length prefix removed.
        png.insert(33, PngChunks::makeChunk("iCCP", QByteArray("ICC Profile\0\0", 13) + qCompress(icc).mid(4)));
        return png;
    }
    // Any suffix other than jpg or png is built as WebP.
    return ImageCodecs::addWebpIccProfile(ImageCodecs::encodeWebp(image, 90), icc);
}

// Decodes a raw TIFF-structured Exif block with Exiv2 into key -> text pairs. QMap::insert keeps
// the last value if a key appears twice.
QMap<QString, QString> exifTags(const QByteArray &tiff)
{
    QMap<QString, QString> tags;
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte *>(tiff.constData()), uint32_t(tiff.size()));
    for (const auto &datum : exif)
        tags.insert(QString::fromStdString(datum.key()), QString::fromStdString(datum.toString()));
    return tags;
}

// An upright 48 x 32 picture of four flat quadrants, so that any turn or
// mirror shows.
QImage quadrants()
{
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Indices 0 and 1 are the top-left and top-right quadrants, 2 and 3 the bottom ones, so any
    // rotation or mirror moves at least one colour.
    const QColor colours[] = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(30, 40, 210), QColor(230, 220, 40)};
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 48; ++x)
            image.setPixelColor(x, y, colours[(y < 16 ? 0 : 2) + (x < 24 ? 0 : 1)]);
    }
    return image;
}

// How `upright` is stored to be shown upright under orientation 3 or 6.
QImage storedFor(const QImage &upright, int orientation)
{
    // Orientation 6 tells viewers to turn the image 90 degrees clockwise, so the upright picture
    // is stored turned 90 degrees the other way (32 x 48). Any other value, in practice 3, is
    // stored turned half a turn, which mirroring both axes gives.
    return orientation == 6 ? upright.transformed(QTransform().rotate(-90)) : upright.mirrored(true, true);
}

// The largest channel difference between the file shown as its orientation
// tag says and `upright`, over the quadrants' centres; -1 when its size is
// not the upright one.
int shownDifference(const QString &path, const QImage &upright)
{
    QImageReader reader(path);
    // Auto-transform is switched off so the reader returns the stored pixels. The tag is then
    // applied once by hand, and a reader that applied it again cannot hide a wrong result.
    reader.setAutoTransform(false);
    const QString tag = MetadataFixtures::exifValue(path, "Exif.Image.Orientation");
    // A missing tag counts as orientation 1, so an untagged output is compared as stored.
    const QImage shown = ImageCodecs::applyExifOrientation(reader.read(), tag.isEmpty() ? 1 : tag.toInt());
    // A file that is still sideways, for example 32 x 48 against 48 x 32, fails here before any
    // pixel is compared.
    if (shown.size() != upright.size())
        return -1;
    int worst = 0;
    // These points are the centres of the four 24 x 16 quadrants. They sit far from the edges,
    // where lossy coding blurs colours together.
    for (const QPoint p : {QPoint(12, 8), QPoint(36, 8), QPoint(12, 24), QPoint(36, 24)}) {
        const QColor a = shown.pixelColor(p);
        const QColor b = upright.pixelColor(p);
        worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                          std::abs(a.blue() - b.blue())});
    }
    return worst;
}

// Orientation 6 lets tests check that outputs come out upright with tag 1. The date and GPS
// entries let tests check that keepDateTime and keepGPS each drop their own group.
const MetadataFixtures::Tags kTags = {
    {"Exif.Image.Make", "ACME"},
    {"Exif.Image.Orientation", "6"},
    {"Exif.Photo.DateTimeOriginal", "2024:05:06 07:08:09"},
    {"Exif.GPSInfo.GPSLatitudeRef", "N"},
    {"Exif.GPSInfo.GPSLatitude", "52/1 30/1 0/1"},
};

} // namespace

class TestOutputProfiles : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests, so nothing here reads or writes the real user's settings or data
    // paths.
    void initTestCase() { TestSupport::isolateUserPaths(); }
    // Each test row gets a fresh temporary directory; resetting the pointer deletes the previous
    // one with its files, so outputs of different rows never meet.
    void init() { m_dir.reset(new QTemporaryDir); }

    void profileFollowsTheSwitches_data();
    void profileFollowsTheSwitches();
    void heifOutputsCarryFilteredExif_data();
    void heifOutputsCarryFilteredExif();
    void heicSourceKeepsExifInJpeg();
    void targetSizeCountsHeifExif();
    void onlyRealProfilesReachOutputs_data();
    void onlyRealProfilesReachOutputs();
    void onlyRealProfilesRestoredFromStore_data();
    void onlyRealProfilesRestoredFromStore();
    void brokenProfileKeepsExifAndOrientation_data();
    void brokenProfileKeepsExifAndOrientation();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Converts `source` by the snapshot and returns the output path (empty on failure).
    QString convert(const QString &source, Snapshot s, const QString &folder)
    {
        s.outputFolder = path(folder);
        // Overwriting is on so that writing into an existing folder, or replacing the source in
        // place, does not fail or pick another name.
        s.overwriteExisting = true;
        const std::atomic<bool> noCancel{false};
        const auto encoded = CompressionEngine::processFile(source, s, noCancel);
        if (!encoded.success) {
            qWarning() << "encode failed:" << encoded.errorMessage;
            return {};
        }
        // A fresh engine has no metadata store set, so nothing is restored from one here.
        // onlyRealProfilesRestoredFromStore does these steps by hand to set a store.
        CompressionEngine engine;
        const auto written = engine.writeOutput(encoded, s, QString());
        if (!written.success)
            qWarning() << "write failed:" << written.error;
        return written.success ? written.outputPath : QString();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestOutputProfiles::profileFollowsTheSwitches_data()
{
    QTest::addColumn<QString>("sourceSuffix");
    QTest::addColumn<int>("output");
    QTest::addColumn<bool>("keepMetadata");
    QTest::addColumn<bool>("stripProfiles");
    // 5 sources x 5 outputs x 2 x 2 = 100 rows, covering every pairing of source and output
    // format.
    for (const char *source : {"jpg", "png", "webp", "heic", "avif"}) {
        for (int output = Jpeg; output <= Avif; ++output) {
            for (const bool keep : {true, false}) {
                for (const bool strip : {false, true}) {
                    QTest::addRow("%s to %s, keep metadata %s, strip profiles %s", source, kSuffix[output],
                                  keep ? "on" : "off", strip ? "on" : "off")
                        << QString::fromLatin1(source) << output << keep << strip;
                }
            }
        }
    }
}

void TestOutputProfiles::profileFollowsTheSwitches()
{
    QFETCH(QString, sourceSuffix);
    QFETCH(int, output);
    QFETCH(bool, keepMetadata);
    QFETCH(bool, stripProfiles);

    const QImage image = picture();
    QByteArray bytes;
    if (sourceSuffix == QLatin1String("jpg"))
        bytes = ImageCodecs::encodeJpeg(image, 90);
    else if (sourceSuffix == QLatin1String("png"))
        bytes = ImageCodecs::encodePng(image);
    else if (sourceSuffix == QLatin1String("webp"))
        bytes = ImageCodecs::encodeWebp(image, 90);
    else if (sourceSuffix == QLatin1String("heic"))
        bytes = HeifCodec::encodeHeic(image, 90);
    else
        bytes = HeifCodec::encodeAvif(image, 90);
    const QString source = path(QStringLiteral("source.") + sourceSuffix);
    QVERIFY(TestSupport::writeFile(source, bytes));
    // Checks first that each source encoder really embedded the profile. Otherwise an output
    // without one would wrongly pass the strip-on rows.
    QCOMPARE(profileOf(source), adobeRgb());

    Snapshot s;
    s.compressionMode = 0; // Auto
    s.quality = 80;
    s.outputFormat = output;
    s.keepMetadata = keepMetadata;
    s.stripColorProfiles = stripProfiles;
    const QString out = convert(source, s, QStringLiteral("out"));
    QVERIFY(!out.isEmpty());
    QCOMPARE(QFileInfo(out).suffix(), QString::fromLatin1(kSuffix[output]));
    // keepMetadata is not part of the expectation: the profile stays with metadata off and goes
    // only when stripProfiles is set.
    QCOMPARE(profileOf(out), stripProfiles ? QByteArray() : adobeRgb());
}

void TestOutputProfiles::heifOutputsCarryFilteredExif_data()
{
    QTest::addColumn<int>("output");
    QTest::addColumn<bool>("keepGps");
    QTest::addColumn<bool>("keepDateTime");
    QTest::addRow("heic, all groups") << int(Heic) << true << true;
    QTest::addRow("heic, no GPS") << int(Heic) << false << true;
    QTest::addRow("avif, no date") << int(Avif) << true << false;
    QTest::addRow("avif, no GPS") << int(Avif) << false << true;
}

void TestOutputProfiles::heifOutputsCarryFilteredExif()
{
    QFETCH(int, output);
    QFETCH(bool, keepGps);
    QFETCH(bool, keepDateTime);
    const QString source = path(QStringLiteral("photo.jpg"));
    // The JPEG is stored 40 x 30 and gets orientation 6 from kTags.
    QVERIFY(TestSupport::writeFile(source, ImageCodecs::encodeJpeg(TestSupport::photoLike(40, 30, 2), 90)));
    MetadataFixtures::addTags(source, kTags);

    Snapshot s;
    s.outputFormat = output;
    s.keepMetadata = true;
    // keepCamera is on in every row, so Make must survive and only the GPS and date switches
    // differ between rows.
    s.keepCamera = true;
    s.keepGPS = keepGps;
    s.keepDateTime = keepDateTime;
    const QString out = convert(source, s, QStringLiteral("with"));
    QVERIFY(!out.isEmpty());
    const QByteArray tiff = heifExif(out);
    // A TIFF header here proves heifExif found the Exif block and skipped libheif's offset
    // correctly.
    QVERIFY(tiff.startsWith("II*") || tiff.startsWith("MM"));
    const QMap<QString, QString> tags = exifTags(tiff);
    QCOMPARE(tags.value(QStringLiteral("Exif.Image.Make")), QStringLiteral("ACME"));
    // The pixels were turned upright before encoding.
    QCOMPARE(tags.value(QStringLiteral("Exif.Image.Orientation")), QStringLiteral("1"));
    // 30 x 40 is the 40 x 30 source turned a quarter turn, so the pixels were rotated rather than
    // the tag merely reset.
    QCOMPARE(HeifCodec::decodeFile(out).size(), QSize(30, 40));
    QCOMPARE(tags.contains(QStringLiteral("Exif.Photo.DateTimeOriginal")), keepDateTime);
    QCOMPARE(tags.contains(QStringLiteral("Exif.GPSInfo.GPSLatitude")), keepGps);

    // Without "keep metadata" the output has no Exif block at all.
    s.keepMetadata = false;
    // Writing into another folder keeps the first output, and the source is unchanged.
    const QString bare = convert(source, s, QStringLiteral("without"));
    QVERIFY(!bare.isEmpty());
    QVERIFY(heifExif(bare).isEmpty());
}

void TestOutputProfiles::heicSourceKeepsExifInJpeg()
{
    // A HEIC with Exif (orientation 6 in the Exif only: libheif shows the
    // pixels as stored) converted to JPEG keeps its Exif, upright.
    Exiv2::ExifData exif;
    // Builds the Exif block in memory from kTags so the HEIC can carry it from the start.
    for (const auto &[key, value] : kTags)
        exif[key] = value;
    Exiv2::Blob blob;
    // Big-endian gives a block starting with "MM", one of the two headers
    // heifOutputsCarryFilteredExif accepts.
    Exiv2::ExifParser::encode(blob, Exiv2::bigEndian, exif);
    const QByteArray tiff(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
    const QString source = path(QStringLiteral("phone.heic"));
    QVERIFY(TestSupport::writeFile(source, HeifCodec::encodeHeic(TestSupport::photoLike(40, 30, 3), 90, tiff)));
    // Checks that the HEIC really carries the Exif block before converting it.
    QCOMPARE(exifTags(heifExif(source)).value(QStringLiteral("Exif.Image.Make")), QStringLiteral("ACME"));

    Snapshot s;
    s.outputFormat = Jpeg;
    s.keepMetadata = true;
    // keepGPS off shows that group filtering also applies to Exif taken from a HEIC source.
    s.keepGPS = false;
    const QString out = convert(source, s, QStringLiteral("jpeg"));
    QVERIFY(!out.isEmpty());
    QCOMPARE(MetadataFixtures::exifValue(out, "Exif.Image.Make"), QStringLiteral("ACME"));
    QCOMPARE(MetadataFixtures::exifValue(out, "Exif.Photo.DateTimeOriginal"), QStringLiteral("2024:05:06 07:08:09"));
    QCOMPARE(MetadataFixtures::exifValue(out, "Exif.Image.Orientation"), QStringLiteral("1"));
    QVERIFY(MetadataFixtures::exifValue(out, "Exif.GPSInfo.GPSLatitude").isEmpty());
    // The output keeps the stored 40 x 30 size while its tag reads 1, so it is shown as stored.
    QCOMPARE(QImage(out).size(), QSize(40, 30));

    // The same to WebP.
    s.outputFormat = WebP;
    // The same snapshot is reused with only the format changed; keepGPS stays off.
    const QString webp = convert(source, s, QStringLiteral("webp"));
    QVERIFY(!webp.isEmpty());
    QCOMPARE(MetadataFixtures::exifValue(webp, "Exif.Image.Make"), QStringLiteral("ACME"));
}

void TestOutputProfiles::targetSizeCountsHeifExif()
{
    // An Exif block larger than the target cannot fit: the target-size error,
    // for HEIC as for JPEG.
    const QString source = path(QStringLiteral("big.jpg"));
    QVERIFY(TestSupport::writeFile(source, ImageCodecs::encodeJpeg(TestSupport::photoLike(40, 30, 4), 90)));
    // The user comment alone is 6000 bytes, larger than the 4000-byte target, so no quality
    // setting can make the file fit.
    MetadataFixtures::addTags(source, {{"Exif.Photo.UserComment", std::string(6000, 'c')}});
    Snapshot s;
    s.compressionMode = 2; // TargetSize
    s.targetFileSize = 4000;
    s.keepMetadata = true;
    const std::atomic<bool> noCancel{false};
    for (const int output : {int(Jpeg), int(Heic)}) {
        s.outputFormat = output;
        const auto encoded = CompressionEngine::processFile(source, s, noCancel);
        // processFile alone is enough, because the size check happens while encoding and before
        // anything is written.
        QVERIFY2(!encoded.success, kSuffix[output]);
        QVERIFY(encoded.errorMessage.startsWith(QLatin1String("Target size is too small")));
    }
    // With room for it, the HEIC file (its Exif inside) fits the target.
    s.outputFormat = Heic;
    s.targetFileSize = 12000;
    const auto encoded = CompressionEngine::processFile(source, s, noCancel);
    QVERIFY(encoded.success);
    // The size limit includes the Exif block, so the check counts the metadata along with the
    // pixels.
    QVERIFY2(encoded.data.size() <= 12000, qPrintable(QString::number(encoded.data.size())));
    // A run of 100 'c' can only come from the user comment, which proves the Exif block was
    // embedded rather than dropped to meet the target.
    QVERIFY(encoded.data.contains(QByteArray(100, 'c')));
}

void TestOutputProfiles::onlyRealProfilesReachOutputs_data()
{
    QTest::addColumn<QString>("sourceSuffix");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("output");
    QTest::addColumn<bool>("keepMetadata");
    QTest::addColumn<int>("kind");
    for (const char *source : {"jpg", "png", "webp"}) {
        // Outputs 0 to Heic; AVIF is not among them. 3 sources x 5 outputs x 2 x 3 kinds = 90
        // rows.
        for (int output = 0; output <= Heic; ++output) { // 0: Lossless in the source's own format
            for (const bool keep : {true, false}) {
                for (const int kind : {Random, NoSignature, Real}) {
                    // Output 0 pairs with compression mode 1, the lossless copy in the source's
                    // own format; every real format pairs with mode 0.
                    QTest::addRow("%s to %s, keep metadata %s, %s profile", source,
                                  output ? kSuffix[output] : "itself, lossless", keep ? "on" : "off",
                                  kKindName[kind])
                        << QString::fromLatin1(source) << (output ? 0 : 1) << output << keep << kind;
                }
            }
        }
    }
}

void TestOutputProfiles::onlyRealProfilesReachOutputs()
{
    QFETCH(QString, sourceSuffix);
    QFETCH(int, mode);
    QFETCH(int, output);
    QFETCH(bool, keepMetadata);
    QFETCH(int, kind);
    const QByteArray icc = profileOfKind(kind);
    const QString source = path(QStringLiteral("source.") + sourceSuffix);
    QVERIFY(TestSupport::writeFile(source, sourceWithProfile(sourceSuffix, icc)));
    // The source must carry the chosen bytes exactly, even the random ones. Otherwise an empty
    // output would prove nothing.
    QCOMPARE(profileOf(source), icc);

    Snapshot s;
    s.compressionMode = mode;
    s.quality = 80;
    s.outputFormat = output;
    s.keepMetadata = keepMetadata;
    const QString out = convert(source, s, QStringLiteral("out"));
    QVERIFY(!out.isEmpty());
    // Only a real profile may reach the output, whatever keepMetadata says; random or unsigned
    // bytes must give no profile at all.
    QCOMPARE(profileOf(out), kind == Real ? icc : QByteArray());
}

void TestOutputProfiles::onlyRealProfilesRestoredFromStore_data()
{
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("kind");
    for (const int output : {int(Jpeg), int(WebP)}) {
        for (const int kind : {Random, NoSignature, Real})
            QTest::addRow("%s, %s profile", kSuffix[output], kKindName[kind]) << output << kind;
    }
}

void TestOutputProfiles::onlyRealProfilesRestoredFromStore()
{
    // A source that lost its metadata gets it back from the store, but only
    // a profile that is one. (A PNG, so that no output falls back to it.)
    const QString source = path(QStringLiteral("bare.png"));
    // The PNG is written with no profile and no metadata, so anything in the output's profile came
    // from the store.
    QVERIFY(TestSupport::writeFile(source, ImageCodecs::encodePng(TestSupport::photoLike(48, 32, 6))));
    QFETCH(int, output);
    QFETCH(int, kind);
    const QByteArray icc = profileOfKind(kind);
    MetadataStore store(path(QStringLiteral("db/metadata.db")));
    MetadataRecord record;
    record.filePath = source;
    record.fileName = QStringLiteral("bare.png");
    const std::atomic<bool> noCancel{false};
    // The record is found by file hash, so the hash must be of the exact bytes processFile will
    // read.
    record.fileHash = CompressionEngine::fileHash(source, noCancel);
    record.icc = icc;
    // The checksum covers the three empty fields and the profile, matching a record that holds
    // only `icc`.
    record.checksum = MetadataStore::computeChecksum({}, {}, {}, icc);
    store.store(record);
    // Confirms the record went into the store before the conversion relies on it.
    QCOMPARE(store.findByHash(record.fileHash).icc, icc);

    Snapshot s;
    s.outputFormat = output;
    s.quality = 80;
    s.keepMetadata = true;
    s.outputFolder = path(QStringLiteral("out"));
    const auto encoded = CompressionEngine::processFile(source, s, noCancel);
    QVERIFY2(encoded.success, qPrintable(encoded.errorMessage));
    CompressionEngine engine;
    // The store is given to the engine only for writeOutput, so restoring from the store happens
    // at write time and not during encoding.
    engine.setMetadataStore(&store);
    const auto written = engine.writeOutput(encoded, s, QString());
    QVERIFY2(written.success, qPrintable(written.error));
    QCOMPARE(profileOf(written.outputPath), kind == Real ? icc : QByteArray());
}

void TestOutputProfiles::brokenProfileKeepsExifAndOrientation_data()
{
    QTest::addColumn<QString>("sourceSuffix");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("output");
    QTest::addColumn<bool>("inPlace");
    using MetadataFixtures::BrokenProfile;
    // Each placement gets 8 rows: 4 JPEG rows (two kinds x two orientations), a lossless row, 2
    // WebP rows and a TIFF row, 16 in all.
    for (const bool inPlace : {false, true}) {
        const char *where = inPlace ? "in place" : "new output";
        for (const auto kind : {BrokenProfile::OutOfOrder, BrokenProfile::CutShort}) {
            for (const int orientation : {6, 3}) {
                QTest::addRow("jpg, %s, orientation %d, %s",
                              kind == BrokenProfile::OutOfOrder ? "chunks out of order" : "profile cut short",
                              orientation, where)
                    << QStringLiteral("jpg") << int(kind) << orientation << 0 << int(Jpeg) << inPlace;
            }
        }
        // The lossless copy keeps the source's own pixels and tag; the
        // metadata rules must still reach it.
        QTest::addRow("jpg, chunks out of order, orientation 6, lossless, %s", where)
            << QStringLiteral("jpg") << int(BrokenProfile::OutOfOrder) << 6 << 1 << 0 << inPlace;
        // WebP to WebP covers a re-encode in the same format; WebP to JPEG covers a change of
        // format.
        for (const int output : {int(WebP), int(Jpeg)}) {
            QTest::addRow("webp, profile cut short, orientation 6, to %s, %s", kSuffix[output], where)
                << QStringLiteral("webp") << int(BrokenProfile::CutShort) << 6 << 0 << output << inPlace;
        }
        QTest::addRow("tif, empty profile, orientation 6, to jpg, %s", where)
            << QStringLiteral("tif") << int(BrokenProfile::Empty) << 6 << 0 << int(Jpeg) << inPlace;
    }
}

// A source whose stored colour profile the metadata library refuses keeps
// its Exif and comes out upright; the profile itself stays only when it is a
// real one. The GPS group is dropped, so the rules must reach the output too.
void TestOutputProfiles::brokenProfileKeepsExifAndOrientation()
{
    QFETCH(QString, sourceSuffix);
    QFETCH(int, kind);
    QFETCH(int, orientation);
    QFETCH(int, mode);
    QFETCH(int, output);
    QFETCH(bool, inPlace);
    const bool jpeg = sourceSuffix == QLatin1String("jpg");
    const QImage upright = quadrants();
    // The pixels are stored turned so that only a correctly applied orientation puts them upright.
    const QImage stored = storedFor(upright, orientation);
    const QString source = path(QStringLiteral("photo.") + sourceSuffix);
    const QByteArray icc = adobeRgb();
    if (sourceSuffix == QLatin1String("tif")) {
        QImage withProfile = stored;
        withProfile.setColorSpace(QColorSpace::fromIccProfile(icc));
        QVERIFY(withProfile.save(source, "TIFF"));
    } else {
        // Quality 98 keeps the source's flat colours close to the quadrant values, leaving the 40
        // tolerance below for the quality-60 output.
        QVERIFY(TestSupport::writeFile(source, jpeg ? ImageCodecs::encodeJpeg(stored, 98)
                                                    : ImageCodecs::encodeWebp(stored, 98)));
    }
    // The tags are added while the file is still readable by the metadata library; the profile is
    // broken only afterwards.
    MetadataFixtures::addTags(source, {{"Exif.Image.Make", "ACME"},
                                       {"Exif.Image.Model", "X1"},
                                       {"Exif.Image.Orientation", std::to_string(orientation)},
                                       {"Exif.Photo.DateTimeOriginal", "2024:05:06 07:08:09"},
                                       {"Exif.GPSInfo.GPSLatitudeRef", "N"},
                                       {"Exif.GPSInfo.GPSLatitude", "52/1 30/1 0/1"}});
    const auto broken = MetadataFixtures::BrokenProfile(kind);
    const QByteArray tagged = TestSupport::readFile(source);
    // The fixture helper writes the broken profile in each format's own way: reordered or
    // truncated chunks for JPEG and WebP, an empty profile for TIFF.
    const QByteArray bytes = jpeg ? MetadataFixtures::jpegWithBrokenProfile(tagged, icc, broken)
        : sourceSuffix == QLatin1String("webp") ? MetadataFixtures::webpWithBrokenProfile(tagged, icc, broken)
                                                : MetadataFixtures::tiffWithEmptyProfile(tagged);
    QVERIFY(TestSupport::writeFile(source, bytes));
    // Proves the metadata library cannot read the fixture, so the Exif checks below pass only if
    // the engine keeps the Exif without relying on that library's reading of the file.
    QVERIFY2(MetadataFixtures::exifKeys(source).isEmpty(), "the metadata library refuses the fixture");

    Snapshot s;
    s.compressionMode = mode;
    s.quality = 60;
    s.outputFormat = output;
    s.keepMetadata = true;
    s.keepGPS = false;
    s.saveToSourceFolder = inPlace;
    const QString out = convert(source, s, QStringLiteral("out"));
    QVERIFY(!out.isEmpty());
    // Format 0 is the lossless copy, which is always in the source's format.
    const bool sameFormat = output == 0 || QLatin1String(kSuffix[output]) == sourceSuffix;
    // In place, a same-format output replaces the source at its own path; otherwise the output
    // sits beside it as photo.<new suffix>.
    if (inPlace) // a source in its own format is replaced
        QCOMPARE(out, sameFormat ? source : path(QStringLiteral("photo.") + QLatin1String(kSuffix[output])));

    const int difference = shownDifference(out, upright);
    // A negative value means the output is the wrong shape; above 40 means a quadrant shows the
    // wrong colour, i.e. the orientation was lost or applied twice.
    QVERIFY2(difference >= 0 && difference <= 40, qPrintable(QStringLiteral("shown as stored, difference %1")
                                                                 .arg(difference)));
    QCOMPARE(MetadataFixtures::exifValue(out, "Exif.Image.Make"), QStringLiteral("ACME"));
    QCOMPARE(MetadataFixtures::exifValue(out, "Exif.Image.Model"), QStringLiteral("X1"));
    QCOMPARE(MetadataFixtures::exifValue(out, "Exif.Photo.DateTimeOriginal"), QStringLiteral("2024:05:06 07:08:09"));
    QVERIFY(MetadataFixtures::exifValue(out, "Exif.GPSInfo.GPSLatitude").isEmpty());
    // Out-of-order chunks still hold the whole profile, so it must come through intact; a
    // truncated or empty profile must give no profile.
    QCOMPARE(profileOf(out), broken == MetadataFixtures::BrokenProfile::OutOfOrder ? icc : QByteArray());
}

QTEST_GUILESS_MAIN(TestOutputProfiles)
#include "tst_outputprofiles.moc"
