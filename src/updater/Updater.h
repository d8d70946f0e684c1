#pragma once
// Decides when to look for a new version (2 s after start by the owner, then
// whenever the last check is a day old) and turns the checker's states into the
// update dialogs and message boxes.

#include <QDateTime>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QUrl>

#include <functional>

class QWidget;
class DownloadDialog;
class UpdateChecker;
class UpdateDialog;
class UpdateInfoDialog;

class Updater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QDateTime lastCheckUpdate READ lastCheckUpdate NOTIFY checked)

public:
    // Settings key of the maker's web server, its default, and the feed's path on it.
    static const char *const webServerKey;
    static const char *const defaultWebServer;
    static const char *const feedPath;

    Updater(const QUrl &feedUrl, const QPixmap &icon, QObject *parent = nullptr);
    ~Updater() override;

    // The maker's web server and the update feed on it, from the settings.
    static QUrl webServerUrl();
    static QUrl defaultFeedUrl();

    void setCheckPeriod(qint64 minutes) { checkPeriod = minutes; }
    qint64 checkPeriodMinutes() const { return checkPeriod; }
    void setLastCheck(const QDateTime &time) { m_lastCheckUpdate = time; }
    QDateTime lastCheckUpdate() const { return m_lastCheckUpdate; }
    void setIgnoreNetworkErrors(bool ignore);
    void setSilent(bool isSilent) { silent = isSilent; }
    bool isSilent() const { return silent; }
    // The time source of the schedule; the local clock by default.
    void setClock(std::function<QDateTime()> clock);
    bool isVersionSkipped(const QString &version) const;

    UpdateChecker *checker() const { return m_checker; }
    UpdateDialog *updateDialog() const { return m_updateDialog; }
    DownloadDialog *downloadDialog() const { return m_downloadDialog; }
    UpdateInfoDialog *checkingDialog() const { return m_checkingDialog; }
    bool isUpdateTimerRunning() const { return timerId != -1; }

public slots:
    void check();
    void checkerStateChanged();
    void startUpdateTimer();
    // One tick of the minute timer: checks when the last check is a period old.
    void periodicCheck();

signals:
    void checked();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QDateTime now() const;
    void showCheckingDialog();
    void showUpdateDialog();
    void showDownloadDialog();
    void showErrorMessage();
    void showUpToDateMessage();
    void showMessage(int icon, const QString &title, const QString &text);
    void centerOnParent(QWidget *dialog) const;

    qint64 checkPeriod = 1440;
    QDateTime m_lastCheckUpdate;
    UpdateChecker *m_checker = nullptr;
    QPointer<UpdateDialog> m_updateDialog;
    QPointer<DownloadDialog> m_downloadDialog;
    QPointer<UpdateInfoDialog> m_checkingDialog;
    QPixmap icon;
    QWidget *parentWidget = nullptr;
    bool silent = true;
    bool silentCheck = true;
    bool wasChecking = false;
    int timerId = -1;
    std::function<QDateTime()> clock;
};
