#pragma once
// The XDG desktop portal's Settings interface ("org.freedesktop.portal.Settings"),
// answering "org.freedesktop.appearance" / "color-scheme" with a chosen value.
// Register it on a bus at "/org/freedesktop/portal/desktop" under the service
// "org.freedesktop.portal.Desktop". Blocking callers in the same process need
// it to live in another thread.

#include <QAtomicInt>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>

class FakeDesktopPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QAtomicInt colorScheme = 0;  // 0 no preference, 1 prefers dark, 2 prefers light
    QAtomicInt doubleWrapped = 0; // older portals wrap the value in two variants
    QAtomicInt fail = 0;          // answer every read with an error

public slots:
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        if (fail.loadRelaxed() || nameSpace != QLatin1String("org.freedesktop.appearance")
            || key != QLatin1String("color-scheme")) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("not found"));
            return QDBusVariant();
        }
        const QDBusVariant inner(QVariant::fromValue(uint(colorScheme.loadRelaxed())));
        return doubleWrapped.loadRelaxed() ? QDBusVariant(QVariant::fromValue(inner)) : inner;
    }
};
