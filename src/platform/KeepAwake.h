#pragma once

#include <functional>
#include <memory>

// Asks the operating system not to put the machine to sleep while a batch
// runs. On Linux this is a systemd-logind "sleep" inhibitor taken over the
// system D-Bus; without a system bus it does nothing. The display may still
// blank. Acquire and release are idempotent; the destructor releases.
class KeepAwake
{
public:
    // The operating-system side; tests install a fake to count calls.
    class Backend
    {
    public:
        virtual ~Backend() = default;
        virtual void acquire() = 0;
        virtual void release() = 0;
    };

    KeepAwake();
    ~KeepAwake();
    KeepAwake(const KeepAwake &) = delete;
    KeepAwake &operator=(const KeepAwake &) = delete;

    void acquire();
    void release();
    bool isHeld() const { return m_held; }

    // Test seam: every KeepAwake made afterwards gets its backend from
    // `factory` (an empty function restores the system backend).
    static void setBackendFactoryForTesting(std::function<std::unique_ptr<Backend>()> factory);

    // The system backend: logind inhibitor when a system bus is reachable.
    static std::unique_ptr<Backend> createSystemBackend();

private:
    std::unique_ptr<Backend> m_backend;
    bool m_held = false;
};
