#pragma once
// A small HTTP/1.1 server for the fleet's API, on a thread of its own: keep-alive, bounded request
// lines and headers, no request bodies, time-outs for clients that send slowly or not at all, a cap
// on connections, TLS when a certificate is configured, and the access rule (peers on the trusted
// list need no token, every other peer a bearer token from the config file). What is answered is
// the handler's business; the server only reads requests, checks access and writes responses.

#include "fleet/ApiAccess.h"
#include "fleet/HttpRequest.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace zvk::fleet {

struct HttpServerOptions {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 7780;
    HttpLimits limits;
    int maxConnections = 256;
    int requestTimeoutMs = 10000; // from a request's first byte (or the TLS handshake) to its header's end
    int idleTimeoutMs = 60000;    // between two requests of one connection
    QString tlsCertificate;       // PEM files; both or neither
    QString tlsKey;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    static HttpResponse json(int status, const QByteArray& body);
    // {"error": text}
    static HttpResponse error(int status, const QString& text);
};

class HttpServer;

// One client's connection, on the server's thread. A handler answers a request with respond(), or
// turns the connection into a stream (Server-Sent Events) with beginStream() and writes to it until
// either side closes it.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(HttpServer& server, QTcpSocket* socket, const QHostAddress& peer);
    ~HttpConnection() override;

    const QHostAddress& peer() const { return m_peer; }
    bool isStream() const { return m_streaming; }
    bool isClosed() const { return m_closed; }

    void beginStream(const QByteArray& contentType, const QList<QPair<QByteArray, QByteArray>>& headers);
    // Who asked the request being handled: the token's name and the address, or the address of a
    // trusted peer.
    const QString& caller() const { return m_caller; }
    // Ends HTTP on this connection (after a 101 Switching Protocols the handler writes itself): the
    // socket leaves the server, which no longer reads, times or closes it, and belongs to the caller
    // with what the client sent after the request.
    QTcpSocket* takeSocket(QByteArray* sentAfter);
    void write(const QByteArray& bytes);
    qint64 pendingBytes() const;
    void close();

Q_SIGNALS:
    void closed();
    // Everything written so far has gone to the kernel.
    void drained();

private:
    friend class HttpServer;
    void onReadyRead();
    void process();
    void respond(const HttpRequest& request, const HttpResponse& response);
    void refuse(const HttpError& error);
    void sendHead(int status, const QByteArray& contentType, qint64 contentLength, bool keepAlive,
                  const QList<QPair<QByteArray, QByteArray>>& headers);
    void onTick(qint64 nowMs);

    HttpServer& m_server;
    QTcpSocket* m_socket;
    QHostAddress m_peer;
    QByteArray m_buffer;
    bool m_lineEnded = false; // the buffer holds a line end: the request line is complete
    qint64 m_requestStartMs = -1; // the first byte of the request being read (or the handshake), -1: idle
    qint64 m_idleSinceMs = 0;
    qint64 m_lingerUntilMs = 0; // a closing connection is dropped then at the latest
    bool m_streaming = false;
    QString m_caller;
    bool m_closing = false;
    bool m_closed = false;
};

// Answers the requests; called on the server's thread.
class HttpHandler {
public:
    virtual ~HttpHandler() = default;
    // Answer with connection.respond... through the returned response, or take the connection as a
    // stream (beginStream) and return nothing.
    virtual std::optional<HttpResponse> handle(const HttpRequest& request, ApiRole role,
                                               HttpConnection& connection) = 0;
    // A request any peer may make without a token (files that carry no data); handle() then gets it
    // with the role None.
    virtual bool isPublic(const HttpRequest&) const { return false; }
};

struct HttpServerStats {
    std::atomic<qint64> requests{0};
    std::atomic<qint64> refused{0};      // malformed, oversized, timed out
    std::atomic<qint64> unauthorized{0};
    std::atomic<qint64> overCapacity{0};
};

class HttpServer : public QObject {
    Q_OBJECT
public:
    HttpServer(HttpServerOptions options, HttpAccess access, HttpHandler& handler, QObject* parent = nullptr);
    ~HttpServer() override;

    // On the server's thread: loads the certificate (if any) and listens. False with *error.
    bool listen(QString* error);
    quint16 port() const;
    bool tls() const { return m_tls; }
    void setAccess(HttpAccess access);
    // Closes every connection and the listener.
    void close();
    int connectionCount() const { return int(m_connections.size()); }
    HttpServerStats& stats() { return m_stats; }
    const HttpServerOptions& options() const { return m_options; }

    static qint64 nowMs();
    // The Date header's value for now ("Sun, 13 Dec 2026 10:00:00 GMT").
    static QByteArray httpDate();

private:
    friend class HttpConnection;
    class Listener;
    void accept(qintptr descriptor);
    void onTick();
    void forget(HttpConnection* connection);

    HttpServerOptions m_options;
    HttpAccess m_access;
    HttpHandler& m_handler;
    std::unique_ptr<Listener> m_listener;
    QList<HttpConnection*> m_connections;
    QTimer m_tick;
    QSslConfiguration m_ssl;
    bool m_tls = false;
    HttpServerStats m_stats;
};

} // namespace zvk::fleet
