#pragma once
// Lossless re-encoding of a finished JPEG at DCT-coefficient level.

#include <QByteArray>

namespace ImageCodecs {

// The same JPEG with optimised Huffman tables, progressive scans when asked,
// and its comment and APPn markers copied (a JFIF APP0 is left to the encoder's
// own header). Empty when the input is not a readable JPEG.
QByteArray transcodeJpegLossless(const QByteArray &jpeg, bool progressive);

} // namespace ImageCodecs
