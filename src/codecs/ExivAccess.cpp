#include "ExivAccess.h"

#include "ColorProfile.h"
#include "HeifCodec.h"
#include "MetadataBlocks.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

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

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// An image handle over `io`, its metadata not read yet; null, without running
// any parser, when the content is of a type not opened here.
ImagePtr openSupported(Exiv2::BasicIo::AutoPtr io)
{
    if (!isSupportedType(Exiv2::ImageFactory::getType(*io)))
        return nullptr;
    ImagePtr image(Exiv2::ImageFactory::open(io).release());
    return image && image->good() ? std::move(image) : nullptr;
}
#pragma GCC diagnostic pop

// The file's metadata read from a copy of its bytes without the profile
// it stores; the profile comes back only when our own joiner makes a real
// one of it. write() puts the copy back into the file. Null when the file
// stores no profile that could be left out.
ImagePtr openWithoutStoredProfile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return nullptr;
    const QByteArray rest = withoutStoredIccProfile(bytes);
    if (rest.isEmpty())
        return nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo);
    // write() copies: the copy outlives `rest`.
    if (io->open() != 0 || io->write(reinterpret_cast<const Exiv2::byte *>(rest.constData()), long(rest.size()))
            != long(rest.size()))
        return nullptr;
    ImagePtr image = openSupported(io);
#pragma GCC diagnostic pop
    if (!image)
        return nullptr;
    image->readMetadata();
    const QByteArray icc = storedIccProfile(bytes);
    if (!icc.isEmpty()) {
        Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte *>(icc.constData()), long(icc.size()));
        image->setIccProfile(profile, /*bTestValid=*/false);
    }
    return image;
}

} // namespace

bool replaceContent(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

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
    ImagePtr image = openSupported(Exiv2::BasicIo::AutoPtr(new Exiv2::FileIo(localPath)));
#pragma GCC diagnostic pop
    if (!image)
        return nullptr;
    try {
        image->readMetadata();
    } catch (const Exiv2::AnyError &error) {
        // Exiv2 gives up the whole read when the stored profile is none to
        // it (cut short or chunks out of order; an empty one in a TIFF), and
        // Exif, orientation and IPTC would be lost with it.
        if (error.code() != Exiv2::kerInvalidIccProfile && error.code() != Exiv2::kerFailedToReadImageData)
            throw;
        image = openWithoutStoredProfile(info.absoluteFilePath());
        if (!image)
            throw;
    }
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

void write(Exiv2::Image &image, const QString &path)
{
    image.writeMetadata();
    std::string localPath = image.io().path();
    // An image read from a copy of the file's bytes (openWithoutStoredProfile)
    // was written into that copy.
    if (auto *memory = dynamic_cast<Exiv2::MemIo *>(&image.io())) {
        if (memory->open() != 0)
            throw std::runtime_error("cannot read the rewritten metadata");
        const long size = memory->size();
        const Exiv2::byte *data = memory->mmap();
        if (!replaceContent(path, QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size))))
            throw std::runtime_error("cannot write the metadata back into the file");
        memory->munmap();
        memory->close();
        localPath = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
    }
    if (image.mimeType() == "image/webp" && image.iccProfileDefined())
        repairWebpIccChunk(localPath);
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
