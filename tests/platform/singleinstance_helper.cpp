// A program start as the application makes it, reduced to the single-instance
// hand-off. The first instance prints "primary" and then one line per message
// received ("message " + the message in base64). Its event loop ends when its
// standard input has something to read or closes; it then stops listening,
// prints "ended" and lives on, holding its lock, until its standard input
// closes. When what it reads is the line "hold", its thread first stops
// running events: it prints "held" and waits for the next line, then stops
// listening at once, as if its event loop had just made its last pass, and
// prints "ended"; its event loop ends after that. A later start prints
// "secondary", sends the absolute paths of its existing file and folder
// arguments (waiting up to 30 s for the first instance to answer), prints
// "sent" or "lost", and exits with 0; when the first instance ended while it
// waited, it goes on as the first instance itself: it prints "primary" and
// "own " + the paths it was going to send, in base64, which it adds itself.

#include "SingleInstance.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// One line of standard input without its line feed; blocks this thread.
QByteArray readLine()
{
    QByteArray line;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::unique_ptr<SingleInstance> instance = SingleInstance::create(QStringLiteral("Quillfen"));

    std::optional<QByteArray> takenOverFiles;
    if (instance->isSecondary()) {
        std::printf("secondary\n");
        std::fflush(stdout);
        QStringList paths;
        for (const QString &arg : app.arguments().mid(1)) {
            const QFileInfo info(arg);
            if (info.exists() && (info.isFile() || info.isDir()))
                paths << info.absoluteFilePath();
        }
        const QByteArray message = paths.join(QLatin1Char('\n')).toUtf8();
        const bool sent = instance->sendMessage(message, 30000);
        if (sent || instance->isSecondary()) {
            std::printf("%s\n", sent ? "sent" : "lost");
            return 0;
        }
        takenOverFiles = message;
    }

    QObject::connect(instance.get(), &SingleInstance::receivedMessage, [](quint32, const QByteArray &message) {
        std::printf("message %s\n", message.toBase64().constData());
        std::fflush(stdout);
    });
    // As the application does once its window has gone: no more answers, but
    // the lock stays until the process ends.
    bool ended = false;
    const auto end = [&instance, &ended] {
        if (ended)
            return;
        instance->stopListening();
        ended = true;
        std::printf("ended\n");
        std::fflush(stdout);
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input, &end] {
        input.setEnabled(false);
        if (readLine() == "hold") {
            std::printf("held\n");
            std::fflush(stdout);
            readLine();
            end();
        }
        QCoreApplication::quit();
    });
    std::printf("primary\n");
    if (takenOverFiles)
        std::printf("own %s\n", takenOverFiles->toBase64().constData());
    std::fflush(stdout);
    const int exitCode = app.exec();
    end();
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
    }
    instance.reset();
    return exitCode;
}
