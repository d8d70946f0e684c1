/*
 * Maps portal values to schemes, and hands out either the injected test theme or one portal theme
 * built on first use.
 */
#include "SystemTheme.h"

#include "PortalSystemTheme.h"

#include <atomic>

namespace {
// Atomic, so a theme stored from one thread is read whole by system() on another.
std::atomic<SystemTheme *> s_injected{nullptr};
}

SystemTheme::~SystemTheme() = default;

SystemTheme::Scheme SystemTheme::schemeFromPortalValue(unsigned value)
{
    return value == 1 ? Scheme::Dark : Scheme::Light;
}

SystemTheme *SystemTheme::system()
{
    if (SystemTheme *injected = s_injected.load())
        return injected;
    static PortalSystemTheme theme;
    return &theme;
}

void SystemTheme::setSystemForTesting(SystemTheme *theme)
{
    s_injected.store(theme);
}
