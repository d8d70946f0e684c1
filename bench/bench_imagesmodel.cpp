// Inserts generated image files into the list model the way the add-files scan
// does (batches of 200) and reports the time until every image-info batch has
// arrived, the time until the metadata backup has finished, and memory use.
//
//   bench_imagesmodel [files=10000] [width=320] [height=240]

#include "ImagesModel.h"
#include "ImageSettings.h"
#include "MetadataStore.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace {

// Resident and peak resident set size of this process, in KiB.
qint64 statusField(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qstrlen(name)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestSupport::isolateUserPaths();
    QCoreApplication::setApplicationName(QStringLiteral("bench_imagesmodel"));

    const QStringList args = app.arguments();
    const int files = args.value(1, QStringLiteral("10000")).toInt();
    const int width = args.value(2, QStringLiteral("320")).toInt();
    const int height = args.value(3, QStringLiteral("240")).toInt();

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    // A few distinct JPEGs written under many names; every file gets one
    // changed byte at the end so the content hashes differ.
    QElapsedTimer timer;
    timer.start();
    QList<QByteArray> templates;
    for (int seed = 1; seed <= 8; ++seed) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        TestSupport::photoLike(width, height, quint32(seed)).save(&buffer, "JPEG", 85);
        templates << bytes;
    }
    QList<QUrl> urls;
    urls.reserve(files);
    for (int i = 0; i < files; ++i) {
        const QString path = dir.filePath(QStringLiteral("img%1.jpg").arg(i, 6, 10, QLatin1Char('0')));
        QByteArray bytes = templates.at(i % templates.size());
        bytes.append(QByteArray::number(i)); // trailing bytes after EOI are ignored by readers
        if (!TestSupport::writeFile(path, bytes))
            return 1;
        urls << QUrl::fromLocalFile(path);
    }
    std::printf("generated %d files of %dx%d (%lld ms)\n", files, width, height, qint64(timer.elapsed()));

    MetadataStore store(dir.filePath(QStringLiteral("db/metadata_backup.db")));
    ImagesModel model;
    model.setMetadataStore(&store);

    // Each insertion of k rows is read in ceil(k / 50) batches.
    int expectedBatches = 0;
    for (int start = 0; start < files; start += 200)
        expectedBatches += (std::min(200, files - start) + 49) / 50;
    int batches = 0;
    qint64 infoDoneMs = -1;
    QObject::connect(&model, &ImagesModel::imageInfoBatchLoaded, &app, [&] {
        if (++batches == expectedBatches)
            infoDoneMs = timer.elapsed();
    });

    const qint64 rssBefore = statusField("VmRSS:");
    timer.restart();
    qint64 insertMs = 0;
    for (int start = 0; start < urls.size(); start += 200) {
        QElapsedTimer one;
        one.start();
        model.insertImages(model.count(), urls.mid(start, 200));
        insertMs += one.elapsed();
        // The scan posts its batches as events; let delivered ones run between.
        QCoreApplication::processEvents();
    }
    const qint64 allInsertedMs = timer.elapsed();
    while (infoDoneMs < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QThreadPool::globalInstance()->waitForDone();
    const qint64 backupDoneMs = timer.elapsed();
    QCoreApplication::processEvents();

    int withInfo = 0;
    for (int row = 0; row < model.count(); ++row)
        withInfo += model.get(row)->cachedImageInfo().contains(QStringLiteral("width"));

    std::printf("rows %d, with image info %d, info batches %d\n", model.count(), withInfo, batches);
    std::printf("GUI thread in insertImages: %lld ms total (%.3f ms per file)\n", insertMs,
                double(insertMs) / files);
    std::printf("all rows listed after %lld ms\n", allInsertedMs);
    std::printf("every image-info batch arrived after %lld ms\n", infoDoneMs);
    std::printf("metadata backup finished after %lld ms\n", backupDoneMs);
    std::printf("memory: RSS before insert %lld KiB, after %lld KiB, peak %lld KiB\n", rssBefore,
                statusField("VmRSS:"), statusField("VmHWM:"));
    return withInfo == files ? 0 : 2;
}
