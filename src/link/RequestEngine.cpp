/*
 * Runs each command as the single outstanding request on the user-interface thread. refuse() turns
 * away a new request while one is outstanding or after shutDown. Outstanding marks the request and
 * its link for as long as the request runs. A LineCollector picks the line that ends it, and
 * awaitLine and waitUntil run a nested event loop until that line arrives, the time passes, Cancel
 * comes or the link fails. attach() keeps LastLine, LineReady and RxBuffer fed from each link's
 * signals, and m_prBar steps the gauge every 100 ms during timed waits.
 */
#include "link/RequestEngine.h"

#include "link/Link.h"
#include "link/LinkState.h"
#include "link/OperationLog.h"
#include "link/OperationUi.h"
#include "link/Outcome.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopedValueRollback>
#include <cmath>

namespace zvk {

namespace {
// One step of Ozidanie-style waits: steps = 15 waits up to 15 s, with the time label updated after
// each second.
constexpr int StepMs = 1000;
// Sleep after a Day_otvet reply, so the modem's trailing output does not reach the next command.
constexpr int TrailingOutputMs = 200;
} // namespace

// The waits look at every line a link completes during them: an echo and the awaited "OK" often
// arrive in one block, and only the first of those becomes LastLine.
// One outstanding request: the line taken and the link it listens on until the request returns, and
// no failure of that link seen yet.
class RequestEngine::Outstanding {
public:
    Outstanding(RequestEngine& engine, Link& link)
        : m_outstanding(engine.m_outstanding, true), m_waitingOn(engine.m_waitingOn, &link) {
        // Cleared so a failure seen during an earlier request does not end this one at once; the
        // rollbacks restore m_outstanding and m_waitingOn when the request returns.
        engine.m_linkFailed = false;
    }

private:
    QScopedValueRollback<bool> m_outstanding;
    QScopedValueRollback<Link*> m_waitingOn;
};

class RequestEngine::LineCollector {
public:
    using Accept = std::function<int(const QByteArray&)>;
    // Offers each line the link completes to accept, in order, until one is taken. Only that line is
    // kept: a block of a million lines during a wait costs a million calls, not a million copies.
    LineCollector(Link& link, Accept accept) : m_link(link), m_accept(std::move(accept)) {
        m_connection = QObject::connect(&link, &Link::lineReceived, [this](const QByteArray& line) {
            // After one line is taken, later lines are no longer offered; accept returning 0
            // passes a line over.
            if (m_taken == 0 && (m_taken = m_accept(line)) != 0)
                m_line = line;
        });
    }
    // Disconnecting stops the lambda that captures this from running after the collector is gone.
    ~LineCollector() { QObject::disconnect(m_connection); }
    LineCollector(const LineCollector&) = delete;
    LineCollector& operator=(const LineCollector&) = delete;

    Link& link() const { return m_link; }
    int taken() const { return m_taken; }
    const QByteArray& line() const { return m_line; }

private:
    Link& m_link;
    Accept m_accept;
    int m_taken = 0;
    QByteArray m_line;
    QMetaObject::Connection m_connection;
};

RequestEngine::RequestEngine(LinkState& state, Link& serial, OperationLog& log, QObject* parent)
    : QObject(parent), m_state(state), m_serial(serial), m_log(log) {
    // 100 ms matches the division by 100 in startGaugeMs, so the gauge reaches its maximum about
    // when the wait's time runs out.
    m_prBar.setInterval(100);
    connect(&m_prBar, &QTimer::timeout, this, [this] {
        if (m_ui)
            m_ui->stepGauge();
    });
    attach(m_serial);
}

void RequestEngine::setTcpLink(Link* tcp) {
    // Removes every connection from the old TCP link to this engine, including those made by
    // attach, so a replaced link no longer feeds the receive state.
    if (m_tcp)
        m_tcp->disconnect(this);
    m_tcp = tcp;
    if (tcp)
        attach(*tcp);
}

void RequestEngine::attach(Link& link) {
    // Capturing the link lets onLine and onBytes tell which link the data came from.
    connect(&link, &Link::lineReceived, this, [this, &link](const QByteArray& l) { onLine(&link, l); });
    connect(&link, &Link::bytesReceived, this, [this, &link](const QByteArray& b) { onBytes(&link, b); });
    connect(&link, &Link::failed, this, [this, &link] {
        // The port went away or every client left: a wait on it would only wait out its time with
        // the buttons locked.
        if (m_waitingOn == &link)
            m_linkFailed = true;
    });
}

bool RequestEngine::lineInUse() const {
    return m_outstanding || m_holds > 0 || m_state.Busy();
}

bool RequestEngine::matches(const QByteArray& line, const QByteArray& expected, Match mode) {
    return mode == Match::Exact ? line == expected : line.startsWith(expected);
}

void RequestEngine::abort() {
    AbortRequested = true;
    Q_EMIT aborted();
}

void RequestEngine::cancel() {
    // A Cancel that arrives while the check is still running is ignored, so the check is never
    // asked twice at once.
    if (m_asking)
        return;
    if (m_cancelCheck) {
        // The rollback clears m_asking when the check returns, on both paths.
        const QScopedValueRollback<bool> asking(m_asking, true);
        if (!m_cancelCheck())
            return;
    }
    abort();
}

void RequestEngine::shutDown() {
    m_shutDown = true;
    abort();
}

Link& RequestEngine::textLink() {
    // TCP is used only when the state says it is up and a TCP link has been set; otherwise serial.
    if (m_state.TcpLinkUp() && m_tcp)
        return *m_tcp;
    return m_serial;
}

bool RequestEngine::BinaryRxMode() const {
    return m_serial.rawReceive();
}

void RequestEngine::clearReceive() {
    clearReceive(textLink());
}

void RequestEngine::clearReceive(Link& link) {
    LineReady = false;
    RxBuffer.clear();
    link.discardPartialLine();
}

void RequestEngine::onLine(const Link* from, const QByteArray& line) {
    // The receive state follows the link a wait listens on, or else the link text goes to.
    const Link* current = m_waitingOn ? m_waitingOn : &textLink();
    // Lines from other links are dropped. While LineReady is set, later lines do not overwrite
    // LastLine.
    if (from != current || LineReady)
        return;
    LastLine = line;
    LineReady = true;
}

void RequestEngine::onBytes(const Link* from, const QByteArray& bytes) {
    // Raw bytes are collected only from the serial link, the one Opros_ModBus sends frames on.
    if (from == &m_serial)
        RxBuffer.append(bytes);
}

bool RequestEngine::refuse(const QByteArray& command) {
    // Closing: nothing more goes out, and the wait ends as unanswered.
    if (m_shutDown)
        return true;
    if (!m_outstanding)
        return false;
    m_log.WriteInfToRich(QStringLiteral("Запрос \"%1\" не отправлен: ожидается ответ на предыдущий запрос")
                             .arg(fromWire(command)));
    return true;
}

void RequestEngine::waitUntil(const std::function<bool()>& done, qint64 msLeft, Link* link) {
    // A link failure or shutdown ends every wait, whatever done() says.
    const auto finished = [&] { return done() || m_linkFailed || m_shutDown; };
    if (finished() || msLeft <= 0)
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Cancel only wakes the loop. The wait ends early only when done() itself looks at
    // AbortRequested; otherwise it goes back to waiting.
    connect(this, &RequestEngine::aborted, &loop, &QEventLoop::quit);
    if (link) {
        // Each received line, each block of bytes and a failure wake the loop, so done() is
        // checked at once instead of when the timer fires.
        connect(link, &Link::lineReceived, &loop, &QEventLoop::quit);
        connect(link, &Link::bytesReceived, &loop, &QEventLoop::quit);
        connect(link, &Link::failed, &loop, &QEventLoop::quit);
    }
    QElapsedTimer clock;
    clock.start();
    while (!finished()) {
        // The remaining time is recomputed on every wake, so wakes never stretch the total: with
        // msLeft 1000 and a wake after 300 ms, the timer restarts for 700.
        const qint64 left = msLeft - clock.elapsed();
        if (left <= 0)
            return;
        timer.start(int(left));
        loop.exec();
    }
}

int RequestEngine::awaitLine(LineCollector& lines, const QElapsedTimer& clock, qint64 untilMs,
                             bool cancellable) {
    for (;;) {
        if (const int taken = lines.taken()) {
            // The line that ended the wait stays in LastLine until the next wait clears it.
            LastLine = lines.line();
            LineReady = true;
            return taken;
        }
        // Cleared on every pass that has no taken line, so LineReady is true on return only when a
        // line ended the wait.
        LineReady = false;
        // Cancellation is checked before the deadline, so a Cancel that arrives at the deadline
        // reports Cancelled.
        if (m_linkFailed || m_shutDown || (cancellable && AbortRequested))
            return Cancelled;
        if (clock.elapsed() >= untilMs)
            return TimedOut;
        // Non-cancellable waits leave AbortRequested out of done(), so Cancel does not shorten
        // them.
        waitUntil([&] { return lines.taken() != 0 || (cancellable && AbortRequested); },
                  untilMs - clock.elapsed(), &lines.link());
    }
}

int RequestEngine::textWait(const QByteArray& command, const QByteArray& expected, TerminatorKind kind,
                            Match mode, int steps, bool discardOthers) {
    if (refuse(command))
        return NoLine;
    Link& link = textLink();
    // Declared after refuse(), so a refused request touches no state; the request stays
    // outstanding until textWait returns.
    const Outstanding request(*this, link);
    // Reset so a Cancel from an earlier operation does not end this wait.
    AbortRequested = false;
    if (m_ui) {
        m_ui->setGauge(0, steps);
        m_ui->setTimeLabel(QStringLiteral("Time: "));
    }
    // Cleared before the collector connects and the command goes out, so a leftover partial line
    // or an old reply is not taken as the answer.
    clearReceive(link);
    // The named-reply wait throws stray lines away; the other ends with the first line, whatever it is.
    LineCollector lines(link, [&](const QByteArray& line) {
        return !discardOthers || matches(line, expected, mode) ? 1 : 0;
    });
    // Sent only after the collector is connected, so a reply that comes back at once is not
    // missed.
    link.sendLine(command, kind);

    int result = NoLine;
    for (int n = 1; n <= steps; ++n) {
        QElapsedTimer step;
        step.start();
        // Each step gets a fresh 1000 ms clock; a line ends the loop in whichever step it arrives.
        const int taken = awaitLine(lines, step, StepMs, true);
        if (m_ui)
            m_ui->setTimeLabel(QStringLiteral("Time: %1 sec.").arg(n));
        // Cancel wins over a line that came with it.
        if (taken == Cancelled || AbortRequested)
            break;
        if (taken != TimedOut) {
            // With discardOthers only matching lines are taken, so the result is Matched; Ozidanie
            // turns a different first line into OtherLine.
            result = matches(LastLine, expected, mode) ? Matched : OtherLine;
            break;
        }
        if (m_ui)
            m_ui->setGauge(n, steps);
    }
    // The gauge is reset on every exit: matched, other line, cancelled or timed out.
    if (m_ui)
        m_ui->setGauge(0, steps);
    return result;
}

int RequestEngine::Ozidanie(const QByteArray& command, const QByteArray& expected, TerminatorKind kind,
                            Match mode, int steps) {
    return textWait(command, expected, kind, mode, steps, false);
}

int RequestEngine::OzidanieImennoOtveta(const QByteArray& command, const QByteArray& expected,
                                        TerminatorKind kind, Match mode, int steps) {
    return textWait(command, expected, kind, mode, steps, true);
}

void RequestEngine::startGaugeMs(int ms) {
    // For example, ms 3000 gives a gauge of 30 steps, one for each 100 ms tick of m_prBar.
    if (m_ui)
        m_ui->setGauge(0, int(std::lround(ms / 100.0)));
    m_prBar.start();
}

void RequestEngine::stopGauge() {
    m_prBar.stop();
}

bool RequestEngine::Day_otvet(const QByteArray& command, const QByteArray& expected, Match mode, int ms) {
    if (refuse(command))
        return false;
    // Always on the serial link, even while text commands go over TCP.
    const Outstanding request(*this, m_serial);
    startGaugeMs(ms);
    clearReceive(m_serial);
    LineCollector lines(m_serial,
                        [&](const QByteArray& line) { return matches(line, expected, mode) ? 1 : 0; });
    m_serial.sendLine(command, TermCR);
    QElapsedTimer timer2;
    timer2.start();
    // Not cancellable. Any taken line counts as 1, while TimedOut (0) and Cancelled (-1) give
    // false.
    const bool result = awaitLine(lines, timer2, ms, false) > 0;
    stopGauge();
    // Let the modem's trailing output arrive before the next command.
    Delay(TrailingOutputMs);
    return result;
}

int RequestEngine::Day_otvet5(const QByteArray& command, const QList<QByteArray>& expected, int ms) {
    if (refuse(command))
        return DialTimeout;
    const Outstanding request(*this, m_serial);
    startGaugeMs(ms);
    AbortRequested = false;
    clearReceive(m_serial);
    // At most five prefixes are tried. The first in the list wins when several match, and its
    // index plus 1 is the result.
    const qsizetype choices = std::min<qsizetype>(expected.size(), 5);
    LineCollector lines(m_serial, [&](const QByteArray& line) {
        for (qsizetype i = 0; i < choices; ++i) {
            if (line.startsWith(expected[i]))
                return int(i) + 1;
        }
        return 0;
    });
    m_serial.sendLine(command, TermCR);
    QElapsedTimer timer2;
    timer2.start();
    const int taken = awaitLine(lines, timer2, ms, true);
    stopGauge();
    if (taken == Cancelled)
        return AbortRequested ? DialCancelled : DialTimeout;
    return taken;
}

bool RequestEngine::Opros_ModBus(const QByteArray& frame, int length, int ms) {
    // The frame is shown as spaced hex in the refusal message.
    if (refuse(SpacedHex(frame)))
        return false;
    const Outstanding request(*this, m_serial);
    startGaugeMs(ms);
    clearReceive(m_serial);
    // Raw receive makes the link deliver bytes to RxBuffer instead of lines; it is switched back
    // before returning.
    m_serial.setRawReceive(true);
    m_serial.sendBytes(frame);
    // Only an exact length or an exception reply ends this wait early; Cancel wakes the loop but
    // does not end the wait.
    waitUntil([&] { return RxBuffer.size() == length || IsModbusException(frame, RxBuffer); }, ms, &m_serial);
    LastModbusReply = RxBuffer;
    const bool ok = ModbusReplyAnswers(frame, LastModbusReply, length);
    // A reply that neither answers the request nor is an exception is not logged.
    if (ok || IsModbusException(frame, LastModbusReply))
        m_log.serialReceived(SpacedHex(LastModbusReply));
    m_serial.setRawReceive(false);
    stopGauge();
    return ok;
}

QString RequestEngine::unmatched(int result, const QString& silence) const {
    // OtherLine reports the line that came instead; NoLine and the other results use silence.
    return result == OtherLine ? Outcome::WrongReply + fromWire(LastLine) : silence;
}

void RequestEngine::sendByte(char byte) {
    if (!m_shutDown)
        textLink().sendByte(byte);
}

void RequestEngine::Delay(int ms) {
    if (m_shutDown)
        return;
    QEventLoop loop;
    QTimer timerDelay;
    timerDelay.setSingleShot(true);
    timerDelay.setTimerType(Qt::PreciseTimer);
    connect(&timerDelay, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A plain Cancel emits aborted but the delay still runs its full time; only shutdown cuts it
    // short.
    connect(this, &RequestEngine::aborted, &loop, [this, &loop] {
        if (m_shutDown)
            loop.quit();
    });
    timerDelay.start(ms);
    loop.exec();
}

bool RequestEngine::Pause(int ms) {
    if (m_shutDown)
        return false;
    // Reset so an earlier Cancel does not end this pause at once.
    AbortRequested = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &RequestEngine::aborted, &loop, &QEventLoop::quit);
    // An exit of every loop (the application quitting) does not end the pause early by itself.
    QElapsedTimer clock;
    clock.start();
    while (!AbortRequested && !m_shutDown && clock.elapsed() < ms) {
        // Restarted with the time still left: for ms 2000 and an early exit after 1500 ms, the
        // timer runs 500 more.
        timer.start(int(std::max<qint64>(ms - clock.elapsed(), 0)));
        loop.exec();
    }
    // False whether Cancel or shutdown ended the pause.
    return !AbortRequested && !m_shutDown;
}

} // namespace zvk
