#pragma once
// Whole-block metadata access (Exif, IPTC, XMP, ICC) and single-tag work on
// the EXIF orientation. Stateless; every call opens its own metadata handle,
// so any thread may call concurrently. Failures never throw: they show as
// empty blocks, false or 0.

#include <QByteArray>
#include <QString>

// The four raw metadata blocks of one file. A field is empty when the file does
// not carry that block; all four empty means the file carries no metadata.
struct MetadataBlobs
{
    QByteArray exif; // TIFF structure, little-endian ("II*\0"), no "Exif" identifier
    QByteArray iptc; // IPTC-IIM dataset stream
    QByteArray xmp;  // XMP packet text; always empty (XMP is never parsed here)
    QByteArray icc;  // ICC profile bytes as stored

    bool isEmpty() const { return exif.isEmpty() && iptc.isEmpty() && xmp.isEmpty() && icc.isEmpty(); }
};

namespace ImageCodecs {

// Sets the metadata library up for this process (once; later calls do
// nothing) and registers its shutdown at exit. Every metadata function does
// this on first use; start-up calls it so that no request pays for it.
void initializeMetadataLibrary();

// True for a path ending in ".png" or ".png.qftmp", case-insensitively. Such a
// target never gets an ICC profile through the metadata functions.
bool isPngTarget(const QString &path);

// Reads the Exif, IPTC and ICC blocks of a file (XMP stays empty). A HEIC/HEIF
// or AVIF file gives its Exif block only, read through libheif, with the
// orientation upright. PNG files and anything unreadable give empty blocks.
MetadataBlobs readMetadataBlobs(const QString &path);

// Writes the non-empty blocks into `path`, replacing those collections and
// keeping the rest of the file's metadata; an ICC block that is no profile
// (isIccProfile) is not written. False when all blocks are empty or
// the file cannot be written (PNG, HEIF/AVIF, missing, damaged).
// `writeFailed`, when given, is set only when the rewrite of the file itself
// failed, which may leave it cut short.
bool writeMetadataBlobs(const QString &path, const MetadataBlobs &blobs, bool *writeFailed = nullptr);

// "Exif.Image.Orientation" when it lies in 1..8, else 0 (also when missing).
int readExifOrientation(const QString &path);

// Sets an existing orientation tag to 1 (upright); a missing tag is not created.
// False only when the rewrite of the file failed (it may be cut short then).
bool resetOrientationTag(const QString &path);

// Removes the ICC profile stored in the file (a PNG target's "iCCP" chunk);
// false as above.
bool stripIccProfile(const QString &path);

} // namespace ImageCodecs
