#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

// One interactive instance per user: a later start finds the running one, hands
// it a message and exits. The first instance receives the messages.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when another instance of this user with the same key already runs.
    virtual bool isSecondary() const = 0;
    // Secondary instance only: delivers `message` to the first instance and waits
    // at most `timeoutMs` until it has been emitted there by receivedMessage.
    // False when it was not delivered. When the first instance has ended
    // meanwhile, an implementation may take its place: isSecondary() is false
    // afterwards.
    virtual bool sendMessage(const QByteArray &message, int timeoutMs) = 0;
    // First instance: takes no more messages from now on, for a first instance
    // that can no longer act on them (its event loop has ended); messages not
    // yet emitted are not delivered. It still counts as running until it is
    // destroyed, so a later start waits and takes over only then.
    virtual void stopListening() = 0;

    // The system implementation for `key` (the program's name). The key is
    // scoped to the current user and does not depend on the executable's path.
    static std::unique_ptr<SingleInstance> create(const QString &key);

signals:
    // First instance: a later start sent `message`; `instanceId` counts senders.
    void receivedMessage(quint32 instanceId, QByteArray message);
};
