/*
 * Reads the Windows version from the settings, trimmed and parsed. Text that does not parse as a
 * version falls back to the built-in default.
 */
#include "OsVersion.h"

#include <QSettings>

const char *const OsVersion::settingsKey = "platform/windowsVersion";
const char *const OsVersion::defaultVersion = "10.0.19045";

QVersionNumber OsVersion::windowsVersion()
{
    const QString text = QSettings().value(QLatin1String(settingsKey), QLatin1String(defaultVersion)).toString();
    const QVersionNumber parsed = QVersionNumber::fromString(text.trimmed());
    return parsed.isNull() ? QVersionNumber::fromString(QLatin1String(defaultVersion)) : parsed;
}
