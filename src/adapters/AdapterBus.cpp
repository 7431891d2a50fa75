/*
 * Turns adapter register reads and writes into controller commands, sends each one through the
 * request engine and sorts the reply into an AdapterOutcome. writeAll chains several writes with
 * pauses and stops at the first failure. writeAndCheck follows those writes with a block read,
 * which it hands to the caller's check. AdapterOperation runs such a step function inside an
 * OperationFrame once the link guard passes; the report, the end pause and the close follow the
 * steps in that order.
 */
#include "adapters/AdapterBus.h"

#include "config/Codecs.h"
#include "link/Frames.h"
#include "link/LinkState.h"
#include "link/OperationFrame.h"
#include "link/OperationUi.h"
#include "link/Outcome.h"
#include "link/RequestEngine.h"


namespace zvk {

namespace {

// Only the low 8 bits go out: 300 & 0xFF is 44, sent as the digits of 0x2C, and -1 becomes 255.
QByteArray byteHex(int value) {
    return FormatHex(value & 0xFF, 2);
}

// 0 maps to the engine's ordinary reply timeout; any other wait, such as the 7 of the RTO-2 read,
// passes through unchanged.
int waitSteps(int waitS) {
    return waitS == ReplyWait ? RequestEngine::ReplyTimeout : waitS;
}

} // namespace

AdapterBus::AdapterBus(LinkState& state, RequestEngine& engine, OperationUi& ui)
    : m_state(state), m_engine(engine), m_ui(ui) {}

QByteArray AdapterBus::readRequest(int slave, const BlockRead& read) {
    // Slave 38 reading 0x39 registers from 0 gives ZVK+MBADRW260039?; unlike the write request,
    // the read request carries no CRC.
    return "ZVK+MBADRW" + byteHex(slave) + byteHex(read.start) + byteHex(read.count) + '?';
}

QByteArray AdapterBus::writeRequest(int slave, const RegisterWrite& write) {
    return AddCRC("ZVK+MBADWW=" + byteHex(slave) + byteHex(write.reg) + byteHex(write.hi) +
                  byteHex(write.lo));
}

AdapterReply AdapterBus::ReadAdapterBlock(int slave, const BlockRead& read) {
    AdapterReply reply;
    const int result = m_engine.Ozidanie(readRequest(slave, read), QByteArrayLiteral("MBADRW="), TermCRLF,
                                         Match::Prefix, waitSteps(read.waitS));
    if (result != RequestEngine::Matched) {
        reply.outcome =
            result == RequestEngine::OtherLine ? AdapterOutcome::WrongReply : AdapterOutcome::NoReply;
        reply.message = m_engine.unmatched(result, Outcome::NoReply);
    } else if (!CheckCRC(m_engine.LastLine)) {
        reply.outcome = AdapterOutcome::CrcError;
        reply.message = Outcome::BadCrc;
    } else if (m_engine.LastLine.startsWith("MBADRW=ERROR_READ")) {
        reply.outcome = AdapterOutcome::AdapterError;
        reply.message = AdapterText::AdapterFailed;
    } else {
        reply.outcome = AdapterOutcome::Ok;
        // The whole line is kept, prefix included, because the decoders count data positions from
        // its first character.
        reply.line = m_engine.LastLine;
    }
    return reply;
}

AdapterReply AdapterBus::WriteAdapterRegister(int slave, const RegisterWrite& write) {
    AdapterReply reply;
    const int result = m_engine.Ozidanie(writeRequest(slave, write), QByteArrayLiteral("ZVKOK"), TermCRLF,
                                         Match::Prefix, waitSteps(write.waitS));
    if (result == RequestEngine::Matched) {
        reply.outcome = AdapterOutcome::Ok;
    } else {
        reply.outcome =
            result == RequestEngine::OtherLine ? AdapterOutcome::WrongReply : AdapterOutcome::NoReply;
        reply.message = m_engine.unmatched(result, Outcome::NoAck);
    }
    return reply;
}

bool AdapterBus::lineFree() const {
    return !m_engine.lineInUse();
}

std::optional<StepOutcome> AdapterBus::AdapterOperation(Kind kind, const std::function<StepOutcome()>& steps,
                                                        Trigger trigger) {
    if (!m_state.TextLinkReady())
        return std::nullopt;
    // A status tick already holds the line, so only an operator's request is refused while the
    // line is in use.
    if (trigger == Trigger::Operator && !lineFree())
        return std::nullopt;
    OperationFrame frame(m_engine, m_ui, kind == Kind::Read ? AdapterText::Reading : AdapterText::Writing);
    const StepOutcome outcome = steps();
    frame.report(outcome.message);
    // The 2 s pause follows every write and a failed read, but not a successful read, and the
    // frame closes only after it.
    if (kind == Kind::Write || !outcome.ok)
        m_engine.Delay(PauseAtEndMs);
    frame.close();
    return outcome;
}

StepOutcome AdapterBus::writeAll(int slave, const QList<RegisterWrite>& writes, int lastPauseMs) {
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const AdapterReply reply = WriteAdapterRegister(slave, writes[i]);
        if (!reply.ok())
            return {reply.message, false};
        // Every acknowledged write is followed by a pause, the last one by lastPauseMs: five
        // writes through writeAndCheck wait 100, 100, 100, 100 and 500 ms. An empty list sends
        // nothing and reports WriteOk.
        m_engine.Delay(i + 1 == writes.size() ? lastPauseMs : PauseAfterWriteMs);
    }
    return {AdapterText::WriteOk, true};
}

StepOutcome AdapterBus::writeSequence(int slave, const QList<RegisterWrite>& writes) {
    return writeAll(slave, writes, PauseAfterWriteMs);
}

StepOutcome AdapterBus::writeAndCheck(int slave, const QList<RegisterWrite>& writes, const BlockRead& read,
                                      const std::function<StepOutcome(const QByteArray& line)>& check) {
    const StepOutcome written = writeAll(slave, writes, PauseBeforeCheckMs);
    if (!written.ok)
        return written;
    m_ui.addProgress(AdapterText::Checking);
    const AdapterReply reply = ReadAdapterBlock(slave, read);
    if (!reply.ok())
        return {reply.message, false};
    return check(reply.line);
}

} // namespace zvk
