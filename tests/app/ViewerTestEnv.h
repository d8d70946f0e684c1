#pragma once
// Shared set-up of the application-viewer tests: private HOME and XDG folders,
// isolated settings, and every outside service of the updater and the usage
// tracker pointed at a closed local port, so no test reaches the network.
#include "AppTracker.h"
// Updater.h holds guarded pointers to the dialogs, which need their full types.
#include "DownloadDialog.h"
#include "UpdateDialog.h"
#include "UpdateInfoDialog.h"
#include "TestSupport.h"
#include "Updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

namespace ViewerTestEnv {

// A local address on which nothing listens: requests fail at once.
inline QString closedLocalUrl(const char *path = "/")
{
    return QStringLiteral("http://127.0.0.1:9") + QLatin1String(path);
}

inline void pointServicesAtClosedPort()
{
    QSettings settings;
    settings.setValue(QLatin1String(Updater::webServerKey), closedLocalUrl(""));
    settings.setValue(QLatin1String(AppTracker::endpointKey), closedLocalUrl("/mp/collect"));
    settings.setValue(QLatin1String(AppTracker::ipServiceKeys[0]), closedLocalUrl("/ip1"));
    settings.setValue(QLatin1String(AppTracker::ipServiceKeys[1]), closedLocalUrl("/ip2"));
}

inline void isolate()
{
    static QTemporaryDir home;
    const QByteArray root = home.path().toUtf8();
    qputenv("HOME", root);
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QByteArray dir = root + '/' + name;
        QDir().mkpath(QString::fromUtf8(dir));
        qputenv(name, dir);
    }
    TestSupport::isolateUserPaths();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    QSettings().clear();
    pointServicesAtClosedPort();
}

} // namespace ViewerTestEnv
