#pragma once
// The listening socket for controllers that connect over GPRS or LAN. All connected clients form
// one link: every command goes to every client, and every client's replies feed one receive
// buffer. The link state and the first status exchange belong to the connection control; this
// class only carries text and reports the clients' comings and goings.

#include "link/AllowList.h"
#include "link/Link.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace zvk {

class TcpServerLink : public Link {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 7778;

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
    void onNewConnection();
    void refuse(QTcpSocket* socket);
    void onReadyRead(QTcpSocket* socket);
    void onDisconnected(QTcpSocket* socket);
    void sendToAll(const QByteArray& wire, const QByteArray& logged);

    QTcpServer* m_server;
    quint16 m_port = DefaultPort;
    QList<QTcpSocket*> m_clients;
    QHash<quint16, qintptr> m_handedOver; // listening sockets by port, not yet taken
    QPointer<QTcpSocket> m_partialOwner;  // the client whose unfinished line waits in the assembler
    AllowList m_allowList;
    // Refused addresses already in the log: a host that connects and closes in a loop would
    // otherwise bury the log. Bounded, so many distinct addresses cannot grow it without end.
    QSet<QString> m_refusedLogged;
    static constexpr qsizetype MaxRefusedLogged = 1024;
};

} // namespace zvk
