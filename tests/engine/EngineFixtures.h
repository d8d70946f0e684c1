#pragma once
// Fixture files for the engine tests, generated in code.

#include "PngChunks.h"

#include <QByteArray>
#include <QtEndian>

namespace EngineFixtures {

// A JPEG with an Exif APP1 segment holding an orientation tag (0: none) and an
// image description of `descriptionBytes` characters to make the block large.
inline QByteArray withExif(const QByteArray &jpeg, int orientation, int descriptionBytes = 0)
{
    QByteArray tiff("II\x2a\0\x08\0\0\0", 8);
    const int entries = (orientation > 0 ? 1 : 0) + (descriptionBytes > 0 ? 1 : 0);
    const auto u16 = [](QByteArray &b, quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto u32 = [&](QByteArray &b, quint32 v) { u16(b, quint16(v & 0xffff)); u16(b, quint16(v >> 16)); };
    u16(tiff, quint16(entries));
    const quint32 dataOffset = 8 + 2 + 12 * entries + 4;
    if (descriptionBytes > 0) { // tags in ascending order: 0x010E before 0x0112
        u16(tiff, 0x010E);
        u16(tiff, 2);
        u32(tiff, quint32(descriptionBytes));
        u32(tiff, dataOffset);
    }
    if (orientation > 0) {
        u16(tiff, 0x0112);
        u16(tiff, 3);
        u32(tiff, 1);
        u16(tiff, quint16(orientation));
        u16(tiff, 0);
    }
    u32(tiff, 0);
    if (descriptionBytes > 0)
        tiff.append(QByteArray(descriptionBytes - 1, 'd')).append('\0');

    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xff\xe1", 2);
    app1.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xff)).append(payload);

    qsizetype insertAt = 2;
    if (jpeg.size() > 4 && quint8(jpeg[2]) == 0xff && quint8(jpeg[3]) == 0xe0)
        insertAt = 4 + qFromBigEndian<quint16>(jpeg.constData() + 4);
    QByteArray out = jpeg;
    out.insert(insertAt, app1);
    return out;
}

// A JPEG with an APP13 segment (Photoshop image resource 0x0404) holding an
// IPTC caption of `captionBytes` characters.
inline QByteArray withIptc(const QByteArray &jpeg, int captionBytes)
{
    const auto be16 = [](QByteArray &b, quint16 v) { b.append(char(v >> 8)).append(char(v & 0xff)); };
    QByteArray iptc("\x1c\x02\x00\x00\x02\x00\x04", 7); // record version 4
    iptc.append("\x1c\x02\x78", 3);                       // caption
    be16(iptc, quint16(captionBytes));
    iptc.append(QByteArray(captionBytes, 'c'));

    QByteArray resource("8BIM\x04\x04\0\0", 8); // type, id, empty name padded to even
    be16(resource, quint16(iptc.size() >> 16));
    be16(resource, quint16(iptc.size() & 0xffff));
    resource.append(iptc);
    if (iptc.size() % 2)
        resource.append('\0');
    const QByteArray payload = QByteArray("Photoshop 3.0\0", 14) + resource;
    QByteArray app13("\xff\xed", 2);
    be16(app13, quint16(payload.size() + 2));
    app13.append(payload);

    qsizetype insertAt = 2;
    if (jpeg.size() > 4 && quint8(jpeg[2]) == 0xff && quint8(jpeg[3]) == 0xe0)
        insertAt = 4 + qFromBigEndian<quint16>(jpeg.constData() + 4);
    QByteArray out = jpeg;
    out.insert(insertAt, app13);
    return out;
}

// Chunk types of a PNG in file order, each followed by a blank.
inline QByteArray pngChunkTypes(const QByteArray &png)
{
    return PngChunks::types(png);
}

// A PNG with an extra ancillary chunk inserted right after IHDR.
inline QByteArray withPngChunk(const QByteArray &png, const QByteArray &type, const QByteArray &data)
{
    const QByteArray chunk = PngChunks::makeChunk(type, data);
    QByteArray out = png;
    out.insert(8 + 25, chunk); // signature + IHDR (8 + 13 + 4)
    return out;
}

} // namespace EngineFixtures
