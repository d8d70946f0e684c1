#pragma once
// Internal to the codecs: the one place through which the metadata functions
// reach Exiv2. It enforces how Exiv2 is used here:
//  - only JPEG, TIFF and WebP content is opened; PNG targets are never opened
//    (content and name both count);
//  - only absolute local paths, through a file I/O object, so no path text can
//    select Exiv2's remote or stdin sources;
//  - BMFF (HEIF/AVIF) stays off: libheif already applies HEIF rotations, so
//    Exif orientation from there would rotate twice; their Exif block comes
//    from libheif instead (readHeifExif), with the orientation upright;
//  - the parsed XMP collection is never used; writes keep the raw packet as
//    read unless clearXmp() empties it;
//  - Exiv2's own logging is muted; callers catch every exception with guarded().

#include <QString>

#include <memory>
#include <utility>

// Exiv2 0.27 still hands out std::auto_ptr, deprecated in C++20.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

namespace ImageCodecs::ExivAccess {

using ImagePtr = std::unique_ptr<Exiv2::Image>;

// Mutes Exiv2's logging, keeps BMFF off and initialises the XMP toolkit with
// a lock, once per process; the toolkit is shut down at exit.
void setUpLibraryOnce();

// Whether Exiv2's image type `exivType` (from ImageFactory::getType) is one
// of the containers opened here: JPEG, TIFF and WebP.
bool isSupportedType(int exivType);

// Opens `path` and reads its metadata. Null, without running any parser,
// when the file may not be opened here (any other type, a PNG target, not a
// local file). A file whose stored colour profile Exiv2 refuses is read as
// if that profile were not there, and carries the profile only when it is a
// real one (storedIccProfile). May throw Exiv2::Error and
// std exceptions: call it inside guarded().
ImagePtr openAndRead(const QString &path);

// The Exif of a HEIC/HEIF or AVIF file (known by its content), which is
// never opened through Exiv2 here: the block is read through libheif and
// parsed on its own. An orientation tag is set upright, since libheif has
// already turned the pixels. False, with `exif` untouched, for any other file
// or one without Exif. May throw.
bool readHeifExif(const QString &path, Exiv2::ExifData &exif);

// Sets an existing "Exif.Image.Orientation" to 1; a missing one is not made.
void setOrientationUpright(Exiv2::ExifData &exif);

// Writes the handle's metadata back into `path`, the file openAndRead()
// opened it from. May throw.
void write(Exiv2::Image &image, const QString &path);

// Replaces the content of the file at `path` with `bytes`, in place (the
// file stays the one a lock holds); false when that failed, and the file
// may then be cut short.
bool replaceContent(const QString &path, const QByteArray &bytes);

// Empties the XMP collection and the raw packet, so the file loses its XMP.
void clearXmp(Exiv2::Image &image);

// First component of an Exif entry as an integer (Exiv2 0.27 has no toInt64).
long firstValue(const Exiv2::Exifdatum &datum);

// Runs `fn` and gives its result; any exception gives `fallback` instead.
template <typename R, typename Fn>
R guarded(R fallback, Fn &&fn) noexcept
{
    try {
        return std::forward<Fn>(fn)();
    } catch (...) {
        return fallback;
    }
}

// The same for work without a result.
template <typename Fn>
void guarded(Fn &&fn) noexcept
{
    try {
        std::forward<Fn>(fn)();
    } catch (...) {
    }
}

} // namespace ImageCodecs::ExivAccess
