#pragma once

// Whether the desktop asks applications for a light or a dark look: the answer
// the Windows value "AppsUseLightTheme" gives there (0 = dark).
class SystemTheme
{
public:
    enum class Scheme { Light, Dark };

    virtual ~SystemTheme();

    // Asked once at start-up; Light when the desktop does not say.
    virtual Scheme scheme() = 0;

    // Maps the desktop portal's "color-scheme" value: 1 (prefers dark) is Dark,
    // 0 (no preference), 2 (prefers light) and anything else Light.
    static Scheme schemeFromPortalValue(unsigned value);

    // The theme used when none is injected (the desktop portal on the session bus).
    static SystemTheme *system();
    // Test seam: `theme` (not owned) answers instead; nullptr restores the system one.
    static void setSystemForTesting(SystemTheme *theme);
};
