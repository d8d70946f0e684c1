#include "MetadataFilter.h"

#include "ColorProfile.h"
#include "ExivAccess.h"
#include "HeifCodec.h"
#include "MetadataBlocks.h"
#include "PngChunkReader.h"

#include <QByteArray>
#include <QFile>
#include <QLatin1String>

#include <array>
#include <initializer_list>

namespace ImageCodecs {

namespace {

const std::array<const char *, 8> dateExifKeys = {
    "Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized", "Exif.Image.DateTime",
    "Exif.Photo.SubSecTime", "Exif.Photo.SubSecTimeOriginal", "Exif.Photo.SubSecTimeDigitized",
    "Exif.GPSInfo.GPSDateStamp", "Exif.GPSInfo.GPSTimeStamp",
};
const std::array<const char *, 4> dateIptcKeys = {
    "Iptc.Application2.DateCreated", "Iptc.Application2.TimeCreated",
    "Iptc.Application2.DigitizationDate", "Iptc.Application2.DigitizationTime",
};
const std::array<const char *, 13> cameraExifKeys = {
    "Exif.Image.Make", "Exif.Image.Model", "Exif.Photo.LensMake", "Exif.Photo.LensModel",
    "Exif.Photo.FNumber", "Exif.Photo.ExposureTime", "Exif.Photo.ISOSpeedRatings",
    "Exif.Photo.FocalLength", "Exif.Photo.MakerNote", "Exif.Photo.BodySerialNumber",
    "Exif.Photo.LensSerialNumber", "Exif.Photo.LensSpecification", "Exif.Image.Software",
};
const std::array<const char *, 2> copyrightExifKeys = {"Exif.Image.Copyright", "Exif.Image.Artist"};
const std::array<const char *, 6> copyrightIptcKeys = {
    "Iptc.Application2.Copyright", "Iptc.Application2.Byline", "Iptc.Application2.BylineTitle",
    "Iptc.Application2.Credit", "Iptc.Application2.Source", "Iptc.Application2.Writer",
};

void removeExifKey(Exiv2::ExifData &exif, const char *key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it != exif.end())
        exif.erase(it);
}

template <typename Pred>
void eraseExifWhere(Exiv2::ExifData &exif, Pred pred)
{
    for (auto it = exif.begin(); it != exif.end();) {
        if (pred(*it))
            it = exif.erase(it);
        else
            ++it;
    }
}

// The decoded makernote lives in its own groups (e.g. "Canon", "Nikon3") plus
// the "MakerNote" bookkeeping entries; Exiv2 re-encodes a makernote from them,
// so owner names and serial numbers survive unless all of them go.
bool isMakerNoteEntry(const Exiv2::Exifdatum &datum)
{
    const std::string group = datum.groupName();
    return group == "MakerNote" || Exiv2::ExifTags::isMakerGroup(group);
}

struct KeepGroups
{
    bool dateTime;
    bool camera;
    bool gps;
    bool copyright;
};

void filterExif(Exiv2::ExifData &exif, const KeepGroups &keep)
{
    if (!keep.dateTime) {
        for (const char *key : dateExifKeys)
            removeExifKey(exif, key);
    }
    if (!keep.camera) {
        for (const char *key : cameraExifKeys)
            removeExifKey(exif, key);
        eraseExifWhere(exif, isMakerNoteEntry);
    }
    if (!keep.gps)
        eraseExifWhere(exif, [](const Exiv2::Exifdatum &d) { return d.groupName() == "GPSInfo"; });
    if (!keep.copyright) {
        for (const char *key : copyrightExifKeys)
            removeExifKey(exif, key);
    }
}

void filterIptc(Exiv2::IptcData &iptc, const KeepGroups &keep)
{
    if (!keep.dateTime) {
        for (const char *key : dateIptcKeys)
            removeIptcKey(iptc, key);
    }
    if (!keep.copyright) {
        for (const char *key : copyrightIptcKeys)
            removeIptcKey(iptc, key);
    }
}

// Rewrites a PNG without the chunks of the listed types. Leaves the file as it
// is when it is not a well-formed PNG or carries none of them. False only when
// the rewrite failed.
bool removePngChunks(const QString &path, std::initializer_list<QLatin1String> types)
{
    QByteArray original;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return true;
        original = file.readAll();
    }
    if (original.size() < 20 || !PngChunkReader::hasSignature(original))
        return true;

    QByteArray result;
    result.reserve(original.size());
    result.append(PngChunkReader::signature());
    bool removed = false;
    PngChunkReader reader(original);
    while (reader.next()) {
        const QLatin1String type(reader.type().data(), reader.type().size());
        bool drop = false;
        for (const QLatin1String &t : types)
            drop = drop || t == type;
        if (drop)
            removed = true;
        else
            result.append(reader.chunk());
    }
    // A chunk that runs past the end: the file is no well-formed PNG.
    if (reader.end() == PngChunkReader::End::LengthPastEnd)
        return true;
    if (!removed)
        return true;
    if (ExivAccess::replaceContent(path, result))
        return true;
    // Never leave a half-written file behind: restore it, or remove it.
    if (!ExivAccess::replaceContent(path, original))
        QFile::remove(path);
    return false;
}

} // namespace

void removeIptcKey(Exiv2::IptcData &iptc, const std::string &key)
{
    const Exiv2::IptcKey iptcKey(key);
    for (auto it = iptc.findKey(iptcKey); it != iptc.end(); it = iptc.findKey(iptcKey))
        iptc.erase(it);
}

namespace {

QByteArray iccBytes(const Exiv2::DataBuf &icc)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(icc.pData_), qsizetype(icc.size_));
}

// A file copied whole (a pass-through or the source's own bytes) brings its
// profile along; bytes that are no profile leave the output.
void dropUnsoundIccProfile(Exiv2::Image &image)
{
    if (!image.iccProfileDefined())
        return;
    const Exiv2::DataBuf *icc = image.iccProfile();
    if (!icc || icc->size_ <= 0 || !isIccProfile(iccBytes(*icc)))
        image.clearIccProfile();
}

// The source's Exif and IPTC without the dropped keep groups; false when
// nothing could be read. HEIF content goes to libheif before Exiv2 sees it:
// Exiv2 may take it for another ISO media file and find no Exif in it, so
// `source` stays null for it.
bool readFilteredSource(const QString &sourcePath, const KeepGroups &keep, ExivAccess::ImagePtr &source,
                        Exiv2::ExifData &exif, Exiv2::IptcData &iptc)
{
    const bool heif = HeifCodec::isHeifFile(sourcePath);
    source = heif ? nullptr : ExivAccess::openAndRead(sourcePath);
    if (source) {
        exif = source->exifData();
        iptc = source->iptcData();
    } else if (!heif || !ExivAccess::readHeifExif(sourcePath, exif)) {
        return false;
    }
    filterExif(exif, keep);
    filterIptc(iptc, keep);
    return true;
}

} // namespace

bool copyFilteredMetadata(const QString &sourcePath, const QString &targetPath,
                          bool keepDateTime, bool keepCamera, bool keepGPS, bool keepCopyright)
{
    bool intact = true;
    ExivAccess::guarded([&] {
        ExivAccess::ImagePtr source;
        Exiv2::ExifData exif;
        Exiv2::IptcData iptc;
        if (!readFilteredSource(sourcePath, {keepDateTime, keepCamera, keepGPS, keepCopyright}, source, exif, iptc))
            return;

        const ExivAccess::ImagePtr target = ExivAccess::openAndRead(targetPath);
        if (!target)
            return;
        target->setExifData(exif);
        target->setIptcData(iptc);
        // The source's XMP is never parsed, so it cannot be filtered: with any
        // group dropped the target loses its XMP as a whole.
        if (!(keepDateTime && keepCamera && keepGPS && keepCopyright))
            ExivAccess::clearXmp(*target);
        if (source && !isPngTarget(targetPath) && source->iccProfileDefined()) {
            Exiv2::DataBuf *icc = source->iccProfile();
            if (icc && icc->size_ > 0 && isIccProfile(iccBytes(*icc))) {
                Exiv2::DataBuf copy(icc->pData_, icc->size_);
                target->setIccProfile(copy, /*bTestValid=*/false);
            }
        }
        dropUnsoundIccProfile(*target);
        intact = false;
        ExivAccess::write(*target, targetPath);
        intact = true;
    });
    return intact;
}

MetadataBlobs readFilteredMetadata(const QString &sourcePath, bool keepDateTime, bool keepCamera,
                                   bool keepGPS, bool keepCopyright)
{
    MetadataBlobs blobs;
    ExivAccess::guarded([&] {
        ExivAccess::ImagePtr source;
        Exiv2::ExifData exif;
        Exiv2::IptcData iptc;
        if (!readFilteredSource(sourcePath, {keepDateTime, keepCamera, keepGPS, keepCopyright}, source, exif, iptc))
            return;
        ExivAccess::setOrientationUpright(exif);
        if (!exif.empty()) {
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
            blobs.exif = QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
        }
        if (!iptc.empty()) {
            const Exiv2::DataBuf buf = Exiv2::IptcParser::encode(iptc);
            if (buf.size_ > 0)
                blobs.iptc = QByteArray(reinterpret_cast<const char *>(buf.pData_), qsizetype(buf.size_));
        }
    });
    return blobs;
}

bool stripMetadata(const QString &path)
{
    bool intact = true;
    ExivAccess::guarded([&] {
        const ExivAccess::ImagePtr image = ExivAccess::openAndRead(path);
        if (!image)
            return;
        long orientation = 0;
        {
            const Exiv2::ExifData &exif = image->exifData();
            const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
            if (it != exif.end())
                orientation = ExivAccess::firstValue(*it);
        }
        image->clearExifData();
        image->clearIptcData();
        ExivAccess::clearXmp(*image);
        dropUnsoundIccProfile(*image);
        if (orientation >= 2 && orientation <= 8)
            image->exifData()["Exif.Image.Orientation"] = uint16_t(orientation);
        intact = false;
        ExivAccess::write(*image, path);
        intact = true;
    });
    return intact;
}

bool stripPngTextChunks(const QString &path)
{
    return removePngChunks(path, {QLatin1String("tEXt"), QLatin1String("zTXt"), QLatin1String("iTXt"),
                           QLatin1String("eXIf")});
}

bool stripPngExifChunk(const QString &path)
{
    return removePngChunks(path, {QLatin1String("eXIf")});
}

bool stripPngIccChunk(const QString &path)
{
    return removePngChunks(path, {QLatin1String("iCCP")});
}

} // namespace ImageCodecs
