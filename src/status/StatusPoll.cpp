/*
 * Polls the controller's status on a timer. Each tick runs only when the link is up and the line
 * is free; it then sends a text request or a Modbus read, depending on the cable mode. The reply
 * is checked and the block is handed to AcceptStatusBlock, with the resulting message shown on
 * status panel 1. TickScope marks the link busy and disables the buttons for the whole tick,
 * restoring both on every return path.
 */
#include "status/StatusPoll.h"

#include "link/Frames.h"
#include "link/LinkState.h"
#include "link/OperationUi.h"
#include "link/Outcome.h"
#include "link/RequestEngine.h"

namespace zvk {

namespace {

// Runs the closing steps of a tick on every path out of it.
class TickScope {
public:
    // The destructor undoes these steps in reverse order. Each hook is optional and is checked
    // before it is called.
    TickScope(LinkState& state, const PollHooks& hooks) : m_state(state), m_hooks(hooks) {
        if (m_hooks.showBusyBar)
            m_hooks.showBusyBar(true);
        m_state.setBusy(true);
        if (m_hooks.setButtonsEnabled)
            m_hooks.setButtonsEnabled(false);
    }
    ~TickScope() {
        if (m_hooks.setButtonsEnabled)
            m_hooks.setButtonsEnabled(true);
        m_state.setBusy(false);
        if (m_hooks.showBusyBar)
            m_hooks.showBusyBar(false);
    }
    TickScope(const TickScope&) = delete;
    TickScope& operator=(const TickScope&) = delete;

private:
    LinkState& m_state;
    const PollHooks& m_hooks;
};

} // namespace

AcceptedStatus acceptStatus(const QByteArray& block, StatusSource source, const StatusTarget& target,
                            OperationUi& ui, const QString& successMessage) {
    const StatusBlockOutcome outcome =
        AcceptStatusBlock(block, source, *target.view, *target.log, ui, target.renderer);
    // On failure the outcome text replaces the success message. A log write error is appended to
    // the success message, and the block still counts as accepted.
    if (!outcome.ok)
        return {false, outcome.outcome};
    return {true, outcome.logError.isEmpty() ? successMessage : successMessage + outcome.logError};
}

// StatusReadFailed updates the view before the refusal message is returned.
AcceptedStatus refuseStatus(const StatusTarget& target, const QString& message, bool answered) {
    StatusReadFailed(*target.view, target.renderer);
    return {false, message, answered};
}

AcceptedStatus acceptStatusReply(int waitResult, const QByteArray& line,
                                 QString (*otherLine)(const QByteArray&), const StatusTarget& target,
                                 OperationUi& ui, const QString& successMessage) {
    // Checks run in this order: a different line is reported as stray, any other non-match counts
    // as unanswered, then the CRC is checked. Only after all three does decoding start.
    if (waitResult == RequestEngine::OtherLine)
        return refuseStatus(target, otherLine(line));
    if (waitResult != RequestEngine::Matched)
        return refuseStatus(target, Outcome::NoReply, false);
    if (!CheckCRC(line))
        return refuseStatus(target, Outcome::BadCrc);
    return acceptStatus(line, StatusSource::TextReply, target, ui, successMessage);
}

// Shows at most the first 10 bytes of the stray line, followed by " ...".
QString strayStatusLine(const QByteArray& line) {
    return Outcome::WrongReply + fromWire(line.left(10)) + QStringLiteral(" ...");
}

StatusPoll::StatusPoll(LinkState& state, RequestEngine& engine, OperationUi& ui, StatusTarget target,
                       QObject* parent)
    : QObject(parent), m_state(state), m_engine(engine), m_ui(ui), m_target(target) {
    setPeriod(DefaultPeriodS);
    connect(&m_timer, &QTimer::timeout, this, &StatusPoll::Timer3_APTimer);
}

bool StatusPoll::Timer3_APTimer() {
    // Returns false, doing nothing, when the link is down or another request holds the line.
    if (!m_state.LinkUp() || m_engine.lineInUse())
        return false;
    TickScope scope(m_state, m_hooks);
    const AcceptedStatus polled = m_state.cableModbus() ? modbusRequest() : textRequest();
    m_lastMessage = polled.message;
    m_ui.setStatusPanel(1, m_lastMessage);
    // The adapter poll follows only a request the controller answered.
    if (m_hooks.adapterPoll && polled.answered)
        m_hooks.adapterPoll();
    return true;
}

AcceptedStatus StatusPoll::textRequest() {
    const int result = m_engine.Ozidanie("ZVK+TS?", "ZVK", TermCRLF, Match::Prefix, TextSteps);
    return acceptStatusReply(result, m_engine.LastLine, strayStatusLine, m_target, m_ui, Polled);
}

AcceptedStatus StatusPoll::modbusRequest() {
    // A failed Modbus read still counts as answered when some reply bytes arrived.
    if (!m_engine.Opros_ModBus(ModbusFrames::readStatus(), ModbusFrames::ReadStatusReplyLength, ModbusWaitMs))
        return refuseStatus(m_target, Outcome::NoModbusReply, !m_engine.LastModbusReply.isEmpty());
    return acceptStatus(modbusStatusText(m_engine.LastModbusReply), StatusSource::CableModbus, m_target, m_ui,
                        Polled);
}

} // namespace zvk
