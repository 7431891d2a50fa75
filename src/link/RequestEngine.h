#pragma once
// Sends one command and waits, on the user-interface thread, for its reply. Every wait runs a
// nested event loop woken by what the link receives, its timer, Cancel and the link's failure, so
// receive events, timers and clicks keep working while it waits and the thread sleeps in between.
// One request at a time: a wait started while another is outstanding is refused at once, sends
// nothing and touches no receive state.
//
// The engine owns the receive state of the link in use (LastLine, LineReady, the raw bytes of a
// binary request) and the one rule that says whether the line is in use.

#include "link/Frames.h"
#include "link/Request.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

namespace zvk {

class Link;
class LinkState;
class OperationLog;
class OperationUi;

class RequestEngine : public QObject {
    Q_OBJECT
public:
    // Wait of ordinary controller commands, in one-second steps.
    static constexpr int ReplyTimeout = 15;
    // Results of Ozidanie and OzidanieImennoOtveta.
    enum Result : int { Matched = 0, OtherLine = 1, NoLine = 2 };
    // Results of Day_otvet5 besides 1..5.
    static constexpr int DialTimeout = 0;
    static constexpr int DialCancelled = 255;

    // serial carries the modem dialogue and the binary Modbus frames; text commands go to the TCP
    // link instead while TcpLinkUp is set.
    RequestEngine(LinkState& state, Link& serial, OperationLog& log, QObject* parent = nullptr);

    void setUi(OperationUi* ui) { m_ui = ui; }
    void setTcpLink(Link* tcp);
    LinkState& state() { return m_state; }

    int Ozidanie(const QByteArray& command, const QByteArray& expected, TerminatorKind kind, Match mode,
                 int steps);
    int OzidanieImennoOtveta(const QByteArray& command, const QByteArray& expected, TerminatorKind kind,
                             Match mode, int steps);
    bool Day_otvet(const QByteArray& command, const QByteArray& expected, Match mode, int ms);
    int Day_otvet5(const QByteArray& command, const QList<QByteArray>& expected, int ms);
    // Sends a binary frame on the serial link and waits for its reply of length bytes: the request's
    // slave and function code and a valid CRC. An exception reply ends the wait at once (false).
    bool Opros_ModBus(const QByteArray& frame, int length, int ms);
    void Delay(int ms);
    // A pause that Cancel ends early; true when it ran its whole time.
    bool Pause(int ms);
    // One byte on the link text commands go to, unlogged and without waiting.
    void sendByte(char byte);

    // Ends the current wait as a missing reply.
    void abort();
    bool AbortRequested = false;
    // The Cancel button of the progress window: abort(), unless the operation that runs asks first
    // (check returns false to go on). The operation sets the check for its run and clears it after.
    void cancel();
    void setCancelCheck(std::function<bool()> check) { m_cancelCheck = std::move(check); }
    // The tool is closing: every wait and pause ends now, and none sends anything from here on.
    void shutDown();
    bool isShutDown() const { return m_shutDown; }

    // Receive state of the link in use: the first complete line since LineReady was cleared, the
    // flag, and the raw bytes of a binary request. After every text wait LastLine holds the line
    // that ended it, whichever link carried it.
    QByteArray LastLine;
    bool LineReady = false;
    QByteArray RxBuffer;
    bool BinaryRxMode() const;
    // Clears LineReady and RxBuffer and forgets the link's unfinished line.
    void clearReceive();
    // The bytes of the last binary request's reply (also left in RxBuffer).
    QByteArray LastModbusReply;

    // The link text commands go to now.
    Link& textLink();

    // Holds the line for an operation: while any hold lives, lineInUse() is true. Operations take
    // one through OperationFrame.
    class LineHold {
    public:
        explicit LineHold(RequestEngine& engine) : m_engine(&engine) { ++m_engine->m_holds; }
        ~LineHold() { release(); }
        LineHold(const LineHold&) = delete;
        LineHold& operator=(const LineHold&) = delete;
        void release() {
            if (m_engine)
                --m_engine->m_holds;
            m_engine = nullptr;
        }

    private:
        RequestEngine* m_engine;
    };

    // The one question every button and the status poll ask: another operation holds the line,
    // Busy is raised, or a request is outstanding. A click can arrive inside another operation's
    // wait or in a pause between its exchanges; starting then would be refused half-way, write its
    // outcome over the other's and close the other's progress window.
    bool lineInUse() const;
    bool requestOutstanding() const { return m_outstanding; }
    static bool matches(const QByteArray& line, const QByteArray& expected, Match mode);
    // The outcome of a text wait that did not match: " Ошибка в ответе: " with the line that came
    // instead (LastLine), or, when nothing came, silence (" Ошибка : нет ответа" or
    // " Ошибка : нет подтверждения").
    QString unmatched(int result, const QString& silence) const;

Q_SIGNALS:
    void aborted();

private:
    // How a wait for lines ended: a line was taken (its number, 1 and up), time ran out, or it was
    // cancelled (Cancel, or the link failed).
    static constexpr int TimedOut = 0;
    static constexpr int Cancelled = -1;
    class Outstanding;
    class LineCollector;

    int textWait(const QByteArray& command, const QByteArray& expected, TerminatorKind kind, Match mode,
                 int steps, bool discardOthers);
    // Waits until the collector has taken a line (returns its number), untilMs on clock passes, or,
    // when cancellable, Cancel. A failure of the link always ends it.
    int awaitLine(LineCollector& lines, const QElapsedTimer& clock, qint64 untilMs, bool cancellable);
    // The one wait: runs the event loop until done() holds, msLeft passes, or the link fails.
    void waitUntil(const std::function<bool()>& done, qint64 msLeft, Link* link);
    bool refuse(const QByteArray& command);
    // Follows what the link receives and whether it fails.
    void attach(Link& link);
    void clearReceive(Link& link);
    void onLine(const Link* from, const QByteArray& line);
    void onBytes(const Link* from, const QByteArray& bytes);
    void startGaugeMs(int ms);
    void stopGauge();

    LinkState& m_state;
    Link& m_serial;
    OperationLog& m_log;
    OperationUi* m_ui = nullptr;
    Link* m_tcp = nullptr;
    bool m_outstanding = false;
    int m_holds = 0;
    Link* m_waitingOn = nullptr;
    bool m_linkFailed = false;
    bool m_shutDown = false;
    bool m_asking = false; // the cancel check's question is open
    std::function<bool()> m_cancelCheck;
    QTimer m_prBar; // T_PrBar
};

} // namespace zvk
