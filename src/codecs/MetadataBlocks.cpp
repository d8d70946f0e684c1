/*
 * Each function opens the file through ExivAccess::openAndRead inside ExivAccess::guarded, which
 * supplies the fallback result when the body fails, and works on Exiv2's parsed collections. The
 * writers clear an `intact` flag, or set `writeFailed`, just before ExivAccess::write and restore
 * it after, so a failing result means only that the write did not return. An unreadable file gives
 * success with no change. When Exiv2 cannot open a file, readMetadataBlobs falls back to
 * ExivAccess::readHeifExif.
 */
#include "MetadataBlocks.h"

#include "ColorProfile.h"
#include "ExivAccess.h"
#include "MetadataFilter.h"

namespace ImageCodecs {

namespace {

const char *const orientationKey = "Exif.Image.Orientation";

QByteArray toByteArray(const Exiv2::byte *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace

void initializeMetadataLibrary()
{
    ExivAccess::guarded([] { ExivAccess::setUpLibraryOnce(); });
}

bool isPngTarget(const QString &path)
{
    return path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String(".png.qftmp"), Qt::CaseInsensitive);
}

MetadataBlobs readMetadataBlobs(const QString &path)
{
    MetadataBlobs blobs;
    ExivAccess::guarded([&] {
        const ExivAccess::ImagePtr image = ExivAccess::openAndRead(path);
        Exiv2::ExifData heifExif;
        // Only when both the Exiv2 open and the libheif read fail does the body return with all
        // blocks empty.
        if (!image && !ExivAccess::readHeifExif(path, heifExif))
            return;
        const Exiv2::ExifData &exif = image ? image->exifData() : heifExif;
        if (!exif.empty()) {
            Exiv2::Blob blob;
            // The collection is re-encoded little-endian whatever byte order the file used, so the
            // blob is not the file's stored bytes.
            Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
            if (!blob.empty())
                blobs.exif = toByteArray(blob.data(), blob.size());
        }
        // A HEIF or AVIF file gives its Exif only.
        if (!image)
            return;
        if (!image->iptcData().empty()) {
            Exiv2::DataBuf buf = Exiv2::IptcParser::encode(image->iptcData());
            if (buf.size_ > 0)
                blobs.iptc = toByteArray(buf.pData_, std::size_t(buf.size_));
        }
        // XMP is never serialised here: the block stays empty.
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf *icc = image->iccProfile();
            // A null pointer and a zero size both leave the ICC block empty.
            if (icc && icc->size_ > 0)
                blobs.icc = toByteArray(icc->pData_, std::size_t(icc->size_));
        }
    });
    return blobs;
}

bool writeMetadataBlobs(const QString &path, const MetadataBlobs &blobs, bool *writeFailed)
{
    if (writeFailed)
        *writeFailed = false;
    if (blobs.isEmpty())
        return false;
    return ExivAccess::guarded(false, [&] {
        const ExivAccess::ImagePtr image = ExivAccess::openAndRead(path);
        if (!image)
            return false;
        // Each non-empty block replaces its whole collection; an empty one leaves the file's own
        // collection as it was.
        if (!blobs.exif.isEmpty()) {
            Exiv2::ExifData exif;
            Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte *>(blobs.exif.constData()),
                                      uint32_t(blobs.exif.size()));
            image->setExifData(exif);
        }
        if (!blobs.iptc.isEmpty()) {
            Exiv2::IptcData iptc;
            Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte *>(blobs.iptc.constData()),
                                      uint32_t(blobs.iptc.size()));
            image->setIptcData(iptc);
        }
        // An XMP block is not decoded: XMP is never parsed through Exiv2 here.
        if (isIccProfile(blobs.icc) && !isPngTarget(path)) {
            // Exiv2's own validity test is switched off, since isIccProfile has already accepted
            // these bytes.
            Exiv2::DataBuf icc(reinterpret_cast<const Exiv2::byte *>(blobs.icc.constData()),
                               long(blobs.icc.size()));
            image->setIccProfile(icc, /*bTestValid=*/false);
        }
        // Set before the write and cleared after it, so it stays true only when ExivAccess::write
        // did not return normally.
        if (writeFailed)
            *writeFailed = true;
        ExivAccess::write(*image, path);
        if (writeFailed)
            *writeFailed = false;
        return true;
    });
}

int readExifOrientation(const QString &path)
{
    return ExivAccess::guarded(0, [&] {
        const ExivAccess::ImagePtr image = ExivAccess::openAndRead(path);
        if (!image)
            return 0;
        const Exiv2::ExifData &exif = image->exifData();
        const auto it = exif.findKey(Exiv2::ExifKey(orientationKey));
        if (it == exif.end())
            return 0;
        const long value = ExivAccess::firstValue(*it);
        // Values outside 1..8, such as 0 or 9, read as 0, the same as a missing tag.
        return value >= 1 && value <= 8 ? int(value) : 0;
    });
}

bool resetOrientationTag(const QString &path)
{
    bool intact = true;
    ExivAccess::guarded([&] {
        const ExivAccess::ImagePtr image = ExivAccess::openAndRead(path);
        if (!image)
            return;
        Exiv2::ExifData &exif = image->exifData();
        const auto it = exif.findKey(Exiv2::ExifKey(orientationKey));
        if (it != exif.end())
            it->setValue("1");
        // The file is rewritten even when no orientation tag was found.
        intact = false;
        ExivAccess::write(*image, path);
        intact = true;
    });
    return intact;
}

bool stripIccProfile(const QString &path)
{
    // Exiv2 does not open PNG files here; their profile is the iCCP chunk.
    if (isPngTarget(path))
        return stripPngIccChunk(path);
    bool intact = true;
    ExivAccess::guarded([&] {
        const ExivAccess::ImagePtr image = ExivAccess::openAndRead(path);
        if (!image)
            return;
        // A file that holds no profile is still rewritten.
        image->clearIccProfile();
        intact = false;
        ExivAccess::write(*image, path);
        intact = true;
    });
    return intact;
}

} // namespace ImageCodecs
