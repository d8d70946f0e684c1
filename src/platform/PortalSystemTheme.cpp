/*
 * Asks the desktop portal over D-Bus for its colour-scheme setting with a blocking call. It
 * unwraps the reply's variants to a number and maps it with schemeFromPortalValue. Any failure
 * along the way gives Light.
 */
#include "PortalSystemTheme.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

PortalSystemTheme::PortalSystemTheme() = default;

PortalSystemTheme::PortalSystemTheme(const QDBusConnection &bus, int timeoutMs)
    : bus(bus)
    , timeoutMs(timeoutMs)
{
}

PortalSystemTheme::~PortalSystemTheme() = default;

SystemTheme::Scheme PortalSystemTheme::scheme()
{
    // Without an injected connection, the session bus is taken anew at each call.
    const QDBusConnection connection = bus ? *bus : QDBusConnection::sessionBus();
    if (!connection.isConnected())
        return Scheme::Light;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // Blocks the calling thread for up to timeoutMs; an error or a timeout comes back as a
    // non-reply message type.
    const QDBusMessage reply = connection.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return Scheme::Light;
    // Read wraps the value in one or two variants depending on the portal's version.
    QVariant value = reply.arguments().constFirst();
    // At most three layers are peeled, so a value nested deeper is still a variant here and falls
    // to Light below.
    for (int depth = 0; depth < 3 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    if (value.userType() != QMetaType::UInt)
        return Scheme::Light;
    return schemeFromPortalValue(value.toUInt());
}
