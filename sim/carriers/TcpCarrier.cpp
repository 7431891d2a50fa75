/*
 * Connects to the configured host only after start is called, hands every chunk read from the
 * socket to the Carrier base through received, and dials again after a disconnect or a failed
 * connect. The single-shot m_reconnect timer is used both for retries while the controller is busy
 * and for ordinary reconnects. scheduleReconnect leaves a running timer alone, so the two paths
 * never stack two pending dials.
 */
#include "carriers/TcpCarrier.h"

namespace zvk::sim {

namespace {
// While the busy callback returns true, a dial is retried at this fixed interval instead of after
// the configured reconnect delay.
constexpr int BusyRetryMs = 500;
}

TcpCarrier::TcpCarrier(Endpoint& endpoint, const QElapsedTimer& clock, const TrafficLog& log, int baud,
                       QString host, quint16 port, int reconnectMs, std::function<bool()> busy,
                       QObject* parent)
    : Carrier("tcp", endpoint, clock, log, baud, parent), m_host(std::move(host)), m_port(port),
      m_reconnectMs(reconnectMs), m_busy(std::move(busy)) {
    m_reconnect.setSingleShot(true);
    connect(&m_reconnect, &QTimer::timeout, this, &TcpCarrier::connectNow);
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        // The endpoint is reset on each new connection, before any bytes of that connection reach
        // received.
        m_endpoint.reset();
        m_log.detail(QStringLiteral("connected to %1:%2").arg(m_host).arg(m_port));
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] { received(m_socket.readAll()); });
    connect(&m_socket, &QTcpSocket::disconnected, this, &TcpCarrier::onDisconnected);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // A refused or failed connect never reaches "disconnected".
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            scheduleReconnect();
    });
}

void TcpCarrier::start() {
    // Any later call does nothing, so reconnects come only from the timer.
    if (m_started)
        return;
    m_started = true;
    connectNow();
}

void TcpCarrier::connectNow() {
    // A timer firing while a connect is in progress or the link is up does nothing.
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        return;
    if (m_busy && m_busy()) {
        m_reconnect.start(BusyRetryMs);
        return;
    }
    m_socket.connectToHost(m_host, m_port);
}

void TcpCarrier::onDisconnected() {
    lineLost();
    m_log.detail(QStringLiteral("connection to %1:%2 ended").arg(m_host).arg(m_port));
    scheduleReconnect();
}

void TcpCarrier::scheduleReconnect() {
    // If both errorOccurred and disconnected fire for one loss, the second call finds the timer
    // running and only one redial follows.
    if (!m_reconnect.isActive())
        m_reconnect.start(m_reconnectMs);
}

bool TcpCarrier::writeBytes(const QByteArray& bytes) {
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return false;
    // A short or failed write (-1) counts as a failure to send.
    return m_socket.write(bytes) == bytes.size();
}

void TcpCarrier::act(LineAction action) {
    if (action == LineAction::EndSession && m_socket.state() == QAbstractSocket::ConnectedState)
        m_socket.disconnectFromHost(); // sends what is still buffered, then closes
}

} // namespace zvk::sim
