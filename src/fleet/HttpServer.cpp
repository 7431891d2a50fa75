/*
 * Serves the API over TCP, or over TLS when a certificate and key are configured, using Qt sockets
 * on one thread. A Listener hands each accepted descriptor to HttpServer::accept. accept either
 * refuses it when at capacity or wraps it in a socket and an HttpConnection, which joins the
 * server's list. A connection buffers its socket's bytes and parses requests with
 * parseHttpRequest. It gets a role from HttpAccess and an answer from HttpHandler, then writes the
 * head and body. The server's timer drives every connection's time-outs. forget is the single way
 * out: it unlists the connection, marks it closed, emits closed and deletes it later.
 */
#include "fleet/HttpServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>

#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcHttp, "zvk35.fleet.http")

namespace zvk::fleet {

namespace {

// Pipelined requests are answered while what was answered before is below this; beyond it the
// connection is read again only once the client has taken its answers.
constexpr qint64 MaxPipelineBacklog = 16 * 1024 * 1024;
// After a refusal the connection is read and the input dropped this long, so that the client sees
// the answer instead of a reset from a close with its request still unread.
constexpr int LingerMs = 2000;
// Qt reads no further ahead of us than this: a client that floods waits in the kernel.
constexpr qint64 ReadBufferBytes = 64 * 1024;

} // namespace

// Only status and body are set; contentType and headers keep their defaults.
HttpResponse HttpResponse::json(int status, const QByteArray& body) {
    HttpResponse r;
    r.status = status;
    r.body = body;
    return r;
}

// The body is compact JSON of the form {"error":"text"} followed by a newline.
HttpResponse HttpResponse::error(int status, const QString& text) {
    QJsonObject o;
    o.insert(QStringLiteral("error"), text);
    return json(status, QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
}

// ---------------------------------------------------------------------------------------------

class HttpServer::Listener : public QTcpServer {
public:
    Listener(HttpServer& server) : QTcpServer(&server), m_server(server) {}

protected:
    // The descriptor goes straight to accept, so QTcpServer's own pending-connection queue is
    // never used.
    void incomingConnection(qintptr descriptor) override { m_server.accept(descriptor); }

private:
    HttpServer& m_server;
};

HttpServer::HttpServer(HttpServerOptions options, HttpAccess access, HttpHandler& handler, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_access(std::move(access)), m_handler(handler), m_tick(this) {
    // The timer only starts in listen.
    connect(&m_tick, &QTimer::timeout, this, &HttpServer::onTick);
}

HttpServer::~HttpServer() {
    close();
}

// A steady clock, so changes to the wall clock never shift the time-outs.
qint64 HttpServer::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Built by hand from fixed English names in the form "Day, DD Mon YYYY HH:MM:SS GMT". dayOfWeek is
// 1 for Monday, hence the -1 index.
QByteArray HttpServer::httpDate() {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDate d = now.date();
    const QTime t = now.time();
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[d.dayOfWeek() - 1], d.day(),
                  months[d.month() - 1], d.year(), t.hour(), t.minute(), t.second());
    return QByteArray(text);
}

bool HttpServer::listen(QString* error) {
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // TLS needs both a certificate and a key, or neither of them.
    if (m_options.tlsCertificate.isEmpty() != m_options.tlsKey.isEmpty())
        return fail(QStringLiteral("TLS needs both tls-cert and tls-key"));
    if (!m_options.tlsCertificate.isEmpty()) {
        if (!QSslSocket::supportsSsl())
            return fail(QStringLiteral("TLS is configured but this system's Qt has no TLS backend"));
        // Every certificate in the file is read, and together they form the chain sent to clients.
        const QList<QSslCertificate> chain = QSslCertificate::fromPath(m_options.tlsCertificate, QSsl::Pem);
        if (chain.isEmpty())
            return fail(QStringLiteral("cannot read a PEM certificate from %1").arg(m_options.tlsCertificate));
        QFile keyFile(m_options.tlsKey);
        if (!keyFile.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read the key %1: %2").arg(m_options.tlsKey, keyFile.errorString()));
        const QByteArray pem = keyFile.readAll();
        QSslKey key;
        // The algorithm is tried in turn because the PEM file does not name it; the first key that
        // reads wins. No passphrase is given, so an encrypted key never reads.
        for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
            key = QSslKey(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
            if (!key.isNull())
                break;
        }
        if (key.isNull())
            return fail(QStringLiteral("cannot read a PEM private key from %1 (an encrypted key is not taken)")
                            .arg(m_options.tlsKey));
        m_ssl = QSslConfiguration::defaultConfiguration();
        m_ssl.setLocalCertificateChain(chain);
        m_ssl.setPrivateKey(key);
        // No client certificate is asked for. Callers are identified by HttpAccess, from the peer
        // address and the Authorization header.
        m_ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_ssl.setProtocol(QSsl::TlsV1_2OrLater);
        m_tls = true;
    }
    auto* listener = new Listener(*this);
    m_listener.reset(listener);
    if (!listener->listen(m_options.address, m_options.port))
        return fail(QStringLiteral("cannot listen on %1 port %2: %3")
                        .arg(m_options.address.toString())
                        .arg(m_options.port)
                        .arg(listener->errorString()));
    // A quarter of the request time-out, clamped to 20..1000 ms. A 10000 ms time-out ticks every
    // 1000 ms, and a 40 ms one every 20 ms, so a time-out fires at most one interval late.
    m_tick.start(std::clamp(m_options.requestTimeoutMs / 4, 20, 1000));
    return true;
}

quint16 HttpServer::port() const {
    return m_listener ? m_listener->serverPort() : 0;
}

void HttpServer::setAccess(HttpAccess access) {
    m_access = std::move(access);
}

void HttpServer::close() {
    m_tick.stop();
    if (m_listener)
        m_listener->close();
    // A copy, because forget removes entries from m_connections during the loop. abort discards
    // any output not yet sent.
    const auto connections = m_connections;
    for (HttpConnection* c : connections) {
        c->m_socket->abort();
        forget(c);
    }
}

void HttpServer::accept(qintptr descriptor) {
    // Over capacity, a plain connection gets a fixed 503 written straight to the descriptor. It is
    // sent without blocking and without SIGPIPE, and its result is ignored. A TLS peer cannot read
    // anything before its handshake, so it is just closed.
    if (int(m_connections.size()) >= m_options.maxConnections) {
        ++m_stats.overCapacity;
        if (!m_tls) {
            static const QByteArray busy =
                "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: 44\r\n"
                "Retry-After: 5\r\nConnection: close\r\n\r\n{\"error\": \"too many connections to the API\"}";
            [[maybe_unused]] const auto n = ::send(int(descriptor), busy.constData(), size_t(busy.size()),
                                                   MSG_DONTWAIT | MSG_NOSIGNAL);
        }
        ::close(int(descriptor));
        return;
    }
    QTcpSocket* socket = nullptr;
    if (m_tls) {
        auto* ssl = new QSslSocket;
        ssl->setSslConfiguration(m_ssl);
        socket = ssl;
    } else {
        socket = new QTcpSocket;
    }
    // No socket owns the descriptor when this fails, so it is closed by hand.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return;
    }
    // The peer address is taken once here and used for the access check of every request on this
    // connection.
    auto* connection = new HttpConnection(*this, socket, AllowList::unmapped(socket->peerAddress()));
    m_connections.append(connection);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
        // A client that fails the handshake (plain HTTP on the TLS port, an old protocol) is closed.
        connect(ssl, &QSslSocket::sslErrors, ssl, [ssl](const QList<QSslError>&) { ssl->ignoreSslErrors(); });
        // The request time-out, started in the connection's constructor, also bounds this
        // handshake.
        ssl->startServerEncryption();
    }
}

void HttpServer::forget(HttpConnection* connection) {
    // removeOne makes repeated calls harmless, for example disconnected arriving after abort.
    // deleteLater lets forget run from inside the connection's own slots.
    if (!m_connections.removeOne(connection))
        return;
    connection->m_closed = true;
    Q_EMIT connection->closed();
    connection->deleteLater();
}

void HttpServer::onTick() {
    const qint64 now = nowMs();
    // A copy, because a connection's onTick can call forget.
    const auto connections = m_connections;
    for (HttpConnection* c : connections)
        c->onTick(now);
}

// ---------------------------------------------------------------------------------------------

HttpConnection::HttpConnection(HttpServer& server, QTcpSocket* socket, const QHostAddress& peer)
    : QObject(&server), m_server(server), m_socket(socket), m_peer(peer) {
    // The connection owns its socket. LowDelay turns off Nagle's delay, so a small head goes out
    // at once.
    m_socket->setParent(this);
    m_socket->setReadBufferSize(ReadBufferBytes);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The first request (and the TLS handshake before it) must come within the request time-out.
    m_requestStartMs = HttpServer::nowMs();
    m_idleSinceMs = m_requestStartMs;
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    // The socket leaving the connected state is the only socket error that ends the connection;
    // other errors leave it in place.
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { m_server.forget(this); });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            m_server.forget(this);
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        // Nothing is done until the output is fully flushed. Then drained is emitted, a closing
        // connection half-closes, and otherwise the pipelined requests that process held back at
        // the backlog limit resume.
        if (m_socket->bytesToWrite() > 0)
            return;
        Q_EMIT drained();
        if (m_closing) {
            // Half-close: the answer is out; the rest of the request is read and dropped until the
            // client closes or the linger ends.
            if (!qobject_cast<QSslSocket*>(m_socket))
                ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
            else
                m_socket->disconnectFromHost();
        } else if (!m_buffer.isEmpty()) {
            process();
        }
    });
}

HttpConnection::~HttpConnection() = default;

qint64 HttpConnection::pendingBytes() const {
    return m_socket->bytesToWrite();
}

void HttpConnection::write(const QByteArray& bytes) {
    // After a refusal, a close or a non-keep-alive answer, further writes are dropped.
    if (m_closed || m_closing)
        return;
    m_socket->write(bytes);
}

void HttpConnection::close() {
    if (m_closed)
        return;
    m_socket->abort();
    m_server.forget(this);
}

// Hands the socket to the caller. Its signals are detached, and it is unparented so deleting the
// connection does not delete it. Setting m_closed stops process's loop, and sentAfter receives the
// buffered bytes not yet parsed plus any unread ones.
QTcpSocket* HttpConnection::takeSocket(QByteArray* sentAfter) {
    QTcpSocket* socket = m_socket;
    socket->disconnect(this);
    socket->setParent(nullptr);
    if (sentAfter)
        *sentAfter = std::exchange(m_buffer, {}) + socket->readAll();
    m_closed = true;
    m_server.forget(this);
    return socket;
}

void HttpConnection::onReadyRead() {
    // The socket is always read, so a stream's or a closing connection's input is drained and
    // dropped.
    const QByteArray data = m_socket->readAll();
    if (m_closing || m_streaming)
        return; // a stream's client has nothing more to say; a refused one is being drained
    // A request's time-out starts with its first byte after an idle period.
    if (m_requestStartMs < 0 && !data.isEmpty())
        m_requestStartMs = HttpServer::nowMs();
    m_buffer += data;
    // A header can only end, or exceed its limits, at a line end or by its size: scanning again for
    // every byte a slow client sends would cost the square of its length.
    const HttpLimits& limits = m_server.m_options.limits;
    const bool lineEnd = data.contains('\n');
    m_lineEnded = m_lineEnded || lineEnd;
    // With the default limits (8192 and 32768) parsing runs on a newline, when the buffer passes
    // 40968 bytes, or when no newline has come yet and the buffer passes 8200 bytes.
    if (lineEnd || m_buffer.size() > limits.maxRequestLine + limits.maxHeaderBytes + 8 ||
        (!m_lineEnded && m_buffer.size() > limits.maxRequestLine + 8))
        process();
}

void HttpConnection::process() {
    const HttpLimits& limits = m_server.m_options.limits;
    // Stops when the connection is closing, streaming, taken over or out of input, or once 16 MiB
    // of answers are waiting to be written.
    while (!m_closed && !m_closing && !m_streaming && !m_buffer.isEmpty() && m_socket->bytesToWrite() < MaxPipelineBacklog) {
        HttpRequest request;
        qsizetype consumed = 0;
        HttpError error;
        const HttpParse result = parseHttpRequest(m_buffer, limits, &request, &consumed, &error);
        if (result == HttpParse::Incomplete)
            return;
        if (result == HttpParse::Failed) {
            refuse(error);
            return;
        }
        m_buffer.remove(0, consumed);
        // The leftover bytes belong to the next pipelined request. Its timer restarts at once when
        // some are buffered; -1 marks the connection idle.
        m_lineEnded = m_buffer.contains('\n');
        m_requestStartMs = m_buffer.isEmpty() ? -1 : HttpServer::nowMs();
        m_idleSinceMs = HttpServer::nowMs();
        ++m_server.m_stats.requests;

        const QByteArray authorization = request.header("authorization").value_or(QByteArray());
        const ApiRole role = m_server.m_access.roleOf(m_peer, authorization, &m_caller);
        // A request with no role is answered only on a path the handler declares public. The 401
        // continues the loop, so the pipelined requests after it are still read unless it closed
        // the connection.
        if (role == ApiRole::None && !m_server.m_handler.isPublic(request)) {
            ++m_server.m_stats.unauthorized;
            HttpResponse r = HttpResponse::error(
                401, authorization.isEmpty() ? QStringLiteral("a token is needed from this address")
                                             : QStringLiteral("the token is not valid"));
            r.headers.append({"WWW-Authenticate", authorization.isEmpty()
                                                      ? QByteArray("Bearer realm=\"zvk35-fleet\"")
                                                      : QByteArray("Bearer realm=\"zvk35-fleet\", error=\"invalid_token\"")});
            respond(request, r);
            continue;
        }
        // When the handler returns nothing, no answer is written here.
        if (const std::optional<HttpResponse> response = m_server.m_handler.handle(request, role, *this))
            respond(request, *response);
        // Set by takeSocket, after which this object must not touch the socket.
        if (m_closed)
            return; // taken over
    }
}

// The status line always says HTTP/1.1, and a negative contentLength leaves out Content-Length.
void HttpConnection::sendHead(int status, const QByteArray& contentType, qint64 contentLength, bool keepAlive,
                              const QList<QPair<QByteArray, QByteArray>>& headers) {
    QByteArray head;
    head.reserve(256);
    head += "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReason(status) + "\r\n";
    head += "Date: " + HttpServer::httpDate() + "\r\nServer: zvk35-fleet\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    if (contentLength >= 0)
        head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    m_socket->write(head);
}

void HttpConnection::respond(const HttpRequest& request, const HttpResponse& response) {
    if (m_closed || m_closing)
        return;
    const bool keepAlive = request.keepAlive;
    // A 304 has no body, and a length would be taken as the length of the body it stands for.
    sendHead(response.status, response.contentType, response.status == 304 ? -1 : response.body.size(), keepAlive,
             response.headers);
    // A HEAD answer carries the body's length but no body.
    if (request.method != "HEAD")
        m_socket->write(response.body);
    if (!keepAlive) {
        // The connection then lingers for LingerMs, and its input is dropped until the client
        // closes or onTick closes it.
        m_closing = true;
        m_lingerUntilMs = HttpServer::nowMs() + LingerMs;
    }
}

void HttpConnection::refuse(const HttpError& error) {
    ++m_server.m_stats.refused;
    HttpRequest request;
    // An empty method means the error body is sent, and keepAlive false forces "Connection: close"
    // and the closing state.
    request.keepAlive = false;
    respond(request, HttpResponse::error(error.status, QString::fromUtf8(error.text)));
    m_buffer.clear();
}

// Streaming stops reads and time-outs. The head says "close", but m_closing is not set, so write
// keeps working.
void HttpConnection::beginStream(const QByteArray& contentType, const QList<QPair<QByteArray, QByteArray>>& headers) {
    m_streaming = true;
    m_requestStartMs = -1;
    m_buffer.clear();
    // No length: the stream ends when the connection does.
    sendHead(200, contentType, -1, false, headers);
}

void HttpConnection::onTick(qint64 nowMs) {
    const HttpServerOptions& o = m_server.m_options;
    // A closing connection is closed only once its linger is over.
    if (m_closing) {
        if (nowMs >= m_lingerUntilMs)
            close();
        return;
    }
    if (m_streaming)
        return;
    // A request that started and did not finish in time is answered with 408. A handshake that
    // never completed is simply closed.
    if (m_requestStartMs >= 0 && nowMs - m_requestStartMs > o.requestTimeoutMs) {
        // A handshake that never finished leaves nothing to answer over.
        auto* ssl = qobject_cast<QSslSocket*>(m_socket);
        if (ssl && !ssl->isEncrypted()) {
            ++m_server.m_stats.refused;
            close();
            return;
        }
        refuse(HttpError{408, "the request did not come in time"});
        return;
    }
    // An idle keep-alive connection is closed after idleTimeoutMs.
    if (m_requestStartMs < 0 && nowMs - m_idleSinceMs > o.idleTimeoutMs)
        close();
}

} // namespace zvk::fleet
