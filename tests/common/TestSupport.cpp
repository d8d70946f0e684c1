/*
 * Shared test helpers. They isolate settings and data paths, generate fixture images and files,
 * compare images, write a GIF by hand, cut and alter JPEG segments, and find a group id the
 * process lacks. The path helpers change process-wide state, so they must run before anything
 * opens settings.
 */
#include "TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace TestSupport {

void isolateUserPaths()
{
    // A home of its own for the test-mode folders: the same test program may
    // run at the same time from another build or checkout of this machine.
    // It is removed when the program ends.
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quillfen-test-home-XXXXXX"));
    // HOME changes only if the temporary folder could be made; the static folder is created once
    // per process and removed at exit.
    if (home.isValid())
        qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("NorvaleTest"));
    // One name per test program, so tests running in parallel never share a
    // settings file or a cache folder.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    QCoreApplication::setApplicationName(QStringLiteral("QuillfenTest-") + program);
}

void useOwnApplicationName(const QString &base)
{
    // The process id keeps concurrent runs apart; this replaces the name isolateUserPaths set.
    QCoreApplication::setApplicationName(base + QLatin1Char('-') + QString::number(QCoreApplication::applicationPid()));
}

void removeOwnUserFiles()
{
    // Both paths derive from the current application name, so call this only after the names are
    // set.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    QFile::remove(QSettings().fileName());
}

QImage photoLike(int width, int height, quint32 seed, bool withAlpha)
{
    QImage image(width, height, withAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    QRandomGenerator rng(seed);
    const double fx = 6.2831853 / std::max(1, width);
    const double fy = 6.2831853 / std::max(1, height);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const double s = std::sin(x * fx * 1.5 + seed) * std::cos(y * fy * 2.0);
            // bounded(17) gives 0..16, so the noise is -8..8. The seed fixes the noise and also
            // shifts the sine phase.
            const int noise = int(rng.bounded(17u)) - 8;
            const int r = std::clamp(int(128 + 90 * s) + noise, 0, 255);
            // Green ramps across and blue down; std::max guards width or height 1. At width 100, x
            // = 99 gives green 255 before noise.
            const int g = std::clamp(int(255.0 * x / std::max(1, width - 1)) + noise, 0, 255);
            const int b = std::clamp(int(255.0 * y / std::max(1, height - 1)) - noise, 0, 255);
            if (withAlpha) {
                uchar *p = line + 4 * x;
                p[0] = uchar(r); p[1] = uchar(g); p[2] = uchar(b);
                // Alpha ramps diagonally, from 0 at the top-left to 255 at the bottom-right.
                p[3] = uchar(std::clamp(int(255.0 * (x + y) / std::max(1, width + height - 2)), 0, 255));
            } else {
                uchar *p = line + 3 * x;
                p[0] = uchar(r); p[1] = uchar(g); p[2] = uchar(b);
            }
        }
    }
    return image;
}

QImage flatGraphic(int width, int height, bool withAlpha)
{
    QImage image(width, height, withAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // With alpha the background is fully transparent, so only the rectangles are opaque.
    image.fill(withAlpha ? QColor(0, 0, 0, 0) : QColor(245, 245, 240));
    QPainter painter(&image);
    painter.fillRect(QRect(width / 8, height / 8, width / 2, height / 3), QColor(200, 40, 40));
    painter.fillRect(QRect(width / 3, height / 2, width / 2, height / 3), QColor(30, 90, 200));
    painter.fillRect(QRect(width / 10, height * 2 / 3, width / 5, height / 5), QColor(20, 150, 60));
    return image;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file yields the same empty array as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int maxPixelDifference(const QImage &a, const QImage &b, bool premultiplied)
{
    if (a.size() != b.size())
        return -1;
    const QImage::Format format = premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888;
    // Both images are converted to one four-byte format so bytes compare directly. Premultiplied,
    // (10,20,30,0) and (200,0,0,0) both become zero, giving difference 0.
    const QImage x = a.convertToFormat(format);
    const QImage y = b.convertToFormat(format);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row);
        const uchar *q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 4; ++i)
            worst = std::max(worst, std::abs(int(p[i]) - int(q[i])));
    }
    return worst;
}

// A four-colour GIF whose pixels are each their own LZW code after a clear
// code, so the code width never grows.
QByteArray smallGif(int w, int h)
{
    QByteArray gif("GIF89a");
    const auto u16 = [&gif](int v) { gif.append(char(v & 0xff)).append(char(v >> 8)); };
    u16(w);
    u16(h);
    // 0x81 sets the global colour-table flag with size field 1, so 2^(1+1) = 4 entries, which are
    // the 12 bytes that follow.
    gif.append(char(0x81)).append('\0').append('\0');
    gif.append(QByteArray("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12));
    gif.append(',');
    u16(0);
    u16(0);
    u16(w);
    u16(h);
    // No local table, and minimum code size 2: clear code 4, end code 5, codes 3 bits wide.
    gif.append('\0').append('\2');
    QByteArray data;
    quint32 acc = 0;
    int bits = 0;
    const auto put = [&](int code) {
        // Codes are packed least-significant bit first, as GIF requires.
        acc |= quint32(code) << bits;
        bits += 3;
        while (bits >= 8) {
            data.append(char(acc & 0xff));
            acc >>= 8;
            bits -= 8;
        }
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A clear before every pixel keeps the dictionary empty, so 3 bits always suffice.
            put(4);
            // The colour index changes every 4 pixels, giving diagonal bands.
            put(((x / 4) + (y / 4)) % 4);
        }
    }
    put(5);
    if (bits > 0)
        data.append(char(acc & 0xff));
    // Data goes in sub-blocks of at most 255 bytes, each preceded by its length.
    for (qsizetype pos = 0; pos < data.size(); pos += 255) {
        const QByteArray block = data.mid(pos, 255);
        gif.append(char(block.size())).append(block);
    }
    // A zero-length block ends the image data, and ';' ends the file.
    gif.append('\0').append(';');
    return gif;
}

QByteArray withZeroedScanHeader(const QByteArray &jpeg)
{
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    if (sos < 0 || sos + 5 > jpeg.size())
        return {};
    // Marker, length (2), component count, two bytes per component, then Ss, Se, Ah/Al.
    const qsizetype params = sos + 5 + 2 * qsizetype(uchar(jpeg.at(sos + 4)));
    if (params + 3 > jpeg.size())
        return {};
    QByteArray out = jpeg;
    out[params] = out[params + 1] = out[params + 2] = '\0';
    return out;
}

QByteArray progressiveJpeg(const QImage &image, int quality)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(true);
    return writer.write(image) ? jpeg : QByteArray();
}

QByteArray withoutScan(const QByteArray &jpeg, int index)
{
    const auto byteAt = [&jpeg](qsizetype at) { return uchar(jpeg.at(at)); };
    const qsizetype n = jpeg.size();
    // The data must begin with the SOI marker FF D8.
    if (n < 2 || byteAt(0) != 0xFF || byteAt(1) != 0xD8)
        return {};
    qsizetype pos = 2;
    int scan = 0;
    while (pos + 4 <= n && byteAt(pos) == 0xFF) {
        // Repeated FF bytes before a marker are skipped.
        while (pos + 4 <= n && byteAt(pos + 1) == 0xFF) // fill bytes
            ++pos;
        const uchar marker = byteAt(pos + 1);
        // Reaching EOI before scan `index` means there is no such scan.
        if (marker == 0xD9 || pos + 4 > n)
            return {};
        // The stored length counts its own two bytes, so end = marker start + 2 + length.
        qsizetype end = pos + 2 + (qsizetype(byteAt(pos + 2)) << 8 | byteAt(pos + 3));
        if (marker == 0xDA) {
            // Entropy-coded data runs to the next marker that is neither a
            // stuffed zero nor a restart marker.
            while (end + 1 < n
                   && !(byteAt(end) == 0xFF && byteAt(end + 1) != 0
                        && (byteAt(end + 1) < 0xD0 || byteAt(end + 1) > 0xD7)))
                ++end;
            // Cuts from the SOS marker up to the next real marker, removing the header and its
            // data together.
            if (scan++ == index)
                return jpeg.left(pos) + jpeg.mid(end);
        }
        pos = end;
    }
    return {};
}

unsigned foreignGroup()
{
    gid_t groups[256];
    // A failing getgroups yields -1, which becomes an empty list.
    const int count = std::max(::getgroups(256, groups), 0);
    // Counts upward until an id is neither the effective group nor a supplementary one; at most
    // 257 ids are excluded, so the loop ends.
    for (gid_t candidate = 4242;; ++candidate) {
        if (candidate != ::getegid() && std::find(groups, groups + count, candidate) == groups + count)
            return candidate;
    }
}

} // namespace TestSupport
