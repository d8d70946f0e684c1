#include "AppPalette.h"
#include "ApplicationViewer.h"
#include "MetadataBlocks.h"
#include "Logging.h"
#include "SingleInstance.h"
#include "SvgImageProvider.h"
#include "SystemTheme.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPalette>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// The 20 palette roles whose entries are written back into the application palette.
const QList<std::pair<const char *, QPalette::ColorRole>> &paletteRoles()
{
    static const QList<std::pair<const char *, QPalette::ColorRole>> roles = {
        {"windowText", QPalette::WindowText}, {"button", QPalette::Button}, {"light", QPalette::Light},
        {"midlight", QPalette::Midlight}, {"dark", QPalette::Dark}, {"mid", QPalette::Mid},
        {"text", QPalette::Text}, {"brightText", QPalette::BrightText}, {"buttonText", QPalette::ButtonText},
        {"base", QPalette::Base}, {"window", QPalette::Window}, {"shadow", QPalette::Shadow},
        {"highlight", QPalette::Highlight}, {"highlightedText", QPalette::HighlightedText},
        {"link", QPalette::Link}, {"linkVisited", QPalette::LinkVisited}, {"alternateBase", QPalette::AlternateBase},
        {"toolTipBase", QPalette::ToolTipBase}, {"toolTipText", QPalette::ToolTipText},
        {"placeholderText", QPalette::PlaceholderText}};
    return roles;
}

// A second start hands the files and folders it was given to the running
// instance: absolute paths of those that exist, in order, one per line.
QByteArray secondStartMessage(int argc, char *argv[])
{
    QStringList paths;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("-log")) {
            if (i + 1 >= argc)
                break;
            if (argv[i + 1][0] != '-')
                ++i;
            continue;
        }
        if (arg.startsWith(QLatin1Char('-')))
            continue;
        const QFileInfo info(arg);
        if (info.exists() && (info.isFile() || info.isDir()))
            paths.append(info.absoluteFilePath());
    }
    return paths.join(QLatin1Char('\n')).toUtf8();
}

// "-log [FILE]": the first one counts; a missing or option-like follower
// means the default file.
void startLogModeFromArguments(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (QString::fromUtf8(argv[i]) != QLatin1String("-log"))
            continue;
        QString path;
        if (i + 1 < argc && argv[i + 1][0] != '-')
            path = QString::fromUtf8(argv[i + 1]);
        startLogMode(path);
        return;
    }
}

// Every colour group of the application palette takes the palette map's colours.
void writePaletteBack(const AppPalette &appPalette)
{
    QPalette palette = QGuiApplication::palette();
    for (const auto &[name, role] : paletteRoles()) {
        const QVariant value = appPalette.value(QString::fromLatin1(name));
        if (!value.isValid())
            continue;
        palette.setBrush(QPalette::All, role, QBrush(value.value<QColor>()));
    }
    QGuiApplication::setPalette(palette);
}

// The files of a hand-off message, one path per line.
QList<QUrl> handOffUrls(const QByteArray &message)
{
    QList<QUrl> urls;
    const QStringList parts = QString::fromUtf8(message).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        urls.append(QUrl::fromLocalFile(part));
    return urls;
}

void onSecondaryInstanceMessage(ApplicationViewer *viewer, const QByteArray &message)
{
    const QList<QUrl> urls = handOffUrls(message);
    qCInfo(lcApp, "A second start handed over %d path(s)", int(urls.size()));
    if (!urls.isEmpty())
        viewer->addFiles(urls);
    viewer->raiseWindow();
}

} // namespace

int main(int argc, char *argv[])
{
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillfen"));
    QApplication::setOrganizationName(QStringLiteral("Norvale"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setOrganizationDomain(QString::fromLatin1(ApplicationViewer::domain));

    std::unique_ptr<SingleInstance> instance = SingleInstance::create(QStringLiteral("Quillfen"));
    // Set when a second start took the place of an instance that ended: the
    // files it was going to hand over, which it then adds itself.
    std::optional<QByteArray> takenOverFiles;
    if (instance->isSecondary()) {
        // The running instance answers once its event loop has taken the
        // files, which loading its window, a busy machine or a stopped process
        // can hold up for seconds: the files are handed over once it answers,
        // however late within this bound. A hand-off that fails says so
        // instead of exiting as if done.
        constexpr int handOffTimeoutMs = 30000;
        const QByteArray message = secondStartMessage(argc, argv);
        if (instance->sendMessage(message, handOffTimeoutMs))
            return 0;
        if (instance->isSecondary()) {
            std::fputs("Quillfen is already running but did not answer; nothing was handed over.\n", stderr);
            return 1;
        }
        // The running instance ended while we waited: this start takes its place.
        takenOverFiles = message;
    }

    QImageReader::setAllocationLimit(2048);
    qInstallMessageHandler(consoleMessageHandler);
    startLogModeFromArguments(argc, argv);

    if (SystemTheme::system()->scheme() == SystemTheme::Scheme::Dark)
        QApplication::setPalette(AppPalette::darkPalette());

    auto appPalette = std::make_unique<AppPalette>(nullptr);
    appPalette->setPalette(QGuiApplication::palette());
    writePaletteBack(*appPalette);

    // The metadata library's XMP parser, set up once with its lock for the
    // worker threads; its shutdown runs at process exit.
    ImageCodecs::initializeMetadataLibrary();

    auto viewer = std::make_unique<ApplicationViewer>(nullptr);
    viewer->initLanguages();

    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImageProvider(QStringLiteral("svgimage"), new SvgImageProvider);
    engine->rootContext()->setContextProperty(QStringLiteral("appPalette"), appPalette.get());
    viewer->registerQml(engine.get());
    engine->load(QUrl(QStringLiteral("qrc:/qml/Shrinkwell/main.qml")));

    int exitCode = 1;
    if (engine->rootObjects().isEmpty()) {
        // The window is part of the program; without it there is nothing to run.
        std::fprintf(stderr, "Quillfen: the main window could not be loaded.\n");
    } else {
        ApplicationViewer *viewerPtr = viewer.get();
        QObject::connect(instance.get(), &SingleInstance::receivedMessage, viewerPtr,
                         [viewerPtr](quint32, const QByteArray &message) {
                             onSecondaryInstanceMessage(viewerPtr, message);
                         });
        if (takenOverFiles) {
            // The user asked for these files to be opened; nobody else will.
            const QList<QUrl> urls = handOffUrls(*takenOverFiles);
            qCInfo(lcApp, "Took the place of an instance that ended; adding this start's %d path(s)",
                   int(urls.size()));
            if (!urls.isEmpty())
                viewer->addFiles(urls);
        }
        viewer->trackLaunch();

        // Test seam: closes the window the way its close button does.
        const int closeAfter = qEnvironmentVariableIntValue("QF_TEST_CLOSE_AFTER_MS");
        if (closeAfter > 0) {
            QPointer<QObject> root = engine->rootObjects().constFirst();
            QTimer::singleShot(closeAfter, root, [root] {
                if (auto *window = qobject_cast<QWindow *>(root.data()))
                    window->close();
            });
        }

        exitCode = QApplication::exec();
    }

    // A later start whose files were not taken by now is answered by nobody:
    // it waits instead, and takes over with its files once the lock goes with
    // this process.
    instance->stopListening();

    // No preview job may still write into the preview provider the engine deletes.
    viewer->waitForPreviewWorker();
    engine.reset();
    viewer.reset();
    appPalette.reset();
    instance.reset();
    app.reset();
    return exitCode;
}
