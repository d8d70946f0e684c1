// libFuzzer entry over the same readers as the mutation-loop test
// (tst_decoderfuzz): the loader, the image-info reader and the metadata
// readers. The first input byte picks the suffix the rest is written under.
// Seed a corpus with the files tst_decoderfuzz writes to QF_FUZZ_SEED_DIR:
//   fuzz_decoders -max_len=65536 corpus/

#include "DecoderFuzzing.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int appArgc = *argc;
    static QGuiApplication app(appArgc, *argv);
    QImageReader::setAllocationLimit(64);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    if (size < 1 || !dir.isValid())
        return 0;
    const QStringList &suffixes = DecoderFuzzing::allSuffixes();
    const QString path = dir.filePath(QStringLiteral("input.") + suffixes[data[0] % suffixes.size()]);
    if (TestSupport::writeFile(path, QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1))))
        DecoderFuzzing::readEverything(path);
    return 0;
}
