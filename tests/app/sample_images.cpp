// Helper of scripts/screenshots.
//   sample_images DIR         writes a few generated photos, a PNG with alpha
//                             and (when an HEVC encoder exists) a HEIC into DIR
//   sample_images --portal N  answers the desktop portal's colour-scheme read
//                             with N on the session bus until it is killed
//   sample_images --check F.. decodes each file with the program's loader and
//                             prints "WIDTHxHEIGHT path"; exit 1 if any fails
#include "FakeDesktopPortal.h"
#include "HeifCodec.h"
#include "ImageLoader.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdio>

static int writeSamples(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return 1;
    const QDir dir(folder);
    bool ok = true;
    ok &= TestSupport::photoLike(1600, 1067, 3).save(dir.filePath(QStringLiteral("harbour.jpg")), "JPG", 96);
    ok &= TestSupport::photoLike(1200, 1600, 7).save(dir.filePath(QStringLiteral("portrait.jpg")), "JPG", 95);
    ok &= TestSupport::photoLike(2000, 1125, 11).save(dir.filePath(QStringLiteral("meadow.jpg")), "JPG", 97);
    ok &= TestSupport::flatGraphic(640, 480, /*withAlpha=*/true).save(dir.filePath(QStringLiteral("badge.png")), "PNG");
    if (HeifCodec::hasHevcEncoder()) {
        const QByteArray heic = HeifCodec::encodeHeic(TestSupport::photoLike(1280, 960, 5), 90);
        ok &= !heic.isEmpty() && TestSupport::writeFile(dir.filePath(QStringLiteral("evening.heic")), heic);
    }
    return ok ? 0 : 1;
}

static int checkImages(const QStringList &paths)
{
    int failed = 0;
    for (const QString &path : paths) {
        QString error;
        const QImage image = ImageCodecs::loadImage(path, &error);
        if (image.isNull()) {
            std::fprintf(stderr, "sample_images: cannot decode %s: %s\n", qPrintable(path), qPrintable(error));
            ++failed;
            continue;
        }
        std::printf("%dx%d %s\n", image.width(), image.height(), qPrintable(path));
    }
    return failed == 0 ? 0 : 1;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--portal")) {
        FakeDesktopPortal portal;
        portal.colorScheme = args.at(2).toInt();
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                QDBusConnection::ExportAllSlots)
            || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
            std::fprintf(stderr, "sample_images: cannot register the portal\n");
            return 1;
        }
        return app.exec();
    }
    if (args.size() >= 3 && args.at(1) == QLatin1String("--check"))
        return checkImages(args.mid(2));
    if (args.size() == 2)
        return writeSamples(args.at(1));
    std::fprintf(stderr, "usage: sample_images DIR | --portal N | --check FILE...\n");
    return 2;
}
