// Sources whose picture data is cut off or corrupt: a batch must fail them
// and leave them as they are, whatever mode would have re-encoded them.

#include "CompressionEngine.h"
#include "CompressionSettings.h"
#include "ImageEncoders.h"
#include "ImageSettings.h"
#include "ImagesModel.h"
#include "OutputSettings.h"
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
    for (const char *sof : {"\xFF\xC0", "\xFF\xC2"}) {
        const qsizetype at = jpeg.indexOf(QByteArray(sof, 2));
        if (at > 0) {
            qToBigEndian(quint16(22000), jpeg.data() + at + 5);
            qToBigEndian(quint16(22000), jpeg.data() + at + 7);
            return jpeg;
        }
    }
    return {};
}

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

class TestDamagedSources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void damagedSourcesFailAndStayUntouched_data();
    void damagedSourcesFailAndStayUntouched();
    void zeroedScanHeaderIsNotDamage_data();
    void zeroedScanHeaderIsNotDamage();

private:
    QTemporaryDir m_dir;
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
    QVERIFY(!jpeg.isEmpty() && !png.isEmpty() && !webp.isEmpty());
    m_fixtures.insert(QStringLiteral("cut1.jpg"), jpeg.left(jpeg.size() / 100));
    m_fixtures.insert(QStringLiteral("cut30.jpg"), jpeg.left(jpeg.size() * 3 / 10));
    m_fixtures.insert(QStringLiteral("huge.jpg"), claimingHugeSize(jpeg));
    m_fixtures.insert(QStringLiteral("cut.png"), png.left(png.size() / 2));
    m_fixtures.insert(QStringLiteral("cut.webp"), webp.left(webp.size() / 2));
    for (const QByteArray &bytes : std::as_const(m_fixtures))
        QVERIFY(!bytes.isEmpty());
}

void TestDamagedSources::damagedSourcesFailAndStayUntouched_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("inPlace");
    QTest::addRow("auto, in place") << int(CompressionSettings::Auto) << true;
    QTest::addRow("auto, output folder") << int(CompressionSettings::Auto) << false;
    QTest::addRow("lossless, in place") << int(CompressionSettings::Lossless) << true;
    QTest::addRow("target size, in place") << int(CompressionSettings::TargetSize) << true;
    QTest::addRow("smart lossy, in place") << int(CompressionSettings::SmartLossy) << true;
}

void TestDamagedSources::damagedSourcesFailAndStayUntouched()
{
    QFETCH(int, mode);
    QFETCH(bool, inPlace);
    const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    const QString out = folder + QLatin1String("-out");
    QVERIFY(QDir().mkpath(folder));
    QStringList sources;
    for (auto it = m_fixtures.cbegin(); it != m_fixtures.cend(); ++it) {
        sources << folder + QLatin1Char('/') + it.key();
        QVERIFY(TestSupport::writeFile(sources.last(), it.value()));
    }
    const QStringList before = filesUnder(folder);

    Settings settings;
    ImagesModel model;
    CompressionEngine engine;
    engine.setImagesModel(&model);
    engine.setSettings(settings.compression(), settings.resize(), settings.output());
    settings.compression()->setCompressionMode(CompressionSettings::CompressionMode(mode));
    settings.compression()->setQuality(60);
    settings.compression()->setTargetFileSize(2000);
    settings.compression()->setOptimizationLevel(0);
    settings.output()->setConvertToSourceFolder(inPlace);
    settings.output()->setDirPath(out);
    QList<QUrl> urls;
    for (const QString &s : std::as_const(sources))
        urls << QUrl::fromLocalFile(s);
    model.insertImages(0, urls);
    QCOMPARE(model.rowCount(), sources.size());

    QSignalSpy finished(&engine, &CompressionEngine::finished);
    QList<int> rows;
    for (int i = 0; i < model.rowCount(); ++i)
        rows << i;
    engine.compressIndices(rows);
    QVERIFY(finished.count() == 1 || finished.wait(120000));

    for (int row = 0; row < model.rowCount(); ++row) {
        ImageSettings *item = model.get(row);
        const QString source = item->source().toLocalFile();
        QVERIFY2(item->status() == ImageSettings::Error, qPrintable(source));
        QCOMPARE(item->errorMessage(), QStringLiteral("Image data is incomplete or damaged"));
        QCOMPARE(TestSupport::readFile(source), m_fixtures.value(QFileInfo(source).fileName()));
    }
    QCOMPARE(engine.failedCount(), sources.size());
    QCOMPARE(engine.succeededCount(), 0);
    // Nothing written beside the sources or into the output folder.
    QCOMPARE(filesUnder(folder), before);
    QCOMPARE(filesUnder(out), QStringList());
}

void TestDamagedSources::zeroedScanHeaderIsNotDamage_data()
{
    QTest::addColumn<int>("mode");
    QTest::addRow("auto") << int(CompressionSettings::Auto);
    QTest::addRow("lossless") << int(CompressionSettings::Lossless);
    QTest::addRow("smart lossy") << int(CompressionSettings::SmartLossy);
}

// A whole baseline JPEG with zeros in its scan header is no damaged source:
// it compresses like any other.
void TestDamagedSources::zeroedScanHeaderIsNotDamage()
{
    QFETCH(int, mode);
    const QString folder = m_dir.filePath(QStringLiteral("zeroed-") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    QByteArray baseline;
    {
        QBuffer buffer(&baseline);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QImageWriter writer(&buffer, "jpg");
        writer.setQuality(95);
        QVERIFY(writer.write(TestSupport::photoLike(64, 48, 5)));
    }
    const QByteArray odd = TestSupport::withZeroedScanHeader(baseline);
    QVERIFY(!odd.isEmpty());
    const QString source = folder + QStringLiteral("/odd.jpg");
    QVERIFY(TestSupport::writeFile(source, odd));

    Settings settings;
    ImagesModel model;
    CompressionEngine engine;
    engine.setImagesModel(&model);
    engine.setSettings(settings.compression(), settings.resize(), settings.output());
    settings.compression()->setCompressionMode(CompressionSettings::CompressionMode(mode));
    settings.compression()->setQuality(60);
    settings.compression()->setOptimizationLevel(0);
    settings.output()->setConvertToSourceFolder(false);
    settings.output()->setDirPath(folder + QStringLiteral("-out"));
    model.insertImages(0, {QUrl::fromLocalFile(source)});
    QSignalSpy finished(&engine, &CompressionEngine::finished);
    engine.compressIndices({0});
    QVERIFY2(finished.count() == 1 || finished.wait(120000), "the batch to finish");

    ImageSettings *item = model.get(0);
    QVERIFY2(item->status() == ImageSettings::Done, qPrintable(item->errorMessage()));
    const QImage written(item->outputPath());
    QCOMPARE(written.size(), QSize(64, 48));
    QCOMPARE(TestSupport::readFile(source), odd);
}

QTEST_MAIN(TestDamagedSources)
#include "tst_damagedsources.moc"
