#pragma once

#include "SingleInstance.h"

#include <QHash>
#include <QLockFile>

#include <memory>

class QLocalServer;
class QLocalSocket;

// SingleInstance over a local socket. Both the socket and a lock file live in a
// private folder (mode 0700) in the user's runtime folder, named after the key
// and the user id. The lock file decides who is first: a lock left by a killed
// instance is stale and taken over, and its dead socket is removed. The server
// accepts only peers of the same user.
class LocalSingleInstance : public SingleInstance
{
    Q_OBJECT
public:
    explicit LocalSingleInstance(const QString &key, QObject *parent = nullptr);
    ~LocalSingleInstance() override;

    bool isSecondary() const override;
    bool sendMessage(const QByteArray &message, int timeoutMs) override;

    // The private folder and the socket path for `key` of the current user.
    static QString instanceFolder(const QString &key);
    static QString socketPath(const QString &key);

    // Largest message accepted; a longer one is dropped with its connection.
    static constexpr quint32 maxMessageSize = 64u * 1024u * 1024u;

private:
    void acceptConnections();
    void readFrom(QLocalSocket *socket);

    QString socketFile;
    std::unique_ptr<QLockFile> lockFile;
    QLocalServer *server = nullptr;
    QHash<QLocalSocket *, QByteArray> buffers;
    quint32 nextInstanceId = 1;
    bool secondary = false;
};
