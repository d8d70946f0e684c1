/*
 * Checks ImageCodecs::loadImage and its helpers against files built in a temporary directory:
 * initTestCase writes every fixture once (Qt-encoded JPEG, PNG, TIFF, BMP, ICO and WebP, a
 * hand-built interlaced PNG and GIF, and HEIC and AVIF only when libheif can encode them), and
 * QtTest runs it before the data functions that read those files back. The byte helpers in the
 * anonymous namespace build or patch containers by hand where Qt's writers cannot, for example to
 * claim a false size or shorten a bitstream. The test functions check the scale arithmetic, which
 * decoder ran (seen from output size and pixel format), the fixed error texts for damaged,
 * oversized or unsupported input, content sniffing under HeifCodec availability overrides, that
 * parallel loads equal serial ones, and which colour profiles reach the image. cleanup resets the
 * availability override after every test function.
 */
#include "HeifCodec.h"
#include "ImageEncoders.h"
#include "PngChunks.h"
#include "ImageLoader.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <array>
#include <thread>

namespace {

// A 16 × 8 CMYK JPEG (Adobe marker, inverted CMYK as Photoshop writes it):
// left half red, right half blue. Made once with mozjpeg for these tests.
const QByteArray kCmykJpeg = QByteArray::fromHex(
    "ffd8ffee000e41646f626500640000000000ffdb00430002020202020202"
    "020202030302030304030303030406040404040406090506050506050908"
    "0907070709080e0b09090b0e100d0c0d10131111131817181f1f2affc000"
    "140800080010044311004d11005911004b1100ffc4002800010101000000"
    "000000000000000000000a00091001000000000000000000000000000000"
    "00ffda000e0443004d0059004b00003f00dfc1ff001ff6fe001a3fc4ffd9");

// Table-driven CRC-32 with the reflected polynomial PNG chunks use; the table is built once, on
// the first call, and the register starts and ends inverted.
quint32 crc32(const QByteArray &data)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    // One table lookup per byte: the low byte of the register, xored with the input byte, picks
    // the entry.
    for (char byte : data)
        c = table[(c ^ uchar(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Four bytes, big-endian, as PNG and zlib store their integers: 28 gives 00 00 00 1C.
QByteArray be32(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

// Chunk layout is length, type, data, CRC; the length counts the data only, while the CRC covers
// type and data. type must point at four characters, and exactly four are read.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    return be32(quint32(data.size())) + typed + be32(crc32(typed));
}

// zlib stream made of stored deflate blocks: valid, simple, uncompressed.
QByteArray zlibStored(const QByteArray &raw)
{
    // Two-byte zlib header; the blocks follow, then the Adler-32 trailer.
    QByteArray out("\x78\x01", 2);
    qsizetype offset = 0;
    // A do-while, so empty input still gets one final stored block of length 0 and the stream
    // stays valid.
    do {
        // A stored block holds at most 65535 bytes since its length is 16 bits: 70000 bytes become
        // blocks of 65535 and 4465.
        const qsizetype length = std::min<qsizetype>(65535, raw.size() - offset);
        const bool last = offset + length == raw.size();
        // Only the final block has its last-block bit set; the type bits 00 mean stored.
        out.append(char(last ? 1 : 0));
        // LEN little-endian, then NLEN as its one's complement: length 64 gives 40 00 and then BF
        // FF.
        out.append(char(length & 0xFF)).append(char(length >> 8));
        out.append(char(~length & 0xFF)).append(char((~length >> 8) & 0xFF));
        out.append(raw.mid(offset, length));
        offset += length;
    } while (offset < raw.size());
    // Adler-32 of the raw bytes, modulo 65521, appended big-endian after the blocks.
    quint32 a = 1, b = 0;
    for (char byte : raw) {
        a = (a + uchar(byte)) % 65521;
        b = (b + a) % 65521;
    }
    return out + be32((b << 16) | a);
}

// Signature plus a 13-byte IHDR: width, height, bit depth fixed at 8, the given colour type,
// compression and filter 0, then the interlace flag.
QByteArray pngHeader(quint32 width, quint32 height, int colourType, bool interlaced)
{
    QByteArray ihdr = be32(width) + be32(height);
    ihdr.append(char(8)).append(char(colourType)).append('\0').append('\0');
    ihdr.append(char(interlaced ? 1 : 0));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr);
}

// An Adam7-interlaced 8-bit RGBA PNG of `image` (Qt's writer cannot interlace).
QByteArray interlacedPng(const QImage &source)
{
    // RGBA8888 makes every pixel four bytes in R, G, B, A order, which is colour type 6 at depth
    // 8.
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    // Each row is one Adam7 pass as {first x, first y, x step, y step}.
    static const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    QByteArray raw;
    for (const auto &pass : passes) {
        for (int y = pass[1]; y < image.height(); y += pass[3]) {
            // A pass with no column inside the image has no rows at all, not even filter bytes; a
            // 1-pixel-wide image, for example, skips the passes starting at x = 4, 2 and 1.
            if (pass[0] >= image.width())
                break;
            raw.append('\0'); // filter type None
            // Copies the four bytes of each pixel this pass takes from the row.
            for (int x = pass[0]; x < image.width(); x += pass[2])
                raw.append(reinterpret_cast<const char *>(image.constScanLine(y)) + 4 * x, 4);
        }
    }
    // All pass rows go into a single IDAT chunk, followed by an empty IEND.
    return pngHeader(quint32(image.width()), quint32(image.height()), 6, true)
           + pngChunk("IDAT", zlibStored(raw)) + pngChunk("IEND", {});
}

// A PNG that claims `width` × `height` in its header; the pixel data is a
// token, the size test must decide before any of it is read.
QByteArray pngClaimingSize(quint32 width, quint32 height)
{
    // Colour type 2 is RGB; at the widths used here, the 64 zero bytes fall far short of even one
    // row of the claimed picture.
    return pngHeader(width, height, 2, false) + pngChunk("IDAT", zlibStored(QByteArray(64, '\0')))
           + pngChunk("IEND", {});
}

// A GIF87a with a 256-entry palette; LZW codes stay 9 bits wide because a
// clear code is sent every 100 pixels.
QByteArray gifOf(const QImage &indexed)
{
    QByteArray out("GIF87a", 6);
    // GIF stores its 16-bit values little-endian.
    auto le16 = [&out](int v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    le16(indexed.width());
    le16(indexed.height());
    out.append(char(0xF7)).append('\0').append('\0'); // global table of 256
    // Entries past the image's own colour table are filled with black.
    const QList<QRgb> table = indexed.colorTable();
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < table.size() ? table[i] : 0;
        out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    }
    // Image descriptor: separator, left and top 0, the full size, then a zero flag byte for no
    // local table and no interlacing.
    out.append(',');
    le16(0);
    le16(0);
    le16(indexed.width());
    le16(indexed.height());
    out.append('\0');
    // Code size 8 puts the clear code at 256 and the end code at 257, with codes starting 9 bits
    // wide.
    out.append(char(8)); // minimum code size

    QByteArray data;
    quint32 bits = 0;
    int bitCount = 0;
    // Packs each 9-bit code least-significant bit first and emits whole bytes as they fill, so at
    // most 7 bits stay pending.
    auto put = [&](int code) {
        bits |= quint32(code) << bitCount;
        bitCount += 9;
        while (bitCount >= 8) {
            data.append(char(bits & 0xFF));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    // After a clear, the first code adds no table entry and each later one adds one, so 100 codes
    // take the table from 258 to at most 357 entries, well below 512, where codes would widen to
    // 10 bits.
    int sinceClear = 0;
    put(256);
    for (int y = 0; y < indexed.height(); ++y) {
        for (int x = 0; x < indexed.width(); ++x) {
            if (sinceClear == 100) {
                put(256);
                sinceClear = 0;
            }
            put(indexed.pixelIndex(x, y));
            ++sinceClear;
        }
    }
    put(257);
    // Flushes the last partial byte after the end code.
    if (bitCount > 0)
        data.append(char(bits & 0xFF));
    // The data goes out in sub-blocks of at most 255 bytes, each preceded by its length byte.
    for (qsizetype offset = 0; offset < data.size(); offset += 255) {
        const QByteArray block = data.mid(offset, 255);
        out.append(char(block.size())).append(block);
    }
    // A zero-length block ends the image data and ';' ends the file.
    out.append('\0').append(';');
    return out;
}

// Returns an empty array when Qt's writer fails, which write() then reports; a negative quality
// keeps the plug-in's default.
QByteArray qtEncoded(const QImage &image, const char *format, int quality = -1,
                     bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    return writer.write(image) ? bytes : QByteArray();
}

// The small JPEG fixture with its frame header claiming another size.
QByteArray jpegClaimingSize(QByteArray jpeg, quint16 width, quint16 height)
{
    // Finds the first baseline frame header; a progressive file has no such marker and would trip
    // the assert.
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    Q_ASSERT(sof > 0);
    // After the marker and the two-byte segment length comes one precision byte, so height sits at
    // offset 5 and width at 7, both 16-bit big-endian, which caps any claim at 65535.
    qToBigEndian(height, jpeg.data() + sof + 5);
    qToBigEndian(width, jpeg.data() + sof + 7);
    return jpeg;
}

// Rewrites the brands of an encoder's 28-byte ftyp box (major + 3 compatible).
QByteArray withBrands(QByteArray bytes, const QByteArray &major, const QByteArray &compatible)
{
    // An ftyp box holds size, "ftyp", major brand and minor version, then compatible brands from
    // offset 16, so a 28-byte box holds exactly three of them.
    Q_ASSERT(bytes.mid(4, 4) == "ftyp" && qFromBigEndian<quint32>(bytes.constData()) == 28);
    Q_ASSERT(major.size() == 4 && compatible.size() == 12);
    bytes.replace(8, 4, major);
    bytes.replace(16, 12, compatible);
    return bytes;
}

// Compares what is visible: colour under alpha 0 does not count, since Qt's
// TIFF and ICO writers and libwebp's lossless encoder do not keep it.
int visibleDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    // Premultiplying turns every fully transparent pixel into zeros, so colour under alpha 0 drops
    // out: (200, 0, 0, 0) and (0, 0, 0, 0) both become all zeros.
    const QImage pa = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage pb = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The result is the largest difference of any channel byte; -1 for differing sizes keeps any
    // tolerance check from passing.
    int worst = 0;
    for (int y = 0; y < pa.height(); ++y) {
        const uchar *ra = pa.constScanLine(y);
        const uchar *rb = pb.constScanLine(y);
        for (int i = 0; i < 4 * pa.width(); ++i)
            worst = std::max(worst, std::abs(int(ra[i]) - int(rb[i])));
    }
    return worst;
}

// True when every pixel is opaque; an empty image counts as opaque.
bool allAlpha255(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 255)
                return false;
    return true;
}

} // namespace

class TestImageLoader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs after each test function, so a HeifCodec availability override set in one does not
    // carry into the next.
    void cleanup() { HeifCodec::resetAvailabilityOverrideForTesting(); }

    void scaleFactor_data();
    void scaleFactor();
    void scaledSize_data();
    void scaledSize();

    void reducedDecode_data();
    void reducedDecode();
    void jpegPaths_data();
    void jpegPaths();
    void jpegReadByQtAndByOurDecoderInOneProcess();
    void damagedDataIsRefused_data();
    void damagedDataIsRefused();
    void onlyTheEndMarkerMissingStillLoads();
    void zeroedScanHeaderStillLoads();
    void hugeJpegClaimRefusedFromItsHeader();

    void everyReadableFormatLoads_data();
    void everyReadableFormatLoads();
    void webpDecoders();

    void pixelLimit_data();
    void pixelLimit();
    void notSupportedTexts_data();
    void notSupportedTexts();
    void sniffing_data();
    void sniffing();
    void failures_data();
    void failures();
    void successLeavesErrorTextAlone();

    void concurrentLoadsMatchSerial();
    void onlyEmbeddedProfilesTravel_data();
    void onlyEmbeddedProfilesTravel();

private:
    QString fixture(const QString &name) const { return m_dir.filePath(name); }
    // A failed check returns from this helper only; the caller keeps running, though the test is
    // already marked failed.
    void write(const QString &name, const QByteArray &bytes)
    {
        QVERIFY2(!bytes.isEmpty(), qPrintable(name));
        QVERIFY(TestSupport::writeFile(fixture(name), bytes));
    }

    QTemporaryDir m_dir;
    QImage m_photo;      // 64 × 48 opaque
    QImage m_alphaPhoto; // 64 × 48 with a gradient alpha
    // Stays empty when libheif has no encoder for the format; data functions check for that and
    // leave out their HEIC or AVIF rows.
    QByteArray m_heic;
    QByteArray m_avif;
};

void TestImageLoader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_photo = TestSupport::photoLike(64, 48, 11);
    m_alphaPhoto = TestSupport::photoLike(64, 48, 12, true);

    // Upscaling a 400 × 300 photo gives a 4000 × 3000 image cheaply, and quality 40 keeps the file
    // small.
    QImage big = TestSupport::photoLike(400, 300, 4).scaled(4000, 3000);
    write("big.jpg", qtEncoded(big, "jpg", 40));
    write("small.jpg", qtEncoded(TestSupport::photoLike(300, 200, 5), "jpg", 90));
    write("photo.jpg", qtEncoded(m_photo, "jpg", 95));
    // The same bytes as photo.jpg; only the upper-case suffix differs, for the suffix row in
    // jpegPaths.
    write("PHOTO.JPG", qtEncoded(m_photo, "jpg", 95));
    write("photo.jfif", qtEncoded(m_photo, "jpg", 95));
    write("progressive.jpg", qtEncoded(m_photo, "jpg", 95, true));
    // FFC2 is the progressive frame marker, proving Qt's writer honoured the progressive flag.
    QVERIFY(TestSupport::readFile(fixture("progressive.jpg")).contains("\xFF\xC2"));
    write("grey.jpeg", qtEncoded(m_photo.convertToFormat(QImage::Format_Grayscale8), "jpg", 95));
    write("cmyk.jpg", kCmykJpeg);
    // PNG content behind a .jpg name, so the reader must go by content.
    write("png-named.jpg", qtEncoded(m_photo, "png"));

    write("rgba8.png", qtEncoded(m_alphaPhoto, "png"));
    write("rgba16.png", qtEncoded(m_alphaPhoto.convertToFormat(QImage::Format_RGBA64), "png"));
    QImage flat = TestSupport::flatGraphic(64, 48).convertToFormat(QImage::Format_Indexed8);
    write("palette.png", qtEncoded(flat, "png"));
    write("interlaced.png", interlacedPng(m_alphaPhoto));
    // The PNG fixtures are what their names say (IHDR: depth at 24, colour
    // type at 25, interlace method at 28).
    QCOMPARE(int(TestSupport::readFile(fixture("rgba16.png")).at(24)), 16);
    QCOMPARE(int(TestSupport::readFile(fixture("palette.png")).at(25)), 3);
    QCOMPARE(int(TestSupport::readFile(fixture("interlaced.png")).at(28)), 1);
    write("photo.tiff", qtEncoded(m_alphaPhoto, "tiff"));
    write("photo.bmp", qtEncoded(m_photo, "bmp"));
    // Qt has no GIF writer, so the file is built by hand from the palette image.
    write("flat.gif", gifOf(flat));
    write("icon.ico", qtEncoded(m_alphaPhoto.copy(0, 0, 32, 32), "ico"));
    write("drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='80'>"
                         "<rect width='120' height='80' fill='#00ff00'/></svg>");

    write("lossless.webp", qtEncoded(m_alphaPhoto, "webp", 100));
    write("lossy.webp", qtEncoded(m_photo, "webp", 80));
    write("big.webp", qtEncoded(TestSupport::photoLike(1000, 800, 6), "webp", 50));

    // Without the encoder the fixture is neither written nor kept, and m_heic stays empty.
    if (HeifCodec::hasHevcEncoder()) {
        m_heic = HeifCodec::encodeHeic(m_alphaPhoto, 90);
        write("photo.heic", m_heic);
    }
    if (HeifCodec::hasAv1Encoder()) {
        m_avif = HeifCodec::encodeAvif(m_alphaPhoto, 90);
        write("photo.avif", m_avif);
    }
}

void TestImageLoader::scaleFactor_data()
{
    QTest::addColumn<QList<int>>("args");
    QTest::addColumn<double>("expected");

    // 4000 × 3000 into 256 × 256: the ratios are 0.064 and 0.0853, and the larger, 256/3000, is
    // kept so the image covers the box.
    QTest::addRow("cover the box: the larger ratio wins")
        << QList<int>{4000, 3000, 256, 256} << 256.0 / 3000.0;
    // 500/1000 = 0.5 against 200/4000 = 0.05.
    QTest::addRow("width ratio can be the larger one") << QList<int>{1000, 4000, 500, 200} << 0.5;
    QTest::addRow("never enlarges") << QList<int>{300, 200, 256, 256} << 1.0;
    // A side of 0 or -1 is not requested, so only the other ratio counts: 200/1000 = 0.2.
    QTest::addRow("width alone") << QList<int>{1000, 800, 200, -1} << 0.2;
    QTest::addRow("height alone") << QList<int>{1000, 800, 0, 400} << 0.5;
    QTest::addRow("nothing requested") << QList<int>{1000, 800, -1, -1} << 1.0;
    QTest::addRow("zero box requests nothing") << QList<int>{1000, 800, 0, 0} << 1.0;
    // A source side of 0 or less gives 1, whatever the request.
    QTest::addRow("empty source") << QList<int>{0, 800, 10, 10} << 1.0;
    QTest::addRow("negative source") << QList<int>{1000, -5, 10, 10} << 1.0;
}

void TestImageLoader::scaleFactor()
{
    QFETCH(QList<int>, args);
    QFETCH(double, expected);
    QCOMPARE(ImageCodecs::scaleFactor(args[0], args[1], args[2], args[3]), expected);
}

void TestImageLoader::scaledSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("expected");

    // 256/800 = 0.32 beats 256/1000, so 1000 × 0.32 = 320 and 800 × 0.32 = 256.
    QTest::addRow("WebP example") << QSize(1000, 800) << QSize(256, 256) << QSize(320, 256);
    // With factor 256/3000, 4000 × 0.0853 = 341.3, rounded up to 342.
    QTest::addRow("sides round up") << QSize(4000, 3000) << QSize(256, 256) << QSize(342, 256);
    QTest::addRow("no enlargement") << QSize(300, 200) << QSize(2000, 2000) << QSize(300, 200);
    QTest::addRow("invalid request keeps size") << QSize(300, 200) << QSize(-1, -1)
                                                << QSize(300, 200);
    // Only the width counts, factor 5/10000, so the height 1 × 0.0005 is raised to 1.
    QTest::addRow("a side never drops below 1") << QSize(10000, 1) << QSize(5, 0) << QSize(5, 1);
}

void TestImageLoader::scaledSize()
{
    QFETCH(QSize, size);
    QFETCH(QSize, requested);
    QFETCH(QSize, expected);
    QCOMPARE(ImageCodecs::scaledSize(size, requested), expected);
}

void TestImageLoader::reducedDecode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("expectedSize");
    QTest::addColumn<QSize>("expectedFull");
    QTest::addColumn<int>("expectedFormat");

    // The decoded size shows which decoder ran: mozjpeg reduces by n/8 and
    // gives RGBA8888, libwebp scales exactly, Qt's JPEG reader gives RGB32.
    QTest::addRow("4000x3000 JPEG at 256x256 decodes at 1/8")
        << "big.jpg" << QSize(256, 256) << QSize(500, 375) << QSize(4000, 3000)
        << int(QImage::Format_RGBA8888);
    // 200/4000 = 0.05, like 256/3000 ≈ 0.085 above, lies below 1/8, the smallest reduction, so 1/8
    // it stays: 500 × 375.
    QTest::addRow("width alone: 200 of 4000 still needs 1/8")
        << "big.jpg" << QSize(200, -1) << QSize(500, 375) << QSize(4000, 3000)
        << int(QImage::Format_RGBA8888);
    // 1000/4000 = 0.25 is exactly 2/8; the smallest n/8 not below the factor is chosen.
    QTest::addRow("1000 of 4000 wide decodes at 2/8")
        << "big.jpg" << QSize(1000, -1) << QSize(1000, 750) << QSize(4000, 3000)
        << int(QImage::Format_RGBA8888);
    QTest::addRow("300x200 JPEG at 256x256 stays full size")
        << "small.jpg" << QSize(256, 256) << QSize(300, 200) << QSize(300, 200)
        << int(QImage::Format_RGBA8888);
    QTest::addRow("(0, 0) asks for the full size")
        << "small.jpg" << QSize(0, 0) << QSize(300, 200) << QSize(300, 200)
        << int(QImage::Format_RGBA8888);
    QTest::addRow("1000x800 WebP at 256x256 is scaled by libwebp")
        << "big.webp" << QSize(256, 256) << QSize(320, 256) << QSize(1000, 800)
        << int(QImage::Format_RGBA8888);
    QTest::addRow("WebP asked larger than itself comes at full size")
        << "big.webp" << QSize(2000, 2000) << QSize(1000, 800) << QSize(1000, 800)
        << int(QImage::Format_RGBA8888);
    // -1 as format only demands something other than RGBA8888; Qt's reader scales 16 × 8 by
    // max(4/16, 4/8) = 0.5 to 8 × 4.
    QTest::addRow("CMYK JPEG goes to Qt's reader, reduced there")
        << "cmyk.jpg" << QSize(4, 4) << QSize(8, 4) << QSize(16, 8) << -1;
    // 120 × 80 at 30 × 30: the factor max(0.25, 0.375) gives 45 × 30.
    QTest::addRow("SVG is rendered at the reduced size")
        << "drawing.svg" << QSize(30, 30) << QSize(45, 30) << QSize(120, 80) << -1;
    if (HeifCodec::hasHevcEncoder())
        QTest::addRow("HEIC is always decoded at full size")
            << "photo.heic" << QSize(16, 16) << QSize(64, 48) << QSize(64, 48)
            << int(QImage::Format_RGBA8888);
}

void TestImageLoader::reducedDecode()
{
    QFETCH(QString, file);
    QFETCH(QSize, requested);
    QFETCH(QSize, expectedSize);
    QFETCH(QSize, expectedFull);
    QFETCH(int, expectedFormat);

    // Both out-values are pre-filled: full must be overwritten with the real size, while error
    // must stay as it was on success.
    QSize full(7, 7);
    QString error = "untouched";
    const QImage image = ImageCodecs::loadImage(fixture(file), requested, &full, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), expectedSize);
    QCOMPARE(full, expectedFull);
    QCOMPARE(error, QString("untouched"));
    // A negative expectedFormat only checks that the mozjpeg output format was not produced.
    if (expectedFormat >= 0)
        QCOMPARE(int(image.format()), expectedFormat);
    else
        QVERIFY(image.format() != QImage::Format_RGBA8888);
}

void TestImageLoader::jpegPaths_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("expectedFormat");

    QTest::addRow("RGB/YCbCr JPEG through mozjpeg") << "photo.jpg" << int(QImage::Format_RGBA8888);
    QTest::addRow("suffix JPG in capitals takes the JPEG path")
        << "PHOTO.JPG" << int(QImage::Format_RGBA8888);
    QTest::addRow("jfif suffix takes the JPEG path") << "photo.jfif"
                                                     << int(QImage::Format_RGBA8888);
    QTest::addRow("progressive JPEG through mozjpeg")
        << "progressive.jpg" << int(QImage::Format_RGBA8888);
    QTest::addRow("grey JPEG decodes to Grayscale8")
        << "grey.jpeg" << int(QImage::Format_Grayscale8);
    QTest::addRow("PNG named jpg is read by Qt by its content")
        << "png-named.jpg" << int(QImage::Format_RGB32);
}

void TestImageLoader::jpegPaths()
{
    QFETCH(QString, file);
    QFETCH(int, expectedFormat);
    QSize full;
    const QImage image = ImageCodecs::loadImage(fixture(file), QSize(), &full, nullptr);
    QVERIFY(!image.isNull());
    QCOMPARE(int(image.format()), expectedFormat);
    QCOMPARE(image.size(), m_photo.size());
    QCOMPARE(full, m_photo.size());
    // JPEG has no alpha, so every decoded pixel must be opaque, even in RGBA8888.
    QVERIFY(allAlpha255(image));
    // The grey decode is compared against a grey copy; 24 allows for JPEG loss at quality 95.
    const QImage reference = image.format() == QImage::Format_Grayscale8
                                 ? m_photo.convertToFormat(QImage::Format_Grayscale8)
                                 : m_photo;
    QVERIFY(TestSupport::maxPixelDifference(reference, image) <= 24);
}

void TestImageLoader::jpegReadByQtAndByOurDecoderInOneProcess()
{
    // Qt's JPEG plug-in uses the system libjpeg while our decoder is a static
    // mozjpeg: both must work side by side and agree on the pixels.
    QImageReader reader(fixture("photo.jpg"));
    // "jpeg" confirms that Qt's own plug-in performs this read.
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage viaQt = reader.read();
    QVERIFY2(!viaQt.isNull(), qPrintable(reader.errorString()));

    const QImage viaOurs = ImageCodecs::loadImage(fixture("photo.jpg"));
    QCOMPARE(viaOurs.format(), QImage::Format_RGBA8888);
    QCOMPARE(viaOurs.size(), viaQt.size());
    // Two decoders of the same stream may round differently, hence the tolerance of 2.
    QVERIFY(TestSupport::maxPixelDifference(viaQt, viaOurs) <= 2);

    // And once more through Qt after ours ran, reduced by Qt's own handler.
    QImageReader again(fixture("big.jpg"));
    // A tenth of 4000 × 3000 on each side.
    again.setScaledSize(QSize(400, 300));
    QCOMPARE(again.read().size(), QSize(400, 300));
}

// Keeps the leading share of the bytes, truncated: 0.5 of 1001 bytes keeps 500.
QByteArray cutOff(const QByteArray &bytes, double share)
{
    return bytes.left(qsizetype(bytes.size() * share));
}

// The first scan's entropy-coded data with an end marker planted in its middle.
QByteArray withMarkerInScan(QByteArray jpeg)
{
    // The first start-of-scan marker; the end marker goes halfway between it and the end of the
    // file, pushing the rest of the scan data back.
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype middle = sos + (jpeg.size() - sos) / 2;
    return jpeg.insert(middle, QByteArray("\xFF\xD9", 2));
}

// A RIFF WebP cut to `share` whose RIFF and chunk sizes are patched to the
// cut, so only the bitstream itself is short.
QByteArray webpWithShortBitstream(const QByteArray &webp, double share)
{
    QByteArray cut = cutOff(webp, share);
    // The RIFF size at offset 4 counts everything after the first 8 bytes; the chunk size at 16
    // excludes the 12-byte RIFF header and its own 8-byte header, so a 1000-byte cut gets 992 and
    // 980.
    qToLittleEndian(quint32(cut.size() - 8), cut.data() + 4);
    qToLittleEndian(quint32(cut.size() - 20), cut.data() + 16);
    return cut;
}

void TestImageLoader::damagedDataIsRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray small = TestSupport::readFile(fixture("small.jpg"));
    const QByteArray progressive = TestSupport::readFile(fixture("progressive.jpg"));
    const QByteArray png = TestSupport::readFile(fixture("rgba8.png"));
    const QByteArray lossy = TestSupport::readFile(fixture("lossy.webp"));
    const QByteArray lossless = TestSupport::readFile(fixture("lossless.webp"));
    const QByteArray bmp = TestSupport::readFile(fixture("photo.bmp"));

    // addRow takes a printf-style format, so "%%" prints a single percent sign.
    QTest::addRow("JPEG cut to 1 %%") << "cut1.jpg" << cutOff(small, 0.01);
    QTest::addRow("JPEG cut in half") << "cut50.jpg" << cutOff(small, 0.5);
    // Losing 40 bytes removes picture data, not just the 2-byte end marker that
    // onlyTheEndMarkerMissingStillLoads drops.
    QTest::addRow("JPEG missing its last 40 bytes") << "cut-end.jpg" << small.left(small.size() - 40);
    QTest::addRow("progressive JPEG cut in half") << "cut-progressive.jpg" << cutOff(progressive, 0.5);
    // Whole segments through the end marker, but picture data lost: the AC
    // scans come without the DC scan they build on, or the coarse scan of
    // the blue chroma's AC band is missing when its refinement arrives (for
    // this picture only the order of the scans shows it, no corrupt code).
    const QByteArray withoutDc = TestSupport::withoutScan(progressive, 0);
    const QByteArray withoutLater = TestSupport::withoutScan(progressive, 3);
    // The last refinements (the DC one, the luma AC one that ends the file)
    // are followed by nothing that would notice their loss: only the
    // coefficients left short of full precision show it.
    const QByteArray withoutDcRefinement = TestSupport::withoutScan(progressive, 6);
    const QByteArray withoutLast = TestSupport::withoutScan(progressive, 9);
    QVERIFY(!withoutDc.isEmpty() && !withoutLater.isEmpty());
    QVERIFY(!withoutDcRefinement.isEmpty() && !withoutLast.isEmpty());
    // Index 10 is one past the last scan, so an empty result shows that indexes 0, 3, 6 and 9 lie
    // within the file.
    QVERIFY(TestSupport::withoutScan(progressive, 10).isEmpty()); // the file has the usual ten scans
    QTest::addRow("progressive JPEG without its DC scan") << "no-dc-scan.jpg" << withoutDc;
    QTest::addRow("progressive JPEG without a later scan") << "no-later-scan.jpg" << withoutLater;
    QTest::addRow("progressive JPEG without its DC refinement") << "no-dc-refinement.jpg" << withoutDcRefinement;
    QTest::addRow("progressive JPEG without its last scan") << "no-last-scan.jpg" << withoutLast;
    QTest::addRow("JPEG with a marker in its scan data") << "marker.jpg" << withMarkerInScan(small);
    QTest::addRow("CMYK JPEG cut in half, read by Qt") << "cut-cmyk.jpg" << cutOff(kCmykJpeg, 0.8);
    // A real stream of some 40 KB that declares 22000 × 22000 pixels.
    const QByteArray fifty =
        qtEncoded(TestSupport::photoLike(480, 360, 9), "jpg", 90);
    // Keeps the stream near the 50 KB the row name states.
    QVERIFY(fifty.size() > 30000 && fifty.size() < 80000);
    QTest::addRow("50 KB JPEG declaring 22000 x 22000")
        << "claims-huge.jpg" << jpegClaimingSize(fifty, 22000, 22000);
    QTest::addRow("PNG cut in half") << "cut.png" << cutOff(png, 0.5);
    // IEND takes 12 bytes (length, type and CRC, no data), so cutting 13 also removes the last CRC
    // byte of the chunk before it.
    QTest::addRow("PNG cut inside its last data chunk") << "short.png" << png.left(png.size() - 13);
    // Exactly the 12-byte IEND chunk is removed.
    QTest::addRow("PNG without IEND") << "no-iend.png" << png.left(png.size() - 12);
    QTest::addRow("PNG declaring far more pixels than its data holds")
        << "claims-huge.png" << pngClaimingSize(20000, 20000);
    QTest::addRow("lossy WebP cut in half") << "cut-lossy.webp" << cutOff(lossy, 0.5);
    QTest::addRow("lossless WebP cut in half") << "cut-lossless.webp" << cutOff(lossless, 0.5);
    QTest::addRow("lossy WebP with a short bitstream")
        << "short-lossy.webp" << webpWithShortBitstream(lossy, 0.6);
    QTest::addRow("lossless WebP with a short bitstream")
        << "short-lossless.webp" << webpWithShortBitstream(lossless, 0.6);
    // The .bin suffix changes nothing: the content is sniffed as WebP and still refused as
    // damaged.
    QTest::addRow("cut WebP behind a wrong suffix") << "cut-webp.bin" << cutOff(lossy, 0.5);
    QTest::addRow("BMP cut in half") << "cut.bmp" << cutOff(bmp, 0.5);
    const QByteArray gif = TestSupport::readFile(fixture("flat.gif"));
    QTest::addRow("GIF cut in half") << "cut.gif" << cutOff(gif, 0.5);
    // Header and screen descriptor take 13 bytes, so 20 bytes stop 7 bytes into the colour table.
    QTest::addRow("GIF cut inside its colour table") << "cut-table.gif" << gif.left(20);
    // HEIC and AVIF rows exist only when initTestCase could encode those formats.
    if (!m_heic.isEmpty()) {
        QTest::addRow("HEIC cut in half") << "cut.heic" << cutOff(m_heic, 0.5);
        QTest::addRow("HEIC cut in half behind a wrong suffix") << "cut-heic.png" << cutOff(m_heic, 0.5);
    }
    if (!m_avif.isEmpty())
        QTest::addRow("AVIF cut in half") << "cut.avif" << cutOff(m_avif, 0.5);
}

// A source whose picture data is cut off or corrupt fails with one clear text
// at full and at reduced size, whatever decoder reads it.
void TestImageLoader::damagedDataIsRefused()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    write(file, bytes);

    // Each source must fail both at full size and when reduced to 32 × 32.
    for (const QSize requested : {QSize(-1, -1), QSize(32, 32)}) {
        QSize full(7, 7);
        QString error;
        const QImage image = ImageCodecs::loadImage(fixture(file), requested, &full, &error);
        QVERIFY(image.isNull());
        // On failure full is reset to (-1, -1), not left at its (7, 7) start.
        QCOMPARE(full, QSize(-1, -1));
        QCOMPARE(error, QString("Image data is incomplete or damaged"));
    }
}

void TestImageLoader::onlyTheEndMarkerMissingStillLoads()
{
    // Every row of a sequential JPEG is in the file; only the end marker is
    // missing, which costs the picture nothing.
    const QByteArray whole = TestSupport::readFile(fixture("small.jpg"));
    // FFD9 is the end-of-image marker, the last two bytes of a complete file.
    QVERIFY(whole.endsWith("\xFF\xD9"));
    write("no-eoi.jpg", whole.left(whole.size() - 2));
    QString error = "untouched";
    QSize full;
    const QImage image = ImageCodecs::loadImage(fixture("no-eoi.jpg"), QSize(-1, -1), &full, &error);
    QVERIFY(!image.isNull());
    QCOMPARE(full, QSize(300, 200));
    QCOMPARE(error, QString("untouched"));
    // The picture must equal a normal load pixel for pixel.
    QCOMPARE(image, ImageCodecs::loadImage(fixture("small.jpg")));

    // Likewise a GIF whose frame is whole but whose trailer byte is missing.
    const QByteArray gif = TestSupport::readFile(fixture("flat.gif"));
    QVERIFY(gif.endsWith(';'));
    // chopped(1) drops just the ';' trailer.
    write("no-trailer.gif", gif.chopped(1));
    QCOMPARE(ImageCodecs::loadImage(fixture("no-trailer.gif")), ImageCodecs::loadImage(fixture("flat.gif")));
}

// Whole baseline files with zeros where the scan header should say 0/63/0/0:
// the library warns and reads them as usual, and so do other readers.
void TestImageLoader::zeroedScanHeaderStillLoads()
{
    const QByteArray whole = TestSupport::readFile(fixture("photo.jpg"));
    // FFC0 marks a baseline frame, the kind this test is about.
    QVERIFY(whole.contains("\xFF\xC0"));
    const QByteArray odd = TestSupport::withZeroedScanHeader(whole);
    QVERIFY(!odd.isEmpty() && odd != whole);
    write("zeroed-scan.jpg", odd);
    const QImage reference = ImageCodecs::loadImage(fixture("photo.jpg"));

    for (const QSize requested : {QSize(-1, -1), QSize(16, 16)}) {
        QSize full;
        QString error = "untouched";
        const QImage image = ImageCodecs::loadImage(fixture("zeroed-scan.jpg"), requested, &full, &error);
        QVERIFY(!image.isNull());
        QCOMPARE(full, QSize(64, 48));
        QCOMPARE(error, QString("untouched"));
        // Pixel-exact only at full size; the reduced load need only succeed with the right full
        // size.
        if (!requested.isValid())
            QCOMPARE(TestSupport::maxPixelDifference(image, reference), 0);
    }
    QSize recorded;
    bool damaged = true;
    // Calls the JPEG decoder directly to see its damaged flag, which must stay false despite the
    // library's warning.
    QVERIFY(!ImageCodecs::decodeJpeg(odd, QSize(-1, -1), &recorded, &damaged).isNull());
    QVERIFY(!damaged);
}

// Refused from the header and the file length alone, before the decoder
// records the size or takes any picture memory (22000 × 22000 RGBA is 1.9 GB).
void TestImageLoader::hugeJpegClaimRefusedFromItsHeader()
{
    const QByteArray real = qtEncoded(TestSupport::photoLike(480, 360, 9), "jpg", 90);
    // recorded starts at (-1, -1) and must stay there; damaged starts false and must turn true.
    QSize recorded(-1, -1);
    bool damaged = false;
    QVERIFY(ImageCodecs::decodeJpeg(jpegClaimingSize(real, 22000, 22000), QSize(-1, -1), &recorded,
                                    &damaged).isNull());
    QVERIFY(damaged);
    QCOMPARE(recorded, QSize(-1, -1));
    // The same stream with its own size decodes.
    QVERIFY(!ImageCodecs::decodeJpeg(real, QSize(-1, -1), &recorded, &damaged).isNull());
    QVERIFY(!damaged);
    QCOMPARE(recorded, QSize(480, 360));
}

void TestImageLoader::everyReadableFormatLoads_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QImage>("reference");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("keepsAlpha");

    // Tolerances suit each format: 0 where the pixels are stored exactly, up to 40 for lossy
    // codecs; keepsAlpha rows must decode with an alpha channel.
    const QImage flat = TestSupport::flatGraphic(64, 48);
    QTest::addRow("PNG 8-bit RGBA") << "rgba8.png" << m_alphaPhoto << 0 << true;
    QTest::addRow("PNG 16-bit RGBA") << "rgba16.png" << m_alphaPhoto << 1 << true;
    QTest::addRow("PNG palette") << "palette.png" << flat << 0 << false;
    QTest::addRow("PNG interlaced") << "interlaced.png" << m_alphaPhoto << 0 << true;
    QTest::addRow("TIFF") << "photo.tiff" << m_alphaPhoto << 1 << true;
    QTest::addRow("BMP") << "photo.bmp" << m_photo << 0 << false;
    QTest::addRow("GIF") << "flat.gif" << flat << 0 << false;
    QTest::addRow("ICO") << "icon.ico" << m_alphaPhoto.copy(0, 0, 32, 32) << 1 << true;
    // Opaque green over the whole 120 × 80, as the SVG's rectangle paints it.
    QImage green(120, 80, QImage::Format_RGBA8888);
    green.fill(QColor(0, 255, 0));
    QTest::addRow("SVG") << "drawing.svg" << green << 0 << false;
    QTest::addRow("WebP lossless with alpha") << "lossless.webp" << m_alphaPhoto << 0 << true;
    QTest::addRow("WebP lossy") << "lossy.webp" << m_photo << 40 << false;
    QTest::addRow("JPEG") << "photo.jpg" << m_photo << 24 << false;
    // A null reference selects the colour check for the CMYK fixture instead of a comparison.
    QTest::addRow("CMYK JPEG") << "cmyk.jpg" << QImage() << 0 << false;
    if (!m_heic.isEmpty())
        QTest::addRow("HEIC with alpha") << "photo.heic" << m_alphaPhoto << 40 << true;
    if (!m_avif.isEmpty())
        QTest::addRow("AVIF with alpha") << "photo.avif" << m_alphaPhoto << 40 << true;
}

void TestImageLoader::everyReadableFormatLoads()
{
    QFETCH(QString, file);
    QFETCH(QImage, reference);
    QFETCH(int, tolerance);
    QFETCH(bool, keepsAlpha);

    QString error;
    // The two-argument overload, so a full-size decode.
    const QImage image = ImageCodecs::loadImage(fixture(file), &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    if (reference.isNull()) {
        // The CMYK fixture: red left half, blue right half.
        QCOMPARE(image.size(), QSize(16, 8));
        // x = 2 and x = 13 sit well inside the left and right halves of the 16-pixel width, away
        // from the boundary at x = 8.
        const QColor left = image.pixelColor(2, 4);
        const QColor right = image.pixelColor(13, 4);
        QVERIFY2(left.red() > 230 && left.green() < 25 && left.blue() < 25,
                 qPrintable(left.name()));
        QVERIFY2(right.blue() > 230 && right.red() < 25 && right.green() < 25,
                 qPrintable(right.name()));
        return;
    }
    QCOMPARE(image.size(), reference.size());
    const int difference = visibleDifference(reference, image);
    QVERIFY2(difference >= 0 && difference <= tolerance, qPrintable(QString::number(difference)));
    if (keepsAlpha)
        QVERIFY(image.hasAlphaChannel());
}

void TestImageLoader::webpDecoders()
{
    const QByteArray bytes = TestSupport::readFile(fixture("lossless.webp"));
    const QImage image = ImageCodecs::decodeWebp(bytes);
    QCOMPARE(image.format(), QImage::Format_RGBA8888);
    QCOMPARE(visibleDifference(m_alphaPhoto, image), 0);
    // Straight alpha: translucent pixels keep their full colour.
    for (const QPoint &p : {QPoint(3, 2), QPoint(20, 10), QPoint(40, 30)}) {
        // Each sampled pixel is translucent enough that premultiplied storage would change its
        // colour, so equal colours prove straight alpha.
        QVERIFY(qAlpha(m_alphaPhoto.pixel(p)) < 200);
        QCOMPARE(image.pixelColor(p), m_alphaPhoto.pixelColor(p));
    }

    // Null for empty input, a 40-byte prefix, bytes that are not RIFF, and a missing file.
    QVERIFY(ImageCodecs::decodeWebp(QByteArray()).isNull());
    QVERIFY(ImageCodecs::decodeWebp(bytes.left(40)).isNull());
    QVERIFY(ImageCodecs::decodeWebp(QByteArray(100, 'R')).isNull());
    QVERIFY(ImageCodecs::decodeWebpFile(fixture("missing.webp")).isNull());

    QSize recorded(-1, -1);
    // 200 × 200 exceeds 64 × 48, so the factor is 1: the call returns null yet still records the
    // full size.
    QVERIFY2(ImageCodecs::decodeWebpFileScaled(fixture("lossless.webp"), QSize(200, 200), &recorded)
                 .isNull(),
             "no reduction needed gives null");
    QCOMPARE(recorded, QSize(64, 48));
    // Width 32 of 64 gives factor 0.5, so 32 × 24.
    const QImage half = ImageCodecs::decodeWebpFileScaled(fixture("lossless.webp"),
                                                          QSize(32, -1), &recorded);
    QCOMPARE(half.size(), QSize(32, 24));
    QCOMPARE(half.format(), QImage::Format_RGBA8888);
}

void TestImageLoader::pixelLimit_data()
{
    QTest::addColumn<quint32>("width");
    QTest::addColumn<quint32>("height");
    QTest::addColumn<QString>("expectedError");

    // 20000 × 25600 is exactly 512,000,000, the limit itself.
    QTest::addRow("exactly 512,000,000 pixels passes the limit") << 20000u << 25600u << QString();
    // 20001 × 25600 = 512,025,600 is over the limit, yet prints as 512 MP after rounding.
    QTest::addRow("one column more is refused")
        << 20001u << 25600u << "Image too large: 512 MP (maximum 512 MP)";
    QTest::addRow("megapixels are rounded half up")
        << 30000u << 20000u << "Image too large: 600 MP (maximum 512 MP)";
    // 100000 × 100000 = 10^10, beyond the 32-bit range of about 4.29 × 10^9.
    QTest::addRow("products beyond 32 bits are computed in 64")
        << 100000u << 100000u << "Image too large: 10000 MP (maximum 512 MP)";
    // mozjpeg refuses it quietly; Qt's reader then sees the same header size.
    QTest::addRow("JPEG above the limit gets the same text")
        << 60000u << 60000u << "Image too large: 3600 MP (maximum 512 MP)";
}

void TestImageLoader::pixelLimit()
{
    QFETCH(quint32, width);
    QFETCH(quint32, height);
    QFETCH(QString, expectedError);

    // JPEG rows are recognised by a tag starting with "JPEG", so renaming a row changes which file
    // it builds.
    const bool jpeg = QByteArray(QTest::currentDataTag()).startsWith("JPEG");
    const QString name = QString("huge-%1x%2.%3").arg(width).arg(height).arg(jpeg ? "jpg" : "png");
    // The JPEG claim patches photo.jpg's frame header; the quint16 casts keep their values only
    // because the JPEG row's 60000 stays below 65536.
    write(name, jpeg ? jpegClaimingSize(TestSupport::readFile(fixture("photo.jpg")),
                                        quint16(width), quint16(height))
                     : pngClaimingSize(width, height));
    QSize full(7, 7);
    QString error;
    const QImage image = ImageCodecs::loadImage(fixture(name), QSize(-1, -1), &full, &error);
    QVERIFY(image.isNull());
    QCOMPARE(full, QSize(-1, -1));
    // An empty expectation means the size passes the limit check, and any other failure text is
    // accepted.
    if (expectedError.isEmpty()) {
        // Within the limit the reader goes on and fails on the token data.
        QVERIFY(!error.isEmpty());
        QVERIFY2(!error.startsWith("Image too large"), qPrintable(error));
    } else {
        QCOMPARE(error, expectedError);
    }
}

void TestImageLoader::notSupportedTexts_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expectedError");

    // QSKIP in a data function skips the whole test, not just these rows.
    if (m_heic.isEmpty() || m_avif.isEmpty())
        QSKIP("needs HEIC and AVIF fixtures");
    // With both decoders switched off in notSupportedTexts, the suffix alone picks this text, even
    // for PNG content in the .heif row.
    QTest::addRow("heic suffix without HEVC decoder")
        << "a.heic" << m_heic << "HEIC format not supported on this system";
    QTest::addRow("HIF suffix without HEVC decoder")
        << "a.HIF" << m_heic << "HEIC format not supported on this system";
    QTest::addRow("heif suffix even for a PNG inside")
        << "a.heif" << TestSupport::readFile(fixture("rgba8.png"))
        << "HEIC format not supported on this system";
    QTest::addRow("avif suffix without AV1 decoder")
        << "a.avif" << m_avif << "AVIF format not supported on this system";
    // Without a HEIF suffix the reader's own failure text comes back instead.
    QTest::addRow("same HEIC content as .bin gets the reader's text instead")
        << "a.bin" << m_heic << QString();
}

void TestImageLoader::notSupportedTexts()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expectedError);

    write(file, bytes);
    // Both decoder fields false; the other two are left unset.
    HeifCodec::ScopedAvailabilityOverride scope({false, false, std::nullopt, std::nullopt});
    QSize full;
    QString error;
    QVERIFY(ImageCodecs::loadImage(fixture(file), QSize(), &full, &error).isNull());
    QCOMPARE(full, QSize(-1, -1));
    if (expectedError.isEmpty()) {
        QVERIFY(!error.isEmpty());
        QVERIFY2(!error.contains("not supported on this system"), qPrintable(error));
    } else {
        QCOMPARE(error, expectedError);
    }
}

void TestImageLoader::sniffing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    // hevc and av1 set which decoders the override reports as present for that row.
    QTest::addColumn<bool>("hevc");
    QTest::addColumn<bool>("av1");
    QTest::addColumn<bool>("loads");

    if (m_heic.isEmpty() || m_avif.isEmpty())
        QSKIP("needs HEIC and AVIF fixtures");
    const QByteArray webp = TestSupport::readFile(fixture("lossless.webp"));
    QTest::addRow("WebP behind a jpg suffix") << "webp.jpg" << webp << true << true << true;
    QTest::addRow("WebP behind a png suffix") << "webp.png" << webp << true << true << true;
    // Only HEVC is needed for HEIC content, whatever the suffix.
    QTest::addRow("HEIC behind a png suffix") << "heic.png" << m_heic << true << false << true;
    QTest::addRow("AVIF without suffix") << "avif-noext" << m_avif << false << true << true;
    QTest::addRow("AVIF behind a jpg suffix") << "avif.jpg" << m_avif << false << true << true;
    QTest::addRow("sniffed HEIC needs the HEVC decoder")
        << "heic.bin" << m_heic << false << true << false;

    // An AV1 file labelled with HEIF brands first: the avif brand decides.
    const QByteArray mif1First = withBrands(m_avif, "mif1", "mif1miafavif");
    QTest::addRow("brands mif1 and avif: AVIF decodes with only AV1")
        << "mif1-avif.bin" << mif1First << false << true << true;
    QTest::addRow("brands mif1 and avif: an HEVC decoder alone does not help")
        << "mif1-avif2.bin" << mif1First << true << false << false;
    // Major brand heic, compatible heic, mif1 and avif: the avif entry still routes the file to
    // AV1, as the next two rows show.
    const QByteArray heicMajor = withBrands(m_avif, "heic", "heicmif1avif");
    QTest::addRow("avif as last compatible brand beats major heic")
        << "heic-major.bin" << heicMajor << true << false << false;
    QTest::addRow("major heic with avif decodes through the AV1 decoder")
        << "heic-major2.bin" << heicMajor << false << true << true;
}

void TestImageLoader::sniffing()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, hevc);
    QFETCH(bool, av1);
    QFETCH(bool, loads);

    write(file, bytes);
    HeifCodec::ScopedAvailabilityOverride scope({hevc, av1, std::nullopt, std::nullopt});
    QSize full(7, 7);
    QString error = "untouched";
    // An empty size asks for a full-size load.
    const QImage image = ImageCodecs::loadImage(fixture(file), QSize(), &full, &error);
    QCOMPARE(!image.isNull(), loads);
    if (loads) {
        QCOMPARE(image.size(), QSize(64, 48));
        QCOMPARE(full, QSize(64, 48));
        QCOMPARE(error, QString("untouched"));
        // Every fixture here came from m_alphaPhoto, so alpha must survive.
        QVERIFY(image.hasAlphaChannel());
    } else {
        QCOMPARE(full, QSize(-1, -1));
        QVERIFY(error != "untouched" && !error.isEmpty());
        // With the type only sniffed, a missing decoder gives the reader's failure text, never the
        // suffix-based "not supported" one.
        QVERIFY(!error.contains("not supported on this system"));
    }
}

void TestImageLoader::failures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");

    // A JPEG start and APP0 marker over 300 bytes of 0x13: the header sniffs as JPEG, but nothing
    // decodes.
    QByteArray brokenJpeg("\xFF\xD8\xFF\xE0", 4);
    brokenJpeg.append(QByteArray(300, '\x13'));
    QTest::addRow("corrupt JPEG stream") << "broken.jpg" << brokenJpeg;
    QTest::addRow("empty file") << "empty.png" << QByteArray();
    // Eleven bytes, one short of the 12 sniffing needs.
    QTest::addRow("fewer than 12 bytes: no sniffing") << "tiny.bin" << QByteArray("RIFF1234WEB");
    // The explicit length 16 is needed because the RIFF size field holds zero bytes that would end
    // a C string.
    QTest::addRow("RIFF WEBP header over garbage") << "riff.bin"
                                                   << QByteArray("RIFF\x20\0\0\0WEBPVP8 ", 16)
                                                          + QByteArray(40, 'z');
    // A 24-byte ftyp box whose brands name neither HEIF nor AVIF.
    QTest::addRow("ftyp box with unknown brands")
        << "mp4.bin" << QByteArray("\0\0\0\x18" "ftypisom\0\0\0\0isomiso2", 24)
                            + QByteArray(40, '\0');
    QTest::addRow("WebP cut after its header") << "cut.webp"
                                               << TestSupport::readFile(fixture("lossy.webp")).left(30);
    QTest::addRow("missing file") << "does-not-exist.jpg" << QByteArray();
}

void TestImageLoader::failures()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    // The missing-file row writes nothing, so that path really does not exist.
    if (file != "does-not-exist.jpg")
        QVERIFY(TestSupport::writeFile(fixture(file), bytes));

    QSize full(7, 7);
    QString error;
    // A 64 × 64 request, so the reduced paths are exercised too.
    const QImage image = ImageCodecs::loadImage(fixture(file), QSize(64, 64), &full, &error);
    QVERIFY(image.isNull());
    QCOMPARE(full, QSize(-1, -1));
    QVERIFY(!error.isEmpty());

    // The other overloads agree and accept null out-values.
    QVERIFY(ImageCodecs::loadImage(fixture(file)).isNull());
    QVERIFY(ImageCodecs::loadImage(fixture(file), QSize(8, 8), nullptr, nullptr).isNull());
    QString second;
    QVERIFY(ImageCodecs::loadImage(fixture(file), &second).isNull());
    // The error-only overload reports exactly the text the full overload gave.
    QCOMPARE(second, error);
}

void TestImageLoader::successLeavesErrorTextAlone()
{
    // One file each for JPEG, PNG, WebP and SVG.
    for (const char *file : {"photo.jpg", "rgba8.png", "lossless.webp", "drawing.svg"}) {
        // Success must neither clear nor replace an existing text.
        QString error = "earlier text";
        QVERIFY(!ImageCodecs::loadImage(fixture(file), &error).isNull());
        QCOMPARE(error, QString("earlier text"));
    }
}

void TestImageLoader::concurrentLoadsMatchSerial()
{
    // Covers many decoder paths at once, Qt's reader for CMYK JPEG included, so threads hit
    // different decoders at the same time.
    QStringList files{"photo.jpg", "grey.jpeg", "cmyk.jpg", "rgba8.png", "interlaced.png",
                      "lossless.webp", "big.webp", "flat.gif", "photo.tiff", "drawing.svg"};
    if (!m_heic.isEmpty())
        files << "photo.heic";
    if (!m_avif.isEmpty())
        files << "photo.avif";
    const QSize requested(100, 100);

    QList<QImage> serial;
    // Reference images, loaded one at a time before any thread starts.
    for (const QString &file : files)
        serial << ImageCodecs::loadImage(fixture(file), requested, nullptr, nullptr);

    constexpr int kThreads = 6;
    constexpr int kRounds = 3;
    std::vector<QList<QImage>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Thread t starts at file t, so at any moment the threads work on different files;
        // results[t] is written only by thread t, so no lock is needed, and the joins below come
        // before any read.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                for (int i = 0; i < files.size(); ++i)
                    results[t] << ImageCodecs::loadImage(fixture(files[(i + t) % files.size()]),
                                                         requested, nullptr, nullptr);
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t) {
        QCOMPARE(results[t].size(), kRounds * files.size());
        for (int k = 0; k < results[t].size(); ++k) {
            // Undoes the rotation: entry k of thread t is file (k mod n + t) mod n, so with 10
            // files, t = 2 and k = 13 give file 5.
            const int index = (k % files.size() + t) % files.size();
            QVERIFY2(!serial[index].isNull(), qPrintable(files[index]));
            // QImage equality compares the pixel data, so each parallel decode must match its
            // serial one exactly.
            QVERIFY2(results[t][k] == serial[index], qPrintable(files[index]));
        }
    }
}

void TestImageLoader::onlyEmbeddedProfilesTravel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QByteArray>("icc");
    // A non-empty ICC profile to embed and expect back.
    const QByteArray icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    QImage tagged = TestSupport::photoLike(64, 48, 2);
    tagged.setColorSpace(QColorSpace::fromIccProfile(icc));
    const QImage plain = TestSupport::photoLike(64, 48, 2);

    // A PNG without iCCP but with a chunk Qt makes a colour space from.
    const auto withChunk = [](const QByteArray &png, const QByteArray &type, const QByteArray &data) {
        // Keeps the 8-byte signature and the 25-byte IHDR chunk (4 length, 4 type, 13 data, 4 CRC)
        // and inserts the new chunk right after them.
        QByteArray out = png.left(8 + 25); // signature and IHDR
        out += PngChunks::makeChunk(type, data);
        out += png.mid(8 + 25);
        return out;
    };
    const QByteArray plainPng = ImageCodecs::encodePng(plain);
    QTest::addRow("PNG with iCCP") << "p.png" << ImageCodecs::encodePng(tagged) << QSize() << icc;
    // A single byte 0, the rendering intent an sRGB chunk carries.
    QTest::addRow("PNG with sRGB chunk only") << "s.png" << withChunk(plainPng, "sRGB", QByteArray(1, '\0'))
                                              << QSize() << QByteArray();
    QTest::addRow("PNG with gAMA chunk only")
        << "g.png" << withChunk(plainPng, "gAMA", QByteArray::fromHex("000186a0")) << QSize() << QByteArray();
    QTest::addRow("JPEG") << "p.jpg" << ImageCodecs::encodeJpeg(tagged, 90) << QSize() << icc;
    // The reduced rows check that the profile also survives the scaled decode paths.
    QTest::addRow("JPEG reduced") << "r.jpg" << ImageCodecs::encodeJpeg(tagged, 90) << QSize(16, 16) << icc;
    QTest::addRow("JPEG without") << "n.jpg" << ImageCodecs::encodeJpeg(plain, 90) << QSize() << QByteArray();
    QTest::addRow("WebP") << "p.webp" << ImageCodecs::encodeWebp(tagged, 90) << QSize() << icc;
    QTest::addRow("WebP reduced") << "r.webp" << ImageCodecs::encodeWebp(tagged, 90) << QSize(16, 16) << icc;
    if (HeifCodec::hasHevcEncoder())
        QTest::addRow("HEIC") << "p.heic" << HeifCodec::encodeHeic(tagged, 90) << QSize() << icc;
    if (HeifCodec::hasAv1Encoder())
        QTest::addRow("AVIF") << "p.avif" << HeifCodec::encodeAvif(tagged, 90) << QSize() << icc;
}

void TestImageLoader::onlyEmbeddedProfilesTravel()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, requested);
    QFETCH(QByteArray, icc);
    write(name, bytes);
    QSize full;
    const QImage image = ImageCodecs::loadImage(fixture(name), requested, &full, nullptr);
    QVERIFY(!image.isNull());
    QCOMPARE(full, QSize(64, 48));
    // Compares raw profile bytes; an empty expectation means no profile may reach the image, even
    // where Qt builds a colour space from sRGB or gAMA.
    QCOMPARE(image.colorSpace().iccProfile(), icc);
}

QTEST_MAIN(TestImageLoader)
#include "tst_imageloader.moc"
