#include "ImageQuality.h"

#include <QColorSpace>
#include <QTransform>

#include <cstring>

namespace ImageCodecs {

namespace {

constexpr double kC1 = 6.5025;  // (0.01 × 255)²
constexpr double kC2 = 58.5225; // (0.03 × 255)²

double blockSsim(const QImage &a, const QImage &b, int left, int top)
{
    quint64 sumX = 0, sumY = 0, sumXX = 0, sumYY = 0, sumXY = 0;
    for (int y = top; y < top + 8; ++y) {
        const uchar *rowA = a.constScanLine(y) + left;
        const uchar *rowB = b.constScanLine(y) + left;
        for (int x = 0; x < 8; ++x) {
            const quint64 px = rowA[x];
            const quint64 py = rowB[x];
            sumX += px;
            sumY += py;
            sumXX += px * px;
            sumYY += py * py;
            sumXY += px * py;
        }
    }
    const double muX = double(sumX) / 64.0;
    const double muY = double(sumY) / 64.0;
    const double varX = double(sumXX) / 64.0 - muX * muX;
    const double varY = double(sumYY) / 64.0 - muY * muY;
    const double covXY = double(sumXY) / 64.0 - muX * muY;
    return ((2.0 * muX * muY + kC1) * (2.0 * covXY + kC2))
           / ((muX * muX + muY * muY + kC1) * (varX + varY + kC2));
}

// Exact quarter turns and the two diagonal reflections: each output pixel is
// a byte copy of one input pixel. QImage::transformed() with a general matrix
// goes through premultiplied pixels on Qt 6.4 and loses the colour under
// alpha 0, so only the byte-copy path is used here.
template<int BytesPerPixel>
void remapRows(const QImage &in, QImage &out, int orientation)
{
    const int inWidth = in.width();
    const int inHeight = in.height();
    const bool columnFromTop = orientation == 5 || orientation == 6;
    const bool rowFromTop = orientation == 5 || orientation == 8;
    for (int outY = 0; outY < out.height(); ++outY) {
        const int inX = columnFromTop ? outY : inWidth - 1 - outY;
        uchar *dst = out.scanLine(outY);
        const qsizetype offset = qsizetype(inX) * BytesPerPixel;
        for (int outX = 0; outX < out.width(); ++outX) {
            const int inY = rowFromTop ? outX : inHeight - 1 - outX;
            std::memcpy(dst + qsizetype(outX) * BytesPerPixel, in.constScanLine(inY) + offset,
                        BytesPerPixel);
        }
    }
}

QImage swapAxes(const QImage &in, int orientation)
{
    if (in.depth() % 8 != 0) {
        // Bit-packed mono images: Qt's pure quarter turns copy pixel indexes
        // exactly; the reflections are composed from them.
        const QImage turned = in.transformed(QTransform().rotate(orientation == 8 ? -90 : 90),
                                             Qt::FastTransformation);
        if (orientation == 5)
            return turned.mirrored(true, false);
        if (orientation == 7)
            return turned.mirrored(false, true);
        return turned;
    }

    QImage out(in.height(), in.width(), in.format());
    if (out.isNull())
        return out;
    out.setColorTable(in.colorTable());
    out.setColorSpace(in.colorSpace());
    out.setDotsPerMeterX(in.dotsPerMeterY());
    out.setDotsPerMeterY(in.dotsPerMeterX());
    out.setDevicePixelRatio(in.devicePixelRatio());
    for (const QString &key : in.textKeys())
        out.setText(key, in.text(key));

    switch (in.depth() / 8) {
    case 1: remapRows<1>(in, out, orientation); break;
    case 2: remapRows<2>(in, out, orientation); break;
    case 3: remapRows<3>(in, out, orientation); break;
    case 4: remapRows<4>(in, out, orientation); break;
    case 8: remapRows<8>(in, out, orientation); break;
    case 16: remapRows<16>(in, out, orientation); break;
    default: return {};
    }
    return out;
}

} // namespace

// Qt 6.4 turns the same colour into different grey values depending on the
// source format (RGB32 and RGBA8888 differ by up to ~20 levels), so every
// colour image goes through one format first: otherwise a Qt-read source
// compared with our own RGBA8888 decode could never reach a high SSIM.
static QImage toGrey(const QImage &image)
{
    if (image.format() == QImage::Format_Grayscale8)
        return image;
    return image.convertToFormat(QImage::Format_RGBA8888).convertToFormat(QImage::Format_Grayscale8);
}

double computeSsim(const QImage &reference, const QImage &test)
{
    const QImage a = toGrey(reference);
    const QImage b = toGrey(test);
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return 0.0;
    const int width = a.width();
    const int height = a.height();
    if (width < 8 || height < 8)
        return 1.0;

    double sum = 0.0;
    qint64 blocks = 0;
    for (int top = 0; top + 8 <= height; top += 8) {
        for (int left = 0; left + 8 <= width; left += 8) {
            sum += blockSsim(a, b, left, top);
            ++blocks;
        }
    }
    return sum / double(blocks);
}

QImage applyExifOrientation(const QImage &image, int orientation)
{
    if (image.isNull())
        return image.copy();
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.mirrored(true, true);
    case 4: return image.mirrored(false, true);
    case 5:
    case 6:
    case 7:
    case 8: return swapAxes(image, orientation);
    default: return image.copy();
    }
}

} // namespace ImageCodecs
