#pragma once
// A carrier of the controller protocol: the serial port, or the TCP clients that together form one
// link. The request engine holds one of each and chooses by the link state: text commands go to the
// TCP link while a client is connected, the modem dialogue and the binary Modbus frames always to the
// serial one; through this interface it sends and receives alike on both. A link
// assembles what it receives into lines and logs them, or, while raw reception is on, hands the
// bytes over untouched.

#include "link/Frames.h"
#include "link/LineAssembler.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace zvk {

class OperationLog;

class Link : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype MaxPartialLine = LineAssembler::MaxPartialLine;

    explicit Link(OperationLog& log, QObject* parent = nullptr) : QObject(parent), m_log(log) {}

    // Sends text followed by its terminator, and logs the text.
    virtual void sendLine(const QByteArray& text, TerminatorKind terminator) = 0;
    // Sends a binary frame unchanged, and logs it in hexadecimal.
    virtual void sendBytes(const QByteArray& bytes) = 0;
    // Sends one byte, unlogged: the carriage return that resynchronises a controller's line.
    virtual void sendByte(char byte) = 0;

    // While on, received bytes go out through bytesReceived untouched: no lines, no logging.
    void setRawReceive(bool on) { m_raw = on; }
    bool rawReceive() const { return m_raw; }
    // Forgets an unfinished line, so the next line starts with the next byte received.
    virtual void discardPartialLine() { m_assembler.reset(); }
    // The bytes received since the last complete line.
    virtual const QByteArray& partialLine() const { return m_assembler.partial(); }

Q_SIGNALS:
    void lineReceived(const QByteArray& line);   // every complete line, in order
    void bytesReceived(const QByteArray& bytes); // raw reception only
    // The carrier can no longer carry anything (the port went away, every client left); a wait on
    // it ends at once instead of waiting out its time.
    void failed(const QString& reason);

protected:
    // Received bytes, in arrival order: raw, or assembled into lines.
    void receive(const QByteArray& data) { receive(data, m_assembler); }
    // The same with an assembler of the caller's: a carrier of several peers keeps one per peer, so
    // one peer's unfinished line never becomes the start of another's.
    void receive(const QByteArray& data, LineAssembler& assembler);
    // Called for each complete line before lineReceived: log it, look for the lines that end a
    // connection.
    virtual void handleLine(const QByteArray& line) = 0;

    OperationLog& m_log;

private:
    LineAssembler m_assembler;
    bool m_raw = false;
};

} // namespace zvk
