// Runs the message handlers in a process of their own (a message handler is
// process-wide). Usage:
//   logging_helper console
//   logging_helper log <path or ""> [key=value ...]   settings to store first
//   logging_helper threads <path>                      8 threads x 500 messages
//   logging_helper race <path>                         a thread logs while the header is written

#include "Logging.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThread>

#include <atomic>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillfen"));
    QCoreApplication::setOrganizationName(QStringLiteral("Norvale"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    const QString mode = args.at(1);
    const QString path = args.size() > 2 ? args.at(2) : QString();

    for (int i = 3; i < args.size(); ++i) {
        const QString key = args.at(i).section(QLatin1Char('='), 0, 0);
        const QString value = args.at(i).section(QLatin1Char('='), 1);
        QSettings().setValue(key, value);
    }
    qInstallMessageHandler(consoleMessageHandler);

    if (mode == QLatin1String("console")) {
        qDebug("y");
        qCDebug(lcApp, "category debug");
        qWarning("x");
        return 0;
    }
    if (mode == QLatin1String("log")) {
        startLogMode(path);
        qDebug("y");
        qCDebug(lcPreview, "preview debug");
        qWarning("x");
        qCritical("c");
        qInfo("i");
        return 0;
    }
    if (mode == QLatin1String("threads")) {
        startLogMode(path);
        QList<QThread *> threads;
        for (int t = 0; t < 8; ++t) {
            threads << QThread::create([t] {
                for (int i = 0; i < 500; ++i)
                    qDebug("thread %d message %d with some text to make the line longer", t, i);
            });
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            thread->wait();
            delete thread;
        }
        return 0;
    }
    if (mode == QLatin1String("race")) {
        std::atomic<bool> stop{false};
        std::atomic<int> count{0};
        QThread *thread = QThread::create([&] {
            while (!stop.load()) {
                qDebug("worker line");
                ++count;
            }
        });
        thread->start();
        while (count.load() < 100)
            QThread::yieldCurrentThread();
        startLogMode(path);
        // The worker's lines up to here may have gone to the console handler.
        const int logged = count.load();
        while (count.load() < logged + 500)
            QThread::yieldCurrentThread();
        stop = true;
        thread->wait();
        delete thread;
        return 0;
    }
    return 2;
}
