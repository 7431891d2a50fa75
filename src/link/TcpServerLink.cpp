#include "link/TcpServerLink.h"

#include "link/Frames.h"
#include "link/OperationLog.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QScopedValueRollback>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <unistd.h>

namespace zvk {

TcpServerLink::TcpServerLink(OperationLog& log, QObject* parent)
    : Link(log, parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &TcpServerLink::onNewConnection);
    connect(m_server, &QTcpServer::acceptError, this, &TcpServerLink::onAcceptError);
    m_clock.start();
    connect(&m_idleSweep, &QTimer::timeout, this, &TcpServerLink::closeSilentClients);
    m_resumeAccepting.setSingleShot(true);
    m_resumeAccepting.setInterval(AcceptPauseMs);
    connect(&m_resumeAccepting, &QTimer::timeout, this, [this] {
        if (m_server->isListening())
            m_server->resumeAccepting();
    });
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

void TcpServerLink::setIdleCloseMs(int ms) {
    m_idleCloseMs = ms;
    updateIdleSweep();
}

bool TcpServerLink::activate(QString* error) {
    m_refusedLogged.clear();
    m_fullLogged.clear();
    m_acceptErrorLogged = false;
    m_resumeAccepting.stop();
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
    m_resumeAccepting.stop();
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
                             addressText(*s));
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
    m_acceptErrorLogged = false;
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (!m_allowList.accepts(socket->peerAddress())) {
            refuse(socket, m_refusedLogged,
                   QStringLiteral("Отклонено подключение с адреса не из списка разрешённых: IP="));
            continue;
        }
        if (m_clients.size() >= MaxClients) {
            refuse(socket, m_fullLogged,
                   QStringLiteral("Отклонено подключение сверх %1 клиентов: IP=").arg(MaxClients));
            continue;
        }
        m_clients.append(socket);
        auto client = std::make_shared<Client>();
        client->address = addressText(*socket);
        client->heardMs = m_clock.elapsed();
        const QString address = client->address;
        m_clientState[socket] = std::move(client);
        // Bytes are taken from the system only as fast as they are assembled: a peer that sends
        // faster than the tool reads waits in its own socket, not in the tool's memory.
        socket->setReadBufferSize(256 * 1024);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onDisconnected(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, address](QAbstractSocket::SocketError e) {
            // A peer that closes or resets its end is a departure, reported by disconnected().
            if (e == QAbstractSocket::RemoteHostClosedError)
                return;
            Q_EMIT clientError(errorCode(e), address);
        });
        m_log.WriteInfToRich(QStringLiteral("Подключился клиент: IP=") + address);
        updateIdleSweep();
        Q_EMIT clientConnected(address);
    }
}

void TcpServerLink::onAcceptError() {
    // The server has paused accepting. Resuming at once would fail again at once while the
    // descriptors are used up, and never resuming would leave the controller locked out.
    if (!m_acceptErrorLogged) {
        m_acceptErrorLogged = true;
        m_log.WriteInfToRich(
            QStringLiteral("Не удалось принять подключение (%1): приём приостановлен на %2 с")
                .arg(m_server->errorString())
                .arg(AcceptPauseMs / 1000));
    }
    m_resumeAccepting.start();
}

void TcpServerLink::refuse(QTcpSocket* socket, QSet<QString>& logged, const QString& text) {
    const QString address = addressText(*socket);
    // Nothing of it is read, and no signal goes out: a stranger must not end or feed the link of a
    // controller that is connected.
    socket->abort();
    socket->deleteLater();
    if (logged.contains(address))
        return;
    if (logged.size() >= MaxRefusedLogged)
        logged.clear();
    logged.insert(address);
    m_log.WriteInfToRich(text + address);
}

void TcpServerLink::onReadyRead(QTcpSocket* socket) {
    const auto it = m_clientState.find(socket);
    if (it == m_clientState.end())
        return;
    // Held here: whatever a line sets off may take the client out of the link meanwhile.
    const std::shared_ptr<Client> client = it->second;
    const QByteArray data = socket->readAll();
    if (data.isEmpty())
        return;
    client->heardMs = m_clock.elapsed();
    m_lastSender = socket;
    const QScopedValueRollback<Client*> receiving(m_receiving, client.get());
    receive(data, client->lines);
}

void TcpServerLink::keepSenderOf(const QByteArray& line) {
    const std::size_t hash = qHash(line);
    for (auto& [socket, client] : m_clientState) {
        if (client->anyLine && client->lastLineHash == hash)
            client->kept = true;
    }
    updateIdleSweep();
}

const QByteArray& TcpServerLink::partialLine() const {
    static const QByteArray none;
    const auto it = m_clientState.find(m_lastSender.data());
    return it == m_clientState.end() ? none : it->second->lines.partial();
}

void TcpServerLink::discardPartialLine() {
    for (auto& [socket, client] : m_clientState)
        client->lines.reset();
}

void TcpServerLink::handleLine(const QByteArray& line) {
    // The sender is known by the hash of its last line, for keepSenderOf().
    if (m_receiving) {
        m_receiving->lastLineHash = qHash(line);
        m_receiving->anyLine = true;
    }
    m_log.tcpReceived(line);
}

bool TcpServerLink::forget(QTcpSocket* socket) {
    if (!m_clients.removeOne(socket))
        return false;
    // A departed client's unfinished line goes with it.
    m_clientState.erase(socket);
    if (m_lastSender == socket)
        m_lastSender = nullptr;
    updateIdleSweep();
    return true;
}

void TcpServerLink::onDisconnected(QTcpSocket* socket) {
    const auto it = m_clientState.find(socket);
    if (it == m_clientState.end())
        return;
    const QString address = it->second->address;
    forget(socket);
    socket->deleteLater();
    Q_EMIT clientDisconnected(address);
    if (m_clients.isEmpty())
        Q_EMIT failed(QStringLiteral("no clients"));
}

void TcpServerLink::updateIdleSweep() {
    bool any = false;
    if (m_idleCloseMs > 0) {
        for (const auto& [socket, client] : m_clientState)
            any = any || !client->kept;
    }
    if (!any) {
        m_idleSweep.stop();
        return;
    }
    // Often enough that a silent client goes within a tenth of the idle time, at most once a second.
    const int interval = std::clamp(m_idleCloseMs / 10, 10, 1000);
    if (!m_idleSweep.isActive() || m_idleSweep.interval() != interval)
        m_idleSweep.start(interval);
}

void TcpServerLink::closeSilentClients() {
    const qint64 now = m_clock.elapsed();
    const QList<QTcpSocket*> clients = m_clients;
    for (QTcpSocket* socket : clients) {
        const auto it = m_clientState.find(socket);
        if (it == m_clientState.end() || it->second->kept || now - it->second->heardMs < m_idleCloseMs)
            continue;
        const QString address = it->second->address;
        forget(socket);
        // The tool's own doing, not a departure: the others' link stays as it is. Only when no client
        // is left is the link gone, as when the last one leaves.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        m_log.WriteInfToRich(QStringLiteral("Отключён клиент, молчавший %1 с: IP=")
                                 .arg(QString::number(double(m_idleCloseMs) / 1000.0)) +
                             address);
        if (m_clients.isEmpty()) {
            Q_EMIT clientDisconnected(address);
            Q_EMIT failed(QStringLiteral("no clients"));
        }
    }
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
