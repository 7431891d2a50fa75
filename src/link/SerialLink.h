#pragma once
// The one serial port: to the controller over a cable, or to a GSM modem. It sends texts, single
// bytes and binary frames, assembles received bytes into lines (or hands them over raw while a
// binary Modbus request is outstanding), and notices the events that end a connection.

#include "link/Link.h"

#include <QSerialPort>
#include <QString>
#include <QTimer>

namespace zvk {

class LinkState;

class SerialLink : public Link {
    Q_OBJECT
public:
    // Output buffer of the port: a text longer than this is not sent at all.
    static constexpr qsizetype OutputBufferSize = 4096;

    SerialLink(LinkState& state, OperationLog& log, QObject* parent = nullptr);
    ~SerialLink() override;

    // Port identity. A port is its system location (/dev/ttyUSB0, /dev/pts/3); the classic
    // numbered ports /dev/ttyS<k> also have the Windows number COM-(k+1), persisted as "NoCOM".
    static int numberForPort(const QString& portName);
    static QString portForNumber(int number);
    // A stable name (/dev/serial/by-id/...) is kept as chosen and opened through the device it
    // points to, so the lock file is the one every other serial program looks for.
    void setPortName(const QString& portName) { m_portName = portName; }
    QString portName() const { return m_portName; }
    int portNumber() const { return numberForPort(m_portName); }
    bool hasPort() const { return !m_portName.isEmpty(); }

    // Opens the chosen port (9600 8N1, no flow control), arms the modem-status watch and emits
    // opened(). False with *error set when it cannot be opened.
    bool open(QString* error);
    void close();
    bool isOpen() const { return m_port.isOpen(); }
    // Added to the log line that reports a vanished port: what happens next.
    void setLossNote(const QString& note) { m_lossNote = note; }

    // A line is logged as text, bytes as spaced hex; a single byte (a carriage return that ends a
    // half line) is not logged.
    void sendLine(const QByteArray& text, TerminatorKind kind) override;
    void sendBytes(const QByteArray& bytes) override;
    void sendByte(char byte) override;

Q_SIGNALS:
    // The port was opened, closed or failed to open: what shows its state is refreshed.
    void portStateChanged();
    // The chosen port would not open (after portStateChanged).
    void openRefused();
    void opened();
    // A change on CTS, DSR, RI or DCD; carries the DCD line.
    void statusEvent(bool dcd);
    // The link is up and "NO CARRIER", "DISCONNECT" or (with a modem) a low DCD arrived.
    void connectionEnded();
    // The open port went away (adapter pulled); carries the text logged once for it. failed()
    // follows.
    void portLost(const QString& report);

protected:
    void handleLine(const QByteArray& line) override;

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void pollPinout();
    void writeRaw(const QByteArray& wire);

    LinkState& m_state;
    QSerialPort m_port;
    QString m_portName;
    QString m_lossNote;
    QTimer m_statusWatch;
    int m_lastPinout = -1;
    bool m_closingLostPort = false;
};

} // namespace zvk
