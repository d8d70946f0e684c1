/*
 * Schedules update checks and turns each state the checker reports into a window: a checking box,
 * the update announcement, the download dialog, or a warning or information box. A minute timer,
 * started five seconds after construction, calls check() once the last check is a period old;
 * check() records the time and whether this run is silent. checkerStateChanged alone opens these
 * windows, and it uses the previous state to keep silent checks quiet about their own failures.
 */
#include "Updater.h"

#include "DownloadDialog.h"
#include "UpdateChecker.h"
#include "UpdateDialog.h"
#include "UpdateInfoDialog.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <QTimerEvent>
#include <QWidget>

const char *const Updater::webServerKey = "updater/webServer";
const char *const Updater::defaultWebServer = "https://www.norvale.com";
const char *const Updater::feedPath = "/files/Quillfen.xml";

Updater::Updater(const QUrl &feedUrl, const QPixmap &dialogIcon, QObject *parent)
    : QObject(parent)
    , m_checker(new UpdateChecker(feedUrl, this))
    , icon(dialogIcon)
    , parentWidget(qobject_cast<QWidget *>(parent))
{
    m_checker->setIgnoreNetworkErrors(true);
    UpdateChecker::connectExitRequestToQuit(m_checker);
    connect(m_checker, &UpdateChecker::stateChanged, this, &Updater::checkerStateChanged);
    QTimer::singleShot(5000, Qt::CoarseTimer, this, &Updater::startUpdateTimer);
}

Updater::~Updater()
{
    // The checking box is parented to the owner's widget, not to this object, so it is deleted
    // here by hand.
    delete m_checkingDialog.data();
}

QUrl Updater::webServerUrl()
{
    return QUrl(QSettings().value(QLatin1String(webServerKey), QLatin1String(defaultWebServer)).toString());
}

QUrl Updater::defaultFeedUrl()
{
    QUrl url = webServerUrl();
    // setPath replaces any path given with the stored server address and keeps its scheme, host
    // and port.
    url.setPath(QLatin1String(feedPath));
    return url;
}

void Updater::setIgnoreNetworkErrors(bool ignore)
{
    m_checker->setIgnoreNetworkErrors(ignore);
}

void Updater::setClock(std::function<QDateTime()> newClock)
{
    clock = std::move(newClock);
}

QDateTime Updater::now() const
{
    return clock ? clock() : QDateTime::currentDateTime();
}

bool Updater::isVersionSkipped(const QString &version) const
{
    return QSettings().value(QLatin1String(skippedVersionKey)).toString() == version;
}

void Updater::check()
{
    // The silence flag is copied per check, so changing it while a check runs does not change how
    // that check's result is shown. The time is recorded before the result is known, so a failed
    // check still waits a full period before the next one.
    silentCheck = silent;
    wasChecking = true;
    m_checker->check(false, false);
    m_lastCheckUpdate = now();
    emit checked();
}

void Updater::startUpdateTimer()
{
    if (timerId != -1)
        return;
    timerId = startTimer(60000, Qt::CoarseTimer);
}

void Updater::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timerId) {
        QObject::timerEvent(event);
        return;
    }
    periodicCheck();
}

void Updater::periodicCheck()
{
    // A period of zero or less turns periodic checks off; direct calls to check() still work.
    if (checkPeriod <= 0)
        return;
    // With the default 1440 minutes a tick checks once 86400 seconds have passed since the last
    // check, or at once when no check time is known.
    if (!m_lastCheckUpdate.isValid() || m_lastCheckUpdate.secsTo(now()) >= checkPeriod * 60)
        check();
}

void Updater::checkerStateChanged()
{
    const UpdateChecker::States state = m_checker->stateValue();
    // Any state but Checking ends the checking box; the guarded pointer is cleared first, so the
    // box is closed and deleted only once.
    if (state != UpdateChecker::Checking && m_checkingDialog) {
        UpdateInfoDialog *dialog = m_checkingDialog;
        m_checkingDialog = nullptr;
        dialog->close();
        dialog->deleteLater();
    }
    switch (state) {
    case UpdateChecker::Checking:
        if (!silentCheck)
            showCheckingDialog();
        break;
    case UpdateChecker::UpdateAvailable:
        showUpdateDialog();
        break;
    case UpdateChecker::Downloading:
        showDownloadDialog();
        break;
    case UpdateChecker::InstallAvailable:
        // A visible download dialog is kept; only a missing or hidden one is built anew.
        if (!m_downloadDialog || !m_downloadDialog->isVisible())
            showDownloadDialog();
        break;
    case UpdateChecker::Error:
        // A silent check hides an error that follows straight from Checking, which is its own
        // failure; an error reached from any other state, such as Downloading, is shown.
        if (!(silentCheck && wasChecking))
            showErrorMessage();
        break;
    case UpdateChecker::UpToDate:
        if (!silentCheck)
            showUpToDateMessage();
        break;
    case UpdateChecker::Normal:
        break;
    }
    // Recorded after the switch, so the error rule above sees the state before this one.
    wasChecking = state == UpdateChecker::Checking;
}

void Updater::showCheckingDialog()
{
    if (m_checkingDialog)
        return;
    m_checkingDialog = new UpdateInfoDialog(parentWidget);
    centerOnParent(m_checkingDialog);
    m_checkingDialog->show();
}

void Updater::showUpdateDialog()
{
    if (isVersionSkipped(m_checker->latestVersion()))
        return;
    if (m_updateDialog) {
        // The old announcement is cut off and deleted, so two announcements are not open at once.
        disconnect(this, nullptr, m_updateDialog, nullptr);
        m_updateDialog->deleteLater();
        m_updateDialog = nullptr;
    }
    m_updateDialog = new UpdateDialog(icon, m_checker, parentWidget);
    connect(this, &QObject::destroyed, m_updateDialog, &QObject::deleteLater);
    UpdateDialog *dialog = m_updateDialog;
    // Shown from the event loop; if another announcement replaced this one before then, the stale
    // one stays hidden, and because the dialog is the context object, deleting it drops the call.
    QTimer::singleShot(0, dialog, [this, dialog] {
        if (m_updateDialog != dialog)
            return;
        dialog->show();
        centerOnParent(dialog);
        dialog->raise();
        dialog->activateWindow();
    });
}

void Updater::showDownloadDialog()
{
    if (m_downloadDialog) {
        m_downloadDialog->deleteLater();
        m_downloadDialog = nullptr;
    }
    m_downloadDialog = new DownloadDialog(icon, m_checker, parentWidget);
    connect(this, &QObject::destroyed, m_downloadDialog.data(), &QObject::deleteLater);
}

void Updater::showMessage(int boxIcon, const QString &title, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Icon(boxIcon), title, text, QMessageBox::NoButton, nullptr,
                                Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // Error texts may quote addresses from the feed; never read them as markup.
    box->setTextFormat(Qt::PlainText);
    // The box has no parent and deletes itself when closed, so nothing here keeps track of it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    centerOnParent(box);
}

void Updater::showErrorMessage()
{
    showMessage(QMessageBox::Warning, tr("Failed to update"), m_checker->error());
}

void Updater::showUpToDateMessage()
{
    showMessage(QMessageBox::Information, QCoreApplication::applicationName(),
                tr("You have the latest version") + QStringLiteral(" (%1)").arg(QCoreApplication::applicationVersion()));
}

void Updater::centerOnParent(QWidget *dialog) const
{
    if (!parentWidget || !dialog)
        return;
    // Moves the dialog by half the spare room from the parent's top-left: a 300x200 dialog over an
    // 800x600 parent lands 250,200 in. Nothing moves without a parent widget, such as when the
    // owner is not a widget.
    const QPoint topLeft = parentWidget->geometry().topLeft();
    const QSize room = parentWidget->size() - dialog->size();
    dialog->move(topLeft + QPoint(room.width() / 2, room.height() / 2));
}
