#include "ExivAccess.h"

#include "HeifCodec.h"
#include "MetadataBlocks.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <mutex>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/bmffimage.hpp>
#include <exiv2/tiffimage.hpp>
#include <exiv2/webpimage.hpp>
#pragma GCC diagnostic pop

namespace ImageCodecs::ExivAccess {

namespace {

// The XMP toolkit registers namespaces in a process-wide table while Exiv2's
// readMetadata decodes a packet; the lock keeps concurrent reads apart.
std::mutex xmpToolkitMutex;

void xmpToolkitLock(void *data, bool lock)
{
    auto *mutex = static_cast<std::mutex *>(data);
    if (lock)
        mutex->lock();
    else
        mutex->unlock();
}

// Exiv2 0.27 labels the ICC chunk it adds to a simple-format WebP (one
// without a VP8X header chunk) "VP8X" instead of "ICCP", which no reader
// accepts. A VP8X chunk is only valid first, so a later one is that ICC chunk.
void repairWebpIccChunk(const std::string &localPath)
{
    QFile file(QFile::decodeName(QByteArray::fromStdString(localPath)));
    if (!file.open(QIODevice::ReadWrite))
        return;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WEBP")
        return;
    qint64 offset = 12;
    for (int index = 0; offset + 8 <= bytes.size(); ++index) {
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + offset);
        const quint64 length = quint64(p[4]) | (quint64(p[5]) << 8) | (quint64(p[6]) << 16) | (quint64(p[7]) << 24);
        if (index > 0 && bytes.mid(offset, 4) == "VP8X") {
            if (!file.seek(offset) || file.write("ICCP", 4) != 4)
                return;
        }
        offset += 8 + qint64(length + (length & 1));
    }
}

} // namespace

void setUpLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::enableBMFF(false);
        Exiv2::XmpParser::initialize(xmpToolkitLock, &xmpToolkitMutex);
        std::atexit([] { Exiv2::XmpParser::terminate(); });
    });
}

bool isSupportedType(int exivType)
{
    // Only the containers whose Exif the program reads or writes. Every other
    // parser (video containers above all) is kept away from crafted files: some
    // of them loop or allocate without bound on a few hundred bytes.
    return exivType == Exiv2::ImageType::jpeg || exivType == Exiv2::ImageType::tiff
           || exivType == Exiv2::ImageType::webp;
}

ImagePtr openAndRead(const QString &path)
{
    setUpLibraryOnce();
    if (path.isEmpty() || isPngTarget(path))
        return nullptr;
    const QFileInfo info(path);
    if (!info.isFile())
        return nullptr;
    const std::string localPath = QFile::encodeName(info.absoluteFilePath()).toStdString();

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(localPath));
    if (!isSupportedType(Exiv2::ImageFactory::getType(*io)))
        return nullptr;
    ImagePtr image(Exiv2::ImageFactory::open(io).release());
#pragma GCC diagnostic pop
    if (!image || !image->good())
        return nullptr;
    image->readMetadata();
    // Keep whatever XMP packet the file has byte for byte on write; the parsed
    // collection is never serialised.
    image->writeXmpFromPacket(true);
    return image;
}

bool readHeifExif(const QString &path, Exiv2::ExifData &exif)
{
    if (!HeifCodec::isHeifFile(path))
        return false;
    const QByteArray tiff = HeifCodec::readExif(path);
    if (tiff.isEmpty())
        return false;
    Exiv2::ExifData parsed;
    Exiv2::ExifParser::decode(parsed, reinterpret_cast<const Exiv2::byte *>(tiff.constData()),
                              uint32_t(tiff.size()));
    setOrientationUpright(parsed);
    exif = parsed;
    return true;
}

void setOrientationUpright(Exiv2::ExifData &exif)
{
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it != exif.end())
        it->setValue("1");
}

void write(Exiv2::Image &image)
{
    image.writeMetadata();
    if (image.mimeType() == "image/webp" && image.iccProfileDefined())
        repairWebpIccChunk(image.io().path());
}

void clearXmp(Exiv2::Image &image)
{
    // clearXmpData() switches writing to the collection; clearXmpPacket()
    // switches back to the (now empty) packet, so nothing gets serialised.
    image.clearXmpData();
    image.clearXmpPacket();
}

long firstValue(const Exiv2::Exifdatum &datum)
{
    return datum.count() > 0 ? datum.toLong(0) : 0;
}

} // namespace ImageCodecs::ExivAccess
