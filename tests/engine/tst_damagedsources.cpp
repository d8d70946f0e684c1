// Sources whose picture data is cut off or corrupt: a batch must fail them
// and leave them as they are, whatever mode would have re-encoded them.

#include "CompressionEngine.h"
#include "CompressionSettings.h"
#include "ImageEncoders.h"
#include "ImageLoader.h"
#include "ImageSettings.h"
#include "ImagesModel.h"
#include "OutputSettings.h"
#include "OutputVerifier.h"
#include "PngChunks.h"
#include "PngOptimizer.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImageWriter>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// A JPEG whose frame header claims 22000 × 22000 pixels.
QByteArray claimingHugeSize(QByteArray jpeg)
{
    // Looks for the baseline frame marker first, then the progressive one; only the first of them
    // found is patched.
    for (const char *sof : {"\xFF\xC0", "\xFF\xC2"}) {
        const qsizetype at = jpeg.indexOf(QByteArray(sof, 2));
        // indexOf gives -1 for a missing marker, so that marker is skipped; position 0 is skipped
        // too.
        if (at > 0) {
            // Past the two marker bytes come a two-byte segment length and a one-byte sample
            // precision, so the big-endian height sits at +5 and the width at +7. Both are
            // overwritten in place, and every other byte stays as encoded.
            qToBigEndian(quint16(22000), jpeg.data() + at + 5);
            qToBigEndian(quint16(22000), jpeg.data() + at + 7);
            return jpeg;
        }
    }
    // With neither marker found the result is empty, which the last check of initTestCase turns
    // into a failure.
    return {};
}

// `png` with the CRC of its chunk number `index` (0 is IHDR) made wrong by
// one changed byte in the middle of its data.
QByteArray withChunkDataByteChanged(QByteArray png, int index)
{
    // Starts just past the eight-byte PNG signature.
    qsizetype pos = 8;
    // Each chunk takes 12 bytes beyond its data (four each for length, type and CRC), so this hops
    // over `index` whole chunks using their stored lengths.
    for (int i = 0; i < index; ++i)
        pos += 12 + qFromBigEndian<quint32>(png.constData() + pos);
    // Skips the chunk's length and type fields and lands halfway into its data. For IHDR (13 data
    // bytes, starting at offset 8) that is 8 + 8 + 6 = 22. The stored CRC is left as it was, so it
    // no longer matches.
    const qsizetype at = pos + 8 + qFromBigEndian<quint32>(png.constData() + pos) / 2;
    // Flipping the lowest bit changes the byte whatever its value.
    png[at] = char(png.at(at) ^ 0x01);
    return png;
}

// A PNG of colour type `colourType` and `depth` bits per sample written by
// hand (filter 0 on every row, deflated at zlib level 1) with a noisy
// pattern, so that a stronger deflate has something to gain.
QByteArray handMadePng(int colourType, int depth, int width = 37, int height = 23)
{
    // Samples per pixel, indexed by PNG colour type; the two types PNG leaves undefined (1 and 5)
    // give zero.
    static const int channelsOf[7] = {1, 0, 3, 1, 2, 0, 4};
    const int bitsPerPixel = channelsOf[colourType] * depth;
    // Rounds up to whole bytes. RGB at 8 bits over 37 pixels needs (37 × 24 + 7) / 8 = 111 bytes;
    // greyscale at 1 bit needs (37 + 7) / 8 = 5.
    const int rowBytes = (width * bitsPerPixel + 7) / 8;
    QByteArray raw;
    // Seeded from the layout, so each colour type and depth gets its own, repeatable bytes.
    quint32 noise = quint32(colourType * 131 + depth);
    for (int y = 0; y < height; ++y) {
        // The filter-type byte in front of every scanline.
        raw.append('\0');
        for (int x = 0; x < rowBytes; ++x) {
            // A linear congruential step. Only four bits of its upper half are added to a gradient
            // of x and y, and the sum wraps when stored as a char.
            noise = noise * 1103515245u + 12345u;
            raw.append(char((x * 5 + y * 3) + ((noise >> 16) & 0x0f)));
        }
    }
    // Bytes 10 to 12 (compression, filter and interlace method) stay zero.
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(quint32(width), ihdr.data());
    qToBigEndian<quint32>(quint32(height), ihdr.data() + 4);
    ihdr[8] = char(depth);
    ihdr[9] = char(colourType);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += PngChunks::makeChunk("IHDR", ihdr);
    if (colourType == 3) { // every index a depth can hold has its entry
        QByteArray palette;
        // Entry i is (i, 255 − i, i × 7), with the last value wrapping as a char; depth 4 gives 16
        // entries and depth 1 gives 2.
        for (int i = 0; i < (1 << depth); ++i)
            palette.append(char(i)).append(char(255 - i)).append(char(i * 7));
        png += PngChunks::makeChunk("PLTE", palette);
    }
    // qCompress puts the uncompressed length in four bytes before the zlib stream; mid(4) drops
    // them, so IDAT holds the bare zlib data.
    png += PngChunks::makeChunk("IDAT", qCompress(raw, 1).mid(4));
    png += PngChunks::makeChunk("IEND", {});
    return png;
}

// Pixels compared at 16 bits per channel, so that no depth loses detail.
QImage wide(const QImage &image)
{
    // Both sides of each comparison pass through here, so a source and an output stored at
    // different depths or formats compare equal when their pixels agree.
    return image.convertToFormat(QImage::Format_RGBA64);
}

// Collects bare file names, hidden ones included, from the whole tree. Sorting makes two listings
// comparable whatever order the iterator yields. A root that does not exist yields an empty list,
// which the check on the output folder relies on.
QStringList filesUnder(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QFileInfo(it.next()).fileName();
    found.sort();
    return found;
}

} // namespace

// Data-driven checks of how the engine treats damaged sources. Cut or corrupt ones must fail with
// one message and stay byte for byte as they were. Whole but unusual JPEGs, and sources that still
// load despite damage, must come out as whole files.
class TestDamagedSources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void damagedSourcesFailAndStayUntouched_data();
    void damagedSourcesFailAndStayUntouched();
    void wholeJpegsAreNotDamage_data();
    void wholeJpegsAreNotDamage();
    void loadableDamageGivesWholeOutput_data();
    void loadableDamageGivesWholeOutput();

private:
    // Holds every row's folders and is removed with its contents when the test object goes.
    QTemporaryDir m_dir;
    // Maps each file name to the exact bytes written; after the batch, the same map is the
    // expected content of each source.
    QHash<QString, QByteArray> m_fixtures;
};

void TestDamagedSources::initTestCase()
{
    TestSupport::isolateUserPaths();
    QVERIFY(m_dir.isValid());
    QSettings().clear();
    const QImage photo = TestSupport::photoLike(240, 180, 3);
    const QByteArray jpeg = ImageCodecs::encodeJpeg(photo, 90);
    const QByteArray png = ImageCodecs::encodePng(photo);
    const QByteArray webp = ImageCodecs::encodeWebp(photo, 90);
    // Guards against an encoder returning nothing, which would make every fixture cut from it
    // empty.
    QVERIFY(!jpeg.isEmpty() && !png.isEmpty() && !webp.isEmpty());
    // Integer division rounds down: from a 24 000-byte JPEG, cut1 keeps 240 bytes and cut30 keeps
    // 7 200.
    m_fixtures.insert(QStringLiteral("cut1.jpg"), jpeg.left(jpeg.size() / 100));
    m_fixtures.insert(QStringLiteral("cut30.jpg"), jpeg.left(jpeg.size() * 3 / 10));
    m_fixtures.insert(QStringLiteral("huge.jpg"), claimingHugeSize(jpeg));
    // Every segment whole, but a progressive scan missing: the first (DC)
    // one, the coarse AC scan of the blue chroma, whose refinement is still
    // there (for this picture only the order of the scans shows it), or the
    // last one, which nothing after it would miss.
    const QByteArray progressive = TestSupport::progressiveJpeg(photo, 90);
    m_fixtures.insert(QStringLiteral("no-dc-scan.jpg"), TestSupport::withoutScan(progressive, 0));
    m_fixtures.insert(QStringLiteral("no-later-scan.jpg"), TestSupport::withoutScan(progressive, 3));
    m_fixtures.insert(QStringLiteral("no-last-scan.jpg"), TestSupport::withoutScan(progressive, 9));
    // Each of these is half of its file, cut mid-stream.
    m_fixtures.insert(QStringLiteral("cut.png"), png.left(png.size() / 2));
    m_fixtures.insert(QStringLiteral("cut.webp"), webp.left(webp.size() / 2));
    // A byte of IHDR's data changes while its CRC stays stale.
    m_fixtures.insert(QStringLiteral("crc-ihdr.png"), withChunkDataByteChanged(png, 0));
    const QList<PngChunks::Chunk> chunks = PngChunks::parse(png);
    // Index of the first IDAT in parse order, with IHDR as 0, the same counting
    // withChunkDataByteChanged uses. With no IDAT this would equal the chunk count.
    const int idat = int(std::find_if(chunks.cbegin(), chunks.cend(),
                                      [](const PngChunks::Chunk &c) { return c.type == "IDAT"; })
                         - chunks.cbegin());
    m_fixtures.insert(QStringLiteral("crc-idat.png"), withChunkDataByteChanged(png, idat));
    // Catches claimingHugeSize finding no frame header, and any empty encoding.
    for (const QByteArray &bytes : std::as_const(m_fixtures))
        QVERIFY(!bytes.isEmpty());
}

void TestDamagedSources::damagedSourcesFailAndStayUntouched_data()
{
    // The mode is held as an int, so one column covers every enum value.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("inPlace");
    // Only Auto also runs with an output folder; every other mode writes in place.
    QTest::addRow("auto, in place") << int(CompressionSettings::Auto) << true;
    QTest::addRow("auto, output folder") << int(CompressionSettings::Auto) << false;
    QTest::addRow("lossless, in place") << int(CompressionSettings::Lossless) << true;
    QTest::addRow("target size, in place") << int(CompressionSettings::TargetSize) << true;
    QTest::addRow("target percent, in place") << int(CompressionSettings::TargetPercent) << true;
    QTest::addRow("smart lossy, in place") << int(CompressionSettings::SmartLossy) << true;
}

void TestDamagedSources::damagedSourcesFailAndStayUntouched()
{
    QFETCH(int, mode);
    QFETCH(bool, inPlace);
    // Each row gets a folder named after its data tag, so rows never see each other's files. A
    // sibling "-out" folder is the output target.
    const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    const QString out = folder + QLatin1String("-out");
    QVERIFY(QDir().mkpath(folder));
    QStringList sources;
    for (auto it = m_fixtures.cbegin(); it != m_fixtures.cend(); ++it) {
        sources << folder + QLatin1Char('/') + it.key();
        // Every fixture keeps its own name, so a source's file name leads back to its bytes in the
        // checks below.
        QVERIFY(TestSupport::writeFile(sources.last(), it.value()));
    }
    // Taken before the batch and compared afterwards, to show that no file was added, removed or
    // renamed beside the sources.
    const QStringList before = filesUnder(folder);

    Settings settings;
    ImagesModel model;
    CompressionEngine engine;
    engine.setImagesModel(&model);
    engine.setSettings(settings.compression(), settings.resize(), settings.output());
    // The settings change after they are handed to the engine; the batch started below runs with
    // these values.
    settings.compression()->setCompressionMode(CompressionSettings::CompressionMode(mode));
    settings.compression()->setQuality(60);
    settings.compression()->setTargetFileSize(2000);
    settings.compression()->setOptimizationLevel(0);
    settings.output()->setConvertToSourceFolder(inPlace);
    settings.output()->setDirPath(out);
    QList<QUrl> urls;
    for (const QString &s : std::as_const(sources))
        urls << QUrl::fromLocalFile(s);
    // One row per source; the count check catches any source the model refuses.
    model.insertImages(0, urls);
    QCOMPARE(model.rowCount(), sources.size());

    QSignalSpy finished(&engine, &CompressionEngine::finished);
    QList<int> rows;
    for (int i = 0; i < model.rowCount(); ++i)
        rows << i;
    engine.compressIndices(rows);
    // The count check covers a batch that finished before waiting began; otherwise the wait lasts
    // up to two minutes.
    QVERIFY(finished.count() == 1 || finished.wait(120000));

    for (int row = 0; row < model.rowCount(); ++row) {
        ImageSettings *item = model.get(row);
        const QString source = item->source().toLocalFile();
        // The failure message is the source path, naming which fixture was not rejected.
        QVERIFY2(item->status() == ImageSettings::Error, qPrintable(source));
        QCOMPARE(item->errorMessage(), QStringLiteral("Image data is incomplete or damaged"));
        // The source must be unchanged byte for byte, whatever the mode and target folder.
        QCOMPARE(TestSupport::readFile(source), m_fixtures.value(QFileInfo(source).fileName()));
    }
    // Every source is counted once as failed and none as done.
    QCOMPARE(engine.failedCount(), sources.size());
    QCOMPARE(engine.succeededCount(), 0);
    // Nothing written beside the sources or into the output folder.
    QCOMPARE(filesUnder(folder), before);
    // The output folder must stay empty; the test never creates it.
    QCOMPARE(filesUnder(out), QStringList());
}

void TestDamagedSources::wholeJpegsAreNotDamage_data()
{
    QTest::addColumn<int>("mode");
    QTest::addRow("auto") << int(CompressionSettings::Auto);
    QTest::addRow("lossless") << int(CompressionSettings::Lossless);
    QTest::addRow("smart lossy") << int(CompressionSettings::SmartLossy);
}

// A whole baseline JPEG with zeros in its scan header, and a whole
// progressive one, are no damaged sources: they compress like any other.
void TestDamagedSources::wholeJpegsAreNotDamage()
{
    QFETCH(int, mode);
    // The "whole-" prefix keeps these folders apart from other rows that share a data tag.
    const QString folder = m_dir.filePath(QStringLiteral("whole-") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    QByteArray baseline;
    {
        // The buffer and writer live only in this block; the JPEG is fully written into baseline
        // when it closes.
        QBuffer buffer(&baseline);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QImageWriter writer(&buffer, "jpg");
        writer.setQuality(95);
        QVERIFY(writer.write(TestSupport::photoLike(64, 48, 5)));
    }
    // Keyed by path, so each model row finds its own bytes in whatever order the hash yields.
    const QHash<QString, QByteArray> sources = {
        {folder + QStringLiteral("/odd.jpg"), TestSupport::withZeroedScanHeader(baseline)},
        {folder + QStringLiteral("/progressive.jpg"), TestSupport::progressiveJpeg(TestSupport::photoLike(64, 48, 6))},
    };
    QList<QUrl> urls;
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        QVERIFY(!it.value().isEmpty());
        QVERIFY(TestSupport::writeFile(it.key(), it.value()));
        urls << QUrl::fromLocalFile(it.key());
    }

    Settings settings;
    ImagesModel model;
    CompressionEngine engine;
    engine.setImagesModel(&model);
    engine.setSettings(settings.compression(), settings.resize(), settings.output());
    settings.compression()->setCompressionMode(CompressionSettings::CompressionMode(mode));
    settings.compression()->setQuality(60);
    settings.compression()->setOptimizationLevel(0);
    // Outputs go to a separate folder, so the sources can be compared unchanged afterwards.
    settings.output()->setConvertToSourceFolder(false);
    settings.output()->setDirPath(folder + QStringLiteral("-out"));
    model.insertImages(0, urls);
    QCOMPARE(model.rowCount(), urls.size());
    QSignalSpy finished(&engine, &CompressionEngine::finished);
    // Two rows, one for each entry of the hash.
    engine.compressIndices({0, 1});
    QVERIFY2(finished.count() == 1 || finished.wait(120000), "the batch to finish");

    for (int row = 0; row < model.rowCount(); ++row) {
        ImageSettings *item = model.get(row);
        const QString source = item->source().toLocalFile();
        // The engine's error message follows the path, to show why a row was not done.
        QVERIFY2(item->status() == ImageSettings::Done, qPrintable(source + QLatin1String(": ") + item->errorMessage()));
        const QImage written(item->outputPath());
        // Each output must decode at the sources' 64 × 48 size.
        QCOMPARE(written.size(), QSize(64, 48));
        QCOMPARE(TestSupport::readFile(source), sources.value(source));
    }
}

void TestDamagedSources::loadableDamageGivesWholeOutput_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("inPlace");
    QTest::addRow("level 0, in place") << 0 << true;
    QTest::addRow("level 0, output folder") << 0 << false;
    QTest::addRow("level 1, output folder") << 1 << false;
}

void TestDamagedSources::loadableDamageGivesWholeOutput()
{
    // Sources that load although they are not whole: the end marker cut by
    // one byte, or a side chunk whose CRC fails. Lossless must write a whole
    // file with the source's pixels, whether or not re-compression makes it
    // smaller (an output of our own highest level is already smaller).
    QFETCH(int, level);
    QFETCH(bool, inPlace);
    const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    const QString out = folder + QLatin1String("-out");
    QVERIFY(QDir().mkpath(folder));
    // File name -> the source before the damage; made once for every row.
    static const QHash<QString, QByteArray> pictures = [] {
        QHash<QString, QByteArray> made;
        // Colour types with the bit depths PNG allows for each: 5 + 2 + 4 + 2 + 2 = 15 layouts.
        // Each is stored plain and zopfli-optimised, giving 30 files.
        const QList<std::pair<int, QList<int>>> layouts = {
            {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
        for (const auto &[colourType, depths] : layouts) {
            for (const int depth : depths) {
                const QByteArray plain = handMadePng(colourType, depth);
                const QString stem = QStringLiteral("t%1-%2").arg(colourType).arg(depth);
                made.insert(stem + QLatin1String("-plain.png"), plain);
                made.insert(stem + QLatin1String("-optimised.png"), ImageCodecs::optimizePngZopfli(plain, 50));
            }
        }
        return made;
    }();
    // Maps each name to the undamaged bytes whose pixels its output must match.
    QHash<QString, QByteArray> wholeOf = pictures;
    int beyondSourceSize = 0;
    for (auto it = wholeOf.cbegin(); it != wholeOf.cend(); ++it) {
        // Every undamaged picture must decode, so any later failure comes from the damage.
        QVERIFY2(!QImage::fromData(it.value(), "PNG").isNull(), qPrintable(it.key()));
        // Re-deflating an optimised file gains nothing: that takes the fallback.
        beyondSourceSize += ImageCodecs::recompressPngIdat(it.value(), 12).size() >= it.value().size();
    }
    // At least one such file is required, or the fallback would go untested.
    QVERIFY(beyondSourceSize > 0);
    QHash<QString, QByteArray> written;
    for (auto it = wholeOf.cbegin(); it != wholeOf.cend(); ++it)
        written.insert(it.key(), it.value().chopped(1));
    // An eXIf chunk whose CRC fails after one of its data bytes changed.
    const QByteArray photo = ImageCodecs::encodePng(TestSupport::photoLike(60, 40, 4));
    const QByteArray exif("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
    QByteArray withExif = photo;
    // Offset 33 is the end of IHDR: the 8-byte signature plus IHDR's 12 + 13 bytes. The new chunk
    // follows IHDR directly and becomes chunk 1.
    withExif.insert(33, PngChunks::makeChunk("eXIf", exif));
    // Expected pixels come from the file without the chunk, since the output must not carry eXIf.
    wholeOf.insert(QStringLiteral("broken-exif.png"), photo);
    // Chunk 1 is the eXIf; with its 14 data bytes, the changed byte lands at 33 + 8 + 7 = 48.
    written.insert(QStringLiteral("broken-exif.png"), withChunkDataByteChanged(withExif, 1));
    // This source must fail completeImageSize, while every output checked below must pass it.
    QVERIFY(!ImageCodecs::completeImageSize(written.value(QStringLiteral("broken-exif.png"))).isValid());

    Settings settings;
    ImagesModel model;
    CompressionEngine engine;
    engine.setImagesModel(&model);
    engine.setSettings(settings.compression(), settings.resize(), settings.output());
    settings.compression()->setCompressionMode(CompressionSettings::Lossless);
    settings.compression()->setOptimizationLevel(level);
    settings.output()->setConvertToSourceFolder(inPlace);
    settings.output()->setDirPath(out);
    QList<QUrl> urls;
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        const QString source = folder + QLatin1Char('/') + it.key();
        QVERIFY(TestSupport::writeFile(source, it.value()));
        urls << QUrl::fromLocalFile(source);
    }
    model.insertImages(0, urls);
    QCOMPARE(model.rowCount(), urls.size());

    QSignalSpy finished(&engine, &CompressionEngine::finished);
    QList<int> rows;
    for (int i = 0; i < model.rowCount(); ++i)
        rows << i;
    engine.compressIndices(rows);
    // A longer wait than the other tests, for 31 sources.
    QVERIFY2(finished.count() == 1 || finished.wait(300000), "the batch to finish");

    for (int row = 0; row < model.rowCount(); ++row) {
        ImageSettings *item = model.get(row);
        const QString name = QFileInfo(item->source().toLocalFile()).fileName();
        QVERIFY2(item->status() == ImageSettings::Done, qPrintable(name + QLatin1String(": ") + item->errorMessage()));
        // In place, the output replaces the source under its own path; otherwise it has the
        // source's file name in the output folder.
        const QString output = inPlace ? item->source().toLocalFile() : out + QLatin1Char('/') + name;
        const QByteArray bytes = TestSupport::readFile(output);
        QVERIFY2(ImageCodecs::completeImageSize(bytes).isValid(), qPrintable(name));
        QVERIFY2(!PngChunks::types(bytes).contains("eXIf"), qPrintable(name));
        const QImage expected = QImage::fromData(wholeOf.value(name), "PNG");
        // Pixels must equal those of the undamaged picture at 16 bits per channel.
        QVERIFY2(wide(ImageCodecs::loadImage(output)) == wide(expected), qPrintable(name));
    }
    QCOMPARE(engine.failedCount(), 0);
}

QTEST_MAIN(TestDamagedSources)
#include "tst_damagedsources.moc"
