#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillfen"));
    QApplication::setOrganizationName(QStringLiteral("Norvale"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));

    // The window arrives with the interface; until then the program says so,
    // then starts its event loop and quits cleanly.
    qWarning("Quillfen %s: the main window is not built yet.", qPrintable(QApplication::applicationVersion()));
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
