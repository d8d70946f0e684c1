// The before/after preview of one image and the size estimate of the list.
// Both encode through the engine's own format mapping and encoder dispatch,
// so that what they show is what a batch with the same settings writes.
#include "ApplicationViewer.h"

#include "CompressionEngine.h"
#include "CompressionSettings.h"
#include "HeifCodec.h"
#include "ImageLoader.h"
#include "ImageQuality.h"
#include "ImageSettings.h"
#include "ImagesModel.h"
#include "MetadataBlocks.h"
#include "PreviewProvider.h"
#include "Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

constexpr int kPreviewSide = 800;
constexpr int kEstimateSide = 400;

bool is(const QString &text, const char *name)
{
    return text == QLatin1String(name);
}

// The source's type as the batch compares it with the output format.
QString sourceType(const QString &source)
{
    QString type = QFileInfo(source).suffix().toLower();
    if (is(type, "jpeg") || is(type, "jfif"))
        type = QStringLiteral("jpg");
    else if (is(type, "heif"))
        type = QStringLiteral("heic");
    return type;
}

// The output format a format name chooses; a name the batch does not write
// (such as a source's own "bmp") stands for "same as source".
int formatChoice(const QString &format)
{
    const QString f = format.toLower();
    if (is(f, "jpg") || is(f, "jpeg"))
        return CompressionSettings::JPEG;
    if (is(f, "png"))
        return CompressionSettings::PNG;
    if (is(f, "webp"))
        return CompressionSettings::WebP;
    if (is(f, "heic"))
        return CompressionSettings::HEIC;
    if (is(f, "avif"))
        return CompressionSettings::AVIF;
    return CompressionSettings::SameAsSource;
}

// The extension of the file the batch writes for `source` under the output
// format `choice`, by the engine's own decision: "same as source" turns
// unwritten types and HEIC/AVIF without an encoder into JPEG, while an
// explicit choice stays as it is (and then fails like the batch).
QString batchFormat(const QString &source, int choice)
{
    CompressionEngine::SettingsSnapshot snapshot;
    snapshot.outputFormat = choice;
    return CompressionEngine::outputFormatFor(source, snapshot);
}

// Whether a lossless run into `format` has to encode and finds no encoder:
// the batch copies a source of the same type, but encodes any other.
bool losslessEncoderMissing(const QString &source, const QString &format)
{
    if (format == sourceType(source))
        return false;
    if (is(format, "heic"))
        return !HeifCodec::hasHevcEncoder();
    if (is(format, "avif"))
        return !HeifCodec::hasAv1Encoder();
    return false;
}

// The share of the source a lossless run is expected to keep.
double losslessRatio(const QString &format)
{
    if (is(format, "jpg"))
        return 0.93;
    if (is(format, "png"))
        return 0.85;
    return 1.0;
}

QImage fitWithin(const QImage &image, int side)
{
    if (image.width() > side || image.height() > side)
        return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

double pixelRatio(const QImage &full, const QImage &scaled)
{
    const qint64 scaledPixels = qint64(scaled.width()) * scaled.height();
    if (scaledPixels <= 0)
        return 1.0;
    return double(qint64(full.width()) * full.height()) / double(scaledPixels);
}

// The encoding a batch makes of `image` in an encoding mode, before metadata.
QByteArray encodeLikeBatch(const QImage &image, const QString &format, int mode, int quality, qint64 budget,
                           int optimizationLevel, const std::atomic<bool> &cancel)
{
    QByteArray bytes;
    switch (mode) {
    case CompressionSettings::TargetSize:
    case CompressionSettings::TargetPercent:
        bytes = CompressionEngine::encodeToTargetSize(image, format, budget, cancel);
        break;
    case CompressionSettings::SmartLossy:
        bytes = CompressionEngine::encodeSmartLossy(image, format, cancel);
        break;
    default:
        bytes = CompressionEngine::encodeImage(image, format, quality);
        break;
    }
    if (bytes.isEmpty() || cancel.load())
        return bytes;
    return CompressionEngine::postOptimize(std::move(bytes), format, optimizationLevel);
}

// Decodes a finished preview encoding; HEIF is read back from a short-lived file.
QImage decodePreview(const QString &format, const QByteArray &bytes)
{
    if (!is(format, "heic") && !is(format, "avif"))
        return CompressionEngine::decodeEncoded(format, false, bytes);
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/zelk_preview_XXXXXX.") + format);
    file.setAutoRemove(true);
    if (!file.open())
        return {};
    if (file.write(bytes) != bytes.size() || !file.flush())
        return {};
    return ImageCodecs::loadImage(file.fileName());
}

} // namespace

void ApplicationViewer::stalePreviews()
{
    m_previewCancel->store(true);
    m_previewCancel = std::make_shared<std::atomic<bool>>(false);
    m_previewGeneration.fetch_add(1);
}

void ApplicationViewer::updatePreview(const QUrl &source, int quality, const QString &format, int compressionMode,
                                      qlonglong targetFileSize, int targetPercent)
{
    const QString path = source.toLocalFile();
    if (path.isEmpty())
        return;
    stalePreviews();
    // "Same as source" arrives as the source's own type. The stored choice
    // tells it apart from an explicit choice of that same format, which the
    // batch keeps even where its encoder is missing.
    int choice = formatChoice(format);
    if (choice != CompressionSettings::SameAsSource
        && m_settings->compression()->outputFormat() == CompressionSettings::SameAsSource
        && batchFormat(path, choice) == sourceType(path))
        choice = CompressionSettings::SameAsSource;
    PreviewRequest request;
    request.sourcePath = path;
    request.format = batchFormat(path, choice);
    request.quality = quality;
    request.compressionMode = compressionMode;
    request.targetFileSize = targetFileSize;
    request.targetPercent = targetPercent;
    request.optimizationLevel = m_settings->compression()->optimizationLevel();
    request.generation = m_previewGeneration.load();
    m_previewPool.start([viewer = QPointer<ApplicationViewer>(this), request, provider = m_previewProvider,
                         counter = &m_previewGeneration, cancel = m_previewCancel] {
        runPreviewJob(viewer, request, provider, counter, cancel);
    });
}

void ApplicationViewer::cancelPreview()
{
    stalePreviews();
}

void ApplicationViewer::waitForPreviewWorker()
{
    stalePreviews();
    m_previewPool.waitForDone();
}

void ApplicationViewer::runPreviewJob(QPointer<ApplicationViewer> viewer, PreviewRequest request,
                                      PreviewProvider *provider, std::atomic<int> *counter, CancelFlag cancel)
{
    const int n = request.generation;
    const auto stale = [&] { return counter->load() != n || cancel->load(); };
    const auto postReady = [&](qint64 estimate) {
        QMetaObject::invokeMethod(
            viewer.data(), [viewer, n, estimate] {
                if (viewer)
                    viewer->deliverPreviewReady(n, estimate);
            },
            Qt::QueuedConnection);
    };

    // The batch's own error text, so the preview fails where the batch would.
    const auto postFailed = [&](const QString &message) {
        QMetaObject::invokeMethod(
            viewer.data(), [viewer, n, message] {
                if (viewer)
                    viewer->deliverPreviewFailed(n, message);
            },
            Qt::QueuedConnection);
    };

    if (stale())
        return;
    QString loadError;
    QImage image = CompressionEngine::codecs()->loadImage(request.sourcePath, &loadError);
    if (stale())
        return;
    if (image.isNull()) {
        postFailed(CompressionEngine::unreadableSourceText(loadError));
        return;
    }
    const int orientation = ImageCodecs::readExifOrientation(request.sourcePath);
    if (orientation > 1)
        image = ImageCodecs::applyExifOrientation(image, orientation);

    const qint64 sourceSize = QFileInfo(request.sourcePath).size();
    const QString &format = request.format;
    const int mode = request.compressionMode;
    const bool smartPng = mode == CompressionSettings::SmartLossy && is(format, "png");
    const QImage preview = fitWithin(image, kPreviewSide);
    const double k = pixelRatio(image, preview);
    const QImage full = smartPng ? image : QImage();
    image = QImage();
    provider->setOriginalImage(preview);
    if (stale())
        return;

    const auto publish = [&](const QByteArray &bytes) {
        if (stale())
            return;
        if (bytes.isEmpty()) {
            postFailed(CompressionEngine::encodeFailedText());
            return;
        }
        const QImage decoded = decodePreview(format, bytes);
        provider->setPreviewImage(decoded.isNull() ? preview : decoded);
        postReady(std::min(sourceSize, qint64(double(bytes.size()) * k)));
    };

    switch (mode) {
    case CompressionSettings::Lossless:
        if (losslessEncoderMissing(request.sourcePath, format)) {
            postFailed(CompressionEngine::encodeFailedText());
            return;
        }
        provider->setPreviewImage(preview);
        postReady(qint64(double(sourceSize) * losslessRatio(format)));
        return;
    case CompressionSettings::TargetSize:
    case CompressionSettings::TargetPercent: {
        const qint64 base = mode == CompressionSettings::TargetPercent
            ? sourceSize * request.targetPercent / 100
            : request.targetFileSize;
        const bool hasPixels = !preview.isNull() && preview.width() > 0 && preview.height() > 0;
        const qint64 target = std::max<qint64>(1, hasPixels && k > 0 ? qint64(double(base) / k) : base);
        publish(encodeLikeBatch(preview, format, mode, request.quality, target, request.optimizationLevel,
                                *cancel));
        return;
    }
    case CompressionSettings::SmartLossy:
        if (smartPng) {
            // The palette encoding is measured on the whole image: its size
            // does not follow the pixel count.
            const QByteArray smart = CompressionEngine::codecs()->encodePngSmart(full);
            if (stale())
                return;
            if (smart.isEmpty()) {
                publish(encodeLikeBatch(preview, format, CompressionSettings::Auto, 100, 0,
                                        request.optimizationLevel, *cancel));
                return;
            }
            const QImage decoded = fitWithin(CompressionEngine::decodeEncoded(format, false, smart), kPreviewSide);
            provider->setPreviewImage(decoded.isNull() ? preview : decoded);
            postReady(std::min<qint64>(smart.size(), sourceSize));
            return;
        }
        publish(encodeLikeBatch(preview, format, mode, request.quality, 0, request.optimizationLevel, *cancel));
        return;
    default:
        publish(encodeLikeBatch(preview, format, mode, request.quality, 0, request.optimizationLevel, *cancel));
        return;
    }
}

void ApplicationViewer::deliverPreviewReady(int generation, qlonglong estimate)
{
    // A job that turned stale after its last check still posts; a cancelled
    // or superseded preview must not arrive.
    if (m_previewGeneration.load() != generation)
        return;
    emit previewReady(estimate);
}

void ApplicationViewer::deliverPreviewFailed(int generation, const QString &message)
{
    if (m_previewGeneration.load() != generation)
        return;
    emit previewFailed(message);
}

void ApplicationViewer::computeEstimateRatio(const QString &format, int compressionMode, int quality,
                                             qlonglong targetFileSize, int targetPercent)
{
    Q_UNUSED(targetFileSize);
    // Every request makes the answers of older jobs stale: the last one wins.
    const int generation = m_estimateGeneration.fetch_add(1) + 1;
    m_estimateCancel->store(true);
    m_estimateCancel = std::make_shared<std::atomic<bool>>(false);
    if (compressionMode == CompressionSettings::TargetSize) {
        emit estimateRatioReady(-2.0);
        return;
    }
    if (compressionMode == CompressionSettings::TargetPercent) {
        emit estimateRatioReady(targetPercent / 100.0);
        return;
    }

    QString samplePath;
    qint64 sampleSize = 0;
    for (int row = 0; row < m_imagesModel->rowCount(); ++row) {
        const ImageSettings *item = m_imagesModel->get(row);
        if (item && (item->status() == ImageSettings::Ready || item->status() == ImageSettings::Pending)) {
            samplePath = item->source().toLocalFile();
            sampleSize = item->originalSize();
            break;
        }
    }

    if (format.isEmpty() && samplePath.isEmpty()) {
        emit estimateRatioReady(1.0);
        return;
    }
    // Empty text is "same as source"; any name is an explicit choice.
    const QString outputFormat =
        batchFormat(samplePath, format.isEmpty() ? int(CompressionSettings::SameAsSource) : formatChoice(format));
    if (compressionMode == CompressionSettings::Lossless) {
        emit estimateRatioReady(losslessRatio(outputFormat));
        return;
    }
    if (samplePath.isEmpty() || sampleSize == 0) {
        emit estimateRatioReady(1.0);
        return;
    }

    EstimateRequest request;
    request.samplePath = samplePath;
    request.originalSize = sampleSize;
    request.format = outputFormat;
    request.compressionMode = compressionMode;
    request.quality = quality;
    request.optimizationLevel = m_settings->compression()->optimizationLevel();
    request.generation = generation;
    m_estimateJobs.removeIf([](const QFuture<void> &job) { return job.isFinished(); });
    m_estimateJobs.append(QtConcurrent::run(&ApplicationViewer::runEstimateJob, QPointer<ApplicationViewer>(this),
                                            request, &m_estimateGeneration, m_estimateCancel));
}

void ApplicationViewer::runEstimateJob(QPointer<ApplicationViewer> viewer, EstimateRequest request,
                                       std::atomic<int> *counter, CancelFlag cancel)
{
    const int n = request.generation;
    const auto post = [&](double ratio) {
        QMetaObject::invokeMethod(
            viewer.data(), [viewer, n, ratio] {
                if (viewer)
                    viewer->deliverEstimate(n, ratio);
            },
            Qt::QueuedConnection);
    };

    const QImage image = CompressionEngine::codecs()->loadImage(request.samplePath, nullptr);
    if (image.isNull()) {
        post(1.0);
        return;
    }
    const QImage working = fitWithin(image, kEstimateSide);
    const double k = pixelRatio(image, working);

    const int mode = request.compressionMode == CompressionSettings::SmartLossy ? CompressionSettings::SmartLossy
                                                                                : CompressionSettings::Auto;
    if (counter->load() != n)
        return;
    // A newer request stops the searches at their next step.
    const QByteArray bytes = encodeLikeBatch(working, request.format, mode, request.quality, 0,
                                             request.optimizationLevel, *cancel);
    if (counter->load() != n)
        return;
    if (bytes.isEmpty()) {
        post(1.0);
        return;
    }
    double ratio = 1.0;
    if (request.originalSize >= 1)
        ratio = std::min(1.0, double(qint64(double(bytes.size()) * k)) / double(request.originalSize));
    post(ratio);
}

void ApplicationViewer::deliverEstimate(int generation, double ratio)
{
    if (m_estimateGeneration.load() != generation)
        return;
    emit estimateRatioReady(ratio);
}
