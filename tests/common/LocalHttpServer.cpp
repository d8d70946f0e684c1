#include "LocalHttpServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>

#include <sys/socket.h>

namespace {

// Size of the filler piece a streamed response is topped up with.
constexpr qint64 streamPieceBytes = 64 * 1024;
// pump writes no more while this much waits in the socket, so the client's reading pace sets the
// send rate.
constexpr qint64 maxQueuedBytes = 256 * 1024;

// Body bytes as they go on the wire: as they are, or as one chunk.
QByteArray framed(const QByteArray &data, bool chunked)
{
    // An empty body sends nothing, because a zero-size chunk would be read as the terminator. In
    // chunked mode 300 bytes go out as "12c\r\n", the data, then "\r\n".
    if (!chunked || data.isEmpty())
        return data;
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

// Bytes written by us but not yet handed to the kernel, encrypted or not.
qint64 queuedBytes(QTcpSocket *socket)
{
    qint64 queued = socket->bytesToWrite();
    if (auto *ssl = qobject_cast<QSslSocket *>(socket))
        queued += ssl->encryptedBytesToWrite();
    return queued;
}

} // namespace

LocalHttpServer::LocalHttpServer(QObject *parent)
    : QTcpServer(parent)
{
}

LocalHttpServer::~LocalHttpServer()
{
    // Stops listening; accepted sockets have the server as parent and are destroyed with it.
    close();
}

bool LocalHttpServer::start()
{
    tls = false;
    // Port 0 lets the system choose a free port, which url() reads back through serverPort().
    return listen(QHostAddress::LocalHost, 0);
}

bool LocalHttpServer::startTls(const QSslCertificate &cert, const QSslKey &privateKey)
{
    tls = true;
    certificate = cert;
    key = privateKey;
    // Every connection accepted afterwards uses this certificate and key.
    return listen(QHostAddress::LocalHost, 0);
}

QUrl LocalHttpServer::url(const QString &pathAndQuery) const
{
    // pathAndQuery is appended verbatim after the port, so callers include its leading slash.
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(serverPort())
                    .arg(pathAndQuery));
}

void LocalHttpServer::route(const QByteArray &path, Handler handler)
{
    routes.insert(path, std::move(handler));
}

void LocalHttpServer::setResponse(const QByteArray &path, const Response &response)
{
    // The response is captured by value and returned unchanged for every request on that path.
    routes.insert(path, [response](const Request &) { return response; });
}

LocalHttpServer::Response LocalHttpServer::redirect(int status, const QByteArray &location)
{
    // Status and Location only; the body stays empty.
    Response response;
    response.status = status;
    response.headers.append({"Location", location});
    return response;
}

int LocalHttpServer::count(const QByteArray &path) const
{
    // Searches every recorded request. path excludes the query string, so requests that differ
    // only in their query count together.
    return int(std::count_if(received.cbegin(), received.cend(), [&](const Request &r) { return r.path == path; }));
}

int LocalHttpServer::count(const QByteArray &method, const QByteArray &path) const
{
    return int(std::count_if(received.cbegin(), received.cend(),
                             [&](const Request &r) { return r.method == method && r.path == path; }));
}

bool LocalHttpServer::startTrustedTls(const QString &dir)
{
    QSslCertificate newCertificate;
    QSslKey newKey;
    if (!makeCertificate(dir, &newCertificate, &newKey))
        return false;
    // Adds the new certificate as a CA to the process-wide default configuration. Sockets built
    // from the defaults then accept this server, and so does every later default-configured socket
    // in the process.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(newCertificate);
    QSslConfiguration::setDefaultConfiguration(config);
    return startTls(newCertificate, newKey);
}

bool LocalHttpServer::makeCertificate(const QString &dir, QSslCertificate *cert, QSslKey *privateKey)
{
    const QString certPath = dir + QStringLiteral("/cert.pem");
    const QString keyPath = dir + QStringLiteral("/key.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath, QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
    // Fails if openssl cannot start, takes longer than 30 s, or exits non-zero.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return false;
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    *cert = QSslCertificate(certFile.readAll(), QSsl::Pem);
    *privateKey = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    // Files that read but do not parse also count as failure.
    return !cert->isNull() && !privateKey->isNull();
}

void LocalHttpServer::incomingConnection(qintptr descriptor)
{
    QTcpSocket *socket = nullptr;
    if (tls) {
        auto *ssl = new QSslSocket(this);
        if (!ssl->setSocketDescriptor(descriptor)) {
            delete ssl;
            return;
        }
        ssl->setLocalCertificate(certificate);
        ssl->setPrivateKey(key);
        // The server neither requests nor checks client certificates.
        ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->startServerEncryption();
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
    }
    // Each readyRead appends to the buffer and tries again to parse a whole request.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    // On disconnect, drops buffered input and held bytes and records a served request's path in
    // closedPaths. An unfinished stream is logged with the flag false, whereas endStream logs
    // true.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        buffers.remove(socket);
        stalledRest.remove(socket);
        const QByteArray requestPath = socketPaths.take(socket);
        if (!requestPath.isEmpty())
            closedPaths.append(requestPath);
        const auto stream = streams.constFind(socket);
        if (stream != streams.cend()) {
            endedStreams.append({stream->path, stream->sent, false});
            streams.erase(stream);
        }
        // Deferred, because this runs inside the socket's own signal.
        socket->deleteLater();
    });
    // Both signals mean the queue shrank, so a running stream gets topped up.
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pump(socket); });
    if (auto *ssl = qobject_cast<QSslSocket *>(socket))
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, [this, socket] { pump(socket); });
}

void LocalHttpServer::readFrom(QTcpSocket *socket)
{
    QByteArray &buffer = buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // Waits for the blank line that ends the headers.
    if (headerEnd < 0)
        return;
    Request request;
    // Lines are split on LF alone; trimmed() and the header trimming remove the trailing CR.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype queryAt = target.indexOf('?');
    request.path = queryAt < 0 ? target : target.left(queryAt);
    request.query = queryAt < 0 ? QByteArray() : target.mid(queryAt + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    // A missing or non-numeric Content-Length reads as 0.
    const qsizetype bodyLength = request.headers.value("content-length").toLongLong();
    // headerEnd + 4 skips the blank line. Headers ending at 100 with a length of 20 need 124
    // buffered bytes.
    if (buffer.size() < headerEnd + 4 + bodyLength)
        return;
    request.body = buffer.mid(headerEnd + 4, bodyLength);
    // Each response carries Connection: close, so only one request per connection is parsed.
    buffer.clear();
    received.append(request);
    // Kept so the disconnect handler can report the path in closedPaths.
    socketPaths.insert(socket, request.path);

    Response response;
    const auto handler = routes.constFind(request.path);
    if (handler != routes.cend())
        response = (*handler)(request);
    else
        response.status = 404;

    // Every status gets the same reason phrase.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    for (const auto &[name, value] : std::as_const(response.headers))
        head += name + ": " + value + "\r\n";
    // Chunked takes precedence over Content-Length. With neither set, the body ends only when the
    // connection closes.
    if (response.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (response.sendContentLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (response.holdAll) {
        // Nothing is written yet: head, body and any terminator wait in stalledRest until
        // releaseStalled. A HEAD request holds only the head.
        stalledRest.insert(socket, request.method == "HEAD" ? head : head + framed(response.body, response.chunked)
                                       + (response.chunked ? "0\r\n\r\n" : ""));
        emit requestServed(request.method, request.path);
        return;
    }
    socket->write(head);
    if (request.method != "HEAD") {
        // stallAfter is checked before resetAfter and streaming. The first stallAfter body bytes
        // go out now, and the rest (plus the terminator if chunked) waits for releaseStalled while
        // the connection stays open.
        if (response.stallAfter >= 0) {
            socket->write(framed(response.body.left(response.stallAfter), response.chunked));
            stalledRest.insert(socket, framed(response.body.mid(response.stallAfter), response.chunked)
                                           + (response.chunked ? "0\r\n\r\n" : ""));
            emit requestServed(request.method, request.path);
            return;
        }
        if (response.resetAfter >= 0) {
            socket->write(framed(response.body.left(response.resetAfter), response.chunked));
            resetConnection(socket);
            emit requestServed(request.method, request.path);
            return;
        }
        socket->write(framed(response.body, response.chunked));
        // After the body, filler is streamed until the body bytes total streamUpTo. The piece is
        // the body repeated, or "x" if the body is empty, cut to 64 KiB. With a 5-byte body and
        // streamUpTo 200000, sent starts at 5 and the last piece shrinks to 3,387 bytes.
        if (response.streamUpTo > 0) {
            Stream stream;
            stream.path = request.path;
            const QByteArray unit = response.body.isEmpty() ? QByteArray("x") : response.body;
            while (stream.piece.size() < streamPieceBytes)
                stream.piece += unit;
            stream.piece.truncate(streamPieceBytes);
            stream.sent = response.body.size();
            stream.upTo = response.streamUpTo;
            stream.chunked = response.chunked;
            // Once the bound is reached the connection stays open until endStream, releaseStalled
            // or the client disconnects.
            streams.insert(socket, stream);
            emit requestServed(request.method, request.path);
            pump(socket);
            return;
        }
        if (response.chunked)
            socket->write("0\r\n\r\n");
    }
    // Pending writes are flushed before the connection closes.
    socket->disconnectFromHost();
    emit requestServed(request.method, request.path);
}

// Tops up a streamed response while little of it waits in the socket; once the
// bound is reached it sends nothing more and holds the connection.
void LocalHttpServer::pump(QTcpSocket *socket)
{
    const auto it = streams.find(socket);
    if (it == streams.end())
        return;
    Stream &stream = *it;
    // Stops at the bound or while 256 KiB is queued; later bytesWritten signals call back in to
    // continue.
    while (stream.sent < stream.upTo && queuedBytes(socket) < maxQueuedBytes) {
        const QByteArray piece = stream.piece.left(std::min<qint64>(stream.piece.size(), stream.upTo - stream.sent));
        socket->write(framed(piece, stream.chunked));
        stream.sent += piece.size();
    }
}

void LocalHttpServer::endStream(QTcpSocket *socket)
{
    const auto it = streams.find(socket);
    if (it == streams.end())
        return;
    // Records the bytes sent so far, with the flag true.
    endedStreams.append({it->path, it->sent, true});
    const bool chunked = it->chunked;
    // Erased before writing, so the pump triggered by the bytes that follow finds no stream.
    streams.erase(it);
    if (chunked)
        socket->write("0\r\n\r\n");
    socket->disconnectFromHost();
}

// Hands what was written to the kernel, then ends the connection with a reset
// (no orderly close, no TLS close notification), as a dropped line does.
void LocalHttpServer::resetConnection(QTcpSocket *socket)
{
    socket->flush();
    const QDeadlineTimer deadline(30000);
    // Waits up to 30 s for plaintext and encrypted bytes to leave, so the prefix reaches the
    // client before the reset.
    while (queuedBytes(socket) > 0 && !deadline.hasExpired())
        socket->waitForBytesWritten(100);
    // SO_LINGER on with a zero timeout makes closing the descriptor send a TCP reset rather than a
    // FIN.
    const linger noLinger{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    socket->abort();
}

void LocalHttpServer::releaseStalled()
{
    // Swapped out first, so the held map is already empty while its sockets are written and
    // closed.
    const auto stalled = std::exchange(stalledRest, {});
    for (auto it = stalled.cbegin(); it != stalled.cend(); ++it) {
        it.key()->write(it.value());
        it.key()->disconnectFromHost();
    }
    // Keys are copied first because endStream erases entries from streams.
    const QList<QTcpSocket *> streaming = streams.keys();
    for (QTcpSocket *socket : streaming)
        endStream(socket);
}
