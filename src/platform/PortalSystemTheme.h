#pragma once

#include "SystemTheme.h"

#include <QDBusConnection>

#include <optional>

// Reads "org.freedesktop.appearance" / "color-scheme" through the XDG desktop
// portal's Settings interface. No bus, no portal or no answer within the time
// limit counts as Light.
class PortalSystemTheme : public SystemTheme
{
public:
    // Asks on the session bus, taken when asked (not kept by a process-wide instance).
    PortalSystemTheme();
    explicit PortalSystemTheme(const QDBusConnection &bus, int timeoutMs = 1000);
    ~PortalSystemTheme() override;

    Scheme scheme() override;

private:
    std::optional<QDBusConnection> bus;
    int timeoutMs = 1000;
};
