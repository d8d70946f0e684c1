// Encodes generated images to every output format at a few qualities and prints,
// per format and image: bytes, SSIM against the source and encode time per
// megapixel. Usage: bench_encoders [width height] [--no-zopfli]

#include "HeifCodec.h"
#include "ImageEncoders.h"
#include "ImageQuality.h"
#include "JpegTranscoder.h"
#include "PngOptimizer.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// One row of the table: a label, the encoder under test, the decoder that reads its output back
// for SSIM, and how many timed runs it gets (the fastest counts).
struct Case
{
    QString name;
    std::function<QByteArray(const QImage &)> encode;
    // Heif cases are read back through a temporary file, since HeifCodec::decodeFile takes a path,
    // not bytes.
    enum Decoder { Qt, Heif } decoder = Qt;
    // Slow encoders (zopfli, HEIC, AVIF) are appended with 1 so the whole table stays quick.
    int repeats = 3;
};

// Returns a null QImage when the temporary file cannot be opened or fully written; main then
// prints an SSIM of -1.
QImage decode(const QByteArray &bytes, Case::Decoder decoder)
{
    if (decoder == Case::Qt)
        return QImage::fromData(bytes);
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size())
        return {};
    // The written bytes may still sit in QFile's buffer; the HEIF decoder opens the file by name
    // and would otherwise see a short file.
    file.flush();
    return HeifCodec::decodeFile(file.fileName());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // removeAll returns how many copies it dropped, so zopfli stays on unless the flag appears at
    // least once. Dropping it also keeps the flag out of the width and height positions.
    const bool zopfli = !args.removeAll(QStringLiteral("--no-zopfli"));
    // Both sizes are read only when two arguments remain; a single argument is ignored and 1024 x
    // 768 is used.
    const int width = args.size() >= 2 ? args.at(0).toInt() : 1024;
    const int height = args.size() >= 2 ? args.at(1).toInt() : 768;

    const QList<QPair<QString, QImage>> images = {
        {QStringLiteral("photo"), TestSupport::photoLike(width, height, 7)},
        {QStringLiteral("flat"), TestSupport::flatGraphic(width, height)},
        {QStringLiteral("alpha"), TestSupport::photoLike(width, height, 8, true)},
    };

    using namespace ImageCodecs;
    QList<Case> cases;
    for (int q : {50, 75, 90})
        cases.append({QStringLiteral("JPEG q%1").arg(q), [q](const QImage &i) { return encodeJpeg(i, q); }});
    cases.append({QStringLiteral("JPEG q75 + transcode"),
                  [](const QImage &i) { return transcodeJpegLossless(encodeJpeg(i, 75), true); }});
    for (int q : {50, 75, 90})
        cases.append({QStringLiteral("WebP q%1").arg(q), [q](const QImage &i) { return encodeWebp(i, q); }});
    cases.append({QStringLiteral("WebP lossless"), [](const QImage &i) { return encodeWebpLossless(i); }});
    cases.append({QStringLiteral("PNG lossless"), [](const QImage &i) { return encodePng(i); }});
    cases.append({QStringLiteral("PNG + IDAT level 12"),
                  [](const QImage &i) {
                      const QByteArray png = encodePng(i);
                      const QByteArray again = recompressPngIdat(png, 12);
                      // Keeps the recompressed stream only when it is non-empty and strictly
                      // smaller, so this row is never larger than "PNG lossless".
                      return !again.isEmpty() && again.size() < png.size() ? again : png;
                  }});
    if (zopfli)
        cases.append({QStringLiteral("PNG + zopfli 15"),
                      [](const QImage &i) { return optimizePngZopfli(encodePng(i), 15); }, Case::Qt, 1});
    for (int q : {60, 85})
        cases.append({QStringLiteral("PNG lossy q%1").arg(q), [q](const QImage &i) { return encodePngLossy(i, q); }});
    cases.append({QStringLiteral("PNG smart"), [](const QImage &i) { return encodePngSmart(i); }});
    if (HeifCodec::hasHevcEncoder()) {
        for (int q : {50, 75, 90})
            cases.append({QStringLiteral("HEIC q%1").arg(q), [q](const QImage &i) { return HeifCodec::encodeHeic(i, q); },
                          Case::Heif, 1});
    } else {
        std::printf("(no HEVC encoder: HEIC skipped)\n");
    }
    if (HeifCodec::hasAv1Encoder()) {
        for (int q : {50, 75, 90})
            cases.append({QStringLiteral("AVIF q%1").arg(q), [q](const QImage &i) { return HeifCodec::encodeAvif(i, q); },
                          Case::Heif, 1});
    } else {
        std::printf("(no AV1 encoder: AVIF skipped)\n");
    }

    // For example, 1024 x 768 gives 786432 pixels, 0.786 MP.
    const double megapixels = double(width) * height / 1e6;
    std::printf("images %d x %d (%.2f MP); time is the best of the runs, per megapixel\n", width, height, megapixels);
    std::printf("%-22s %-6s %10s %8s %10s\n", "format", "image", "bytes", "SSIM", "ms/MP");
    for (const Case &c : cases) {
        for (const auto &[imageName, image] : images) {
            QByteArray bytes;
            // -1 marks "no run yet", so the first run's time is taken as it is and later runs can
            // only lower it.
            qint64 bestNs = -1;
            for (int run = 0; run < c.repeats; ++run) {
                QElapsedTimer timer;
                timer.start();
                // Only the last run's bytes are kept; size and SSIM describe that output.
                bytes = c.encode(image);
                const qint64 ns = timer.nsecsElapsed();
                bestNs = bestNs < 0 ? ns : std::min(bestNs, ns);
            }
            // An empty result counts as a refusal. Its time is still printed, but there is nothing
            // to decode.
            if (bytes.isEmpty()) {
                std::printf("%-22s %-6s %10s %8s %10.1f\n", qPrintable(c.name), qPrintable(imageName), "refused", "-",
                            bestNs / 1e6 / megapixels);
                continue;
            }
            // A decode that fails yields a null image, and the SSIM column then shows -1.0000
            // instead of a score.
            const QImage decoded = decode(bytes, c.decoder);
            // Both sides in one pixel format: Qt 6.4 turns RGB888 and RGB32 into
            // different grey values, which would show up as encoding loss.
            const double ssim = decoded.isNull() ? -1.0
                                                 : computeSsim(image.convertToFormat(QImage::Format_ARGB32),
                                                               decoded.convertToFormat(QImage::Format_ARGB32));
            std::printf("%-22s %-6s %10lld %8.4f %10.1f\n", qPrintable(c.name), qPrintable(imageName),
                        static_cast<long long>(bytes.size()), ssim, bestNs / 1e6 / megapixels);
        }
    }
    return 0;
}
