/*
 * Each KeepAwake gets its backend when it is built: the test factory if one is installed, or else
 * a logind backend. KeepAwake tracks on its own whether it holds the inhibitor, so repeated
 * acquire or release calls reach the backend only once per change, and the destructor releases.
 * The logind backend asks logind over the system bus for a blocking sleep inhibitor and keeps the
 * descriptor it returns. Resetting that descriptor closes it, which ends the inhibition.
 */
#include "KeepAwake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QMutex>

namespace {

QMutex s_factoryMutex;
std::function<std::unique_ptr<KeepAwake::Backend>()> s_factory;

// Holds a logind inhibitor lock: the lock lasts as long as the returned file
// descriptor stays open.
class LogindBackend final : public KeepAwake::Backend
{
public:
    void acquire() override
    {
        if (m_fd.isValid())
            return;
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected())
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep") << QStringLiteral("Quillfen")
             << QStringLiteral("Compressing images") << QStringLiteral("block");
        // Short timeout: a missing logind must not stall the interface.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        // The first reply argument is the inhibitor descriptor, and holding it keeps the lock.
        m_fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    }

    void release() override { m_fd = QDBusUnixFileDescriptor(); }

private:
    QDBusUnixFileDescriptor m_fd;
};

} // namespace

std::unique_ptr<KeepAwake::Backend> KeepAwake::createSystemBackend()
{
    return std::make_unique<LogindBackend>();
}

void KeepAwake::setBackendFactoryForTesting(std::function<std::unique_ptr<Backend>()> factory)
{
    QMutexLocker lock(&s_factoryMutex);
    s_factory = std::move(factory);
}

KeepAwake::KeepAwake()
{
    QMutexLocker lock(&s_factoryMutex);
    m_backend = s_factory ? s_factory() : createSystemBackend();
}

KeepAwake::~KeepAwake()
{
    release();
}

void KeepAwake::acquire()
{
    if (m_held)
        return;
    // Set even when the backend fails or is absent, so that a later release() still reaches the
    // backend's release.
    m_held = true;
    if (m_backend)
        m_backend->acquire();
}

void KeepAwake::release()
{
    if (!m_held)
        return;
    m_held = false;
    if (m_backend)
        m_backend->release();
}
