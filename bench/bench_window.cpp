// The running window under a large addition.
//
// Starts the real window (viewer, palette, providers, main.qml) and prints the
// time to its first shown frame; then adds a folder of 10,000 small PNG files
// and prints the longest stall of the GUI thread (how late a 16 ms timer
// fired), the time until every row is listed, until every row's image info has
// arrived, and until the size estimate for the full list has come back; last
// the time Select All takes over the whole list.
//
// Options: --files <n> (default 10000). Run with QT_QPA_PLATFORM=offscreen or
// on a display.

#include "AppPalette.h"
#include "ApplicationViewer.h"
#include "ImagesModel.h"
#include "SvgImageProvider.h"
#include "ViewerTestEnv.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    ViewerTestEnv::isolate();

    QCommandLineParser parser;
    parser.addOption({QStringLiteral("files"), QStringLiteral("Files to add."), QStringLiteral("n"),
                      QStringLiteral("10000")});
    parser.process(app);
    const int files = std::max(1, parser.value(QStringLiteral("files")).toInt());

    QTemporaryDir folder;
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        TestSupport::photoLike(64, 48, 9).save(&buffer, "PNG");
    }
    for (int i = 0; i < files; ++i) {
        QFile file(folder.filePath(QStringLiteral("img%1.png").arg(i, 5, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) {
            std::fprintf(stderr, "cannot write the sample files\n");
            return 1;
        }
    }

    QElapsedTimer clock;
    clock.start();
    auto palette = std::make_unique<AppPalette>(nullptr);
    palette->setPalette(QGuiApplication::palette());
    auto viewer = std::make_unique<ApplicationViewer>(nullptr);
    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImageProvider(QStringLiteral("svgimage"), new SvgImageProvider);
    engine->rootContext()->setContextProperty(QStringLiteral("appPalette"), palette.get());
    viewer->registerQml(engine.get());
    engine->load(QUrl(QStringLiteral("qrc:/qml/Shrinkwell/main.qml")));
    auto *window = engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine->rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "the window did not load\n");
        return 1;
    }
    qint64 firstFrame = -1;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        if (firstFrame < 0)
            firstFrame = clock.elapsed();
    });
    while (firstFrame < 0 && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("start-up to first frame:   %6lld ms\n", static_cast<long long>(firstFrame));

    // The GUI thread's stalls: how much later than due a 16 ms timer fires.
    qint64 worstStall = 0;
    QElapsedTimer tick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(16);
    QObject::connect(&probe, &QTimer::timeout, &app, [&] {
        worstStall = std::max(worstStall, tick.restart() - 16);
    });

    ImagesModel *model = viewer->imagesModel();
    int infoBatches = 0;
    qint64 rowsAt = -1;
    qint64 infoAt = -1;
    qint64 estimateAt = -1;
    qint64 lastCountChange = 0;
    QObject::connect(model, &ImagesModel::countChanged, &app, [&] {
        lastCountChange = clock.elapsed();
        if (model->count() >= files && rowsAt < 0)
            rowsAt = lastCountChange;
    });
    QObject::connect(model, &ImagesModel::imageInfoBatchLoaded, &app, [&] {
        if (++infoBatches * ImagesModel::infoBatchSize >= files && infoAt < 0)
            infoAt = clock.elapsed();
    });
    QObject::connect(viewer.get(), &ApplicationViewer::estimateRatioReady, &app, [&](double) {
        if (rowsAt >= 0)
            estimateAt = clock.elapsed();
    });

    const qint64 addAt = clock.elapsed();
    tick.start();
    probe.start();
    viewer->addFiles({QUrl::fromLocalFile(folder.path())});
    while ((rowsAt < 0 || infoAt < 0 || estimateAt < 0) && clock.elapsed() - addAt < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    probe.stop();

    std::printf("files added:               %6d\n", model->count());
    std::printf("longest GUI stall:         %6lld ms\n", static_cast<long long>(worstStall));
    std::printf("every row listed after:    %6lld ms\n", static_cast<long long>(rowsAt - addAt));
    std::printf("every image info after:    %6lld ms\n", static_cast<long long>(infoAt - addAt));
    std::printf("estimate for the list after: %4lld ms\n", static_cast<long long>(estimateAt - addAt));

    // Select All over the whole list, until the selection's count and size are known.
    if (QObject *list = window->findChild<QObject *>(QStringLiteral("imageList"))) {
        worstStall = 0;
        tick.start();
        probe.start();
        const qint64 selectAt = clock.elapsed();
        QMetaObject::invokeMethod(list, "selectAll");
        while (list->property("selectedCount").toInt() < model->count() && clock.elapsed() - selectAt < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        probe.stop();
        std::printf("select all, counted after: %6lld ms (longest stall %lld ms)\n",
                    static_cast<long long>(clock.elapsed() - selectAt), static_cast<long long>(worstStall));
    }

    viewer->waitForPreviewWorker();
    engine.reset();
    viewer.reset();
    palette.reset();
    return 0;
}
