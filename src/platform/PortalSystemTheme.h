#pragma once

#include "SystemTheme.h"

#include <QDBusConnection>

// Reads "org.freedesktop.appearance" / "color-scheme" through the XDG desktop
// portal's Settings interface. No bus, no portal or no answer within the time
// limit counts as Light.
class PortalSystemTheme : public SystemTheme
{
public:
    PortalSystemTheme();
    explicit PortalSystemTheme(const QDBusConnection &bus, int timeoutMs = 1000);
    ~PortalSystemTheme() override;

    Scheme scheme() override;

private:
    QDBusConnection bus;
    int timeoutMs;
};
