#pragma once
// Fetches the update feed, decides whether a newer release exists, downloads its
// installer into the per-user "Update/<version>" folder and launches it.
// Lives on the GUI thread; all network work is asynchronous.

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

class QAction;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class ProcessLauncher;

// QSettings key of the version the user chose to skip.
extern const char *const skippedVersionKey;

class UpdateChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorMessageChanged)
    Q_PROPERTY(QString stateName READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QDateTime lastCheck READ lastCheckTime NOTIFY stateChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY stateChanged)

public:
    enum States {
        Normal = 0,
        Checking = 1,
        UpdateAvailable = 2,
        Downloading = 3,
        InstallAvailable = 4,
        Error = 5,
        UpToDate = 6,
    };
    Q_ENUM(States)

    explicit UpdateChecker(const QUrl &feedUrl, QObject *parent = nullptr);
    ~UpdateChecker() override;

    QString state() const { return stateNames.value(currentState); }
    QString stateName() const { return state(); }
    States stateValue() const { return currentState; }
    QString error() const { return errorText; }
    QDateTime lastCheckTime() const { return lastCheck; }

    // The kept feed entries, newest first.
    QList<QVariantMap> versions() const { return versionList; }
    // "version" / "build" of the newest entry; empty without entries.
    QString latestVersion() const;
    QString latestBuild() const;
    // Installer URL of the newest entry, resolved against the feed's final URL.
    QUrl setupUrl() const;

    void setIgnoreNetworkErrors(bool ignore) { ignoreNetworkErrors = ignore; }
    // Replaces the feed URL; sends a check that waited for a usable URL.
    void setCheckUrl(const QUrl &url);
    QUrl feedUrl() const { return checkUrl; }
    // The launcher used by install(); the system launcher when none is set.
    void setProcessLauncher(ProcessLauncher *launcher);
    QAction *stateAction() const { return action; }
    qint32 downloadSize() const { return m_downloadSize; }
    QString installerFilePath() const { return installerFile; }

    // The request used for every update request (feed, size request, download).
    QNetworkRequest makeRequest(const QUrl &url) const;
    // How long a request may go without receiving anything before it ends with
    // an error; tests make it short.
    void setTransferTimeout(int milliseconds) { transferTimeoutMs = milliseconds; }
    int transferTimeout() const { return transferTimeoutMs; }

    // Largest feed reply read; a longer one ends the check with an error.
    static constexpr qint64 maxFeedBytes = 4 * 1024 * 1024;
    // Default of the transfer timeout of every update request.
    static constexpr int defaultTransferTimeoutMs = 30000;

    // 5-byte key that orders version texts bytewise (see the .cpp for the rules).
    static QByteArray versionKey(const QString &version);
    // "major.minor" of the running Windows version.
    static QString osVersion();
    static bool isOsVersionInRange(const QString &min, const QString &max);
    // "1.5 kB" style size text; empty for negative sizes.
    static QString formatSize(qint32 bytes);

    // Download locations: "<app data>/Update", ".../Update/<version>" and the
    // installer file inside it. Empty when the version or the URL's file name
    // could leave that folder.
    static QString updatesDir(bool create);
    static QString versionDir(const QString &version, bool create);
    static QString installerPath(const QString &version, const QUrl &url, bool create);
    // True for a plain file or folder name: no separators, drive colons,
    // control characters, and not "." or "..".
    static bool isSafePathComponent(const QString &name);

    // Routes exitRequest to the application object's quitApp() or quit().
    static void connectExitRequestToQuit(UpdateChecker *checker);
    static void quitOnExitRequest();

signals:
    void exitRequest();
    void prepareForExit();
    void stateChanged();
    void checkStarted();
    void errorMessageChanged();
    void downloadSizeChanged();
    void downloadedChanged();
    void progressChanged(int progress, int total);

public slots:
    void check(bool forced, bool checkBuild);
    void check(bool forced) { check(forced, false); }
    void check() { check(false, false); }
    void download();
    void install();
    void abortDownload();
    void abortCheck();
    void checkFinished();
    void downloadReadyRead();
    void downloadFinished();
    void sizeRequestFinished();

private:
    void setState(States state);
    void setError(const QString &text);
    void updateAction();
    void removeOldDownloads();
    void sendCheckRequest(const QUrl &url);
    void sendSizeRequest(const QUrl &url);
    void sendDownloadRequest(const QUrl &url);
    void failCheck(const QString &detail);
    QString replyErrorText(QNetworkReply *reply) const;
    void checkDataArrived();
    void failDownload(const QString &text);
    void writeAvailableData(QNetworkReply *reply);
    qint64 downloadLimit(QNetworkReply *reply) const;
    void parseFeed(const QByteArray &body, const QString &runningVersion, bool allowBeta, bool &parsed);
    QString expectedSha256() const;
    void dropReply(QNetworkReply *&reply);
    bool followRedirect(QNetworkReply *reply, QUrl *target, bool requireHttps);

    QNetworkAccessManager *manager = nullptr;
    QNetworkReply *checkReply = nullptr;
    QNetworkReply *downloadReply = nullptr;
    QNetworkReply *sizeReply = nullptr;
    QFile partFile;
    QUrl checkUrl;
    QString errorText;
    QString installerFile;
    QHash<int, QString> stateNames;
    QDateTime lastCheck;
    QList<QVariantMap> versionList;
    QUrl responseUrl;
    qint32 m_downloadSize = 0;
    qint32 receivedBytes = 0;
    bool installerOnDisk = false;
    bool installerVerified = false;
    QString userAgentInfo;
    QAction *action = nullptr;
    bool ignoreNetworkErrors = false;
    States currentState = Normal;
    bool checkBuild = false;
    bool forced = false;
    bool delayedCheck = false;

    ProcessLauncher *launcher = nullptr;
    int redirectSteps = 0;       // redirects followed by hand for the running request
    bool partOpenFailed = false; // the last attempt to open the part file failed
    bool partWriteFailed = false;
    int transferTimeoutMs = defaultTransferTimeoutMs;
};

Q_DECLARE_METATYPE(UpdateChecker::States)
