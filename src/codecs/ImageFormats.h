#pragma once
// Which image files the program offers to read.

#include <QString>
#include <QStringList>

namespace ImageCodecs {

// The readable suffixes, lower case: the 11 always-readable ones, then
// "heic", "heif", "hif" when an HEVC decoder is available and "avif" when an
// AV1 decoder is available. Built afresh on every call.
QStringList supportedReadFormats();

// Whether the lower-cased suffix of `path` (text after the last dot of the
// file name) is readable. Looks at the name only, never at the file.
bool isSupportedImage(const QString &path);

} // namespace ImageCodecs
