#pragma once
// Sends usage events to the Google Analytics 4 Measurement Protocol. The public
// address is looked up once from two IP-echo services; events that arrive during
// the lookup wait and are sent together when it ends. Never reports failures.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

class QNetworkAccessManager;
class QNetworkReply;

class AppTracker : public QObject
{
    Q_OBJECT
public:
    enum EventType {
        AppStart = 2,
        AppQuit = 3,
        AppUpdated = 4,
        AppFacebook = 5,
        AppTwitter = 6,
        AppDonate = 7,
        AppNorvaleCode = 8,
        AppReddit = 9,
        AppFirstRun = 10,
    };
    Q_ENUM(EventType)

    struct PendingEvent
    {
        QString name;
        QVariantMap params;
    };

    // Settings keys of the outside addresses and credentials, with their defaults.
    static const char *const endpointKey;      // collection endpoint (path "/mp/collect")
    static const char *const ipServiceKeys[2]; // the two IP-echo services, asked in order
    static const char *const measurementIdKey;
    static const char *const apiSecretKey;
    static const char *const clientIdKey;

    // Reads the endpoint, the IP-echo services and the credentials from the settings.
    explicit AppTracker(QObject *parent = nullptr);

    // Looks up the event's name and posts it; unknown codes send nothing.
    Q_INVOKABLE void trackEvent(int code, const QString &label = QString());

    void setClientId(const QString &id) { clientId = id; }
    void setAppName(const QString &name) { appName = name; }
    void setAppVersion(const QString &version) { appVersion = version; }
    void setMeasurementId(const QString &id) { measurementId = id; }
    void setApiSecret(const QString &secret) { apiSecret = secret; }
    // How long a request (IP echo or event) may go without receiving anything
    // before it ends with an error; tests make it short.
    void setTransferTimeout(int milliseconds) { transferTimeoutMs = milliseconds; }
    QString sessionIdText() const { return sessionId; }
    QString ipAddress() const { return ipOverride; }
    bool isIpResolved() const { return ipResolved; }

    static QString eventName(int code);
    static QVariantMap labelParams(const QString &label);
    // New random client id: a UUID without braces.
    static QString generateClientId();
    // "11.0" on Windows 11 (build 22000+), otherwise "major.minor".
    static QString osVersionString();
    // Dotted version as a number, two decimal digits per part: 1.2.3 -> 10203.
    static quint32 versionCode(const QString &version, int parts);
    // The client id kept under "id"; a new one is made and stored when there is
    // none (created then tells the caller that this is the first run).
    static QString storedClientId(bool *created = nullptr);
    // The configured credentials; never logged or shown.
    static QString configuredMeasurementId();
    static QString configuredApiSecret();

public slots:
    void setNetworkAccessManager(QNetworkAccessManager *manager);

signals:
    void quitTracked();

private:
    void postEvent(const QString &name, const QVariantMap &params);
    void startIpLookup();
    void tryNextIpService();
    void ipReplyFinished(QNetworkReply *reply);
    void finishIpLookup(const QString &address);
    void send(const QString &name, const QVariantMap &params);
    QNetworkAccessManager *network();
    QByteArray eventBody(const QString &name, const QVariantMap &params) const;

    QString clientId;
    QString measurementId;
    QString apiSecret;
    QString appName;
    QString appVersion;
    int versionCodeParts = 3;
    QString osText;
    QString operatingSystem;
    QString operatingSystemVersion;
    QString userAgentPlatform;
    QString sessionId;
    QString ipOverride;
    bool ipResolved = false;
    bool ipLookupStarted = false;
    int ipServiceIndex = 0;
    QPointer<QNetworkAccessManager> externalManager;
    QNetworkAccessManager *ownManager = nullptr;
    QList<PendingEvent> pendingEvents;

    QUrl endpoint;
    QList<QUrl> ipServices;
    QTimer ipTimeout;
    int transferTimeoutMs = 30000;
};
