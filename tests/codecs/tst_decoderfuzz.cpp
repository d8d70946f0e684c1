// A short, deterministic mutation run over the loader, the image-info reader
// and the metadata-block reader, seeded with files of every readable format.
// QF_FUZZ_ITERATIONS sets the mutants per seed (default 300) for longer runs;
// QF_FUZZ_SEED_DIR, when set, receives the seed files (a libFuzzer corpus).
// Long runs also need QTEST_FUNCTION_TIMEOUT (milliseconds) above 300000.

#include "DecoderFuzzing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

class TestDecoderFuzz : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void seedsAreReadable();
    void mutantsAreSurvived();

private:
    QTemporaryDir m_dir;
    QList<DecoderFuzzing::Seed> m_seeds;
};

void TestDecoderFuzz::initTestCase()
{
    TestSupport::isolateUserPaths();
    QVERIFY(m_dir.isValid());
    // Mutated headers declare huge pictures; keep Qt's readers to small ones
    // so a run stays light on memory (our own decoders have their own limits).
    QImageReader::setAllocationLimit(64);
    m_seeds = DecoderFuzzing::makeSeeds(m_dir.path());
    const QByteArray seedDir = qgetenv("QF_FUZZ_SEED_DIR");
    if (!seedDir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(seedDir));
        for (int i = 0; i < m_seeds.size(); ++i) {
            // The libFuzzer entry takes its suffix from the first byte.
            const char suffixIndex =
                char(DecoderFuzzing::allSuffixes().indexOf(m_seeds[i].suffix == QLatin1String("jpeg")
                                                               ? QStringLiteral("jpg")
                                                               : m_seeds[i].suffix));
            TestSupport::writeFile(QStringLiteral("%1/seed-%2").arg(QString::fromLocal8Bit(seedDir)).arg(i),
                                   QByteArray(1, suffixIndex) + m_seeds[i].bytes);
        }
    }
}

// The seeds are what they claim: each loads, so mutants start from real files.
void TestDecoderFuzz::seedsAreReadable()
{
    QVERIFY(m_seeds.size() >= 11);
    for (const DecoderFuzzing::Seed &seed : std::as_const(m_seeds)) {
        QVERIFY2(!seed.bytes.isEmpty(), qPrintable(seed.name));
        const QString path = m_dir.filePath(QStringLiteral("seed.") + seed.suffix);
        QVERIFY(TestSupport::writeFile(path, seed.bytes));
        QString error;
        QVERIFY2(!ImageCodecs::loadImage(path, &error).isNull(), qPrintable(seed.name + ": " + error));
        QVERIFY2(ImageCodecs::readImageInfo(path).contains(QStringLiteral("width")), qPrintable(seed.name));
        if (seed.name.endsWith(QLatin1String("with metadata"))) {
            QVERIFY2(!ImageCodecs::readMetadataBlobs(path).exif.isEmpty(), qPrintable(seed.name));
            QCOMPARE(ImageCodecs::readImageInfo(path).value(QStringLiteral("camera")).toString(),
                     QStringLiteral("ACME X1"));
        }
    }
}

// Nothing to compare: a mutant passes when every reader returns. The
// sanitizer build turns any out-of-bounds access, leak or undefined
// behaviour into a failure; a hang runs into the test's time-out.
void TestDecoderFuzz::mutantsAreSurvived()
{
    bool ok = false;
    int perSeed = qEnvironmentVariableIntValue("QF_FUZZ_ITERATIONS", &ok);
    if (!ok || perSeed < 1)
        perSeed = 300;
    QRandomGenerator rng(0x5eed1234u); // fixed: every run sees the same mutants
    const QStringList &suffixes = DecoderFuzzing::allSuffixes();
    QElapsedTimer clock;
    clock.start();
    int mutants = 0;
    for (const DecoderFuzzing::Seed &seed : std::as_const(m_seeds)) {
        for (int i = 0; i < perSeed; ++i) {
            const QByteArray bytes = DecoderFuzzing::mutate(seed.bytes, rng);
            const QString suffix = rng.bounded(8) == 0 ? suffixes[rng.bounded(int(suffixes.size()))]
                                                       : seed.suffix;
            const QString path = m_dir.filePath(QStringLiteral("mutant.") + suffix);
            QVERIFY(TestSupport::writeFile(path, bytes));
            DecoderFuzzing::readEverything(path);
            QFile::remove(path);
            ++mutants;
        }
    }
    qInfo("%d mutants in %lld ms", mutants, qint64(clock.elapsed()));
}

QTEST_MAIN(TestDecoderFuzz)
#include "tst_decoderfuzz.moc"
