#pragma once
// The listening socket for controllers that connect over GPRS or LAN. All connected clients form
// one link: every command goes to every client, and every client's lines feed one stream of
// received lines. Each client's bytes are assembled into lines on their own, so an unfinished line
// of one client never becomes the start of another's. The link state and the first status exchange
// belong to the connection control; this class only carries text and reports the clients' comings
// and goings.
//
// Whoever reaches the port must not exhaust the tool: at most MaxClients clients are taken (a
// connection beyond them is closed at once, unread), a client silent for the idle time is closed
// (never the controller that answered a request), and a failed accept (no descriptors left) pauses
// accepting for a moment instead of retrying in a loop or giving up listening.

#include "link/AllowList.h"
#include "link/Link.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <memory>
#include <unordered_map>

class QTcpServer;
class QTcpSocket;

namespace zvk {

class TcpServerLink : public Link {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 7778;
    // Far above the controllers of one site; each client holds a descriptor and its buffers.
    static constexpr int MaxClients = 64;
    // A client that has sent nothing for this long is closed, unless it answered a request.
    static constexpr int DefaultIdleCloseS = 60;
    // After a failed accept (no descriptors left, as a rule) accepting resumes this much later.
    static constexpr int AcceptPauseMs = 1000;

    explicit TcpServerLink(OperationLog& log, QObject* parent = nullptr);
    ~TcpServerLink() override;

    void setPort(quint16 port) { m_port = port; }
    quint16 port() const { return m_port; }
    // The port actually bound (differs from port() only when port() is 0, in tests).
    quint16 boundPort() const;

    // Hands over a socket already bound and listening on port, as a service manager or a test that
    // took a free port does: the next activation on that port takes it instead of binding anew.
    void handOverListeningSocket(quint16 port, qintptr descriptor);

    // Switches listening on. False with *error set when the port is in use or refused.
    bool activate(QString* error);
    // Switches listening off; like the socket it replaces, this also ends every client connection.
    void deactivate();
    bool isListening() const;

    // The peers accepted from now on; a connection from any other address is closed at once, before
    // it is read or joins the link, and noted in the log once per address while listening lasts.
    void setAllowList(const AllowList& list);
    const AllowList& allowList() const { return m_allowList; }
    // Ends the connections of the clients the list now refuses, each noted in the log once; the
    // others keep theirs.
    void closeClientsNotAllowed();

    int clientCount() const { return int(m_clients.size()); }
    // How long a client may stay silent before it is closed; 0 or less: never.
    void setIdleCloseMs(int ms);
    int idleCloseMs() const { return m_idleCloseMs; }
    // The clients whose last complete line is line answered a request: they are the controller, and
    // silence (the poll switched off) never closes them.
    void keepSenderOf(const QByteArray& line);
    // The unfinished line of the client that sent last; discarding forgets every client's.
    const QByteArray& partialLine() const override;
    void discardPartialLine() override;
    // Sends text with the terminator of kind to every client, logging it once per client.
    void SendClientam(const QByteArray& text, TerminatorKind kind);
    void sendLine(const QByteArray& text, TerminatorKind kind) override { SendClientam(text, kind); }
    // Binary frames go to every client, logged in hexadecimal like the serial link's.
    void sendBytes(const QByteArray& bytes) override;
    void sendByte(char byte) override;
    void closeAllClients();

    // The client's address in dotted decimal form (IPv4-mapped addresses unwrapped).
    static QString addressText(const QTcpSocket& socket);
    // Windows Sockets numbers for the errors an engineer may know them by.
    static int errorCode(int qtSocketError);

Q_SIGNALS:
    void clientConnected(const QString& address);
    void clientDisconnected(const QString& address);
    void clientError(int code, const QString& address);

protected:
    void handleLine(const QByteArray& line) override;

private:
    struct Client {
        QString address; // kept: the peer address is gone once the socket has disconnected
        LineAssembler lines;
        qint64 heardMs = 0; // on m_clock, the last bytes received (or the connection)
        std::size_t lastLineHash = 0;
        bool anyLine = false;
        bool kept = false; // answered a request: never closed for silence
    };

    void onNewConnection();
    void onAcceptError();
    // Closes a connection that does not join the link, unread, and logs text + address once per
    // address in logged while listening lasts.
    void refuse(QTcpSocket* socket, QSet<QString>& logged, const QString& text);
    void onReadyRead(QTcpSocket* socket);
    void onDisconnected(QTcpSocket* socket);
    // Takes a client out of the link; false when it was not in it.
    bool forget(QTcpSocket* socket);
    void closeSilentClients();
    void updateIdleSweep();
    void sendToAll(const QByteArray& wire, const QByteArray& logged);

    QTcpServer* m_server;
    quint16 m_port = DefaultPort;
    QList<QTcpSocket*> m_clients; // in the order they came
    std::unordered_map<const QTcpSocket*, std::shared_ptr<Client>> m_clientState;
    Client* m_receiving = nullptr;        // the client whose bytes are being assembled
    QHash<quint16, qintptr> m_handedOver; // listening sockets by port, not yet taken
    QPointer<QTcpSocket> m_lastSender;    // the client that sent the bytes received last
    AllowList m_allowList;
    // Refused addresses already in the log: a host that connects and closes in a loop would
    // otherwise bury the log. Bounded, so many distinct addresses cannot grow it without end.
    QSet<QString> m_refusedLogged;
    QSet<QString> m_fullLogged; // refused because MaxClients were connected
    static constexpr qsizetype MaxRefusedLogged = 1024;
    QElapsedTimer m_clock;
    int m_idleCloseMs = DefaultIdleCloseS * 1000;
    QTimer m_idleSweep;
    QTimer m_resumeAccepting;
    bool m_acceptErrorLogged = false; // since the last accepted connection
};

} // namespace zvk
