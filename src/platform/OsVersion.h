#pragma once
// The Windows version that update ranges and usage reports are compared with.
// On Windows the system reports it; elsewhere it is the setting
// "platform/windowsVersion", so the feed logic behaves as it would on Windows.

#include <QString>
#include <QVersionNumber>

class OsVersion
{
public:
    // Settings key and its default (a current Windows 10 release: major.minor.build).
    static const char *const settingsKey;
    static const char *const defaultVersion;

    // The running Windows version as major.minor.build; never empty.
    static QVersionNumber windowsVersion();
};
