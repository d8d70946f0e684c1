/*
 * Exercises the four QML image providers against generated files and in-memory images.
 * initTestCase writes one large JPEG whose two coloured halves and orientation tag let the
 * thumbnail cases tell whether rotation and scaling happened. The SVG cases request recolourable
 * icons by path and colour, the preview cases hand two solid images to the provider, and the
 * file-icon case asks for pixmaps of a folder, a file and a path that does not exist. Every
 * provider is called through requestImage or requestPixmap, as QML would call it; the checks cover
 * the returned image, the size written back through the pointer, the SVG cache count and behaviour
 * under several threads.
 */
#include "PreviewProvider.h"
#include "QuickDirImageProvider.h"
#include "SvgImageProvider.h"
#include "ThumbImageProvider.h"

#include "MetadataFixtures.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <atomic>

namespace {

// Converting to ARGB32 first means pixel() returns a real alpha channel whatever format the
// provider produced, so the transparency checks work on any output.
QRgb pixel(const QImage &image, int x, int y)
{
    return image.convertToFormat(QImage::Format_ARGB32).pixel(x, y);
}

} // namespace

class TestImageProviders : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString photoPath; // 4000 x 3000 JPEG, left half red, right half blue, orientation 6

private slots:
    void initTestCase()
    {
        TestSupport::isolateUserPaths();
        QVERIFY(dir.isValid());
        // Red fills columns 0 to 1999 and blue the rest, so after a quarter turn the two halves
        // become top and bottom.
        QImage photo(4000, 3000, QImage::Format_RGB32);
        photo.fill(Qt::blue);
        for (int y = 0; y < photo.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
            for (int x = 0; x < 2000; ++x)
                line[x] = qRgb(255, 0, 0);
        }
        // The colon and space in the name force the thumbnail ids to carry percent-encoded
        // characters, which the provider has to decode.
        photoPath = dir.filePath(QStringLiteral("a photo: one.jpg"));
        QVERIFY(photo.save(photoPath, "JPEG", 85));
        // The orientation is added as an EXIF tag after saving; the stored pixels stay 4000 x 3000
        // landscape.
        MetadataFixtures::addTags(photoPath, {{"Exif.Image.Orientation", "6"}});
    }

    // --- svgimage ---

    void svgRecolours_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QColor>("expected");
        // An id is an icon path followed by a colour, and the icon is drawn in the RGB inverse of
        // that colour, fully opaque. So #102030 becomes ef df cf (255-16 = 239 and so on), and
        // #80ff0000 loses its alpha and turns cyan.
        QTest::addRow("white background draws black") << "clear/#ffffff" << QColor(0, 0, 0);
        QTest::addRow("black background draws white") << "clear/#000000" << QColor(255, 255, 255);
        QTest::addRow("half-transparent red draws opaque cyan") << "clear/#80ff0000" << QColor(0, 255, 255);
        // A colour that does not parse draws white, the same result as inverting black.
        QTest::addRow("unparsable colour draws white") << "clear/nocolour" << QColor(255, 255, 255);
        QTest::addRow("leading slash is dropped") << "/clear/#102030" << QColor(0xef, 0xdf, 0xcf);
        // Only the last segment is the colour; everything before it, slashes included, names the
        // icon.
        QTest::addRow("name with folders") << "sub/dir/icon/#123456" << QColor(0xed, 0xcb, 0xa9);
    }

    void svgRecolours()
    {
        QFETCH(QString, id);
        QFETCH(QColor, expected);
        SvgImageProvider provider;
        QSize size;
        const QImage image = provider.requestImage(id, &size, QSize(24, 24));
        QCOMPARE(image.size(), QSize(24, 24));
        QCOMPARE(size, QSize(24, 24));
        QCOMPARE(QColor::fromRgba(pixel(image, 2, 2)), expected);
        if (id.startsWith(QLatin1String("clear")))
            QCOMPARE(qAlpha(pixel(image, 2, 20)), 0); // the lower half stays transparent
    }

    void svgCachesPerIdAndSize()
    {
        SvgImageProvider provider;
        QSize size;
        const QImage first = provider.requestImage(QStringLiteral("clear/#ffffff"), &size, QSize(24, 24));
        // The first request renders the icon and stores one entry; a repeat with the same id and
        // size is a hit and adds nothing.
        QCOMPARE(provider.cacheSize(), 1);
        QSize again;
        const QImage second = provider.requestImage(QStringLiteral("clear/#ffffff"), &again, QSize(24, 24));
        QCOMPARE(provider.cacheSize(), 1);
        QCOMPARE(again, QSize(24, 24));
        QCOMPARE(second.cacheKey(), first.cacheKey()); // shared data: served from the cache

        // No source size: the SVG's own size, cached under its own key.
        const QImage own = provider.requestImage(QStringLiteral("clear/#ffffff"), &size, QSize(-1, -1));
        // The "clear" icon's own size is 24 x 24 and the "sub/dir/icon" one is 40 x 20. The 2:1
        // ratio of the second is the base for the one-sided size cases below.
        QCOMPARE(own.size(), QSize(24, 24));
        QCOMPARE(provider.cacheSize(), 2);
        const QImage ownWide = provider.requestImage(QStringLiteral("sub/dir/icon/#ffffff"), &size, QSize(-1, -1));
        QCOMPARE(ownWide.size(), QSize(40, 20));
    }

    void svgFailures()
    {
        SvgImageProvider provider;
        QSize size(-7, -7);
        // A missing icon yields a 1 x 1 transparent image. The size is left exactly as passed in,
        // and nothing is added to the cache.
        QImage image = provider.requestImage(QStringLiteral("missing/#ffffff"), &size, QSize(24, 24));
        QCOMPARE(image.size(), QSize(1, 1));
        QCOMPARE(qAlpha(pixel(image, 0, 0)), 0);
        QCOMPARE(size, QSize(-7, -7)); // not reported
        QCOMPARE(provider.cacheSize(), 0); // not cached

        // An id with no slash also yields a 1 x 1 image, but unlike the missing file it is stored
        // in the cache.
        image = provider.requestImage(QStringLiteral("noslash"), &size, QSize(24, 24));
        QCOMPARE(image.size(), QSize(1, 1));
        QCOMPARE(provider.cacheSize(), 1); // cached under its key
    }

    void svgOneSidedSize_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("expected");
        // A zero side is derived from the other side and the 2:1 own size: width 80 gives height
        // 40, height 10 gives width 20, and two zeros fall back to 40 x 20.
        QTest::addRow("width only") << QSize(80, 0) << QSize(80, 40);
        QTest::addRow("height only") << QSize(0, 10) << QSize(20, 10);
        QTest::addRow("neither") << QSize(0, 0) << QSize(40, 20);
    }

    void svgOneSidedSize()
    {
        QFETCH(QSize, requested);
        QFETCH(QSize, expected);
        SvgImageProvider provider;
        QSize size;
        const QImage image = provider.requestImage(QStringLiteral("sub/dir/icon/#000000"), &size, requested);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), expected);
        QCOMPARE(size, expected);
    }

    void svgEvictsHalfPastTheLimit()
    {
        SvgImageProvider provider;
        QSize size;
        // The ids differ by the last colour byte, i % 256, which runs from 00 to c8. Since i / 256
        // is always 0 here, every request is 4 x 4 and all 201 are distinct entries.
        for (int i = 0; i < 201; ++i)
            provider.requestImage(QStringLiteral("clear/#0000%1").arg(i % 256, 2, 16, QLatin1Char('0')), &size,
                                  QSize(4 + i / 256, 4));
        QCOMPARE(provider.cacheSize(), 201);
        // One more distinct entry crosses the limit, and the cache drops to 102 entries instead of
        // growing to 202; the next miss just adds one, giving 103.
        provider.requestImage(QStringLiteral("clear/#ff0000"), &size, QSize(4, 4));
        QCOMPARE(provider.cacheSize(), 102);
        provider.requestImage(QStringLiteral("clear/#ff0001"), &size, QSize(4, 4));
        QCOMPARE(provider.cacheSize(), 103);
    }

    void svgFromManyThreads()
    {
        SvgImageProvider provider;
        std::atomic<int> bad{0};
        QList<QThread *> threads;
        for (int t = 0; t < 8; ++t) {
            // Each of 8 threads asks for 60 ids numbered (t*60+i) % 300, written as six decimal
            // digits so that they read as a colour. Threads 5 to 7 wrap around to ids 0 to 179,
            // the same ones threads 0 to 2 request, so 480 requests share 300 keys and hit the
            // cache concurrently.
            threads << QThread::create([&provider, &bad, t] {
                for (int i = 0; i < 60; ++i) {
                    QSize size;
                    const QImage image = provider.requestImage(
                        QStringLiteral("clear/#%1").arg((t * 60 + i) % 300, 6, 10, QLatin1Char('0')), &size, QSize(8, 8));
                    if (image.size() != QSize(8, 8))
                        ++bad;
                }
            });
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            // Each thread gets a minute to finish, so a hung worker fails the case instead of
            // blocking it.
            QVERIFY(thread->wait(60000));
            delete thread;
        }
        QCOMPARE(bad.load(), 0);
        // Eviction running under contention may leave the cache one entry above maxCacheEntries,
        // but no further.
        QVERIFY(provider.cacheSize() <= SvgImageProvider::maxCacheEntries + 1);
    }

    // --- thumb ---

    void thumbTurnsUprightAndFits()
    {
        ThumbImageProvider provider;
        // Thumbnails have to load off the QML thread, so the provider declares asynchronous
        // loading.
        QCOMPARE(provider.flags(), QQmlImageProviderBase::ForceAsynchronousImageLoading);
        // The id is the path percent-encoded except for its slashes, plus a "?v=5" query. The two
        // checks confirm that the colon and space really were encoded, so both the decoding and
        // the dropping of the query are exercised.
        const QString id = QString::fromUtf8(QUrl::toPercentEncoding(photoPath, "/")) + QStringLiteral("?v=5");
        QVERIFY(id.contains(QLatin1String("%3A")));
        QVERIFY(id.contains(QLatin1String("%20")));
        QSize size;
        const QImage image = provider.requestImage(id, &size, QSize(256, 256));
        // The oriented source is 3000 x 4000, and fitting it into 256 x 256 keeps the 3:4 ratio:
        // 3000 * 256 / 4000 = 192. The size reported back is the oriented full size, not the
        // thumbnail's.
        QCOMPARE(image.size(), QSize(192, 256));
        QCOMPARE(size, QSize(3000, 4000));
        // Orientation 6 turns the source's left (red) half to the top.
        const QColor top = QColor::fromRgb(pixel(image, 96, 10));
        // Both samples sit well inside their half, away from JPEG smearing at the boundary, and
        // the loose thresholds allow for compression.
        const QColor bottom = QColor::fromRgb(pixel(image, 96, 245));
        QVERIFY2(top.red() > 200 && top.blue() < 60, qPrintable(top.name()));
        QVERIFY2(bottom.blue() > 200 && bottom.red() < 60, qPrintable(bottom.name()));
    }

    void thumbSizes_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("expected");
        // One given side fixes the scale: width 150 out of 3000 is a twentieth, so the height is
        // 200, and height 200 out of 4000 gives width 150. With no requested size, the whole
        // oriented image comes back.
        QTest::addRow("width only") << QSize(150, 0) << QSize(150, 200);
        QTest::addRow("height only") << QSize(0, 200) << QSize(150, 200);
        QTest::addRow("no source size: full size") << QSize(-1, -1) << QSize(3000, 4000);
    }

    void thumbSizes()
    {
        QFETCH(QSize, requested);
        QFETCH(QSize, expected);
        ThumbImageProvider provider;
        QSize size;
        const QImage image = provider.requestImage(QString::fromUtf8(QUrl::toPercentEncoding(photoPath, "/")), &size, requested);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), expected);
        QCOMPARE(size, QSize(3000, 4000));
    }

    void thumbNeverEnlarges()
    {
        const QString small = dir.filePath(QStringLiteral("small.png"));
        QVERIFY(TestSupport::flatGraphic(100, 80).save(small));
        ThumbImageProvider provider;
        QSize size;
        // A plain path without encoded characters also works as an id. The 100 x 80 image already
        // fits in 256 x 256, so it is returned at its own size.
        const QImage image = provider.requestImage(small, &size, QSize(256, 256));
        QCOMPARE(image.size(), QSize(100, 80));
        QCOMPARE(size, QSize(100, 80));
    }

    void thumbUnreadable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addRow("missing file") << "missing.jpg" << QByteArray();
        QTest::addRow("not an image") << "notes.jpg" << QByteArray("just some text, no image");
    }

    void thumbUnreadable()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString path = dir.filePath(name);
        // The missing-file row has empty content, so nothing is written and its path does not
        // exist.
        if (!content.isEmpty())
            QVERIFY(TestSupport::writeFile(path, content));
        ThumbImageProvider provider;
        QSize size(5, 5);
        const QImage image = provider.requestImage(path, &size, QSize(64, 64));
        // A failure gives a null image and writes 0 x 0 over the 5 x 5 that size held beforehand.
        QVERIFY(image.isNull());
        QCOMPARE(size, QSize(0, 0));
    }

    // --- preview ---

    void previewSelectsAndScales_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QSize>("expected");
        const QString url = QStringLiteral("file:///tmp/a b.jpg");
        // The first word of the id picks the image: "before" gives the original and "after" the
        // preview. What follows "?" or "&" does not change the choice.
        QTest::addRow("before") << "before?v=3&" + url << QSize(-1, -1) << QColor(Qt::red) << QSize(400, 300);
        QTest::addRow("after") << "after?v=3&" + url << QSize(-1, -1) << QColor(Qt::green) << QSize(400, 300);
        // The match is case-sensitive: "After" is not recognised and gives the original image.
        QTest::addRow("After is not after") << "After?v=3&" + url << QSize(-1, -1) << QColor(Qt::red) << QSize(400, 300);
        // Unlike thumbnails, previews are enlarged to fit: 400 x 300 into 800 x 800 becomes 800 x
        // 600, and into 100 x 100 it becomes 100 x 75, keeping 4:3.
        QTest::addRow("enlarged to fit") << "after?v=4" << QSize(800, 800) << QColor(Qt::green) << QSize(800, 600);
        QTest::addRow("shrunk to fit") << "before?v=4" << QSize(100, 100) << QColor(Qt::red) << QSize(100, 75);
        QTest::addRow("both sides 0: unscaled") << "before" << QSize(0, 0) << QColor(Qt::red) << QSize(400, 300);
        QTest::addRow("width only") << "after" << QSize(800, 0) << QColor(Qt::green) << QSize(800, 600);
        // Height 150 halves the 300 rows, so the width halves to 200.
        QTest::addRow("height only") << "before" << QSize(0, 150) << QColor(Qt::red) << QSize(200, 150);
    }

    void previewSelectsAndScales()
    {
        QFETCH(QString, id);
        QFETCH(QSize, requested);
        QFETCH(QColor, colour);
        QFETCH(QSize, expected);
        PreviewProvider provider;
        QImage before(400, 300, QImage::Format_RGB32);
        before.fill(Qt::red);
        QImage after(400, 300, QImage::Format_RGB32);
        after.fill(Qt::green);
        provider.setOriginalImage(before);
        provider.setPreviewImage(after);
        QSize size;
        const QImage image = provider.requestImage(id, &size, requested);
        QCOMPARE(image.size(), expected);
        // The size always reports the stored image's own 400 x 300, whatever scaling was applied.
        QCOMPARE(size, QSize(400, 300));
        QCOMPARE(QColor::fromRgb(pixel(image, expected.width() / 2, expected.height() / 2)), colour);
    }

    void previewEmpty()
    {
        PreviewProvider provider;
        QSize size(3, 3);
        // With no images stored, both names give a null image, with or without a requested size.
        QVERIFY(provider.requestImage(QStringLiteral("after?v=1"), &size, QSize(800, 800)).isNull());
        QVERIFY(provider.requestImage(QStringLiteral("before?v=1"), &size, QSize(800, 0)).isNull());
    }

    // QML reads on its loading threads while the preview job stores new images.
    void previewConcurrentReadsAndWrites()
    {
        PreviewProvider provider;
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0};
        QList<QThread *> readers;
        for (int t = 0; t < 8; ++t) {
            // Odd-numbered threads read "after" and even ones "before". Threads with t % 3 == 0
            // ask for width 0 and the rest for 64, always with height 48.
            readers << QThread::create([&provider, &stop, &bad, t] {
                while (!stop.load()) {
                    QSize size;
                    const QImage image = provider.requestImage(
                        QLatin1String(t % 2 ? "after?v=1" : "before?v=1"), &size, QSize(t % 3 ? 64 : 0, 48));
                    // A null image is allowed before the first store. Once an image exists, it
                    // must come back 48 high with a non-empty size: every stored image is 4:3, so
                    // both 64 x 48 and 0 x 48 produce exactly 64 x 48.
                    if (!image.isNull() && (image.height() != 48 || size.isEmpty()))
                        ++bad;
                }
            });
            readers.last()->start();
        }
        for (int i = 0; i < 300; ++i) {
            // The sizes cycle through 80x60, 84x63, 88x66, 92x69 and 96x72, so the readers'
            // expected height holds for whichever image they catch.
            QImage image(80 + 4 * (i % 5), 60 + 3 * (i % 5), QImage::Format_RGB32); // always 4:3
            image.fill(QColor(i % 256, 0, 0));
            provider.setOriginalImage(image);
            // The preview gets its own deep copy, so the two stored images do not share pixel
            // data.
            provider.setPreviewImage(image.copy());
        }
        // Readers test the flag at the top of each loop, so they keep requesting until all 300
        // pairs of writes are done.
        stop = true;
        for (QThread *thread : readers) {
            QVERIFY(thread->wait(60000));
            delete thread;
        }
        QCOMPARE(bad.load(), 0);
    }

    // --- fileIcons ---

    void fileIcons_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<int>("maxSide");
        // With no size given, icons are bounded by 256 pixels per side; a width alone bounds both
        // sides.
        QTest::addRow("no size") << QSize(-1, -1) << 256;
        QTest::addRow("given size") << QSize(32, 32) << 32;
        QTest::addRow("width only") << QSize(48, 0) << 48;
    }

    void fileIcons()
    {
        QFETCH(QSize, requested);
        QFETCH(int, maxSide);
        QuickDirImageProvider provider;
        QCOMPARE(provider.imageType(), QQmlImageProviderBase::Pixmap);
        // A folder, the test photo and a path that does not exist must each give a non-null
        // pixmap, and size must report that pixmap's own dimensions.
        for (const QString &path : {dir.path(), photoPath, dir.filePath(QStringLiteral("does/not/exist"))}) {
            QSize size;
            const QPixmap pixmap = provider.requestPixmap(path, &size, requested);
            QVERIFY2(!pixmap.isNull(), qPrintable(path));
            QCOMPARE(size, pixmap.size());
            QVERIFY(size.width() <= maxSide && size.height() <= maxSide);
        }
    }
};

QTEST_MAIN(TestImageProviders)
#include "tst_imageproviders.moc"
