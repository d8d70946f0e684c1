#pragma once
// Pixel operations shared by the quality searches and the previews.

#include <QImage>

namespace ImageCodecs {

// Mean SSIM over whole 8 × 8 blocks of the grey versions of both images:
// in -1...1 for equal sizes, 0 when sizes differ or either is null, 1 when
// either side is below 8 pixels.
double computeSsim(const QImage &reference, const QImage &test);

// A new image turned upright for EXIF orientation 2...8 (5...8 swap width and
// height); every output pixel is exactly one input pixel, alpha 0 included.
// Any other value, or a null image, gives a copy of the input.
QImage applyExifOrientation(const QImage &image, int orientation);

} // namespace ImageCodecs
