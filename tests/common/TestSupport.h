#pragma once
// Helpers shared by the tests and benchmarks: isolated settings/paths and
// generated fixture images (no image files come from outside the tests).

#include <QByteArray>
#include <QImage>
#include <QString>

namespace TestSupport {

// Test mode for QStandardPaths, a test organisation and a per-program application
// name, so no test touches a user's real settings, cache or data, and parallel
// test programs don't share theirs. Call first thing in initTestCase().
void isolateUserPaths();
// After isolateUserPaths(): "<base>-<process id>" as the application name, for
// programs whose settings or data would otherwise meet those of another run of
// the same program (from another build tree) at the same time.
void useOwnApplicationName(const QString &base);
// Removes the settings file and data folder of the current application name.
void removeOwnUserFiles();

// A photo-like image: smooth gradients with mild noise, deterministic per seed.
QImage photoLike(int width, int height, quint32 seed = 1, bool withAlpha = false);
// A flat graphic: a few solid rectangles on a plain background (few colours).
QImage flatGraphic(int width, int height, bool withAlpha = false);

// Writes bytes to a file; false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// Largest absolute channel difference between two images of the same size
// (compared as RGBA8888, or premultiplied so that the colour under fully
// transparent pixels does not count); -1 when sizes differ.
int maxPixelDifference(const QImage &a, const QImage &b, bool premultiplied = false);

// A small four-colour GIF written by hand (Qt writes no GIF).
QByteArray smallGif(int w, int h);

// A baseline JPEG with the scan parameters of its first scan header (Ss, Se,
// Ah/Al) set to zero, as some writers leave them; the picture data is whole.
// Empty when `jpeg` has no scan header.
QByteArray withZeroedScanHeader(const QByteArray &jpeg);

// A progressive JPEG written by Qt's writer, whose library uses its standard
// script: the DC scan first, then AC bands sent coarse and refined later.
QByteArray progressiveJpeg(const QImage &image, int quality = 90);
// `jpeg` without its scan number `index` (0 is the first): the scan header
// and the entropy-coded data after it are cut out, every other segment stays.
// Empty when `jpeg` has no such scan.
QByteArray withoutScan(const QByteArray &jpeg, int index);

// A group id this process is not a member of (root may give it all the same).
unsigned foreignGroup();

} // namespace TestSupport
