#pragma once
// Making PNG output smaller beyond the plain encoder: palette quantisation and
// lossless re-optimisation of a finished file. All functions are stateless and
// may run on several threads at once.

#include <QByteArray>
#include <QImage>

namespace ImageCodecs {

struct QualityRange
{
    int minimum = 0;
    int maximum = 100;
    friend bool operator==(const QualityRange &, const QualityRange &) = default;
};

// The quantiser's quality range for a lossy PNG at quality `quality`.
QualityRange pngLossyQualityRange(int quality);

// Zopfli iterations actually run for `requested` on an input of `inputSize` bytes:
// at most 10 above 1 MiB, at most 5 above 5 MiB, and never below 1.
int zopfliIterationCap(int requested, qint64 inputSize);

// Palette PNG through libimagequant (dithering 1.0) and encodePng; empty when the
// quantiser cannot reach `minQuality` or fails.
QByteArray quantizePng(const QImage &image, int minQuality, int maxQuality);

// quantizePng with the range of pngLossyQualityRange(quality).
QByteArray encodePngLossy(const QImage &image, int quality);

// quantizePng(image, 80, 100); empty for sources with more than 8 bits per channel.
QByteArray encodePngSmart(const QImage &image);

// The same PNG with its image data inflated and re-deflated at `level` into one
// IDAT chunk; other chunks are kept byte for byte, except side chunks whose
// CRC fails and an iCCP chunk that holds no profile, which are dropped as the
// reference library drops them. Empty on any failure, a damaged critical
// chunk included.
QByteArray recompressPngIdat(const QByteArray &png, int level);

// zopflipng over the file with the common ancillary chunks kept; returns the
// optimised bytes only when strictly smaller and safe, else the input. An
// input with broken side chunks, an unsound iCCP chunk or a cut IEND is first
// rebuilt without them (as recompressPngIdat does), and that rebuilt file
// stands in for the input.
QByteArray optimizePngZopfli(const QByteArray &png, int iterations);

} // namespace ImageCodecs
