#pragma once
// HEIC/HEIF and AVIF through libheif: codec availability, decoding of the
// primary image and lossy encoding into an in-memory file. Stateless; every
// call owns its own library context, so any thread may call concurrently.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstddef>
#include <optional>

struct heif_context;
struct heif_error;

namespace HeifCodec {

// Whether libheif can decode/encode HEVC (HEIC) or AV1 (AVIF) content here.
// Asked afresh on every call (nothing cached), unless a test override is set.
bool hasHevcDecoder();
bool hasAv1Decoder();
bool hasHevcEncoder();
bool hasAv1Encoder();

// Test seam for the four answers above. Contract: a field that holds a value
// replaces that answer process-wide (all threads) until reset; an empty field
// keeps asking libheif. A forced "no encoder" also makes encode() fail, as a
// system without that encoder would. Not for production code.
struct AvailabilityOverride
{
    std::optional<bool> hevcDecoder;
    std::optional<bool> av1Decoder;
    std::optional<bool> hevcEncoder;
    std::optional<bool> av1Encoder;
};
void setAvailabilityOverrideForTesting(const AvailabilityOverride &answers);
void resetAvailabilityOverrideForTesting();

// RAII form of the seam: sets the override, resets it on destruction.
class ScopedAvailabilityOverride
{
public:
    explicit ScopedAvailabilityOverride(const AvailabilityOverride &answers)
    {
        setAvailabilityOverrideForTesting(answers);
    }
    ~ScopedAvailabilityOverride() { resetAvailabilityOverrideForTesting(); }
    ScopedAvailabilityOverride(const ScopedAvailabilityOverride &) = delete;
    ScopedAvailabilityOverride &operator=(const ScopedAvailabilityOverride &) = delete;
};

// Primary image of a HEIC/HEIF or AVIF file as RGBA8888 (straight alpha), its
// embedded ICC profile on the colour space, or a null image on any failure or
// above the decoder pixel limit. `damaged` (may be null) is set when the file
// ends inside a box or its coded picture cannot be decoded.
QImage decodeFile(const QString &path, bool *damaged = nullptr);
// AVIF entry of the loader; only forwards to decodeFile().
QImage decodeAvifFile(const QString &path, bool *damaged = nullptr);
// HEIF content is never decoded at reduced size: always a null image, so the
// caller falls back to decodeFile(). `recordedSize` is left alone.
QImage decodeFileScaled(const QString &path, const QSize &requested, QSize *recordedSize);

// Whether the file's content is HEIF or AVIF that libheif reads, by its
// first bytes (the name does not count).
bool isHeifFile(const QString &path);

// Exif block of the primary image of a HEIC/HEIF or AVIF file as a TIFF
// structure (from its "II*\0" or "MM\0*" header on); empty when it has none
// or it cannot be read.
QByteArray readExif(const QString &path);

// Lossy HEIC (HEVC) / AVIF (AV1) file bytes; quality is clamped to 1...100.
// An alpha plane is written only when some pixel is not fully opaque; the
// image's ICC profile and a non-empty `exif` block (a TIFF structure) go into
// the file. Empty on failure, including a missing encoder.
QByteArray encodeHeic(const QImage &image, int quality, const QByteArray &exif = {});
QByteArray encodeAvif(const QImage &image, int quality, const QByteArray &exif = {});
// Shared body of the two above; `format` is a heif_compression_format value
// (heif_compression_HEVC or heif_compression_AV1).
QByteArray encode(const QImage &image, int quality, int format, const QByteArray &exif = {});

// Where libheif's writer callback appends the file while it is written.
struct WriteTarget
{
    QByteArray bytes;
    bool failed = false;
};
// libheif writer callback: appends `size` bytes to the WriteTarget behind
// `userData`; reports (and flags) a memory error when the array did not grow
// by exactly `size`.
heif_error writeToByteArray(heif_context *context, const void *data, std::size_t size,
                            void *userData);

} // namespace HeifCodec
