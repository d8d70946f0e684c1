#pragma once
// Fixture helpers for the metadata tests: Qt writes a small image, Exiv2 adds
// the tags. Header-only, included by the metadata test programs.

#include "ColorProfile.h"

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <string>
#include <utility>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

namespace MetadataFixtures {

inline std::unique_ptr<Exiv2::Image> open(const QString &path)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(path.toStdString()).release());
#pragma GCC diagnostic pop
    image->readMetadata();
    return image;
}

// Writes a small image with Qt; `format` is "JPEG", "WEBP" or "PNG".
inline bool writeImage(const QString &path, const char *format, int width = 32, int height = 24)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(120, 160, 200));
    return image.save(path, format, 90);
}

// Exif text tags set by key, e.g. {"Exif.Image.Make", "ACME"}. Values are
// parsed by Exiv2 from text in the tag's own type ("50/1", "6", "ACME").
using Tags = std::vector<std::pair<std::string, std::string>>;

inline void addTags(const QString &path, const Tags &exif, const Tags &iptc = {},
                    const QByteArray &icc = {}, Exiv2::ByteOrder order = Exiv2::invalidByteOrder,
                    const std::string &xmpPacket = {})
{
    auto image = open(path);
    for (const auto &[key, value] : exif)
        image->exifData()[key] = value;
    for (const auto &[key, value] : iptc) {
        // add() rather than operator[] so repeatable datasets accumulate.
        Exiv2::Value::AutoPtr v = Exiv2::Value::create(
            Exiv2::IptcDataSets::dataSetType(Exiv2::IptcKey(key).tag(), Exiv2::IptcKey(key).record()));
        v->read(value);
        image->iptcData().add(Exiv2::IptcKey(key), v.get());
    }
    if (order != Exiv2::invalidByteOrder)
        image->setByteOrder(order);
    if (!xmpPacket.empty())
        image->setXmpPacket(xmpPacket);
    image->writeMetadata();
    if (!icc.isEmpty()) {
        // A second pass: Exiv2 0.27 mislabels the ICC chunk it adds to a WebP
        // that has no VP8X chunk yet, and the first pass gave it one.
        image = open(path);
        Exiv2::DataBuf buf(reinterpret_cast<const Exiv2::byte *>(icc.constData()), long(icc.size()));
        image->setIccProfile(buf, false);
        image->writeMetadata();
    }
}

inline QByteArray srgbProfile()
{
    return QColorSpace(QColorSpace::SRgb).iccProfile();
}

// Stored colour profiles that Exiv2 refuses to read ("Not a valid ICC
// Profile"), which made it give up a file's other metadata too.
enum class BrokenProfile {
    OutOfOrder, // JPEG: three whole APP2 chunks stored in the order 2, 3, 1
    CutShort,   // JPEG or WebP: the first half only, its declared size kept
    Empty,      // WebP or TIFF: a profile of length 0
};

// `jpeg` with `icc` stored right after SOI as `kind` says.
inline QByteArray jpegWithBrokenProfile(const QByteArray &jpeg, const QByteArray &icc, BrokenProfile kind)
{
    const auto segment = [](int sequence, int count, const QByteArray &part) {
        const QByteArray payload = QByteArray("ICC_PROFILE\0", 12) + char(sequence) + char(count) + part;
        const int length = int(payload.size()) + 2;
        return QByteArray("\xFF\xE2", 2) + char(length >> 8) + char(length & 0xff) + payload;
    };
    QByteArray segments;
    if (kind == BrokenProfile::CutShort) {
        segments = segment(1, 1, icc.left(icc.size() / 2));
    } else {
        const qsizetype third = (icc.size() + 2) / 3;
        for (const int sequence : {2, 3, 1})
            segments += segment(sequence, 3, icc.mid((sequence - 1) * third, third));
    }
    return jpeg.left(2) + segments + jpeg.mid(2);
}

// `webp` with the first half of `icc`, or nothing, as its "ICCP" chunk.
inline QByteArray webpWithBrokenProfile(const QByteArray &webp, const QByteArray &icc, BrokenProfile kind)
{
    return ImageCodecs::addWebpIccProfile(webp, kind == BrokenProfile::Empty ? QByteArray() : icc.left(icc.size() / 2));
}

// `tiff` (little-endian, as Qt writes it) with the length of its first
// directory's profile entry set to 0; unchanged when it has none.
inline QByteArray tiffWithEmptyProfile(const QByteArray &tiff)
{
    QByteArray out = tiff;
    const qsizetype directory = qFromLittleEndian<quint32>(tiff.constData() + 4);
    const int count = qFromLittleEndian<quint16>(tiff.constData() + directory);
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = directory + 2 + 12 * qsizetype(i);
        if (qFromLittleEndian<quint16>(tiff.constData() + entry) == 0x8773)
            qToLittleEndian<quint32>(0, out.data() + entry + 4);
    }
    return out;
}

// All Exif keys of a file (empty for files Exiv2 cannot read).
inline QStringList exifKeys(const QString &path)
{
    QStringList keys;
    try {
        auto image = open(path);
        for (const auto &datum : image->exifData())
            keys << QString::fromStdString(datum.key());
    } catch (...) {
    }
    return keys;
}

inline QStringList iptcKeys(const QString &path)
{
    QStringList keys;
    try {
        auto image = open(path);
        for (const auto &datum : image->iptcData())
            keys << QString::fromStdString(datum.key());
    } catch (...) {
    }
    return keys;
}

inline QString exifValue(const QString &path, const char *key)
{
    try {
        auto image = open(path);
        const auto it = image->exifData().findKey(Exiv2::ExifKey(key));
        if (it != image->exifData().end())
            return QString::fromStdString(it->toString());
    } catch (...) {
    }
    return QString();
}

inline QByteArray iccOf(const QString &path)
{
    auto image = open(path);
    if (!image->iccProfileDefined())
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(image->iccProfile()->pData_), image->iccProfile()->size_);
}

inline std::string xmpPacketOf(const QString &path)
{
    return open(path)->xmpPacket();
}

} // namespace MetadataFixtures
