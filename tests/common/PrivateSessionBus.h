#pragma once
// A D-Bus daemon of the test's own (no service activation, no system services),
// so tests can play desktop services without a desktop session.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // Starts dbus-daemon; false (with the reason in errorText) when it cannot.
    bool start(QString *errorText = nullptr);
    // The bus address, for QDBusConnection::connectToBus or DBUS_SESSION_BUS_ADDRESS.
    QString address() const { return busAddress; }

private:
    QTemporaryDir dir;
    QProcess daemon;
    QString busAddress;
};
