#include "config/ParameterExchange.h"

#include "config/Parameters.h"
#include "link/Frames.h"
#include "link/LinkState.h"
#include "link/OperationFrame.h"
#include "link/OperationUi.h"
#include "link/Outcome.h"
#include "link/RequestEngine.h"

namespace zvk {

namespace {
constexpr int ConfigPortModbusWaitMs = 500;
const QString ConfigPortModbusStart = QStringLiteral(" Запрос ...");
} // namespace

ParameterExchange::ParameterExchange(LinkState& state, RequestEngine& engine, OperationUi& ui)
    : m_state(state), m_engine(engine), m_ui(ui) {}

bool ParameterExchange::linkKind() const {
    return m_state.ModemPresent() || m_state.TcpLinkUp() || m_state.cableMode() == CableConfig;
}

void ParameterExchange::endLink() {
    if (m_endLink)
        m_endLink();
}

std::optional<ParameterExchange::Result> ParameterExchange::read(Group id) {
    if (!m_state.TextLinkReady() || m_engine.lineInUse())
        return std::nullopt;
    const ParameterGroup& group = parameterGroup(id);
    OperationFrame frame(m_engine, m_ui, group.readStart);
    Result result;
    const int wait = m_engine.Ozidanie(group.readRequest(), group.replyPrefix(), TermCRLF, Match::Prefix,
                                       RequestEngine::ReplyTimeout);
    if (wait != RequestEngine::Matched) {
        result.outcome = m_engine.unmatched(wait, Outcome::NoReply);
    } else {
        auto decoded = DecodeParameterReply(group, m_engine.LastLine);
        if (auto* values = std::get_if<ParameterValues>(&decoded)) {
            result.values = std::move(*values);
            result.outcome = group.readSuccess;
            result.ok = true;
        } else {
            result.outcome = std::get<QString>(decoded);
        }
    }
    frame.finish(result.outcome);
    return result;
}

std::optional<ParameterExchange::Result> ParameterExchange::write(Group id, const ParameterValues& values) {
    if (m_engine.lineInUse())
        return std::nullopt;
    const ParameterGroup& group = parameterGroup(id);
    if (group.writeButton.isEmpty())
        return std::nullopt;
    const auto validate = [&] {
        if (const auto error = ValidateParameters(group, values)) {
            m_ui.errorBox(*error);
            return false;
        }
        return true;
    };

    // 0 "Режим Modbus", 1 "Режим конфигурационный".
    const auto portItem = [&] { return values.value(group.fields[0].control).toInt() == 0 ? 0 : 1; };

    switch (group.order) {
    case WriteOrder::KindValidateLinkUp:
        if (!linkKind() || !validate() || !m_state.LinkUp())
            return std::nullopt;
        break;
    case WriteOrder::LinkValidate:
        if (!m_state.TextLinkReady() || !validate())
            return std::nullopt;
        break;
    case WriteOrder::ValidateLink:
        if (!validate())
            return std::nullopt;
        break;
    case WriteOrder::ConfigPort:
        if (!m_state.LinkUp())
            return std::nullopt;
        if (!linkKind())
            return writeConfigPortModbus(portItem());
        break;
    }
    // A field that cannot convert is reported before the engineer is asked to confirm the write.
    const auto request = BuildParameterWrite(group, values);
    if (const QString* failure = std::get_if<QString>(&request))
        return conversionFailure(group, *failure);
    // LAN looks at the link only once everything its form holds is checked and converted.
    if (group.order == WriteOrder::ValidateLink && !m_state.TextLinkReady())
        return std::nullopt;
    if (group.confirm && !m_ui.confirmWarning(ConfirmWrite))
        return std::nullopt;
    const bool toModbus = group.order == WriteOrder::ConfigPort && portItem() == 0;
    return exchangeWrite(group, std::get<QByteArray>(request), toModbus);
}

ParameterExchange::Result ParameterExchange::exchangeWrite(const ParameterGroup& group,
                                                           const QByteArray& request, bool dropLinkAfter) {
    OperationFrame frame(m_engine, m_ui, group.writeStart);
    Result result;
    const int wait = m_engine.Ozidanie(request, QByteArrayLiteral("ZVKOK"), TermCRLF, Match::Prefix,
                                       RequestEngine::ReplyTimeout);
    result.ok = wait == RequestEngine::Matched;
    result.outcome = result.ok ? group.writeSuccess : m_engine.unmatched(wait, group.noAck);
    // The controller now speaks Modbus on this port: the text link cannot go on.
    if (result.ok && dropLinkAfter)
        endLink();
    frame.finish(result.outcome);
    return result;
}

ParameterExchange::Result ParameterExchange::conversionFailure(const ParameterGroup& group,
                                                               const QString& outcome) {
    // Nothing is sent; the outcome stands where every write's outcome stands.
    OperationFrame frame(m_engine, m_ui, group.writeStart);
    frame.finish(outcome);
    return {outcome, {}, false};
}

ParameterExchange::Result ParameterExchange::writeConfigPortModbus(int item) {
    OperationFrame frame(m_engine, m_ui, ConfigPortModbusStart);
    const QByteArray request = item == 0 ? ModbusFrames::configPortModbus() : ModbusFrames::configPortText();
    Result result;
    result.ok = m_engine.Opros_ModBus(request, ModbusFrames::WriteEchoLength, ConfigPortModbusWaitMs);
    result.outcome = result.ok ? parameterGroup(Group::MODECONFIGPORT).writeSuccess : Outcome::NoModbusReply;
    // Switched to the text protocol, the port no longer answers Modbus, whatever the reply said.
    if (item == 1)
        endLink();
    frame.finish(result.outcome);
    return result;
}

} // namespace zvk
