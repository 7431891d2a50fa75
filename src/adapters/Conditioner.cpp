/*
 * Runs the air conditioner adapter's operations over an AdapterBus and the controller's CONDISH
 * group over its RequestEngine. Block reads go through AdapterOperation and then decode, which
 * hands the ConditionView to the renderer the tab sets and appends its log line to m_log. Settings
 * and the test mode become register writes that writeSequence sends. CONDISH reads and writes skip
 * AdapterOperation and exchange text lines inside an OperationFrame, and only while the text link
 * is ready and the line is free. m_clock supplies the time that ObnovSG14 stamps each decoded
 * block with.
 */
#include "adapters/Conditioner.h"

#include "adapters/SensorAdapters.h"
#include "link/Frames.h"
#include "link/LinkState.h"
#include "link/OperationFrame.h"
#include "link/OperationUi.h"
#include "link/Outcome.h"
#include "link/RequestEngine.h"

namespace zvk {

// The clock defaults to the current time, and setClock can replace it. The log name is relative,
// and setAppDir hands the application folder to the log.
Conditioner::Conditioner(AdapterBus& bus)
    : m_bus(bus), m_clock([] { return QDateTime::currentDateTime(); }),
      m_log(QStringLiteral("LOG/log_condey.csv")) {}

// A decode failure returns the decoder's text as not ok, and nothing is rendered or logged. On
// success the renderer is optional.
StepOutcome Conditioner::decode(const QByteArray& line, const QString& success) {
    auto decoded = ObnovSG14(line, m_clock());
    if (auto* failure = std::get_if<QString>(&decoded))
        return {*failure, false};
    const ConditionView& view = std::get<ConditionView>(decoded);
    if (m_render)
        m_render(view);
    // The outcome carries the log's failure, so it stays in panel 1 where the engineer sees it.
    if (m_log.append(view.logLine, nullptr) == RecordLog::Result::FailedAndReported)
        return {success + m_log.failureText(), true};
    return {success, true};
}

// The trigger is passed on to AdapterOperation unchanged. When AdapterOperation gives no outcome,
// neither does poll.
std::optional<StepOutcome> Conditioner::poll(AdapterBus::Trigger trigger) {
    return m_bus.AdapterOperation(
        AdapterBus::Kind::Read,
        [&]() -> StepOutcome {
            // A failed reply's message becomes the outcome, and decode is never reached.
            const AdapterReply reply = m_bus.ReadAdapterBlock(ConditionerSlave, AdapterReads::Conditioner);
            if (!reply.ok())
                return {reply.message, false};
            return decode(reply.line, AdapterText::ReadOk);
        },
        trigger);
}

std::optional<StepOutcome> Conditioner::registerRom(const QString& field, int slot) {
    // The check read is a full decode: a log line it could not write is told with the outcome.
    return RegisterRomCode(m_bus, ConditionerSlave, ConditionerRoms(), field, slot,
                           [&](const QByteArray& line) { return decode(line, QString()); });
}

std::optional<StepOutcome> Conditioner::testMode() {
    // The line is tested here, before AdapterOperation, so a busy line sends nothing and gives no
    // outcome.
    if (!m_bus.lineFree())
        return std::nullopt;
    return m_bus.AdapterOperation(AdapterBus::Kind::Write, [&] {
        // One register write with two fixed data bytes, then a wait for the reply.
        return m_bus.writeSequence(ConditionerSlave, {RegisterWrite{0x1A, 0xAA, 0x55, ReplyWait}});
    });
}

void Conditioner::displayTest() {
    // No operation frame to carry it: a lost log line goes straight to panel 1.
    const StepOutcome shown = decode(DisplayTestLine(), QString());
    if (!shown.message.isEmpty())
        m_bus.ui().setStatusPanel(1, shown.message);
}

std::optional<StepOutcome> Conditioner::writeSetting(const QString& name, const FieldValues& values) {
    const SettingButton* button = conditionerSettingButton(name);
    // An unknown button name or a busy line returns nothing, and no error box is shown.
    if (!button || !m_bus.lineFree())
        return std::nullopt;
    // Validation runs before SettingWrites, because SettingWrites turns any field that does not
    // parse into 0.
    if (const auto error = ValidateSetting(*button, values)) {
        m_bus.ui().errorBox(*error);
        return std::nullopt;
    }
    const QList<RegisterWrite> writes = SettingWrites(*button, values);
    return m_bus.AdapterOperation(AdapterBus::Kind::Write,
                                  [&] { return m_bus.writeSequence(ConditionerSlave, writes); });
}

std::optional<Conditioner::Rto2Result> Conditioner::readRto2() {
    Rto2Result result;
    // The lambda runs inside this call, so the reference capture of result is still valid. times
    // is set only when the block decodes.
    const auto outcome = m_bus.AdapterOperation(AdapterBus::Kind::Read, [&]() -> StepOutcome {
        const AdapterReply reply = m_bus.ReadAdapterBlock(ConditionerSlave, AdapterReads::ConditionerRto2);
        if (!reply.ok())
            return {reply.message, false};
        auto decoded = DecodeRto2(reply.line);
        if (auto* failure = std::get_if<QString>(&decoded))
            return {*failure, false};
        result.times = std::get<Rto2Times>(decoded);
        return {AdapterText::ReadOk, true};
    });
    // No outcome from AdapterOperation means no result at all, not a result without times.
    if (!outcome)
        return std::nullopt;
    result.outcome = *outcome;
    return result;
}

std::optional<Conditioner::CondishResult> Conditioner::readCondish() {
    RequestEngine& engine = m_bus.engine();
    if (!m_bus.state().TextLinkReady() || !m_bus.lineFree())
        return std::nullopt;
    // The frame is opened only after both checks pass, so a refused request leaves the UI
    // untouched.
    OperationFrame frame(engine, m_bus.ui(), ConditionerText::CondishReading);
    CondishResult result;
    // Sends the query and waits up to CondishWaitS for a CRLF-terminated line that starts with
    // "CONDISH=".
    const int wait = engine.Ozidanie("ZVK+CONDISH?", "CONDISH=", TermCRLF, Match::Prefix, CondishWaitS);
    // The steps run in order: a non-matching wait takes unmatched's text (NoReply by default), a
    // bad CRC stops before decoding, and only a decoded view sets view.
    if (wait != RequestEngine::Matched) {
        result.outcome = engine.unmatched(wait, Outcome::NoReply);
    } else if (!CheckCRC(engine.LastLine)) {
        result.outcome = Outcome::BadCrc;
    } else {
        auto decoded = DecodeCondish(engine.LastLine);
        if (auto* failure = std::get_if<QString>(&decoded)) {
            result.outcome = *failure;
        } else {
            result.view = std::get<CondishView>(decoded);
            result.outcome = AdapterText::ReadOk;
        }
    }
    // Every path that opened the frame closes it with the outcome shown.
    frame.finish(result.outcome);
    return result;
}

std::optional<QString> Conditioner::writeCondish(const QString& edit62, const QString& edit63) {
    RequestEngine& engine = m_bus.engine();
    if (!m_bus.state().TextLinkReady() || !m_bus.lineFree())
        return std::nullopt;
    // The request is built before the frame opens, so fields that are not integers only raise an
    // error box.
    const std::optional<QByteArray> request = CondishWrite(edit62, edit63);
    if (!request) {
        m_bus.ui().errorBox(ConditionerText::Chars);
        return std::nullopt;
    }
    OperationFrame frame(engine, m_bus.ui(), ConditionerText::CondishWriting);
    // The write is taken as done only when a line starting with "ZVKOK" comes back.
    const int wait = engine.Ozidanie(*request, "ZVKOK", TermCRLF, Match::Prefix, CondishWaitS);
    const QString outcome = wait == RequestEngine::Matched ? ConditionerText::CondishWritten
                                                           : engine.unmatched(wait, Outcome::NoAck);
    frame.finish(outcome);
    return outcome;
}

} // namespace zvk
