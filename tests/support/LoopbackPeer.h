#pragma once
// A bare TCP client that connects to the tool from a chosen local address. Every address of
// 127.0.0.0/8 is the loopback on Linux, so one test can play several hosts; "::1" connects over
// IPv6. It sends its greeting once connected and records what it receives.

#include "PtyPeer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

namespace zvk::test {

class LoopbackPeer {
public:
    LoopbackPeer(const char* from, quint16 port, QByteArray greeting = {}) {
        const QHostAddress source(QString::fromLatin1(from));
        QObject::connect(&socket, &QTcpSocket::connected, &socket, [this, greeting] {
            if (!greeting.isEmpty())
                socket.write(greeting);
        });
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        socket.bind(source, 0);
        socket.connectToHost(source.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::LocalHostIPv6
                                                                                : QHostAddress::LocalHost,
                             port);
    }
    bool waitConnected() {
        return pumpUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    // The tool closed a connection it had taken: the peer sees its stream end, not a refused connect.
    bool waitClosedByTool(int timeoutMs = 3000) {
        return pumpUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs) &&
               socket.error() == QAbstractSocket::RemoteHostClosedError;
    }

    QTcpSocket socket;
    QByteArray received;
};

} // namespace zvk::test
