#pragma once
// Connection control: the connect and disconnect operations over the cable, a data call or TCP, the
// TCP clients' arrivals, first status exchanges, departures and errors, the request that sends a
// cable-connected controller off to the configurator server, and the listening socket's pauses.
// The link label and the caption follow from LinkState, which the window renders.

#include "link/Dialler.h"
#include "status/StatusPoll.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace zvk {

class LinkState;
class OperationLog;
class OperationUi;
class RequestEngine;
class SerialLink;
class StatusPoll;
class TcpServerLink;

class Connection : public QObject {
    Q_OBJECT
public:
    static constexpr int ClientConnectDelayMs = 100; // Timer_ClientConnect
    static constexpr int ClientStatusSteps = 20;
    static constexpr int ConnectStatusSteps = 25;
    static constexpr int ModbusWaitMs = 500;
    // A client's first exchange that cannot run yet (another request is outstanding) is retried.
    static constexpr int ClientRetryMs = 100;

    static inline const QString Connected = QStringLiteral(" Соединение установлено ...");
    static inline const QString Polled = QStringLiteral(" Соединеие установлено, блок  успешно опрошен. ");
    static inline const QString TcpPolled =
        QStringLiteral(" TCP-cоединеие установлено, блок  успешно опрошен. ");
    static inline const QString Ended = QStringLiteral(" Соединение разорвано. ");

    // poll is stopped when a link ends and started after a successful first status read.
    Connection(LinkState& state, SerialLink& serial, TcpServerLink& tcp, RequestEngine& engine,
               OperationLog& log, OperationUi& ui, StatusTarget status, StatusPoll& poll,
               QObject* parent = nullptr);

    void setDialler(Dialler* dialler) { m_dialler = dialler; }

    // Listening socket. A port that is in use or refused gives an error box; the tool then runs
    // without listening until a later activation succeeds.
    // Every activation writes "Прослушивание порта N" to the log.
    bool startListening(quint16 port); // when the main window is first shown
    // When the settings dialog closes: only a port other than the one listened on restarts listening
    // (and drops the clients).
    bool restartListening(quint16 port);

    // Connects over the cable or by a data call to number.
    void Connect(const QByteArray& number);
    // Ends the connection locally; sends nothing.
    void DECONECT();
    // Ends the connection on purpose, after the controller was told to leave it: the poll stopped,
    // a planned disconnection shown.
    void EndPlanned();
    // Asks the controller to leave the connection, then ends it.
    void Disconnect();
    // Ends the connection locally as an expected one: no lost-link warning follows.
    void Reset();
    // Asks a controller on a Modbus cable to connect to the configurator server.
    void RequestServer();

    // TCP clients (ServerSocket1 events).
    void ServerSocket1ClientConnect(const QString& address);
    void Timer_ClientConnectTimer();
    void ServerSocket1ClientDisconnect(const QString& address);
    void ServerSocket1ClientError(int code, const QString& address);

    QTimer& clientConnectTimer() { return m_clientConnect; }

private:
    QString connectSerial(const QByteArray& number);
    QString firstStatusRead();
    void established(const QString& message);
    void pauseListening();
    void resumeListening(const QString& infoLine);
    bool activateListening();

    LinkState& m_state;
    SerialLink& m_serial;
    TcpServerLink& m_tcp;
    RequestEngine& m_engine;
    OperationLog& m_log;
    OperationUi& m_ui;
    StatusTarget m_status;
    StatusPoll& m_poll;
    Dialler* m_dialler = nullptr;
    QTimer m_clientConnect; // Timer_ClientConnect
    // Set while the tool itself has switched listening off (a serial connect, a port change):
    // the clients it drops must not switch it on again.
    bool m_holdListening = false;
};

} // namespace zvk
