#pragma once
// An HTTP client on a real socket, on the test's thread, that writes requests byte for byte (so a
// test can send what no library would) and reads responses as they come: by Content-Length, or
// until the connection ends for a stream. It connects from 127.0.0.1 unless told another loopback
// address, and over TLS when given the certificate to trust.

#include "PtyPeer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <memory>
#include <optional>

namespace zvk::test {

struct HttpReply {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& lowerName) const {
        for (const auto& [n, v] : headers) {
            if (n == lowerName)
                return v;
        }
        return {};
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

class HttpClient {
public:
    explicit HttpClient(quint16 port, const char* from = "127.0.0.1",
                        std::optional<QSslCertificate> trust = std::nullopt) {
        if (trust) {
            auto* ssl = new QSslSocket;
            QSslConfiguration c = QSslConfiguration::defaultConfiguration();
            c.setCaCertificates({*trust});
            ssl->setSslConfiguration(c);
            ssl->setPeerVerifyName(QStringLiteral("localhost"));
            m_socket.reset(ssl);
        } else {
            m_socket = std::make_unique<QTcpSocket>();
        }
        QObject::connect(m_socket.get(), &QTcpSocket::readyRead, [this] { received += m_socket->readAll(); });
        m_socket->bind(QHostAddress(QString::fromLatin1(from)), 0);
        if (trust)
            static_cast<QSslSocket*>(m_socket.get())->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        else
            m_socket->connectToHost(QHostAddress::LocalHost, port);
    }

    QTcpSocket& socket() { return *m_socket; }
    bool connected() const { return m_socket->state() == QAbstractSocket::ConnectedState; }

    void send(const QByteArray& bytes) {
        pumpUntil([&] { return connected(); }, 5000);
        if (auto* ssl = qobject_cast<QSslSocket*>(m_socket.get()))
            pumpUntil([&] { return ssl->isEncrypted() || !connected(); }, 5000);
        m_socket->write(bytes);
        m_socket->flush();
    }

    // A GET (or another method) with the given extra header lines ("Name: value\r\n").
    std::optional<HttpReply> request(const QByteArray& target, const QByteArray& headers = {},
                                     const QByteArray& method = "GET", int timeoutMs = 10000) {
        send(method + ' ' + target + " HTTP/1.1\r\nHost: test\r\n" + headers + "\r\n");
        return readReply(timeoutMs, method == "HEAD");
    }
    std::optional<HttpReply> get(const QByteArray& target, const QByteArray& headers = {}) {
        return request(target, headers);
    }

    // The next complete response; nothing when none comes in time.
    std::optional<HttpReply> readReply(int timeoutMs = 10000, bool head = false) {
        // pumpUntil asks the condition once more at its end: it only looks, the reply is taken after.
        pumpUntil([&] { return complete(head) || !connected(); }, timeoutMs);
        return take(head);
    }

    // The head of a response without a length (an event stream), once it has come.
    std::optional<HttpReply> readHead(int timeoutMs = 10000) {
        pumpUntil([&] { return received.contains("\r\n\r\n"); }, timeoutMs);
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0)
            return std::nullopt;
        HttpReply r = parseHead(received.left(end));
        received.remove(0, end + 4);
        return r;
    }

    bool waitClosed(int timeoutMs = 5000) {
        return pumpUntil([&] { return m_socket->state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }
    bool waitFor(const QByteArray& text, int timeoutMs = 10000) {
        return pumpUntil([&] { return received.contains(text); }, timeoutMs);
    }

    QByteArray received;

private:
    static HttpReply parseHead(const QByteArray& head) {
        HttpReply r;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
        r.status = status.value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                r.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
        }
        return r;
    }

    bool complete(bool head) const {
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const HttpReply r = parseHead(received.left(end));
        const QByteArray length = r.header("content-length");
        return received.size() >= end + 4 + (head || length.isEmpty() ? 0 : length.toLongLong());
    }

    std::optional<HttpReply> take(bool head) {
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0)
            return std::nullopt;
        HttpReply r = parseHead(received.left(end));
        const QByteArray length = r.header("content-length");
        const qsizetype bodyLength = head || length.isEmpty() ? 0 : length.toLongLong();
        if (received.size() < end + 4 + bodyLength)
            return std::nullopt;
        r.body = received.mid(end + 4, bodyLength);
        received.remove(0, end + 4 + bodyLength);
        return r;
    }

    std::unique_ptr<QTcpSocket> m_socket;
};

} // namespace zvk::test
