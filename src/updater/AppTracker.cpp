/*
 * Builds and posts Measurement Protocol events. The constructor fixes Windows-style OS texts and a
 * session id, and reads the endpoint, credentials and IP-echo URLs from the settings. postEvent
 * drops events until version, credentials and client id are all set. Before the public address is
 * known, it queues events and starts one lookup that tries each echo service in turn under a
 * one-minute timer. finishIpLookup runs at most once, stores the address (empty on failure) and
 * flushes the queue through send, which builds the JSON with eventBody.
 */
#include "AppTracker.h"

#include "OsVersion.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QUrlQuery>
#include <QUuid>

const char *const AppTracker::endpointKey = "analytics/endpoint";
// Indexed in step with defaultIpServices: the constructor pairs entry i of one with entry i of the
// other.
const char *const AppTracker::ipServiceKeys[2] = {"analytics/ipEchoService1", "analytics/ipEchoService2"};
const char *const AppTracker::measurementIdKey = "analytics/measurementId";
const char *const AppTracker::apiSecretKey = "analytics/apiSecret";
const char *const AppTracker::clientIdKey = "id";

namespace {

const char *const defaultEndpoint = "https://www.google-analytics.com/mp/collect";
const char *const defaultIpServices[2] = {"https://api.ipify.org/", "https://icanhazip.com/"};
// The analytics property of the released program; a setting may replace them.
const char *const defaultMeasurementId = "G-QF7N2KW84D";
const char *const defaultApiSecret = "qF3-nVw8TzR1kYp6HbLx0e";

// Whether an echo service's answer is an address as such a service writes
// one: four decimal parts for IPv4 (no short forms such as "1.2" or
// "0x7f000001", which the address parser would also take) or IPv6 text.
bool isAddressText(const QString &text)
{
    // Any colon selects the IPv6 branch; text without one must be dotted IPv4.
    if (text.contains(QLatin1Char(':'))) {
        // Hexadecimal groups, colons and an embedded IPv4 tail; no scope id.
        for (const QChar c : text) {
            // This filter refuses scope ids, brackets and spaces before the parser sees the text,
            // so "fe80::1%eth0" fails here.
            const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
            if (!hex && c != QLatin1Char(':') && c != QLatin1Char('.'))
                return false;
        }
        QHostAddress address;
        return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
    }
    // Exactly four parts are needed: "1.2.3" gives three, and "1.2.3.4." gives five (the last one
    // empty).
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0'))))
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        // Three digits can still exceed a byte, so "256" fails here.
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

// Bounds the whole lookup across both services, apart from each request's own transfer timeout.
constexpr int lookupTimeoutMs = 60000;

// Takes the built-in fallback only when the key is absent; a stored value is used as it stands.
QUrl settingUrl(const char *key, const char *fallback)
{
    return QUrl(QSettings().value(QLatin1String(key), QLatin1String(fallback)).toString());
}

} // namespace

AppTracker::AppTracker(QObject *parent)
    : QObject(parent)
{
    // The OS fields use Windows form on every platform: version 10.0.19045 gives "10.0", so osText
    // is "Windows NT 10.0".
    const QString os = osVersionString();
    osText = QStringLiteral("Windows NT ") + os;
    operatingSystem = QStringLiteral("Windows");
    operatingSystemVersion = os;
    userAgentPlatform = QStringLiteral("Windows NT %1; Win64; x64").arg(os);
    // Seconds since the epoch at construction; every event from this object carries the same
    // value.
    sessionId = QString::number(QDateTime::currentSecsSinceEpoch());
    versionCodeParts = 3;

    // The shell may replace these; by default they come from the settings.
    measurementId = configuredMeasurementId();
    apiSecret = configuredApiSecret();
    endpoint = settingUrl(endpointKey, defaultEndpoint);
    // Kept in asking order; tryNextIpService walks this list by index.
    for (int i = 0; i < 2; ++i)
        ipServices.append(settingUrl(ipServiceKeys[i], defaultIpServices[i]));
    // Single-shot, so the lookup is bounded once. The lambda ends it with an empty address only if
    // no reply has resolved it first.
    ipTimeout.setSingleShot(true);
    ipTimeout.setTimerType(Qt::CoarseTimer);
    ipTimeout.setInterval(lookupTimeoutMs);
    connect(&ipTimeout, &QTimer::timeout, this, [this] {
        if (!ipResolved)
            finishIpLookup(QString());
    });
}

QString AppTracker::configuredMeasurementId()
{
    // The default is used only when the key is missing.
    return QSettings().value(QLatin1String(measurementIdKey), QLatin1String(defaultMeasurementId)).toString();
}

QString AppTracker::configuredApiSecret()
{
    return QSettings().value(QLatin1String(apiSecretKey), QLatin1String(defaultApiSecret)).toString();
}

QString AppTracker::storedClientId(bool *created)
{
    QString id = QSettings().value(QLatin1String(clientIdKey)).toString();
    // An empty stored value counts as none, so a new id is generated and written over it.
    const bool isNew = id.isEmpty();
    if (isNew) {
        id = generateClientId();
        QSettings().setValue(QLatin1String(clientIdKey), id);
    }
    if (created)
        *created = isNew;
    return id;
}

QString AppTracker::eventName(int code)
{
    // Codes outside the enum, including 0 and 1, give an empty name, which trackEvent takes as
    // "send nothing".
    switch (code) {
    case AppStart: return QStringLiteral("app_start");
    case AppQuit: return QStringLiteral("app_quit");
    case AppUpdated: return QStringLiteral("app_updated");
    case AppFacebook: return QStringLiteral("app_facebook");
    case AppTwitter: return QStringLiteral("app_twitter");
    case AppDonate: return QStringLiteral("app_donate");
    case AppNorvaleCode: return QStringLiteral("app_norvale_code");
    case AppReddit: return QStringLiteral("app_reddit");
    case AppFirstRun: return QStringLiteral("app_first_run");
    default: return {};
    }
}

QVariantMap AppTracker::labelParams(const QString &label)
{
    // An empty label adds no parameter at all, rather than an empty one.
    if (label.isEmpty())
        return {};
    return {{QStringLiteral("label"), label}};
}

QString AppTracker::generateClientId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString AppTracker::osVersionString()
{
    const QVersionNumber version = OsVersion::windowsVersion();
    // Windows 11 still reports major version 10; the build decides, so 10.0.22631 gives "11.0" and
    // 10.0.19045 gives "10.0".
    if (version.majorVersion() == 10 && version.microVersion() >= 22000)
        return QStringLiteral("11.0");
    return QStringLiteral("%1.%2").arg(version.majorVersion()).arg(version.minorVersion());
}

quint32 AppTracker::versionCode(const QString &version, int parts)
{
    const QStringList pieces = version.split(QLatin1Char('.'));
    quint32 code = 0;
    // A part count of zero or less is treated as one part.
    const int steps = parts > 0 ? parts : 1;
    for (int i = 0; i < steps; ++i) {
        // Missing or non-numeric parts count as 0, so "2.5" with three parts gives 20500. A part
        // of 100 or more spills into the next one: "1.100" with two parts gives 200, the same as
        // "2.0".
        const int part = i < pieces.size() ? pieces.at(i).toInt() : 0;
        code = code * 100u + quint32(part);
    }
    return code;
}

void AppTracker::setNetworkAccessManager(QNetworkAccessManager *manager)
{
    // Held by QPointer, so if this manager is destroyed elsewhere, network() falls back to an
    // owned one.
    externalManager = manager;
}

QNetworkAccessManager *AppTracker::network()
{
    if (externalManager)
        return externalManager;
    // The owned manager is created on first use as this object's child and reused from then on.
    if (!ownManager)
        ownManager = new QNetworkAccessManager(this);
    return ownManager;
}

void AppTracker::trackEvent(int code, const QString &label)
{
    const QString name = eventName(code);
    if (name.isEmpty())
        return;
    // Only AppUpdated carries the label; every other event ignores it.
    postEvent(name, code == AppUpdated ? labelParams(label) : QVariantMap());
}

void AppTracker::postEvent(const QString &name, const QVariantMap &params)
{
    // While any of these is empty, events are dropped, not queued, and are not sent later when the
    // value arrives.
    if (QCoreApplication::applicationVersion().isEmpty() || measurementId.isEmpty() || apiSecret.isEmpty()
        || clientId.isEmpty())
        return;
    // Once the lookup has ended, whether or not it found an address, events go straight out.
    if (ipResolved) {
        send(name, params);
        return;
    }
    pendingEvents.append({name, params});
    // Only the first queued event starts the lookup; later ones just wait in pendingEvents.
    if (!ipLookupStarted)
        startIpLookup();
}

void AppTracker::startIpLookup()
{
    ipLookupStarted = true;
    ipServiceIndex = 0;
    ipTimeout.start();
    tryNextIpService();
}

void AppTracker::tryNextIpService()
{
    // A late reply or the timer may already have ended the lookup.
    if (ipResolved)
        return;
    // All services were tried without a usable answer, so the lookup ends with no address and
    // queued events go out without ip_override.
    if (ipServiceIndex >= ipServices.size()) {
        finishIpLookup(QString());
        return;
    }
    // The index moves on before the request, so the next failure goes to the next service.
    QNetworkRequest request(ipServices.at(ipServiceIndex++));
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply *reply = network()->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { ipReplyFinished(reply); });
}

void AppTracker::ipReplyFinished(QNetworkReply *reply)
{
    // Deleted later on every path, including replies that arrive after the lookup has ended.
    reply->deleteLater();
    if (ipResolved)
        return;
    // Trimmed so that a trailing newline in the body does not fail the address check.
    const QString text = QString::fromLatin1(reply->readAll()).trimmed();
    // A network error, or a body that is not an address, moves on to the next service.
    if (reply->error() != QNetworkReply::NoError || !isAddressText(text)) {
        tryNextIpService();
        return;
    }
    finishIpLookup(text);
}

void AppTracker::finishIpLookup(const QString &address)
{
    // Guards against both the timer and a reply ending the lookup.
    if (ipResolved)
        return;
    ipOverride = address;
    ipResolved = true;
    ipTimeout.stop();
    // The queue is moved out before sending, which leaves pendingEvents empty and lets the loop
    // work on its own list.
    const QList<PendingEvent> events = std::exchange(pendingEvents, {});
    for (const PendingEvent &event : events)
        send(event.name, event.params);
}

QByteArray AppTracker::eventBody(const QString &name, const QVariantMap &params) const
{
    QJsonObject eventParams;
    eventParams.insert(QStringLiteral("session_id"), sessionId);
    // Every event carries this fixed engagement time.
    eventParams.insert(QStringLiteral("engagement_time_msec"), 100);
    if (!appVersion.isEmpty()) {
        eventParams.insert(QStringLiteral("app_version"), appVersion);
        // Uses versionCode with versionCodeParts, so 1.4.12 gives 10412.
        eventParams.insert(QStringLiteral("app_version_code"), qint64(versionCode(appVersion, versionCodeParts)));
    }
    if (!osText.isEmpty())
        eventParams.insert(QStringLiteral("os"), osText);
    // Caller parameters go in last, so one named like a built-in key replaces it.
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        eventParams.insert(it.key(), QJsonValue::fromVariant(it.value()));

    QJsonObject device;
    device.insert(QStringLiteral("category"), QStringLiteral("desktop"));
    if (!operatingSystem.isEmpty())
        device.insert(QStringLiteral("operating_system"), operatingSystem);
    if (!operatingSystemVersion.isEmpty())
        device.insert(QStringLiteral("operating_system_version"), operatingSystemVersion);

    QJsonObject event;
    event.insert(QStringLiteral("name"), name);
    event.insert(QStringLiteral("params"), eventParams);

    QJsonObject body;
    body.insert(QStringLiteral("client_id"), clientId);
    // With no address found, ip_override is left out entirely.
    if (!ipOverride.isEmpty())
        body.insert(QStringLiteral("ip_override"), ipOverride);
    body.insert(QStringLiteral("device"), device);
    body.insert(QStringLiteral("events"), QJsonArray{event});
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void AppTracker::send(const QString &name, const QVariantMap &params)
{
    // The credentials travel as query items and replace any query the configured endpoint URL had.
    QUrl url = endpoint;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("measurement_id"), measurementId);
    query.addQueryItem(QStringLiteral("api_secret"), apiSecret);
    url.setQuery(query);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The User-Agent names a Chrome browser on the Windows platform text built in the constructor.
    request.setRawHeader("User-Agent",
                         QStringLiteral("Mozilla/5.0 (%1) AppleWebKit/537.36 (KHTML, like Gecko) "
                                        "Chrome/120.0.0.0 Safari/537.36")
                             .arg(userAgentPlatform)
                             .toLatin1());
    // Redirects are followed only when they do not step down from HTTPS to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A stalled collection endpoint must not keep its request (and the quit
    // report) open for ever.
    request.setTransferTimeout(transferTimeoutMs);

    QNetworkReply *reply = network()->post(request, eventBody(name, params));
    // Only the quit event emits quitTracked, once its reply finishes, whether it succeeded or not.
    if (name == QLatin1String("app_quit"))
        connect(reply, &QNetworkReply::finished, this, &AppTracker::quitTracked);
    // Every reply deletes itself when finished. This connection is made after the quitTracked one,
    // so quitTracked is emitted first.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}
