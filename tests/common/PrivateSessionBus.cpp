/*
 * Runs a private dbus-daemon. start writes a bus config into a temporary folder, launches the
 * daemon in the foreground and reads the bus address from the first line of its output. The
 * destructor stops the process, and the temporary folder goes with the object.
 */
#include "PrivateSessionBus.h"

#include <QFile>
#include <QStandardPaths>

PrivateSessionBus::PrivateSessionBus() = default;

PrivateSessionBus::~PrivateSessionBus()
{
    // A polite terminate comes first; kill is used only if the daemon is still running after 10 s.
    if (daemon.state() != QProcess::NotRunning) {
        daemon.terminate();
        if (!daemon.waitForFinished(10000)) {
            daemon.kill();
            daemon.waitForFinished();
        }
    }
}

bool PrivateSessionBus::start(QString *errorText)
{
    const auto fail = [errorText](const QString &text) {
        if (errorText)
            *errorText = text;
        return false;
    };
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty())
        return fail(QStringLiteral("dbus-daemon is not installed"));
    if (!dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // The daemon listens on a socket inside the temporary folder, and the default policy allows
    // any owning, sending and eavesdropping.
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                   "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                   .arg(dir.path())
                   .toUtf8());
    file.close();
    // --nofork keeps the daemon as this QProcess's own child so it can be stopped, and
    // --print-address writes the address to stdout.
    daemon.start(program, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                           QStringLiteral("--print-address")});
    if (!daemon.waitForStarted(60000))
        return fail(QStringLiteral("dbus-daemon did not start"));
    // Output can arrive in pieces, so this waits until a whole line is available before reading.
    while (!daemon.canReadLine()) {
        if (!daemon.waitForReadyRead(60000))
            return fail(QStringLiteral("dbus-daemon gave no address"));
    }
    busAddress = QString::fromUtf8(daemon.readLine().trimmed());
    // An empty address line also counts as failure.
    return !busAddress.isEmpty();
}
