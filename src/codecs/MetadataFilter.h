#pragma once
// Applies the user's metadata rules to a written output: copying the source's
// metadata without the dropped keep groups, stripping it, and removing PNG
// text/Exif chunks. Stateless and safe to call from any thread.

#include "MetadataBlocks.h"

#include <QString>

#include <string>

namespace Exiv2 {
class IptcData;
}

namespace ImageCodecs {

// Copies the source's Exif and IPTC collections and its ICC profile into the
// target, leaving out every keep group whose flag is off (camera includes the
// whole makernote). With a group off the target's XMP is cleared as a whole;
// with all four on it is left as it is. Source and target may be the same
// file. A profile that is no profile (isIccProfile) is not copied, and one
// the target itself carries is removed. A HEIC/HEIF or AVIF source gives its Exif (read through libheif, with
// the orientation upright, as libheif decodes the pixels). PNG, HEIF and AVIF
// targets stay unchanged. Like every function here that rewrites a file, false
// only when that rewrite failed: the file may then be cut short and must not
// be used.
bool copyFilteredMetadata(const QString &sourcePath, const QString &targetPath,
                          bool keepDateTime, bool keepCamera, bool keepGPS, bool keepCopyright);

// The source's Exif and IPTC blocks (as readMetadataBlobs encodes them)
// without the dropped keep groups and with an orientation tag set to 1, for
// an output whose pixels are upright; XMP and ICC stay empty. HEIC/HEIF and
// AVIF sources give their Exif through libheif. Empty blocks on any failure.
MetadataBlobs readFilteredMetadata(const QString &sourcePath, bool keepDateTime, bool keepCamera,
                                   bool keepGPS, bool keepCopyright);

// Removes Exif, IPTC and XMP but keeps an orientation of 2..8; the ICC profile
// (unless it is no profile, isIccProfile) and the comment stay.
bool stripMetadata(const QString &path);

// Removes the "tEXt", "zTXt", "iTXt" and "eXIf" chunks of a PNG file, every
// other chunk byte for byte as it was. A malformed or non-PNG file is left
// untouched; a file without such chunks is not rewritten.
bool stripPngTextChunks(const QString &path);

// Removes only the "eXIf" chunk of a PNG file (a PNG's Exif cannot be
// filtered, so it goes as a whole when a keep group is off).
bool stripPngExifChunk(const QString &path);

// Removes only the "iCCP" chunk of a PNG file.
bool stripPngIccChunk(const QString &path);

// Erases every entry with `key` from `iptc`.
void removeIptcKey(Exiv2::IptcData &iptc, const std::string &key);

} // namespace ImageCodecs
