#pragma once

#include "SingleInstance.h"

#include <QList>
#include <QLockFile>
#include <QMutex>
#include <QSet>

#include <memory>
#include <utility>

class QThread;

// SingleInstance over a local socket. Both the socket and a lock file live in a
// private folder (mode 0700) in the user's runtime folder, named after the key
// and the user id. The lock file decides who is first: a lock left by a killed
// instance is stale and taken over, and its dead socket is removed. The server
// accepts only peers of the same user.
//
// The first instance accepts connections and reads messages on a thread of its
// own, even while its own thread is busy; the messages then reach
// `receivedMessage` on this object's thread, and are kept until something is
// connected to that signal. A later start is answered only once its message has
// been emitted there, so it never exits believing a message was handed over
// that this instance then drops.
class LocalSingleInstance : public SingleInstance
{
    Q_OBJECT
public:
    explicit LocalSingleInstance(const QString &key, QObject *parent = nullptr);
    ~LocalSingleInstance() override;

    bool isSecondary() const override;
    // Keeps trying for as long as the first instance holds its lock, within
    // `timeoutMs`. When the first instance ends while a message waits, this
    // instance takes its place: the call returns false and isSecondary()
    // turns false.
    bool sendMessage(const QByteArray &message, int timeoutMs) override;
    // Closes the socket and every connection whose message has not been
    // emitted yet, unanswered; the lock stays until this object is destroyed.
    void stopListening() override;

    // The private folder and the socket path for `key` of the current user.
    static QString instanceFolder(const QString &key);
    static QString socketPath(const QString &key);

    // Largest message accepted; a longer one is dropped with its connection.
    static constexpr quint32 maxMessageSize = 64u * 1024u * 1024u;

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    class Listener;

    bool becomeFirst();
    bool firstInstanceGone();
    void deliver(quint32 instanceId, const QByteArray &message);
    void deliverPending();
    bool take(quint32 instanceId);

    QString folder;
    QString socketFile;
    std::unique_ptr<QLockFile> lockFile;
    QThread *listenerThread = nullptr;
    Listener *listener = nullptr;
    QList<std::pair<quint32, QByteArray>> pending;
    // Messages read whose senders still wait for the answer: the listener adds
    // them and drops those whose sender hung up; this object's thread takes
    // them when it emits them, and forgets them all when it stops listening.
    QMutex awaitingMutex;
    QSet<quint32> awaiting;
    bool secondary = false;
};
