/*
 * Checks an XML update feed, picks the newest entry that fits the running version and Windows
 * version, and downloads that entry's installer over HTTPS into a ".part" file beside its final
 * name. Once the size and optional SHA-256 check out, it renames the file and launches it, then
 * asks the application to quit. Calls run in order: check() first, then download(), then
 * install(). Each step is gated by currentState, which setState moves through Checking,
 * UpdateAvailable or UpToDate, Downloading, InstallAvailable and Error. The check, size and
 * download replies are held in separate fields, and every slot ignores a sender that is no longer
 * the current reply in its field. The one QAction is rewired by updateAction on each state change,
 * so its trigger always does the step the state offers.
 */
#include "UpdateChecker.h"

#include "OsVersion.h"
#include "ProcessLauncher.h"

#include <QAction>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <algorithm>
#include <limits>

const char *const skippedVersionKey = "updater/skippedVersion";

namespace {

// Redirects the network layer leaves to us are followed at most this often per request.
constexpr int maxManualRedirects = 5;

// The match is a case-insensitive substring test, so "2.0 Beta3" and "BETA" both count. It filters
// feed entries and also decides how checkFinished compares a release with a beta.
bool containsBeta(const QString &text)
{
    return text.contains(QLatin1String("beta"), Qt::CaseInsensitive);
}

// Returns lowercase hex, which compares directly with the feed's sha256 attribute because
// readVersionInfo lowercases that attribute. An unreadable file gives an empty string, and an
// empty string never equals a non-empty expected hash.
QString sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// The installer is compared byte for byte with the announced size, so it must
// arrive exactly as stored, never content-encoded.
QNetworkRequest identityEncoded(QNetworkRequest request)
{
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

// Both bounds are inclusive and an empty bound is open. Keys compare byte by byte, for example
// system "10.0" gives {10,0,0,0,255}, min "6.1" gives {6,1,0,0,255}, and the empty max leaves the
// range open, so the result is true.
bool osRangeContains(const QByteArray &systemKey, const QString &min, const QString &max)
{
    if (min.isEmpty() && max.isEmpty())
        return true;
    if (!min.isEmpty() && systemKey < UpdateChecker::versionKey(min))
        return false;
    if (!max.isEmpty())
        return systemKey <= UpdateChecker::versionKey(max);
    return true;
}

// What one feed parse needs and what it keeps; every key is computed once.
struct FeedParse
{
    // Empty when the check is forced, which removes the lower bound on kept entries.
    QString runningVersion;
    QByteArray runningKey;
    QByteArray systemKey;
    bool allowBeta = false;
    // Set by any VersionInfo that has a version and no reader error, even when the filters later
    // drop that entry.
    bool parsed = false;
    QList<std::pair<QByteArray, QVariantMap>> kept; // version key and entry, in feed order
};

// Reads the children of one VersionInfo element. A repeated child overwrites the earlier value.
// The entry is kept only when it has a version, is not a beta (unless betas are allowed), has an
// HTTPS installer link for this OS, and does not sort below the running version.
void readVersionInfo(QXmlStreamReader &xml, FeedParse &feed)
{
    QString version;
    QString build;
    QString changes;
    QUrl url;
    QString sha256;
    QDate date;
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == QLatin1String("current")) {
            version = xml.readElementText();
        } else if (name == QLatin1String("build")) {
            build = xml.readElementText();
        } else if (name == QLatin1String("changes")) {
            changes = xml.readElementText();
        } else if (name == QLatin1String("url")) {
            // Only win64 children of url are considered. Each one that passes both the OS range
            // and the scheme test replaces the link taken before it, so the last suitable link
            // wins.
            while (xml.readNextStartElement()) {
                if (xml.name() != QLatin1String("win64")) {
                    xml.skipCurrentElement();
                    continue;
                }
                const QString min = xml.attributes().value(QLatin1String("min")).toString();
                const QString max = xml.attributes().value(QLatin1String("max")).toString();
                // Trimmed and lowercased so it matches sha256Of's output.
                const QString sha = xml.attributes().value(QLatin1String("sha256")).toString().trimmed().toLower();
                // The text is read before the range test so the reader moves past this element
                // whether or not it is used.
                const QString text = xml.readElementText();
                if (xml.hasError() || !osRangeContains(feed.systemKey, min, max))
                    continue;
                // Installers are fetched over verified TLS only; other links are ignored.
                const QUrl candidate = QUrl::fromUserInput(text);
                if (candidate.scheme() != QLatin1String("https"))
                    continue;
                url = candidate;
                sha256 = sha;
            }
        } else if (name == QLatin1String("date")) {
            // The parts are day/month/year: part 2 is the year, part 1 the month, part 0 the day.
            // Any other shape leaves the date invalid.
            const QStringList parts = xml.readElementText().split(QLatin1Char('/'));
            date = QDate();
            if (parts.size() == 3)
                date = QDate(parts.at(2).toInt(), parts.at(1).toInt(), parts.at(0).toInt());
        } else {
            xml.skipCurrentElement();
        }
    }
    // A broken element or one without current is dropped and does not count as parsed.
    if (xml.hasError() || version.isEmpty())
        return;
    // The flag is set before the filters so that a feed whose entries are all filtered out ends as
    // UpToDate rather than as a parse error.
    feed.parsed = true;
    if (containsBeta(version) && !feed.allowBeta)
        return;
    if (url.isEmpty())
        return;
    QByteArray key = UpdateChecker::versionKey(version);
    // An entry equal to the running version is kept; checkFinished decides whether it is an
    // update. For example, running "2.1" drops an entry "2.0".
    if (!feed.runningVersion.isEmpty() && key < feed.runningKey)
        return;
    QVariantMap entry{{QStringLiteral("version"), version},
                      {QStringLiteral("build"), build},
                      {QStringLiteral("url"), url},
                      {QStringLiteral("changes"), changes},
                      {QStringLiteral("date"), date}};
    // Without an announced hash the key is absent, so expectedSha256 returns empty and only the
    // size checks apply.
    if (!sha256.isEmpty())
        entry.insert(QStringLiteral("sha256"), sha256);
    feed.kept.append({std::move(key), std::move(entry)});
}

} // namespace

// The network manager and the action are children of this object and go with it.
UpdateChecker::UpdateChecker(const QUrl &feedUrl, QObject *parent)
    : QObject(parent)
    , manager(new QNetworkAccessManager(this))
    , checkUrl(feedUrl)
    , action(new QAction(this))
{
    // Registering the type lets States travel in queued signals and QVariants.
    qRegisterMetaType<UpdateChecker::States>("UpdateChecker::States");
    // The action stays hidden until updateAction finds a state that offers a step.
    action->setVisible(false);
    stateNames.insert(Normal, QString());
    stateNames.insert(Checking, QStringLiteral("checking"));
    stateNames.insert(UpdateAvailable, QStringLiteral("updateFound"));
    stateNames.insert(Downloading, QStringLiteral("downloading"));
    stateNames.insert(InstallAvailable, QStringLiteral("restart"));
    stateNames.insert(Error, QStringLiteral("error"));
    stateNames.insert(UpToDate, QStringLiteral("upToDate"));
}

// Replies belong to the manager, which outlives this body until QObject teardown. Disconnecting
// them keeps the finished and readyRead slots from running on a half-destroyed object. The part
// file is closed but not removed.
UpdateChecker::~UpdateChecker()
{
    // Replies are children of the manager; stop them from calling back while we go.
    for (QNetworkReply *reply : {checkReply, downloadReply, sizeReply}) {
        if (reply)
            reply->disconnect(this);
    }
    partFile.close();
}

void UpdateChecker::setProcessLauncher(ProcessLauncher *newLauncher)
{
    // With no launcher set, install falls back to ProcessLauncher::system().
    launcher = newLauncher;
}

QString UpdateChecker::latestVersion() const
{
    // After parseFeed sorts versionList newest first, entry 0 is the offer.
    return versionList.isEmpty() ? QString() : versionList.first().value(QStringLiteral("version")).toString();
}

QString UpdateChecker::latestBuild() const
{
    return versionList.isEmpty() ? QString() : versionList.first().value(QStringLiteral("build")).toString();
}

QUrl UpdateChecker::setupUrl() const
{
    if (versionList.isEmpty())
        return {};
    // Stored links are already absolute HTTPS URLs from readVersionInfo.
    const QString text = versionList.first().value(QStringLiteral("url")).toUrl().toString();
    QUrl url = QUrl::fromUserInput(text);
    // responseUrl is the feed's final address after any redirects.
    if (responseUrl.isValid())
        url = responseUrl.resolved(url);
    return url;
}

QString UpdateChecker::expectedSha256() const
{
    return versionList.isEmpty() ? QString() : versionList.first().value(QStringLiteral("sha256")).toString();
}

void UpdateChecker::setCheckUrl(const QUrl &url)
{
    checkUrl = url;
    // A check requested while the URL was empty is sent now. setState clears delayedCheck once the
    // state leaves Checking, so a late URL sends nothing.
    if (delayedCheck && checkUrl.isValid() && !checkUrl.isEmpty()) {
        qDebug() << this << "->" << "setCheckUrl" << "processing delayed check";
        sendCheckRequest(checkUrl);
    }
}

QNetworkRequest UpdateChecker::makeRequest(const QUrl &url) const
{
    QNetworkRequest request(url);
    // The agent reads, for example, "UpdateChecker (App v1.2 / Win / info )", with "[forced]"
    // added for forced checks.
    QByteArray agent = forced ? QByteArray("UpdateChecker [forced] (") : QByteArray("UpdateChecker (");
    agent += QCoreApplication::applicationName().toLatin1() + " v" + QCoreApplication::applicationVersion().toLatin1()
        + " / " + "Win" + " / " + userAgentInfo.toLatin1() + " )";
    request.setRawHeader("User-Agent", agent);
    request.setRawHeader("Allow-Redirect", "true");
    // The network layer follows only redirects that keep the security level. followRedirect
    // handles any target the reply still reports.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // TLS peer verification keeps Qt's default (on) for every update request.
    // A server that stops sending must not leave the checker waiting for ever.
    request.setTransferTimeout(transferTimeoutMs);
    return request;
}

// Version key: bytes 1-4 are the first four dotted numbers (stopping at the
// first part that is not a number below 256), byte 5 the beta number capped at
// 254, or 255 for a release so that it sorts after its betas.
QByteArray UpdateChecker::versionKey(const QString &version)
{
    // Every key is 5 bytes, so keys of different versions compare position by position.
    QByteArray key(5, '\0');
    key[4] = char(255);
    QString versionPart = version;
    static const QRegularExpression betaPattern(QStringLiteral("beta\\s*([0-9]+)"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = betaPattern.match(version);
    // Example: "2.1 beta3" matches with capture "3", leaving "2.1 " to split, which gives key
    // {2,1,0,0,3}. "2.1" gives {2,1,0,0,255}, so the release sorts above the beta. A bare "beta"
    // with no digits does not match and keeps 255.
    if (match.hasMatch()) {
        versionPart = version.left(match.capturedStart());
        bool ok = false;
        const uint beta = match.captured(1).toUInt(&ok);
        // A beta number too large for uint fails to parse and becomes 0.
        key[4] = char(ok ? std::min<uint>(beta, 254) : 0);
    }
    const QStringList parts = versionPart.split(QLatin1Char('.'));
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const uint number = parts.at(i).trimmed().toUInt(&ok);
        // Parsing stops at the first bad part, so "2.1.x.5" gives {2,1,0,0,255}. "300.1" gives all
        // zeros in bytes 1-4.
        if (!ok || number >= 256)
            break;
        key[i] = char(number);
    }
    return key;
}

QString UpdateChecker::osVersion()
{
    const QVersionNumber version = OsVersion::windowsVersion();
    // Only major and minor are used, for example "10.0". This keeps the string in the same dotted
    // form as the feed's min and max.
    return QStringLiteral("%1.%2").arg(version.majorVersion()).arg(version.minorVersion());
}

bool UpdateChecker::isOsVersionInRange(const QString &min, const QString &max)
{
    // The OS key is computed only when at least one bound is given.
    if (min.isEmpty() && max.isEmpty())
        return true;
    return osRangeContains(versionKey(osVersion()), min, max);
}

QString UpdateChecker::formatSize(qint32 bytes)
{
    // Examples: 512 gives "512" with no unit, 1536 gives "1.5 kB", and 5242880 gives "5.0 MB".
    if (bytes < 0)
        return {};
    if (bytes < 1024)
        return QString::number(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 kB").arg(bytes / 1024.0, 0, 'f', 1);
    if (bytes < 1073741824)
        return QStringLiteral("%1 MB").arg(bytes / 1048576.0, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(bytes / 1073741824.0, 0, 'f', 1);
}

bool UpdateChecker::isSafePathComponent(const QString &name)
{
    // The name becomes a folder or file name under the updates folder. Dot names, separators,
    // colons and control characters are refused so the name stays a single component, for example
    // "2.1" passes and "../x" fails on the slash.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20
            || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

QString UpdateChecker::updatesDir(bool create)
{
    const QString dataPath = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dataPath.isEmpty())
        return {};
    // The path is returned even when mkpath fails; a later open of the part file reports that
    // failure.
    if (create)
        QDir().mkpath(dataPath + QStringLiteral("/Update"));
    return dataPath + QStringLiteral("/Update");
}

QString UpdateChecker::versionDir(const QString &version, bool create)
{
    // The version string from the feed becomes a folder name, hence the same check.
    if (!isSafePathComponent(version))
        return {};
    const QString updates = updatesDir(create);
    if (updates.isEmpty())
        return {};
    if (create && !QFileInfo::exists(updates + QLatin1Char('/') + version))
        QDir(updates).mkdir(version);
    return updates + QLatin1Char('/') + version;
}

QString UpdateChecker::installerPath(const QString &version, const QUrl &url, bool create)
{
    // The file name is the last segment of the decoded URL path. For example,
    // ".../dl/setup%20x.exe" gives "setup x.exe", while a path ending in "/" gives an empty name,
    // which is refused. The result is <updates>/<version>/<name>.
    const QString path = url.path(QUrl::FullyDecoded);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (!isSafePathComponent(name) || !isSafePathComponent(version))
        return {};
    const QString dir = versionDir(version, create);
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name;
}

void UpdateChecker::removeOldDownloads()
{
    const QString updates = updatesDir(false);
    if (updates.isEmpty() || !QFileInfo(updates).isDir())
        return;
    // Folders whose key is at or below the running version hold installers that are no longer
    // needed. For example, with the running version at "2.1", folder "2.2" stays and "2.1" and
    // "2.0" go. A name that is not numeric keys to zeros and is removed as well.
    const QByteArray runningKey = versionKey(QCoreApplication::applicationVersion());
    QDir dir(updates);
    // A link in the updates folder may point anywhere: it is never entered.
    const QStringList folders =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Unsorted);
    for (const QString &folder : folders) {
        if (versionKey(folder) > runningKey)
            continue;
        QDir versionFolder(dir.filePath(folder));
        // Only plain files directly inside are removed, so rmdir fails and leaves any folder that
        // still holds subfolders.
        const QStringList files = versionFolder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
        for (const QString &file : files)
            versionFolder.remove(file);
        dir.rmdir(folder);
    }
}

// ---- state ---------------------------------------------------------------

void UpdateChecker::setState(States state)
{
    // A repeated state emits nothing, so listeners see each transition once.
    if (state == currentState)
        return;
    currentState = state;
    // The action is rewired before stateChanged fires, so listeners see an action that matches the
    // new state.
    updateAction();
    emit stateChanged();
    if (state == Checking)
        emit checkStarted();
    else
        delayedCheck = false;
}

void UpdateChecker::setError(const QString &text)
{
    // The change signal fires even when the text is cleared. Clearing never changes the state; a
    // non-empty text moves the state to Error.
    errorText = text;
    emit errorMessageChanged();
    if (!text.isEmpty() && currentState != Error)
        setState(Error);
}

void UpdateChecker::updateAction()
{
    // All earlier trigger connections to this object are removed, so exactly one step is wired at
    // a time.
    disconnect(action, &QAction::triggered, this, nullptr);
    switch (currentState) {
    case UpdateAvailable:
        if (!errorText.isEmpty()) {
            action->setVisible(false);
            break;
        }
        // Example: with 5242880 bytes announced the text reads "Download update (5.0 MB)". With
        // size 0 the size suffix is left out.
        action->setText(m_downloadSize != 0
                            ? tr("Download update", "Action text") + QStringLiteral(" (") + formatSize(m_downloadSize)
                                  + QLatin1Char(')')
                            : tr("Download update", "Action text"));
        action->setVisible(true);
        connect(action, &QAction::triggered, this, qOverload<>(&UpdateChecker::download));
        break;
    case Downloading:
        action->setText(tr("Cancel downloading", "Action text"));
        action->setVisible(true);
        connect(action, &QAction::triggered, this, &UpdateChecker::abortDownload);
        break;
    case InstallAvailable:
        action->setText(tr("Exit and install update", "Action text"));
        action->setVisible(true);
        connect(action, &QAction::triggered, this, &UpdateChecker::install);
        break;
    default:
        action->setVisible(false);
        break;
    }
}

// The field is nulled and the reply disconnected before abort, because abort emits finished. The
// slots then see a sender that is no longer current, or are not called at all. deleteLater is used
// because the reply may be inside its own signal.
void UpdateChecker::dropReply(QNetworkReply *&reply)
{
    if (!reply)
        return;
    QNetworkReply *old = reply;
    reply = nullptr;
    old->disconnect(this);
    old->abort();
    old->deleteLater();
}

void UpdateChecker::abortCheck()
{
    if (currentState != Checking)
        return;
    dropReply(checkReply);
    setState(Normal);
}

void UpdateChecker::abortDownload()
{
    if (currentState != Downloading)
        return;
    // The part file is removed so a cancelled download leaves nothing to reuse.
    dropReply(downloadReply);
    partFile.close();
    if (!partFile.fileName().isEmpty())
        QFile::remove(partFile.fileName());
    // A forced download goes back to Normal; otherwise the offer to download is shown again.
    setState(forced ? Normal : UpdateAvailable);
}

// Follows a redirect that the network layer left to us. Returns false (with no
// target) when there is none; a refused redirect returns true with an empty target.
bool UpdateChecker::followRedirect(QNetworkReply *reply, QUrl *target, bool requireHttps)
{
    // Three outcomes: no redirect gives false; a refused one gives true with an empty target; an
    // accepted one gives true with the absolute target.
    const QUrl redirect = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (!redirect.isValid() || redirect.isEmpty())
        return false;
    const QUrl resolved = reply->url().resolved(redirect);
    const bool downgrade = reply->url().scheme() == QLatin1String("https")
        && resolved.scheme() != QLatin1String("https");
    const bool insecure = requireHttps && resolved.scheme() != QLatin1String("https");
    // redirectSteps is reset by check() and download(). With a limit of 5, hops 0 to 4 are
    // followed and the sixth is refused. An HTTPS to HTTP hop is refused even when HTTPS is not
    // required.
    if (downgrade || insecure || redirectSteps >= maxManualRedirects) {
        qDebug() << this << "->" << "redirect refused:" << resolved;
        *target = QUrl();
        return true;
    }
    ++redirectSteps;
    *target = resolved;
    return true;
}

// ---- feed check ------------------------------------------------------------

void UpdateChecker::sendCheckRequest(const QUrl &url)
{
    // The field is replaced before the slots are connected, so the guards in those slots accept
    // only this reply.
    checkReply = manager->get(makeRequest(url));
    connect(checkReply, &QNetworkReply::readyRead, this, &UpdateChecker::checkDataArrived);
    connect(checkReply, &QNetworkReply::finished, this, &UpdateChecker::checkFinished);
}

// The feed is read whole at its end, so its size is checked while it arrives.
void UpdateChecker::checkDataArrived()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply != checkReply)
        return;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    // readyRead reads nothing, so bytesAvailable grows to the whole body received so far. Either
    // the announced length or the buffered amount passing maxFeedBytes ends the check.
    if (announced <= maxFeedBytes && reply->bytesAvailable() <= maxFeedBytes)
        return;
    qDebug() << this << "->" << "checkDataArrived" << "feed too large, announced:" << announced
             << "received:" << reply->bytesAvailable() << "url:" << reply->url();
    dropReply(checkReply);
    // The earlier results are cleared as checkFinished would clear them, so no stale entry stays
    // offered after the failure.
    installerOnDisk = false;
    installerVerified = false;
    lastCheck = QDateTime::currentDateTime();
    versionList.clear();
    failCheck(tr("the update information is larger than %1").arg(formatSize(qint32(maxFeedBytes))));
}

void UpdateChecker::check(bool isForced, bool isCheckBuild)
{
    // Each check first clears installers for the running or older versions.
    removeOldDownloads();
    // Only the check and size replies are dropped; a running download is left alone.
    dropReply(checkReply);
    dropReply(sizeReply);
    forced = isForced;
    checkBuild = isCheckBuild;
    redirectSteps = 0;
    // A size announced for an earlier check's installer says nothing about this one.
    if (m_downloadSize != 0) {
        m_downloadSize = 0;
        emit downloadSizeChanged();
    }
    if (!checkUrl.isValid() || checkUrl.isEmpty()) {
        qDebug() << this << "->" << "check" << "url is empty, updated delayed";
        // The check waits in Checking until setCheckUrl supplies an address.
        delayedCheck = true;
    } else {
        sendCheckRequest(checkUrl);
    }
    // The state is set after the request is sent, so checkStarted fires only once the check is
    // actually under way.
    setState(Checking);
}

// The network layer's error text, except for a transfer timeout, which it
// reports as a cancellation: the user cancelled nothing (our own aborts
// disconnect the reply first, so they never get here).
QString UpdateChecker::replyErrorText(QNetworkReply *reply) const
{
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return tr("the server stopped responding (nothing received for %1 s)")
            .arg(QString::number(transferTimeoutMs / 1000.0));
    return reply->errorString();
}

void UpdateChecker::failCheck(const QString &detail)
{
    // With network errors ignored, a failed check ends quietly as UpToDate.
    if (ignoreNetworkErrors)
        setState(UpToDate);
    else
        setError(tr("Can't check for update: %1").arg(detail));
}

void UpdateChecker::checkFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply != checkReply)
        return;
    // Results are cleared before any outcome, so a failed or redirected check leaves no earlier
    // entry behind.
    installerOnDisk = false;
    installerVerified = false;
    lastCheck = QDateTime::currentDateTime();
    versionList.clear();

    QUrl target;
    if (followRedirect(reply, &target, false)) {
        // The field is nulled before a new request so the next reply becomes the current one.
        checkReply = nullptr;
        reply->deleteLater();
        if (target.isEmpty()) {
            failCheck(tr("Redirect refused: %1").arg(reply->url().toString()));
            return;
        }
        sendCheckRequest(target);
        return;
    }

    checkReply = nullptr;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << this << "->" << "checkFinished" << "network error:"
                 << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error())
                 << reply->errorString() << "url:" << reply->url();
        failCheck(replyErrorText(reply));
        return;
    }

    responseUrl = reply->url();
    qDebug() << this << "->" << "checkFinished" << "response url:" << responseUrl;
    qDebug() << this << "->" << "checkFinished" << "original url:" << checkUrl;
    qDebug() << this << "->" << "checkFinished" << "osVersion:" << osVersion();

    QByteArray body = reply->readAll();
    // A feed made of bare VersionInfo elements gets a single root. parseFeed enters any root
    // element, whatever its name.
    if (!body.contains("<UpdateInfo>"))
        body = "<UpdateInfo>" + body + "</UpdateInfo>";

    // A forced check passes an empty running version, so every entry that is not filtered is kept.
    const QString runningVersion = forced ? QString() : QCoreApplication::applicationVersion();
    const bool allowBeta = containsBeta(QCoreApplication::applicationVersion());
    bool parsed = false;
    parseFeed(body, runningVersion, allowBeta, parsed);

    qDebug() << this << "->" << "checkFinished" << "parsed versions:" << versionList.size()
             << "curVer:" << runningVersion << "latest:" << latestVersion()
             << "latestUrl:" << (versionList.isEmpty() ? QString() : setupUrl().toString())
             << "error:" << (parsed ? "false" : "true");

    if (!parsed) {
        setError(tr("Failed to parse version information data.", "Updater error message"));
        return;
    }

    if (!forced) {
        const QString latest = latestVersion();
        bool update = false;
        if (!runningVersion.isEmpty()) {
            const QByteArray latestKey = versionKey(latest);
            const QByteArray runningKey = versionKey(runningVersion);
            // Examples: running "2.0" with latest "2.1" compares full keys and updates. Running
            // "2.1 beta2" with latest "2.1" compares the first four bytes, {2,1,0,0} >= {2,1,0,0},
            // and updates. Running "2.1 beta2" with latest "2.1 beta3" updates on the beta byte.
            if (containsBeta(latest) == containsBeta(runningVersion))
                update = latestKey > runningKey;
            else if (!containsBeta(latest))
                update = latestKey.left(4) >= runningKey.left(4);
        }
        if (latest.isEmpty() || !update) {
            setState(UpToDate);
            return;
        }
    } else if (versionList.isEmpty()) {
        setState(UpToDate);
        return;
    }

    // The size request is sent even when an installer is already on disk, because
    // sizeRequestFinished is what verifies that file.
    sendSizeRequest(setupUrl());
    qDebug() << this << "->" << "checkFinished" << "latestVersion():" << latestVersion()
             << "latestBuild():" << latestBuild() << "setupUrl():" << setupUrl();

    const QString path = installerPath(latestVersion(), setupUrl(), false);
    // A found file is only a candidate; installerVerified stays false until its size and hash are
    // checked.
    if (!forced && !path.isEmpty() && QFileInfo::exists(path)) {
        installerOnDisk = true;
        installerFile = path;
        qDebug() << this << "->" << "checkFinished" << "installer already downloaded:" << path;
    } else {
        installerOnDisk = false;
    }
    // The earlier error is cleared first, because install() refuses to run while any error text
    // remains.
    setError(QString());
    setState(UpdateAvailable);
    // A forced check goes straight on to download.
    if (forced)
        download();
}

void UpdateChecker::parseFeed(const QByteArray &body, const QString &runningVersion, bool allowBeta, bool &parsed)
{
    FeedParse feed;
    feed.runningVersion = runningVersion;
    feed.runningKey = versionKey(runningVersion);
    feed.systemKey = versionKey(osVersion());
    feed.allowBeta = allowBeta;

    // The feed format has no document type declaration, and the entities one
    // could declare are never expanded: a feed with one is refused. The reader
    // takes a declaration even inside elements, so the whole feed is scanned
    // first; the scan stops at a declaration, before any reference to it.
    QXmlStreamReader scan(body);
    while (!scan.atEnd()) {
        if (scan.readNext() == QXmlStreamReader::DTD) {
            qDebug() << this << "->" << "checkFinished" << "refusing a feed with a document type declaration";
            parsed = false;
            return;
        }
    }

    // The second reader starts over from the beginning of the same body.
    QXmlStreamReader xml(body);
    // The first call enters the root element, and the loop walks its children. Anything other than
    // VersionInfo is skipped whole.
    if (xml.readNextStartElement()) {
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("VersionInfo"))
                readVersionInfo(xml, feed);
            else
                xml.skipCurrentElement();
        }
    }
    parsed = feed.parsed;

    // Newest first; entries with equal keys keep their feed order.
    std::stable_sort(feed.kept.begin(), feed.kept.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    versionList.reserve(feed.kept.size());
    for (auto &kept : feed.kept)
        versionList.append(std::move(kept.second));
}

// ---- size request and download ---------------------------------------------

void UpdateChecker::sendSizeRequest(const QUrl &url)
{
    // The HEAD request asks for identity encoding too, so Content-Length is the byte count that
    // will be stored.
    sizeReply = manager->head(identityEncoded(makeRequest(url)));
    connect(sizeReply, &QNetworkReply::finished, this, &UpdateChecker::sizeRequestFinished);
}

void UpdateChecker::sizeRequestFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply != sizeReply)
        return;
    QUrl target;
    // A redirect to an HTTPS target is followed with a new HEAD request.
    if (followRedirect(reply, &target, true) && !target.isEmpty()) {
        reply->deleteLater();
        sendSizeRequest(target);
        return;
    }
    // A size from an unverified or failed answer is no size at all.
    const bool trusted = reply->error() == QNetworkReply::NoError && target.isEmpty()
        && reply->url().scheme() == QLatin1String("https");
    sizeReply = nullptr;
    // A missing or unparseable Content-Length gives 0, which means no known size.
    m_downloadSize = trusted ? reply->header(QNetworkRequest::ContentLengthHeader).toInt() : 0;
    emit downloadSizeChanged();
    reply->deleteLater();
    // Only when the offer is visible is its text refreshed to show the size.
    if (currentState == UpdateAvailable && errorText.isEmpty())
        updateAction();

    if (installerOnDisk && currentState == UpdateAvailable) {
        const QFileInfo info(installerFile);
        const QString sha = expectedSha256();
        // A file on disk counts only when its size equals a non-zero announced size, and its hash
        // matches when a hash is announced.
        if (m_downloadSize > 0 && info.size() == m_downloadSize
            && (sha.isEmpty() || sha256Of(installerFile) == sha)) {
            qDebug() << this << "->" << "sizeRequestFinished" << "downloaded installer verified:" << installerFile
                     << info.size();
            installerVerified = true;
        } else {
            qDebug() << this << "->" << "sizeRequestFinished" << "discarding downloaded installer:" << installerFile
                     << "fi.size():" << info.size() << "m_downloadSize:" << m_downloadSize;
            // A file that fails is moved to the part name, or deleted, so later checks do not find
            // it under the installer name. The next download truncates the part file when it opens
            // it.
            const QString part = installerFile + QStringLiteral(".part");
            QFile::remove(part);
            if (!QFile::rename(installerFile, part))
                QFile::remove(installerFile);
            installerOnDisk = false;
        }
    } else if (installerOnDisk) {
        // The state has moved on before the size arrived, so the candidate is dropped unchecked.
        installerOnDisk = false;
        installerVerified = false;
    }
}

void UpdateChecker::sendDownloadRequest(const QUrl &url)
{
    downloadReply = manager->get(identityEncoded(makeRequest(url)));
    connect(downloadReply, &QNetworkReply::finished, this, &UpdateChecker::downloadFinished);
    connect(downloadReply, &QNetworkReply::readyRead, this, &UpdateChecker::downloadReadyRead);
}

void UpdateChecker::download()
{
    // Only the UpdateAvailable state starts a download; other states, including repeated triggers,
    // do nothing.
    if (currentState != UpdateAvailable)
        return;
    // A file verified by sizeRequestFinished skips the network entirely.
    if (installerVerified && QFileInfo::exists(installerFile)) {
        qDebug() << this << "->" << "download" << "reusing downloaded installer:" << installerFile;
        setState(InstallAvailable);
        if (forced)
            install();
        return;
    }
    installerOnDisk = false;
    installerVerified = false;
    // A transfer still running from before must not keep writing into the part file.
    dropReply(downloadReply);
    if (partFile.isOpen()) {
        // Truncating the open part file throws away the bytes an abandoned transfer already wrote.
        partFile.resize(0);
        partFile.close();
    }
    // Until this download's first data the part file has no name, so a failure
    // before it removes nothing (the name may still be an earlier file's).
    partFile.setFileName(QString());
    partOpenFailed = false;
    partWriteFailed = false;

    const QUrl url = setupUrl();
    if (url.scheme() != QLatin1String("https")) {
        setError(tr("Can't get update: %1").arg(tr("the installer address is not secure")));
        return;
    }
    // Passing false only validates the name; folders are created when the first data arrives.
    if (installerPath(latestVersion(), url, false).isEmpty()) {
        setError(tr("Can't get update: %1").arg(tr("invalid installer file name")));
        return;
    }
    redirectSteps = 0;
    // receivedBytes is compared against downloadLimit on every arrival, so it must start at zero.
    receivedBytes = 0;
    sendDownloadRequest(url);
    setState(Downloading);
}

// The most bytes the running download may bring: the smaller of the sizes
// announced by the size request and by the download itself, and never more
// than the byte counters hold.
qint64 UpdateChecker::downloadLimit(QNetworkReply *reply) const
{
    // Example: a size request that announced 1000 bytes and a download that announces 1200 give a
    // limit of 1000. With neither announced, the limit is the qint32 maximum.
    qint64 limit = std::numeric_limits<qint32>::max();
    if (m_downloadSize > 0)
        limit = std::min<qint64>(limit, m_downloadSize);
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced > 0)
        limit = std::min(limit, announced);
    return limit;
}

// Writes what the reply has to the part file, opening it first when needed.
// More bytes than announced end the download at once, before any reach the disk.
void UpdateChecker::writeAvailableData(QNetworkReply *reply)
{
    const qint64 limit = downloadLimit(reply);
    // Example: with a limit of 1000, 900 bytes already written and 200 waiting, the total of 1100
    // fails the download before anything is written.
    if (qint64(receivedBytes) + reply->bytesAvailable() > limit) {
        qDebug() << this << "->" << "downloadReadyRead" << "more bytes than announced:"
                 << qint64(receivedBytes) + reply->bytesAvailable() << "limit:" << limit;
        if (downloadReply == reply)
            dropReply(downloadReply);
        failDownload(tr("Can't get update: %1").arg(tr("the server sent more than the announced %1 bytes").arg(limit)));
        return;
    }
    // The part file opens lazily on the first data. After a failed open the bytes stay in the
    // reply, and the next readyRead tries to open it again.
    if (!partFile.isOpen() || !(partFile.openMode() & QIODevice::WriteOnly)) {
        installerFile = installerPath(latestVersion(), setupUrl(), true);
        if (installerFile.isEmpty()) {
            setError(tr("Can't open file: %1").arg(tr("invalid installer file name")));
            partOpenFailed = true;
            return;
        }
        partFile.setFileName(installerFile + QStringLiteral(".part"));
        if (!partFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            setError(tr("Can't open file: %1").arg(partFile.errorString()));
            installerFile.clear();
            partOpenFailed = true;
            return;
        }
        // The failed open had moved the state to Error, so a later successful open clears the text
        // and puts the state back to Downloading.
        if (partOpenFailed) {
            // The earlier failure is over: drop its text so install() is not blocked by it.
            partOpenFailed = false;
            setError(QString());
            setState(Downloading);
        }
    }
    const QByteArray data = reply->readAll();
    if (!data.isEmpty()) {
        receivedBytes += qint32(data.size());
        // A short write is only recorded here; downloadFinished refuses the file because of it.
        if (partFile.write(data) != data.size())
            partWriteFailed = true;
        emit downloadedChanged();
        // progressChanged carries the running count and the announced total, which is 0 when no
        // size is known.
        emit progressChanged(receivedBytes, m_downloadSize);
    }
}

void UpdateChecker::downloadReadyRead()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply != downloadReply)
        return;
    writeAvailableData(reply);
}

void UpdateChecker::failDownload(const QString &text)
{
    // A part file that never got a name in this download is not removed. setError then moves the
    // state to Error.
    partFile.close();
    if (!partFile.fileName().isEmpty())
        QFile::remove(partFile.fileName());
    setError(text);
}

void UpdateChecker::downloadFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply != downloadReply)
        return;
    QUrl target;
    if (followRedirect(reply, &target, true)) {
        // Closing the file makes the next reply's first data reopen it with truncation, so bytes
        // from the redirect response are discarded.
        partFile.close();
        reply->deleteLater();
        downloadReply = nullptr;
        if (target.isEmpty()) {
            failDownload(tr("Can't get update: %1").arg(tr("redirect refused")));
            return;
        }
        // The next reply's first data reopens the part file with truncation.
        receivedBytes = 0;
        sendDownloadRequest(target);
        return;
    }
    // Data still buffered at the end goes through the same limit check and write as readyRead.
    if (reply->bytesAvailable() > 0 && reply->error() == QNetworkReply::NoError) {
        writeAvailableData(reply);
        if (reply != downloadReply)
            return; // refused for its size; already reported
    }
    partFile.close();
    downloadReply = nullptr;
    reply->deleteLater();

    // The failure checks run in order: network error, part file never opened, final scheme, size,
    // checksum, verifiability. A failure at any step removes the part file before reporting.
    if (reply->error() != QNetworkReply::NoError) {
        failDownload(tr("Can't get update: %1").arg(replyErrorText(reply)));
        return;
    }
    if (partOpenFailed || installerFile.isEmpty()) {
        // The part file never opened; its error text is already shown.
        if (errorText.isEmpty())
            setError(tr("Can't open file: %1").arg(partFile.errorString()));
        return;
    }
    // Launch only what arrived whole over verified TLS.
    if (reply->url().scheme() != QLatin1String("https")) {
        failDownload(tr("Can't get update: %1").arg(tr("the installer address is not secure")));
        return;
    }
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    const qint64 expected = m_downloadSize > 0 ? m_downloadSize : announced;
    const qint64 onDisk = QFileInfo(partFile.fileName()).size();
    // Example: with 1000 bytes announced and expected, 1000 received and 1000 on disk, the check
    // passes. If only 800 arrive, the message reads "800 of 1000 bytes".
    if (partWriteFailed || onDisk != receivedBytes || (expected > 0 && receivedBytes != expected)
        || (announced > 0 && receivedBytes != announced)) {
        failDownload(tr("Can't get update: %1")
                         .arg(tr("the download is incomplete (%1 of %2 bytes)").arg(onDisk).arg(expected)));
        return;
    }
    const QString sha = expectedSha256();
    if (!sha.isEmpty() && sha256Of(partFile.fileName()) != sha) {
        failDownload(tr("Can't get update: %1").arg(tr("the download is damaged (checksum mismatch)")));
        return;
    }
    // A transfer of unknown length that the connection cut short also ends
    // without an error: without a size or checksum to compare, nothing is launched.
    if (expected <= 0 && sha.isEmpty()) {
        failDownload(tr("Can't get update: %1")
                         .arg(tr("the download cannot be verified (no size announced and no checksum)")));
        return;
    }

    // Renaming does not overwrite an existing file, so an old installer under the same name is
    // removed and the rename tried once more.
    if (!partFile.rename(installerFile)) {
        qDebug() << "downloadFinished" << "rename failed:" << partFile.fileName() << "->" << installerFile
                 << partFile.errorString();
        QFile::remove(installerFile);
        if (!partFile.rename(installerFile)) {
            qDebug() << "downloadFinished" << "rename failed again:" << partFile.errorString();
            setError(tr("Can't save the update to %1: %2", "Updater error message")
                         .arg(QDir::toNativeSeparators(installerFile), partFile.errorString()));
            return;
        }
    }
    setState(InstallAvailable);
    if (forced)
        install();
}

void UpdateChecker::install()
{
    // A pending error blocks the launch, even in InstallAvailable.
    if (currentState != InstallAvailable || !errorText.isEmpty())
        return;
    // The file may have been removed since it was downloaded or verified.
    if (!QFileInfo::exists(installerFile)) {
        qDebug() << this << "->" << "install" << "installer file missing:" << installerFile;
        setError(tr("Installer file not found at %1. Please download the update again.", "Updater error message")
                     .arg(QDir::toNativeSeparators(installerFile)));
        return;
    }
    qDebug() << this << "->" << "install" << "launching installer:" << installerFile;
    // Listeners get prepareForExit before the installer starts, while the application is still
    // running.
    emit prepareForExit();
    const QString nativePath = QDir::toNativeSeparators(installerFile);
    ProcessLauncher *processLauncher = launcher ? launcher : ProcessLauncher::system();
    // allowForeground is called before either start attempt, and both attempts use the same
    // launcher.
    processLauncher->allowForeground();
    QString failure;
    if (!processLauncher->startDetached(nativePath, &failure)) {
        qDebug() << "install" << "process start failed:" << failure;
        // When a direct start fails, the shell is asked to open the file instead.
        if (!processLauncher->openWithShell(nativePath, &failure)) {
            qDebug() << "install" << "installer launch failed:" << nativePath;
            setError(tr("Can't install update. You can run the downloaded installer manually: %1",
                        "Updater error message")
                         .arg(nativePath));
            return;
        }
    }
    // Only a launch that succeeded resets the state and asks the application to exit.
    setState(Normal);
    emit exitRequest();
}

// ---- quitting after the launch ---------------------------------------------

void UpdateChecker::connectExitRequestToQuit(UpdateChecker *checker)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!checker || !app)
        return;
    // The application object is the context, so the connection ends when either the checker or the
    // application is destroyed.
    connect(checker, &UpdateChecker::exitRequest, app, &UpdateChecker::quitOnExitRequest);
}

void UpdateChecker::quitOnExitRequest()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // An application that offers a quitApp() slot is asked through it instead of ending the event
    // loop directly.
    if (app->metaObject()->indexOfMethod("quitApp()") >= 0)
        QMetaObject::invokeMethod(app, "quitApp", Qt::DirectConnection);
    else
        QCoreApplication::exit(0); // quit() would ask the windows first, and a window may refuse
}
