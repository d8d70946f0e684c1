#pragma once
// The image-info map: pixel size, capture date, orientation, camera and
// exposure of an image file, read from headers without decoding pixels.

#include <QString>
#include <QVariantMap>

namespace ImageCodecs {

// Keys, each present only when the file provides the value: "dimensions"
// ("W × H"), "width", "height" (int), "dateTime", "orientation" (int, 2..8),
// "camera", "exposure". The Exif of a HEIC/HEIF or AVIF file is read through
// libheif and gives no "orientation" (libheif turns the pixels itself). Never
// fails; a missing or unknown file gives an empty map. Reentrant.
QVariantMap readImageInfo(const QString &path);

} // namespace ImageCodecs
