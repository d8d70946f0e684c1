#pragma once
// The ICC profile that travels with decoded pixels: the decoders put the
// source's profile on the image's colour space, the encoders embed whatever
// profile the image carries. Nothing converts pixels between colour spaces.
// Stateless and reentrant.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QString>

struct jpeg_decompress_struct;

namespace ImageCodecs {

// True when `icc` is an ICC profile at all: the whole 128-byte header, a
// declared size equal to its length and the "acsp" signature at offset 36.
// Every profile that reaches an output passes this one test first.
bool isIccProfile(const QByteArray &icc);

// The profile an encoder embeds for `image`: the bytes its colour space was
// made from (also when Qt could not parse them), else the profile Qt derives
// from a valid colour space; empty when the image has none or when those
// bytes are no profile (isIccProfile).
QByteArray iccProfileOf(const QImage &image);

// iccProfileOf() for an encoder that always writes RGB pixels (JPEG, WebP,
// HEIF): a profile made for other data (grey, CMYK) would not describe them,
// so it is left out.
QByteArray rgbIccProfileOf(const QImage &image);

// Puts `icc` on the image's colour space; an empty profile, or bytes that
// are no profile (isIccProfile), change nothing.
void attachIccProfile(QImage &image, const QByteArray &icc);

// The APP2 "ICC_PROFILE" marker payloads (identifier, sequence number, count,
// then at most 65,519 profile bytes each) that carry `icc` in a JPEG file.
QList<QByteArray> jpegIccMarkers(const QByteArray &icc);

// The profile of a JPEG whose APP2 markers were saved while reading its header
// (jpeg_save_markers), joined by sequence number; empty when absent or when
// the chunks do not form one complete profile.
QByteArray readJpegIccProfile(const jpeg_decompress_struct *cinfo);

// The "ICCP" chunk of a WebP file, empty when there is none.
QByteArray readWebpIccProfile(const QByteArray &webp);

// `webp` with `icc` in its "ICCP" chunk (and the extended header that needs);
// empty when the file cannot be rebuilt.
QByteArray addWebpIccProfile(const QByteArray &webp, const QByteArray &icc);

// The profile held by the data of a PNG "iCCP" chunk (name, NUL, method 0,
// zlib stream), inflated; empty when the data does not inflate.
QByteArray pngIccChunkProfile(QByteArrayView chunkData);

// True when the JPEG, PNG or WebP file `bytes` stores a colour profile that
// is no profile (isIccProfile): APP2 "ICC_PROFILE" markers that do not join
// into one, an "iCCP" chunk that does not inflate into one, an "ICCP" chunk
// that is none. False for every other file.
bool carriesUnsoundIccProfile(const QByteArray &bytes);

// `webp` without its "ICCP" chunk; empty when the file cannot be rebuilt.
QByteArray removeWebpIccProfile(const QByteArray &webp);

// The colour profile that the JPEG or WebP file `bytes` stores (a JPEG's
// APP2 chunks joined by sequence number) when it is one (isIccProfile);
// empty otherwise and for every other file.
QByteArray storedIccProfile(const QByteArray &bytes);

// The JPEG, WebP or TIFF file `bytes` without the colour profile it stores:
// a JPEG's APP2 "ICC_PROFILE" segments before its first scan, a WebP's
// "ICCP" chunk, the profile entry of a TIFF's first directory; everything
// else stays. Empty when the file stores none, cannot be rebuilt or is of
// another type.
QByteArray withoutStoredIccProfile(const QByteArray &bytes);

// True for a PNG file (by content) without an "iCCP" chunk before its image
// data. Qt derives a colour space from "sRGB" and "gAMA" chunks as well; only
// an "iCCP" chunk is a profile of the source.
bool isPngWithoutIccChunk(const QString &path);

} // namespace ImageCodecs
