#include "LocalSingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char ack = '\x01';

// Creates the folder with mode 0700, or accepts an existing one only when it is
// a real folder (no symlink) owned by this user; its mode is then tightened.
bool ensurePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

// The user id of the process at the other end of a connected local socket.
bool peerIsSameUser(QLocalSocket *socket)
{
    struct ucred cred {};
    socklen_t length = sizeof(cred);
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    return cred.uid == ::geteuid();
}

} // namespace

QString LocalSingleInstance::instanceFolder(const QString &key)
{
    // The runtime folder is per user already; the user id in the hash keeps two
    // users apart even where it is not (the /tmp fallback).
    const QByteArray seed = key.toUtf8() + '\0' + QByteArray::number(quint64(::geteuid()));
    const QByteArray hash = QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toHex().left(16);
    QString name;
    for (const QChar c : key)
        name += c.isLetterOrNumber() && c.unicode() < 128 ? c : QLatin1Char('_');
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a usable runtime folder, the shared temporary folder; the folder
    // checks below refuse one that another user made first.
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    return runtime + QLatin1Char('/') + name
        + QLatin1Char('-') + QString::fromLatin1(hash);
}

QString LocalSingleInstance::socketPath(const QString &key)
{
    return instanceFolder(key) + QStringLiteral("/instance.sock");
}

LocalSingleInstance::LocalSingleInstance(const QString &key, QObject *parent)
    : SingleInstance(parent)
{
    const QString folder = instanceFolder(key);
    socketFile = socketPath(key);
    if (!ensurePrivateFolder(folder)) {
        qWarning("Single instance: cannot use the folder %s", qPrintable(folder));
        return;
    }

    lockFile = std::make_unique<QLockFile>(folder + QStringLiteral("/instance.lock"));
    // Only a dead owner makes the lock stale, never its age: a long-running
    // first instance must keep it.
    lockFile->setStaleLockTime(0);
    if (!lockFile->tryLock(0)) {
        if (lockFile->error() == QLockFile::LockFailedError) {
            secondary = true;
            return;
        }
        qWarning("Single instance: cannot create the lock file in %s", qPrintable(folder));
        return;
    }

    // A socket file left by a killed instance would make listen() fail.
    QLocalServer::removeServer(socketFile);
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketFile)) {
        qWarning("Single instance: cannot listen on %s: %s", qPrintable(socketFile),
                 qPrintable(server->errorString()));
        return;
    }
    connect(server, &QLocalServer::newConnection, this, &LocalSingleInstance::acceptConnections);
}

LocalSingleInstance::~LocalSingleInstance()
{
    if (server)
        server->close();
}

bool LocalSingleInstance::isSecondary() const
{
    return secondary;
}

void LocalSingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        if (!peerIsSameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        buffers.insert(socket, QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            buffers.remove(socket);
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void LocalSingleInstance::readFrom(QLocalSocket *socket)
{
    auto it = buffers.find(socket);
    if (it == buffers.end())
        return;
    QByteArray &buffer = *it;
    buffer += socket->readAll();
    if (buffer.size() < 4)
        return;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length > maxMessageSize) {
        buffers.erase(it);
        socket->abort();
        return;
    }
    if (quint64(buffer.size()) < 4u + length)
        return;
    const QByteArray message = buffer.mid(4, length);
    buffers.erase(it);
    // Acknowledge first: the sender may exit as soon as it has the answer.
    socket->write(&ack, 1);
    socket->flush();
    socket->disconnectFromServer();
    emit receivedMessage(nextInstanceId++, message);
}

bool LocalSingleInstance::sendMessage(const QByteArray &message, int timeoutMs)
{
    if (!secondary || quint64(message.size()) > maxMessageSize)
        return false;
    QDeadlineTimer deadline(std::max(timeoutMs, 0));
    QLocalSocket socket;
    // The first instance may hold the lock and not listen yet: try again until
    // the time runs out.
    for (;;) {
        socket.connectToServer(socketFile);
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
        if (deadline.hasExpired())
            return false;
    }

    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(message.size()), frame.data());
    frame += message;
    socket.write(frame);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    // Delivered only once the first instance confirms it read the whole message.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    const bool delivered = socket.read(1) == QByteArray(1, ack);
    socket.disconnectFromServer();
    return delivered;
}
