// Per-file cost of the compression pipeline against its encoder calls alone.
//
// Generates photo-like sources (a few megapixels), then for every compression
// mode and output format runs each file through the per-file pipeline and the
// write job, printing: whole time, time inside the encoders, their ratio (the
// pipeline's own overhead: decode, orientation, resize, SSIM decodes and
// measures, post-optimisation, metadata, writing), bytes saved, and the peak
// resident memory while that file ran.
//
// A summary follows the table: the SmartLossy search time per megapixel for
// JPEG and WebP (with the number of encodings it made) and the HEIC and AVIF
// encode times of the opaque decoded photos.
//
// Options: --mp <megapixels> (default 2), --files <n> (default 2),
//          --level <PNG optimisation level> (default 1),
//          --modes <list of 0..4>, --formats <list of 0..5> (comma separated),
//          --summary-only (skip the table).

#include "CompressionEngine.h"
#include "HeifCodec.h"
#include "ImageEncoders.h"
#include "ImageLoader.h"
#include "TestSupport.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <malloc.h>

namespace {

thread_local qint64 t_encoderNs = 0;
thread_local int t_encodings = 0;

template<typename F>
auto timed(F f)
{
    return [f](auto &&...args) {
        QElapsedTimer timer;
        timer.start();
        auto result = f(std::forward<decltype(args)>(args)...);
        t_encoderNs += timer.nsecsElapsed();
        ++t_encodings;
        return result;
    };
}

CompressionEngine::Codecs timedCodecs()
{
    CompressionEngine::Codecs c = CompressionEngine::defaultCodecs();
    c.encodeJpeg = timed(c.encodeJpeg);
    c.encodeWebp = timed(c.encodeWebp);
    c.encodeWebpLossless = timed(c.encodeWebpLossless);
    c.encodePng = timed(c.encodePng);
    c.encodePngLossy = timed(c.encodePngLossy);
    c.encodePngSmart = timed(c.encodePngSmart);
    c.encodeHeic = timed(c.encodeHeic);
    c.encodeAvif = timed(c.encodeAvif);
    return c;
}

// Resets the kernel's peak-RSS mark so each file gets its own peak (after
// handing freed heap back, or the mark would start at the last file's peak).
void resetPeak()
{
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

qint64 peakKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QList<int> parseList(const QString &text, QList<int> fallback)
{
    if (text.isEmpty())
        return fallback;
    QList<int> values;
    for (const QString &part : text.split(QLatin1Char(',')))
        values << part.toInt();
    return values;
}

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// SmartLossy per megapixel and opaque HEIF encode times, on the decoded sources.
void printSummary(const QStringList &sources)
{
    const std::atomic<bool> noCancel{false};
    std::printf("\nsummary over %lld opaque photos\n", qlonglong(sources.size()));
    for (const char *format : {"jpg", "webp"}) {
        double ms = 0;
        double megapixels = 0;
        int encodings = 0;
        for (const QString &source : sources) {
            const QImage image = ImageCodecs::loadImage(source);
            t_encodings = 0;
            QElapsedTimer timer;
            timer.start();
            const QByteArray bytes = CompressionEngine::encodeSmartLossy(image, QLatin1String(format), noCancel);
            ms += timer.nsecsElapsed() / 1e6;
            megapixels += image.width() * double(image.height()) / 1e6;
            encodings += t_encodings;
            if (bytes.isEmpty())
                std::printf("  SmartLossy %s failed\n", format);
        }
        std::printf("SmartLossy %-4s %8.1f ms/MP  %5.1f encodings/file\n", format, ms / megapixels,
                    double(encodings) / sources.size());
    }
    // HEIF encoders run threads of their own: the best of three runs and the
    // process CPU time are steadier than one wall-clock figure on a busy machine.
    for (const char *format : {"heic", "avif"}) {
        double ms = 0;
        double cpuMs = 0;
        for (const QString &source : sources) {
            const QImage image = ImageCodecs::loadImage(source);
            double best = -1;
            double bestCpu = -1;
            for (int run = 0; run < 3; ++run) {
                const double cpuBefore = processCpuMs();
                QElapsedTimer timer;
                timer.start();
                const QByteArray bytes = qstrcmp(format, "heic") == 0 ? HeifCodec::encodeHeic(image, 80)
                                                                      : HeifCodec::encodeAvif(image, 80);
                const double wall = timer.nsecsElapsed() / 1e6;
                const double cpu = processCpuMs() - cpuBefore;
                if (bytes.isEmpty())
                    std::printf("  %s encode failed\n", format);
                best = best < 0 ? wall : std::min(best, wall);
                bestCpu = bestCpu < 0 ? cpu : std::min(bestCpu, cpu);
            }
            ms += best;
            cpuMs += bestCpu;
        }
        std::printf("encode %-4s q80 %8.1f ms/file wall (best of 3), %8.1f ms/file CPU (opaque)\n", format,
                    ms / sources.size(), cpuMs / sources.size());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestSupport::isolateUserPaths();
    QCommandLineParser parser;
    parser.addOptions({{"mp", "megapixels per source", "n", "2"},
                       {"files", "number of sources", "n", "2"},
                       {"level", "PNG optimisation level", "n", "1"},
                       {"modes", "modes 0..4", "list"},
                       {"formats", "output formats 0..5", "list"},
                       {"summary-only", "print only the summary"}});
    parser.process(app);
    const double mp = parser.value("mp").toDouble();
    const int files = parser.value("files").toInt();
    const QList<int> modes = parser.value("modes").isEmpty() ? QList<int>{0, 1, 2, 3, 4}
                                                             : parseList(parser.value("modes"), {});
    const QList<int> formats = parser.value("formats").isEmpty() ? QList<int>{0, 1, 2, 3, 4, 5}
                                                                 : parseList(parser.value("formats"), {});

    QTemporaryDir dir;
    const int width = int(std::sqrt(mp * 1e6 * 4.0 / 3.0));
    const int height = width * 3 / 4;
    QStringList sources;
    for (int i = 0; i < files; ++i) {
        const QString path = dir.filePath(QStringLiteral("photo%1.jpg").arg(i));
        TestSupport::writeFile(path, ImageCodecs::encodeJpeg(TestSupport::photoLike(width, height, 11 + i), 92));
        sources << path;
    }
    std::printf("sources: %d JPEG files of %dx%d (%.1f MP), PNG level %s\n", files, width, height,
                width * height / 1e6, qPrintable(parser.value("level")));
    CompressionEngine::setCodecsForTesting(timedCodecs());
    if (parser.isSet("summary-only")) {
        printSummary(sources);
        CompressionEngine::resetCodecsForTesting();
        return 0;
    }
    std::printf("%-14s %-5s %-8s %10s %10s %7s %12s %10s\n", "mode", "fmt", "file", "total ms", "encode ms",
                "ratio", "saved bytes", "peak MiB");

    const char *modeNames[] = {"Auto", "Lossless", "TargetSize", "TargetPercent", "SmartLossy"};
    const char *formatNames[] = {"same", "jpg", "png", "webp", "heic", "avif"};
    CompressionEngine engine;
    const std::atomic<bool> noCancel{false};
    for (int mode : modes) {
        for (int format : formats) {
            CompressionEngine::SettingsSnapshot s;
            s.compressionMode = mode;
            s.outputFormat = format;
            s.quality = 80;
            s.targetFileSize = 300 * 1024;
            s.targetPercent = 50;
            s.optimizationLevel = parser.value("level").toInt();
            s.outputFolder = dir.filePath(QStringLiteral("out_%1_%2").arg(mode).arg(format));
            s.overwriteExisting = true;
            for (const QString &source : std::as_const(sources)) {
                resetPeak();
                t_encoderNs = 0;
                QElapsedTimer timer;
                timer.start();
                const auto encoded = CompressionEngine::processFile(source, s, noCancel);
                CompressionEngine::WriteResult written;
                if (encoded.success)
                    written = engine.writeOutput(encoded, s, QString());
                const double totalMs = timer.nsecsElapsed() / 1e6;
                const double encodeMs = t_encoderNs / 1e6;
                std::printf("%-14s %-5s %-8s %10.1f %10.1f %7.2f %12lld %10.1f%s\n", modeNames[mode],
                            formatNames[format], qPrintable(QFileInfo(source).baseName()), totalMs, encodeMs,
                            encodeMs > 0 ? totalMs / encodeMs : 0.0,
                            written.success ? qlonglong(written.originalSize - written.compressedSize) : 0LL,
                            peakKiB() / 1024.0,
                            encoded.success ? (written.success ? "" : "  write failed") : "  encode failed");
                std::fflush(stdout);
            }
        }
    }
    printSummary(sources);
    CompressionEngine::resetCodecsForTesting();
    return 0;
}
