/*
 * Builds the image-info map from a file's headers. The pixel size comes from QImageReader, falling
 * back to libheif's container for HEIC/HEIF and AVIF. Exif values are then read through ExivAccess
 * inside ExivAccess::guarded, and each value is added only when present and usable.
 */
#include "ImageInfo.h"

#include "ExivAccess.h"
#include "HeifCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringList>

#include <libheif/heif.h>

#include <cmath>
#include <memory>

namespace ImageCodecs {

namespace {

// One deleter type with an overload for each libheif object, releasing it through its own
// function.
struct HeifFree
{
    void operator()(heif_context *context) const { heif_context_free(context); }
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};
using HeifContextPtr = std::unique_ptr<heif_context, HeifFree>;
using HeifHandlePtr = std::unique_ptr<heif_image_handle, HeifFree>;

// Width and height of the primary image from the HEIF container only.
QSize heifContainerSize(const QString &path)
{
    // Any libheif failure gives (-1, -1), the value imageSize passes on as unknown.
    HeifContextPtr context(heif_context_alloc());
    if (!context)
        return QSize(-1, -1);
    const QByteArray localPath = QFile::encodeName(path);
    if (heif_context_read_from_file(context.get(), localPath.constData(), nullptr).code != heif_error_Ok)
        return QSize(-1, -1);
    heif_image_handle *raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok || !raw)
        return QSize(-1, -1);
    // Declared after the context, the handle is released before it.
    const HeifHandlePtr handle(raw);
    return QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
}

QSize imageSize(const QString &path)
{
    QSize size;
    {
        // The empty format lets the reader detect the format itself; the scope ends the reader
        // before libheif opens the same path.
        QImageReader reader(path, QByteArray());
        size = reader.size();
    }
    // A zero dimension still counts as known here; only negative values fall through to libheif.
    if (size.width() >= 0 && size.height() >= 0)
        return size;
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool heic = (suffix == QLatin1String("heic") || suffix == QLatin1String("heif"))
                      && HeifCodec::hasHevcDecoder();
    const bool avif = suffix == QLatin1String("avif") && HeifCodec::hasAv1Decoder();
    if (heic || avif)
        return heifContainerSize(path);
    return QSize(-1, -1);
}

const Exiv2::Exifdatum *findExif(const Exiv2::ExifData &exif, const char *key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    // Points into exif and stays valid only while exif is unchanged.
    return it == exif.end() ? nullptr : &*it;
}

QString exifText(const Exiv2::Exifdatum &datum)
{
    return QString::fromUtf8(datum.toString().c_str()).trimmed();
}

// The entry's first value as a rational, when its denominator is not 0.
bool rationalValue(const Exiv2::ExifData &exif, const char *key, double *value)
{
    const Exiv2::Exifdatum *datum = findExif(exif, key);
    if (!datum || datum->count() == 0)
        return false;
    const Exiv2::Rational r = datum->toRational(0);
    // A zero denominator makes the entry count as absent instead of dividing by zero.
    if (r.second == 0)
        return false;
    *value = double(r.first) / double(r.second);
    return true;
}

// Example: 2.5 gives "2.5s", and 0.004 gives "1/250s", its reciprocal rounded to the nearest
// integer.
QString exposureTimeText(double seconds)
{
    if (seconds >= 1.0)
        return QStringLiteral("%1s").arg(seconds, 0, 'g', 3);
    if (seconds == 0.0)
        return QString(); // an infinite reciprocal says nothing useful
    return QStringLiteral("1/%1s").arg(std::llround(1.0 / seconds));
}

void addExifKeys(const Exiv2::ExifData &exif, QVariantMap &info)
{
    // The original capture time wins; the digitised time is used only when it is missing.
    const Exiv2::Exifdatum *date = findExif(exif, "Exif.Photo.DateTimeOriginal");
    if (!date)
        date = findExif(exif, "Exif.Photo.DateTimeDigitized");
    if (date)
        info.insert(QStringLiteral("dateTime"), exifText(*date));

    if (const Exiv2::Exifdatum *orientation = findExif(exif, "Exif.Image.Orientation")) {
        const long value = ExivAccess::firstValue(*orientation);
        // Value 1, upright, and anything outside 2..8 leave the key out.
        if (value >= 2 && value <= 8)
            info.insert(QStringLiteral("orientation"), int(value));
    }

    if (const Exiv2::Exifdatum *model = findExif(exif, "Exif.Image.Model")) {
        QString camera = exifText(*model);
        if (const Exiv2::Exifdatum *make = findExif(exif, "Exif.Image.Make")) {
            const QString makeText = exifText(*make);
            // The make is prefixed unless the model already contains it, case-insensitively: make
            // "Maker" and model "M10" give "Maker M10", while model "Maker M10" stays as it is.
            if (!camera.contains(makeText, Qt::CaseInsensitive))
                camera = makeText + QLatin1Char(' ') + camera;
        }
        info.insert(QStringLiteral("camera"), camera);
    }

    QStringList parts;
    double value = 0;
    // Each part appears only when present: focal length to 4 significant digits, f-number to 3,
    // then exposure time and ISO, joined by two spaces, as in "50mm  f/1.8  1/250s  ISO 100".
    if (rationalValue(exif, "Exif.Photo.FocalLength", &value))
        parts << QStringLiteral("%1mm").arg(value, 0, 'g', 4);
    if (rationalValue(exif, "Exif.Photo.FNumber", &value))
        parts << QStringLiteral("f/%1").arg(value, 0, 'g', 3);
    if (rationalValue(exif, "Exif.Photo.ExposureTime", &value)) {
        const QString text = exposureTimeText(value);
        if (!text.isEmpty())
            parts << text;
    }
    if (const Exiv2::Exifdatum *iso = findExif(exif, "Exif.Photo.ISOSpeedRatings"); iso && iso->count() > 0)
        parts << QStringLiteral("ISO %1").arg(qint64(iso->toLong(0)));
    if (!parts.isEmpty())
        info.insert(QStringLiteral("exposure"), parts.join(QLatin1String("  ")));
}

} // namespace

QVariantMap readImageInfo(const QString &path)
{
    QVariantMap info;
    const QSize size = imageSize(path);
    if (size.width() >= 0 && size.height() >= 0) {
        info.insert(QStringLiteral("dimensions"),
                    QStringLiteral("%1 \u00D7 %2").arg(size.width()).arg(size.height()));
        info.insert(QStringLiteral("width"), size.width());
        info.insert(QStringLiteral("height"), size.height());
    }
    // The size keys are already in the map, so they stay whatever the Exif read does.
    ExivAccess::guarded([&] {
        const ExivAccess::ImagePtr image = ExivAccess::openAndRead(path);
        Exiv2::ExifData heifExif;
        // Files Exiv2 cannot open fall back to libheif's Exif block; when neither gives data, the
        // map keeps only the size keys.
        if (!image && !ExivAccess::readHeifExif(path, heifExif))
            return;
        const Exiv2::ExifData &exif = image ? image->exifData() : heifExif;
        if (!exif.empty())
            addExifKeys(exif, info);
    });
    return info;
}

} // namespace ImageCodecs
