#include "LocalSingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include <algorithm>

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

// Accepts later starts and reads their messages on the listener thread, while
// the first instance's own thread may be busy for seconds; each sender is
// answered from here once that thread has taken its message.
class LocalSingleInstance::Listener : public QObject
{
public:
    explicit Listener(LocalSingleInstance *owner)
        : owner(owner)
    {
    }

    bool listen(const QString &path, QString *error)
    {
        server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(path)) {
            *error = server->errorString();
            return false;
        }
        connect(server, &QLocalServer::newConnection, this, [this] { acceptConnections(); });
        return true;
    }

    // Acknowledges a message that the owner's thread has taken.
    void answer(quint32 instanceId)
    {
        QLocalSocket *socket = waiting.take(instanceId);
        if (!socket)
            return; // its sender has hung up
        socket->write(&ack, 1);
        socket->flush();
        socket->disconnectFromServer();
    }

    // No more connections; the senders not answered by now are cut off and
    // try again until they can take the first instance's place.
    void close()
    {
        if (server)
            server->close();
        // Aborting emits disconnected, whose handlers change both lists.
        const QList<QLocalSocket *> cutOff = waiting.values() + buffers.keys();
        waiting.clear();
        buffers.clear();
        for (QLocalSocket *socket : cutOff)
            socket->abort();
    }

private:
    void acceptConnections()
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

    void readFrom(QLocalSocket *socket)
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
        // The sender waits for its answer until the owner's thread takes the
        // message; a sender that hangs up first has withdrawn it.
        const quint32 instanceId = nextInstanceId++;
        waiting.insert(instanceId, socket);
        {
            QMutexLocker lock(&owner->awaitingMutex);
            owner->awaiting.insert(instanceId);
        }
        connect(socket, &QLocalSocket::disconnected, this, [this, instanceId] { withdraw(instanceId); });
        LocalSingleInstance *target = owner;
        QMetaObject::invokeMethod(
            owner, [target, instanceId, message] { target->deliver(instanceId, message); }, Qt::QueuedConnection);
    }

    void withdraw(quint32 instanceId)
    {
        if (waiting.remove(instanceId) == 0)
            return;
        QMutexLocker lock(&owner->awaitingMutex);
        owner->awaiting.remove(instanceId);
    }

    LocalSingleInstance *owner;
    QLocalServer *server = nullptr;
    QHash<QLocalSocket *, QByteArray> buffers;
    // Connections whose message was read and not yet answered.
    QHash<quint32, QLocalSocket *> waiting;
    quint32 nextInstanceId = 1;
};

LocalSingleInstance::LocalSingleInstance(const QString &key, QObject *parent)
    : SingleInstance(parent)
    , folder(instanceFolder(key))
    , socketFile(socketPath(key))
{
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
    becomeFirst();
}

LocalSingleInstance::~LocalSingleInstance()
{
    stopListening();
}

void LocalSingleInstance::stopListening()
{
    if (listenerThread) {
        // Runs after the answers this thread has already asked for, so every
        // message taken is answered. The server (which removes the socket
        // file) and the connections end on their own thread. A sender whose
        // message was not taken sees its connection drop and tries again until
        // the lock is free.
        Listener *target = listener;
        QMetaObject::invokeMethod(listener, [target] { target->close(); }, Qt::BlockingQueuedConnection);
        listenerThread->quit();
        listenerThread->wait();
        delete listenerThread;
        listenerThread = nullptr;
        listener = nullptr;
    }
    // Messages still queued for this thread are no longer taken: their senders
    // go on trying and take over with them.
    QMutexLocker lock(&awaitingMutex);
    awaiting.clear();
    pending.clear();
}

// Called with the lock held: listens on the socket, on the listener thread.
bool LocalSingleInstance::becomeFirst()
{
    secondary = false;
    // A socket file left by a killed instance would make listen() fail.
    QLocalServer::removeServer(socketFile);
    listenerThread = new QThread;
    listenerThread->setObjectName(QStringLiteral("single instance"));
    listener = new Listener(this);
    listener->moveToThread(listenerThread);
    connect(listenerThread, &QThread::finished, listener, &QObject::deleteLater);
    listenerThread->start();
    bool listening = false;
    QString error;
    Listener *target = listener;
    const QString path = socketFile;
    QMetaObject::invokeMethod(
        listener, [target, path, &listening, &error] { listening = target->listen(path, &error); },
        Qt::BlockingQueuedConnection);
    if (!listening)
        qWarning("Single instance: cannot listen on %s: %s", qPrintable(socketFile), qPrintable(error));
    return listening;
}

// A secondary's check on the first instance: false while it holds the lock.
// When it no longer does, this instance takes the lock and becomes first.
bool LocalSingleInstance::firstInstanceGone()
{
    if (!secondary || !lockFile || !lockFile->tryLock(0))
        return false;
    becomeFirst();
    return true;
}

bool LocalSingleInstance::isSecondary() const
{
    return secondary;
}

void LocalSingleInstance::deliver(quint32 instanceId, const QByteArray &message)
{
    pending.append({instanceId, message});
    deliverPending();
}

// Messages go out in the order they came, and only once someone listens: the
// first instance connects its handler after loading its window.
void LocalSingleInstance::deliverPending()
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&SingleInstance::receivedMessage);
    while (!pending.isEmpty() && isSignalConnected(signal)) {
        const auto [instanceId, message] = pending.takeFirst();
        if (take(instanceId))
            emit receivedMessage(instanceId, message);
    }
}

// Takes a message whose sender still waits, and asks for its answer. The answer
// is asked for before the message is emitted, so that a receiver which stops
// listening right away still leaves it answered.
bool LocalSingleInstance::take(quint32 instanceId)
{
    {
        QMutexLocker lock(&awaitingMutex);
        if (!awaiting.remove(instanceId))
            return false;
    }
    if (Listener *target = listener)
        QMetaObject::invokeMethod(target, [target, instanceId] { target->answer(instanceId); }, Qt::QueuedConnection);
    return true;
}

void LocalSingleInstance::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&SingleInstance::receivedMessage))
        QMetaObject::invokeMethod(this, &LocalSingleInstance::deliverPending, Qt::QueuedConnection);
}

bool LocalSingleInstance::sendMessage(const QByteArray &message, int timeoutMs)
{
    if (!secondary || quint64(message.size()) > maxMessageSize)
        return false;
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(message.size()), frame.data());
    frame += message;

    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    // Every wait is cut into short slices; between them a first instance that
    // has ended is noticed at once, while one that is merely slow (loading,
    // busy, stopped) is waited for until the deadline.
    const auto slice = [&deadline] { return int(std::clamp<qint64>(deadline.remainingTime(), 0, 100)); };
    const auto giveUp = [&](const QLocalSocket &socket) {
        return socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired() || firstInstanceGone();
    };
    for (;;) {
        if (firstInstanceGone() || deadline.hasExpired())
            return false;
        QLocalSocket socket;
        // The first instance may hold the lock and not listen yet.
        socket.connectToServer(socketFile);
        if (!socket.waitForConnected(slice())) {
            QThread::msleep(10);
            continue;
        }
        socket.write(frame);
        bool dropped = false;
        while (!dropped && socket.bytesToWrite() > 0) {
            if (!socket.waitForBytesWritten(slice()))
                dropped = giveUp(socket);
        }
        // Delivered only once the first instance confirms it read the whole message.
        while (!dropped && socket.bytesAvailable() < 1) {
            if (!socket.waitForReadyRead(slice()))
                dropped = giveUp(socket);
        }
        if (!dropped) {
            const bool delivered = socket.read(1) == QByteArray(1, ack);
            socket.disconnectFromServer();
            if (delivered)
                return true;
        }
        // Unanswered: the loop sees whether the first instance has gone, the
        // time has run out, or another attempt is due. The first instance
        // drops a message it has not taken together with its connection, so
        // sending it again cannot deliver it twice.
    }
}
