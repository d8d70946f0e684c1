#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of network code: routes by
// path, records every request, can speak TLS with a certificate made at test
// time, and can misbehave the way broken servers do: stall a response half-way,
// stream without end (bounded, so it stops sending by itself), or cut the
// connection.
// One request per connection.

#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

class LocalHttpServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;  // without the query
        QByteArray query; // without the "?"
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Response
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool sendContentLength = true;
        // Send only this many body bytes and keep the connection open (-1: all).
        qsizetype stallAfter = -1;
        // Send nothing at all, not even the status line, until releaseStalled().
        bool holdAll = false;
        // Transfer coding "chunked" instead of a Content-Length.
        bool chunked = false;
        // After the body, send its bytes again and again until this many body
        // bytes went out in all, then hold the connection open without ending
        // the response until releaseStalled(): a bounded stand-in for an
        // endless stream (0: off) that only the client can end first, however
        // slowly it gets round to it. Pieces go out only as the socket drains.
        qint64 streamUpTo = 0;
        // Send only this many body bytes, then reset the connection (-1: off).
        qsizetype resetAfter = -1;
    };
    // How a streamed response ended: ended by releaseStalled(), or cut by the
    // client first.
    struct StreamEnd
    {
        QByteArray path;
        qint64 sent = 0;
        bool completed = false;
    };
    using Handler = std::function<Response(const Request &)>;

    explicit LocalHttpServer(QObject *parent = nullptr);
    ~LocalHttpServer() override;

    bool start();
    bool startTls(const QSslCertificate &certificate, const QSslKey &key);
    QUrl url(const QString &pathAndQuery = QString()) const;

    void route(const QByteArray &path, Handler handler);
    void setResponse(const QByteArray &path, const Response &response);
    static Response redirect(int status, const QByteArray &location);

    QList<Request> requests() const { return received; }
    QList<StreamEnd> streamEnds() const { return endedStreams; }
    int count(const QByteArray &path) const;
    int count(const QByteArray &method, const QByteArray &path) const;
    // Connections of requests for `path` that have ended, by either side.
    int closedCount(const QByteArray &path) const { return int(closedPaths.count(path)); }

    // Sends the rest of every stalled or held streamed response and closes
    // those connections.
    void releaseStalled();

    // Self-signed certificate for 127.0.0.1 made with the openssl tool.
    static bool makeCertificate(const QString &dir, QSslCertificate *certificate, QSslKey *key);
    // Serves TLS with a new self-signed certificate (made in `dir`) that the
    // process's default TLS configuration then trusts.
    bool startTrustedTls(const QString &dir);

signals:
    void requestServed(const QByteArray &method, const QByteArray &path);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Stream
    {
        QByteArray path;
        QByteArray piece;
        qint64 sent = 0;
        qint64 upTo = 0;
        bool chunked = false;
    };
    void endStream(QTcpSocket *socket);
    void readFrom(QTcpSocket *socket);
    void pump(QTcpSocket *socket);
    void resetConnection(QTcpSocket *socket);

    bool tls = false;
    QSslCertificate certificate;
    QSslKey key;
    QHash<QByteArray, Handler> routes;
    QHash<QTcpSocket *, QByteArray> buffers;
    QList<Request> received;
    QHash<QTcpSocket *, QByteArray> stalledRest;
    QHash<QTcpSocket *, Stream> streams;
    QList<StreamEnd> endedStreams;
    QHash<QTcpSocket *, QByteArray> socketPaths;
    QList<QByteArray> closedPaths;
};
