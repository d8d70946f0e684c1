#pragma once
// Checks a finished output file before it may replace or become anything:
// structurally complete for its format, and readable by our own loader at the
// size its header declares. Stateless; any thread.

#include <QByteArray>
#include <QSize>
#include <QString>

namespace ImageCodecs {

// The pixel size declared by a structurally complete JPEG (segments through
// EOI), PNG (IHDR first, valid lengths and CRCs through IEND), WebP (RIFF size
// equal to the byte count, every chunk inside it) or HEIF/AVIF (top-level boxes
// filling the bytes exactly). An invalid size for anything else, including a
// file cut short anywhere.
QSize completeImageSize(const QByteArray &bytes);

// completeImageSize() of a source whose own bytes may stand in for its
// re-encoded output: invalid also when it stores a colour profile that is
// none (carriesUnsoundIccProfile). A damaged source that still loads gives
// way to the re-encoded file, which is whole.
QSize standInImageSize(const QByteArray &bytes);

// True when the file at `path` is complete (completeImageSize) and our loader
// reads it back at that size, which must also be `expected` when that is valid.
bool verifyImageFile(const QString &path, QSize expected = QSize());

} // namespace ImageCodecs
