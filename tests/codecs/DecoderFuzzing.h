#pragma once
// What the decoder fuzzing runs: seed files of every readable format made in
// code, a deterministic mutator, and the readers every mutant goes through.
// Header-only; used by the mutation-loop test and by the libFuzzer entry.

#include "HeifCodec.h"
#include "ImageEncoders.h"
#include "ImageInfo.h"
#include "ImageLoader.h"
#include "MetadataBlocks.h"
// Exiv2 0.27's AutoPtr in the fixture helpers is deprecated in C++20.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include "MetadataFixtures.h"
#pragma GCC diagnostic pop
#include "TestSupport.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <array>

namespace DecoderFuzzing {

struct Seed
{
    QString name;   // what it is, for messages
    QString suffix; // the suffix a mutant of it is written with
    QByteArray bytes;
};

inline QByteArray qtEncoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    return writer.write(image) ? bytes : QByteArray();
}

// `bytes` with Exif, IPTC and an ICC profile added by Exiv2 through a file in
// `scratchDir`; the bytes unchanged when that fails.
inline QByteArray withMetadata(const QByteArray &bytes, const QString &scratchDir,
                               const QString &suffix)
{
    const QString path = scratchDir + QLatin1String("/seed-tagging.") + suffix;
    if (!TestSupport::writeFile(path, bytes))
        return bytes;
    try {
        MetadataFixtures::addTags(path,
                                  {{"Exif.Image.Make", "ACME"},
                                   {"Exif.Image.Model", "ACME X1"},
                                   {"Exif.Image.Orientation", "6"},
                                   {"Exif.Photo.DateTimeOriginal", "2024:05:06 07:08:09"},
                                   {"Exif.Photo.FNumber", "18/10"},
                                   {"Exif.Photo.ExposureTime", "1/250"}},
                                  {{"Iptc.Application2.Byline", "Jane Roe"}},
                                  MetadataFixtures::srgbProfile());
    } catch (...) {
        return bytes;
    }
    const QByteArray tagged = TestSupport::readFile(path);
    QFile::remove(path);
    return tagged.isEmpty() ? bytes : tagged;
}

// Small files of every readable format; JPEG, WebP and TIFF carry metadata.
inline QList<Seed> makeSeeds(const QString &scratchDir)
{
    const QImage photo = TestSupport::photoLike(48, 32, 21);
    const QImage alpha = TestSupport::photoLike(40, 30, 22, true);
    const QImage palette = TestSupport::flatGraphic(40, 24).convertToFormat(QImage::Format_Indexed8);
    QList<Seed> seeds = {
        {QStringLiteral("mozjpeg JPEG with metadata"), QStringLiteral("jpg"),
         withMetadata(ImageCodecs::encodeJpeg(photo, 85), scratchDir, QStringLiteral("jpg"))},
        {QStringLiteral("baseline grey JPEG"), QStringLiteral("jpeg"),
         qtEncoded(photo.convertToFormat(QImage::Format_Grayscale8), "jpg", 80)},
        {QStringLiteral("RGBA PNG"), QStringLiteral("png"), ImageCodecs::encodePng(alpha)},
        {QStringLiteral("palette PNG"), QStringLiteral("png"), qtEncoded(palette, "png")},
        {QStringLiteral("lossy WebP with metadata"), QStringLiteral("webp"),
         withMetadata(ImageCodecs::encodeWebp(photo, 80), scratchDir, QStringLiteral("webp"))},
        {QStringLiteral("lossless WebP"), QStringLiteral("webp"), qtEncoded(alpha, "webp", 100)},
        {QStringLiteral("TIFF with metadata"), QStringLiteral("tif"),
         withMetadata(qtEncoded(photo, "tiff"), scratchDir, QStringLiteral("tif"))},
        {QStringLiteral("BMP"), QStringLiteral("bmp"), qtEncoded(photo, "bmp")},
        {QStringLiteral("GIF"), QStringLiteral("gif"), TestSupport::smallGif(24, 16)},
        {QStringLiteral("ICO"), QStringLiteral("ico"), qtEncoded(alpha.copy(0, 0, 16, 16), "ico")},
        {QStringLiteral("SVG"), QStringLiteral("svg"),
         QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
                    "<rect width='40' height='30' fill='#0a0'/><circle cx='20' cy='15' r='9'/></svg>")},
    };
    // Stored profiles the metadata library refuses, beside the same metadata.
    using MetadataFixtures::BrokenProfile;
    const QByteArray srgb = MetadataFixtures::srgbProfile();
    const QByteArray taggedJpeg = ImageCodecs::withoutStoredIccProfile(seeds[0].bytes);
    seeds.append({QStringLiteral("JPEG, profile chunks out of order, with metadata"), QStringLiteral("jpg"),
                  MetadataFixtures::jpegWithBrokenProfile(taggedJpeg, srgb, BrokenProfile::OutOfOrder)});
    const QByteArray taggedWebp = ImageCodecs::withoutStoredIccProfile(seeds[4].bytes);
    seeds.append({QStringLiteral("WebP, profile cut short, with metadata"), QStringLiteral("webp"),
                  MetadataFixtures::webpWithBrokenProfile(taggedWebp, srgb, BrokenProfile::CutShort)});
    seeds.append({QStringLiteral("TIFF, empty profile, with metadata"), QStringLiteral("tif"),
                  MetadataFixtures::tiffWithEmptyProfile(seeds[6].bytes)});
    if (HeifCodec::hasHevcEncoder())
        seeds.append({QStringLiteral("HEIC"), QStringLiteral("heic"), HeifCodec::encodeHeic(photo, 60)});
    if (HeifCodec::hasAv1Encoder())
        seeds.append({QStringLiteral("AVIF"), QStringLiteral("avif"), HeifCodec::encodeAvif(photo, 60)});
    return seeds;
}

// One to four random edits: bit flips, boundary values over bytes and over
// 16/32-bit fields (sizes, lengths, offsets), cuts, duplicated, dropped and
// inserted runs. Half the offsets fall in the first 256 bytes, where the
// headers are.
inline QByteArray mutate(QByteArray bytes, QRandomGenerator &rng)
{
    static const std::array<quint32, 8> boundaries = {0u, 1u, 0x7fu, 0x80u, 0xffu,
                                                      0xffffu, 0x7fffffffu, 0xffffffffu};
    const auto offset = [&](qsizetype size) -> qsizetype {
        if (size <= 0)
            return 0;
        const qsizetype range = rng.bounded(2) == 0 ? std::min<qsizetype>(size, 256) : size;
        return qsizetype(rng.bounded(quint32(range)));
    };
    const int edits = 1 + int(rng.bounded(4));
    for (int e = 0; e < edits; ++e) {
        const qsizetype size = bytes.size();
        switch (rng.bounded(8)) {
        case 0: // bit flip
            if (size > 0) {
                const qsizetype at = offset(size);
                bytes[at] = char(uchar(bytes[at]) ^ (1u << rng.bounded(8)));
            }
            break;
        case 1: // boundary byte
            if (size > 0)
                bytes[offset(size)] = char(boundaries[rng.bounded(5)]);
            break;
        case 2: // boundary 16- or 32-bit field, either byte order
            if (size >= 4) {
                const qsizetype at = std::min(offset(size), size - 4);
                const quint32 value = boundaries[rng.bounded(quint32(boundaries.size()))];
                const int width = rng.bounded(2) == 0 ? 2 : 4;
                const bool big = rng.bounded(2) == 0;
                for (int i = 0; i < width; ++i) {
                    const int shift = 8 * (big ? width - 1 - i : i);
                    bytes[at + i] = char((value >> shift) & 0xff);
                }
            }
            break;
        case 3: // cut
            if (size > 1)
                bytes.truncate(qsizetype(rng.bounded(quint32(size))));
            break;
        case 4: // duplicate a run
            if (size > 0) {
                const qsizetype at = offset(size);
                const qsizetype length = std::min<qsizetype>(size - at, 1 + rng.bounded(64));
                bytes.insert(offset(size), bytes.mid(at, length));
            }
            break;
        case 5: // drop a run
            if (size > 1) {
                const qsizetype at = offset(size);
                bytes.remove(at, std::min<qsizetype>(size - at, 1 + rng.bounded(64)));
            }
            break;
        case 6: { // insert random bytes
            QByteArray run(1 + rng.bounded(16), Qt::Uninitialized);
            for (char &c : run)
                c = char(rng.bounded(256));
            bytes.insert(offset(size), run);
            break;
        }
        default: // a random byte
            if (size > 0)
                bytes[offset(size)] = char(rng.bounded(256));
            break;
        }
    }
    return bytes;
}

// Every reader of untrusted files, in full and reduced form. They must return
// (anything), without crashing, hanging or touching memory they do not own.
inline void readEverything(const QString &path)
{
    QSize full;
    QString error;
    ImageCodecs::loadImage(path, QSize(-1, -1), &full, &error);
    ImageCodecs::loadImage(path, QSize(16, 16), &full, &error);
    ImageCodecs::readImageInfo(path);
    ImageCodecs::readMetadataBlobs(path);
    ImageCodecs::readExifOrientation(path);
}

// The suffixes a mutant may be written under: its own mostly, sometimes
// another, so the content sniffing and suffix fallbacks are reached too.
inline const QStringList &allSuffixes()
{
    static const QStringList suffixes = {
        QStringLiteral("jpg"), QStringLiteral("png"),  QStringLiteral("webp"), QStringLiteral("heic"),
        QStringLiteral("avif"), QStringLiteral("tif"), QStringLiteral("bmp"),  QStringLiteral("gif"),
        QStringLiteral("ico"), QStringLiteral("svg"),  QStringLiteral("bin")};
    return suffixes;
}

} // namespace DecoderFuzzing
