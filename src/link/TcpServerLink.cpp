#include "link/TcpServerLink.h"

#include "link/Frames.h"
#include "link/OperationLog.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <unistd.h>

namespace zvk {

TcpServerLink::TcpServerLink(OperationLog& log, QObject* parent)
    : Link(log, parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &TcpServerLink::onNewConnection);
}

TcpServerLink::~TcpServerLink() {
    for (const qintptr fd : std::as_const(m_handedOver))
        ::close(int(fd));
    for (QTcpSocket* s : std::as_const(m_clients)) {
        s->disconnect(this);
        s->abort();
    }
}

quint16 TcpServerLink::boundPort() const {
    return m_server->serverPort();
}

bool TcpServerLink::isListening() const {
    return m_server->isListening();
}

void TcpServerLink::handOverListeningSocket(quint16 port, qintptr descriptor) {
    if (const qintptr old = m_handedOver.value(port, -1); old >= 0)
        ::close(int(old));
    m_handedOver.insert(port, descriptor);
}

void TcpServerLink::setAllowList(const AllowList& list) {
    m_allowList = list;
    m_refusedLogged.clear();
}

bool TcpServerLink::activate(QString* error) {
    m_refusedLogged.clear();
    if (m_server->isListening())
        m_server->close();
    if (m_handedOver.contains(m_port)) {
        const qintptr fd = m_handedOver.take(m_port);
        if (m_server->setSocketDescriptor(fd))
            return true;
        ::close(int(fd));
    }
    if (m_server->listen(QHostAddress::Any, m_port))
        return true;
    if (error)
        *error = QStringLiteral("Не удалось открыть сокет сервера на порту %1: %2")
                     .arg(m_port)
                     .arg(m_server->errorString());
    return false;
}

void TcpServerLink::deactivate() {
    m_server->close();
    closeAllClients();
}

void TcpServerLink::closeAllClients() {
    // Copy: each close may remove its socket from the list through the disconnected signal.
    const QList<QTcpSocket*> clients = m_clients;
    for (QTcpSocket* s : clients) {
        if (m_clients.contains(s))
            s->disconnectFromHost();
    }
}

void TcpServerLink::closeClientsNotAllowed() {
    const QList<QTcpSocket*> clients = m_clients;
    for (QTcpSocket* s : clients) {
        if (!m_clients.contains(s) || m_allowList.accepts(s->peerAddress()))
            continue;
        m_log.WriteInfToRich(QStringLiteral("Отключён клиент не из списка разрешённых: IP=") +
                             s->property("zvkAddress").toString());
        s->disconnectFromHost();
    }
}

QString TcpServerLink::addressText(const QTcpSocket& socket) {
    return AllowList::unmapped(socket.peerAddress()).toString();
}

int TcpServerLink::errorCode(int qtSocketError) {
    switch (QAbstractSocket::SocketError(qtSocketError)) {
    case QAbstractSocket::ConnectionRefusedError:
        return 10061;
    case QAbstractSocket::RemoteHostClosedError:
        return 10054;
    case QAbstractSocket::HostNotFoundError:
        return 11001;
    case QAbstractSocket::SocketTimeoutError:
        return 10060;
    case QAbstractSocket::NetworkError:
        return 10050;
    case QAbstractSocket::DatagramTooLargeError:
        return 10040;
    case QAbstractSocket::AddressInUseError:
        return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 10049;
    default:
        return qtSocketError;
    }
}

void TcpServerLink::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (!m_allowList.accepts(socket->peerAddress())) {
            refuse(socket);
            continue;
        }
        m_clients.append(socket);
        const QString address = addressText(*socket);
        // The peer address is gone once the socket has disconnected; keep it for the messages.
        socket->setProperty("zvkAddress", address);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onDisconnected(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, address](QAbstractSocket::SocketError e) {
            // A peer that closes or resets its end is a departure, reported by disconnected().
            if (e == QAbstractSocket::RemoteHostClosedError)
                return;
            Q_EMIT clientError(errorCode(e), address);
        });
        m_log.WriteInfToRich(QStringLiteral("Подключился клиент: IP=") + address);
        Q_EMIT clientConnected(address);
    }
}

void TcpServerLink::refuse(QTcpSocket* socket) {
    const QString address = addressText(*socket);
    // Nothing of it is read, and no signal goes out: a stranger must not end or feed the link of a
    // controller that is connected.
    socket->abort();
    socket->deleteLater();
    if (m_refusedLogged.contains(address))
        return;
    if (m_refusedLogged.size() >= MaxRefusedLogged)
        m_refusedLogged.clear();
    m_refusedLogged.insert(address);
    m_log.WriteInfToRich(QStringLiteral("Отклонено подключение с адреса не из списка разрешённых: IP=") +
                         address);
}

void TcpServerLink::onReadyRead(QTcpSocket* socket) {
    const QByteArray data = socket->readAll();
    if (data.isEmpty())
        return;
    receive(data);
    m_partialOwner = partialLine().isEmpty() ? nullptr : socket;
}

void TcpServerLink::handleLine(const QByteArray& line) {
    m_log.tcpReceived(line);
}

void TcpServerLink::onDisconnected(QTcpSocket* socket) {
    if (!m_clients.removeOne(socket))
        return;
    // A departed client's unfinished line must not become the start of another client's reply.
    if (m_partialOwner == socket)
        discardPartialLine();
    const QString address = socket->property("zvkAddress").toString();
    socket->deleteLater();
    Q_EMIT clientDisconnected(address);
    if (m_clients.isEmpty())
        Q_EMIT failed(QStringLiteral("no clients"));
}

void TcpServerLink::SendClientam(const QByteArray& text, TerminatorKind kind) {
    sendToAll(text + terminatorBytes(kind), text);
}

void TcpServerLink::sendBytes(const QByteArray& bytes) {
    sendToAll(bytes, SpacedHex(bytes));
}

void TcpServerLink::sendByte(char byte) {
    for (QTcpSocket* s : std::as_const(m_clients)) {
        if (s->state() == QAbstractSocket::ConnectedState)
            s->write(&byte, 1);
    }
}

void TcpServerLink::sendToAll(const QByteArray& wire, const QByteArray& logged) {
    if (m_clients.isEmpty()) {
        m_log.tcpSent("ERROR: NO ACTIVE CONNECTIONS");
        return;
    }
    const QList<QTcpSocket*> clients = m_clients;
    for (QTcpSocket* s : clients) {
        if (!m_clients.contains(s))
            continue; // left while an earlier send let events run
        m_log.tcpSent(logged);
        const qint64 written = s->state() == QAbstractSocket::ConnectedState ? s->write(wire) : -1;
        if (written != wire.size())
            m_log.tcpSent("ERROR SEND DATA");
    }
}

} // namespace zvk
