#pragma once
// A controller that connects to the tool's listening socket, on the test's thread: it records what it
// receives, line by line, and can answer the status request. It connects from 127.0.0.1 unless told
// another local address: every address of 127.0.0.0/8 is the loopback on Linux, so one test can play
// several hosts, and "::1" connects over IPv6.

#include "PtyPeer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

namespace zvk::test {

// A controller that connects to the tool over TCP.
class TcpClient : public QObject {
public:
    // greeting, when given, is sent as soon as the connection stands.
    explicit TcpClient(quint16 port, const char* from = "127.0.0.1", const QByteArray& greeting = {}) {
        const QHostAddress source(QString::fromLatin1(from));
        if (!greeting.isEmpty())
            connect(&socket, &QTcpSocket::connected, this, [this, greeting] { send(greeting); });
        connect(&socket, &QTcpSocket::readyRead, this, [this] {
            const QByteArray data = socket.readAll();
            received += data;
            m_partial += data;
            qsizetype end;
            while ((end = m_partial.indexOf('\r')) >= 0) {
                const QByteArray line = m_partial.left(end);
                m_partial.remove(0, end + 1);
                if (m_partial.startsWith('\n'))
                    m_partial.remove(0, 1);
                lines << line;
                if (onLine)
                    onLine(line);
            }
        });
        connect(&socket, &QTcpSocket::connected, this, [this] { m_stood = true; });
        socket.bind(source, 0);
        socket.connectToHost(source.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::LocalHostIPv6
                                                                                : QHostAddress::LocalHost,
                             port);
    }
    bool waitConnected() {
        return pumpUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    // The tool closed a connection it had taken: the client sees its stream end, not a refused connect.
    // A close that meets a reply still in flight arrives as a reset instead of an orderly end, which
    // Qt may report as another error; a connection that stood and then ended is closed all the same.
    bool waitClosedByTool(int timeoutMs = 3000) {
        return pumpUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs) &&
               (socket.error() == QAbstractSocket::RemoteHostClosedError || m_stood);
    }
    bool waitForLine(const QByteArray& line, int timeoutMs = 3000) {
        return pumpUntil([&] { return lines.contains(line); }, timeoutMs);
    }
    void send(const QByteArray& bytes) {
        socket.write(bytes);
        socket.flush();
    }
    // Answers "ZVK+TS?" with reply, in pieces this many milliseconds apart.
    void answerStatus(const QByteArray& reply, int pieces = 1, int gapMs = 30) {
        onLine = [this, reply, pieces, gapMs](const QByteArray& line) {
            if (line != "ZVK+TS?")
                return;
            const qsizetype size = (reply.size() + pieces - 1) / pieces;
            for (int i = 0; i < pieces; ++i)
                QTimer::singleShot(gapMs * (i + 1), this,
                                   [this, part = reply.mid(i * size, size)] { send(part); });
        };
    }

    QTcpSocket socket;
    QByteArray received;
    QList<QByteArray> lines;
    std::function<void(const QByteArray&)> onLine;

private:
    QByteArray m_partial;
    bool m_stood = false; // the connection was established before it ended
};

} // namespace zvk::test
