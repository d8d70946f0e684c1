#pragma once
// Starts a downloaded installer without waiting for it. The update checker calls
// the three steps in order; tests substitute a fake that records the calls.

#include <QString>

class ProcessLauncher
{
public:
    virtual ~ProcessLauncher() = default;

    // Lets the started program bring its window to the front (a no-op where the
    // window system does not restrict that).
    virtual void allowForeground();
    // Starts the program at path as a detached process; false with errorText on failure.
    virtual bool startDetached(const QString &path, QString *errorText);
    // Fallback: asks the desktop to open the file with its default handler.
    virtual bool openWithShell(const QString &path, QString *errorText);

    // The launcher used when none is injected.
    static ProcessLauncher *system();
};
