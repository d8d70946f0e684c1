// Time from a preview request to its answer, against the encoder work alone.
//
// Generates a photo-like JPEG of 24 MP (6000 x 4000), then for Auto JPEG,
// Auto WebP and SmartLossy JPEG measures the time from
// ApplicationViewer::updatePreview to previewReady, and from
// computeEstimateRatio to estimateRatioReady. Beside each it times the same
// encoder work alone (the engine's dispatch on the already scaled image:
// 800 x 533 for the preview, 400 x 267 for the estimate) and prints the ratio;
// the rest is decoding the source, scaling, decoding the result and handing
// it over.
//
// Options: --runs <n> (default 3; the median is printed), --mp <megapixels>.

#include "ApplicationViewer.h"
#include "CompressionEngine.h"
#include "ViewerTestEnv.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct Case
{
    const char *name;
    const char *format;    // as the interface passes it
    const char *engineFormat;
    int mode;
};

const Case kCases[] = {
    {"Auto JPEG q80", "jpg", "jpg", 0},
    {"Auto WebP q80", "webp", "webp", 0},
    {"SmartLossy JPEG", "jpg", "jpg", 4},
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

QImage fit(const QImage &image, int side)
{
    return image.width() > side || image.height() > side
        ? image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : image;
}

double encoderOnlyMs(const QImage &image, const Case &c)
{
    std::atomic<bool> cancel{false};
    QElapsedTimer timer;
    timer.start();
    QByteArray bytes = c.mode == 4 ? CompressionEngine::encodeSmartLossy(image, QLatin1String(c.engineFormat), cancel)
                                   : CompressionEngine::encodeImage(image, QLatin1String(c.engineFormat), 80);
    bytes = CompressionEngine::postOptimize(std::move(bytes), QLatin1String(c.engineFormat), 1);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("runs"), QStringLiteral("runs per case"), QStringLiteral("n"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("mp"), QStringLiteral("source megapixels"), QStringLiteral("mp"), QStringLiteral("24")});
    parser.process(app);
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    const double mp = std::max(0.1, parser.value(QStringLiteral("mp")).toDouble());

    ViewerTestEnv::isolate();
    QTemporaryDir dir;
    const int width = int(std::lround(std::sqrt(mp * 1e6 * 3 / 2)));
    const int height = width * 2 / 3;
    const QString source = dir.filePath(QStringLiteral("source.jpg"));
    const QImage original = TestSupport::photoLike(width, height, 11);
    if (!original.save(source, "JPEG", 90)) {
        std::fprintf(stderr, "cannot write the source\n");
        return 1;
    }
    const QImage previewImage = fit(original, 800);
    const QImage estimateImage = fit(original, 400);
    std::printf("source %d x %d (%.1f MP), %lld bytes; %d runs, medians\n", width, height, width * height / 1e6,
                QFileInfo(source).size(), runs);
    std::printf("%-18s %-9s %12s %14s %8s\n", "case", "what", "request ms", "encoders ms", "ratio");

    ApplicationViewer viewer;
    viewer.imagesModel()->insertImages(0, {QUrl::fromLocalFile(source)});
    for (const Case &c : kCases) {
        QList<double> preview, previewEnc, estimate, estimateEnc;
        for (int run = 0; run < runs; ++run) {
            QSignalSpy ready(&viewer, &ApplicationViewer::previewReady);
            QElapsedTimer timer;
            timer.start();
            viewer.updatePreview(QUrl::fromLocalFile(source), 80, QLatin1String(c.format), c.mode);
            if (!ready.wait(600000))
                return 1;
            preview.append(timer.nsecsElapsed() / 1e6);
            previewEnc.append(encoderOnlyMs(previewImage, c));

            QSignalSpy answered(&viewer, &ApplicationViewer::estimateRatioReady);
            timer.restart();
            viewer.computeEstimateRatio(QLatin1String(c.format), c.mode, 80, 0, 50);
            if (answered.isEmpty() && !answered.wait(600000))
                return 1;
            estimate.append(timer.nsecsElapsed() / 1e6);
            estimateEnc.append(encoderOnlyMs(estimateImage, c));
        }
        std::printf("%-18s %-9s %12.1f %14.1f %8.2f\n", c.name, "preview", median(preview), median(previewEnc),
                    median(preview) / std::max(0.001, median(previewEnc)));
        std::printf("%-18s %-9s %12.1f %14.1f %8.2f\n", c.name, "estimate", median(estimate), median(estimateEnc),
                    median(estimate) / std::max(0.001, median(estimateEnc)));
    }
    viewer.waitForPreviewWorker();
    return 0;
}
