// Serves update feeds of many entries from a local server and reports how long
// the checker takes from the request to its decision, so that the handling of
// the feed can be seen to grow linearly with the number of entries.
//
//   bench_updatefeed [entries...]    (default: 10000 30000)

#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "UpdateChecker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>

namespace {

// A feed of `count` installable entries in a scrambled order, all newer than
// 1.2; about 110 bytes an entry, so 30,000 stay below the feed size limit.
QByteArray feed(int count)
{
    QByteArray body = "<UpdateInfo>";
    for (int i = 0; i < count; ++i) {
        const int n = int((qint64(i) * 7919) % count);
        body += "<VersionInfo><current>2." + QByteArray::number(n / 10000) + '.' + QByteArray::number(n / 100 % 100)
            + '.' + QByteArray::number(n % 100) + "</current><url><win64 min=\"6.1\">https://h.invalid/s.exe</win64>"
              "</url></VersionInfo>";
    }
    return body + "</UpdateInfo>";
}

qint64 peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestSupport::isolateUserPaths();
    QCoreApplication::setApplicationName(QStringLiteral("bench_updatefeed"));
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2"));

    QList<int> counts;
    for (const QString &arg : app.arguments().mid(1))
        counts << arg.toInt();
    if (counts.isEmpty())
        counts = {10000, 30000};

    LocalHttpServer server;
    if (!server.start())
        return 1;
    std::printf("%10s %12s %12s %14s %12s\n", "entries", "feed bytes", "check ms", "us per entry", "peak RSS MB");
    for (const int count : counts) {
        LocalHttpServer::Response response;
        response.body = feed(count);
        server.setResponse("/feed.xml", response);
        if (response.body.size() > UpdateChecker::maxFeedBytes)
            std::printf("%10d %12lld  (above the feed size limit: the check ends in an error)\n", count,
                        qint64(response.body.size()));
        UpdateChecker checker(server.url(QStringLiteral("/feed.xml")));
        QEventLoop loop;
        QObject::connect(&checker, &UpdateChecker::stateChanged, &loop, [&] {
            if (checker.stateValue() != UpdateChecker::Checking)
                loop.quit();
        });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        checker.check();
        loop.exec();
        const qint64 ms = timer.elapsed();
        const qsizetype kept = checker.versions().size();
        std::printf("%10d %12lld %12lld %14.1f %12.1f   kept %lld, state \"%s\"\n", count, qint64(response.body.size()),
                    ms, count > 0 ? 1000.0 * double(ms) / count : 0.0, double(peakRssKiB()) / 1024.0,
                    qint64(kept), qPrintable(checker.state()));
    }
    return 0;
}
