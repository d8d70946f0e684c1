/*
 * Tests the list of readable suffixes and the per-path suffix check, whose HEIF and AVIF entries
 * depend on whether HEVC and AV1 decoders are reported available. Each test installs a
 * ScopedAvailabilityOverride to fix those answers. cleanup resets the override after every test
 * function so no forced answer carries into the next one.
 */
#include "HeifCodec.h"
#include "ImageFormats.h"

#include <QTemporaryDir>
#include <QtTest>

class TestImageFormats : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function, failed ones included, so a forced decoder answer cannot reach
    // later tests.
    void cleanup() { HeifCodec::resetAvailabilityOverrideForTesting(); }

    void listFollowsDecoders_data();
    void listFollowsDecoders();
    void suffixTest_data();
    void suffixTest();
    void folderNamesAreNotSpecial();
};

void TestImageFormats::listFollowsDecoders_data()
{
    QTest::addColumn<bool>("hevc");
    QTest::addColumn<bool>("av1");
    QTest::addColumn<QStringList>("expected");

    // Order matters, because QCOMPARE checks the list element by element: HEVC suffixes follow the
    // 11 base ones and avif comes last.
    const QStringList base{"jpg", "jpeg", "jfif", "png", "bmp", "gif",
                           "webp", "ico", "tiff", "tif", "svg"};
    QTest::addRow("no HEIF decoders: the 11 base suffixes") << false << false << base;
    QTest::addRow("HEVC only adds heic, heif, hif")
        << true << false << (base + QStringList{"heic", "heif", "hif"});
    QTest::addRow("AV1 only adds avif") << false << true << (base + QStringList{"avif"});
    QTest::addRow("both: 15 entries, avif last")
        << true << true << (base + QStringList{"heic", "heif", "hif", "avif"});
}

void TestImageFormats::listFollowsDecoders()
{
    QFETCH(bool, hevc);
    QFETCH(bool, av1);
    QFETCH(QStringList, expected);
    // Only the two decoder answers are set here.
    HeifCodec::AvailabilityOverride answers;
    answers.hevcDecoder = hevc;
    answers.av1Decoder = av1;
    HeifCodec::ScopedAvailabilityOverride scope(answers);
    QCOMPARE(ImageCodecs::supportedReadFormats(), expected);
}

void TestImageFormats::suffixTest_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("withDecoders");
    QTest::addColumn<bool>("withoutDecoders");

    // Each row gives the result expected with both decoders available and with neither; the two
    // differ only for HEIF and AVIF suffixes.
    QTest::addRow("plain jpg") << "/photos/a.jpg" << true << true;
    QTest::addRow("upper-case TIF is lowered") << "scan.TIF" << true << true;
    QTest::addRow("mixed-case Svg is lowered") << "logo.Svg" << true << true;
    QTest::addRow("jfif") << "x.jfif" << true << true;
    QTest::addRow("HEIC needs an HEVC decoder") << "IMG.HEIC" << true << false;
    QTest::addRow("hif needs an HEVC decoder") << "c:/dir.x/p.hif" << true << false;
    QTest::addRow("AVIF needs an AV1 decoder") << "a.AVIF" << true << false;
    QTest::addRow("only the last suffix counts") << "archive.tar.gz" << false << false;
    QTest::addRow("jpg before another suffix") << "photo.jpg.bak" << false << false;
    QTest::addRow("no suffix") << "README" << false << false;
    QTest::addRow("final dot: empty suffix") << "photo." << false << false;
    QTest::addRow("dot in folder only") << "/some.png/file" << false << false;
    QTest::addRow("empty path") << "" << false << false;
    QTest::addRow("written-only formats are not read this way") << "x.raw" << false << false;
}

void TestImageFormats::suffixTest()
{
    QFETCH(QString, path);
    QFETCH(bool, withDecoders);
    QFETCH(bool, withoutDecoders);
    {
        // The last two fields stay std::nullopt. Each override lives in its own block, so the
        // first is destroyed before the second is made.
        HeifCodec::ScopedAvailabilityOverride scope({true, true, std::nullopt, std::nullopt});
        QCOMPARE(ImageCodecs::isSupportedImage(path), withDecoders);
    }
    {
        HeifCodec::ScopedAvailabilityOverride scope({false, false, std::nullopt, std::nullopt});
        QCOMPARE(ImageCodecs::isSupportedImage(path), withoutDecoders);
    }
}

void TestImageFormats::folderNamesAreNotSpecial()
{
    // The test is on the name only; callers decide whether they look at folders.
    QTemporaryDir dir;
    // A folder named like a JPEG still passes, since only the name's last suffix is tested;
    // QTemporaryDir removes it when the test returns.
    QVERIFY(QDir(dir.path()).mkdir("holiday.jpg"));
    QVERIFY(ImageCodecs::isSupportedImage(dir.filePath("holiday.jpg")));
}

QTEST_GUILESS_MAIN(TestImageFormats)
#include "tst_imageformats.moc"
