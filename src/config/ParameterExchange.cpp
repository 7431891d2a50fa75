/*
 * Runs the reads and writes of the parameter groups over the text link: one group from its
 * buttons, every group in turn, or a snapshot written back. Each public operation returns no value
 * when the line is in use or a check before sending fails, and otherwise opens an OperationFrame
 * that starts with the operation's text and finishes with its outcome. All paths share
 * exchangeRead and exchangeWriteRequest, which send the group's request through the engine and
 * turn the reply into a Result. Without a link kind the configuration port is written over Modbus,
 * and a switch of that port ends the link through m_endLink.
 */
#include "config/ParameterExchange.h"

#include "config/Parameters.h"
#include "link/Frames.h"
#include "link/LinkState.h"
#include "link/OperationFrame.h"
#include "link/OperationUi.h"
#include "link/Outcome.h"
#include "link/RequestEngine.h"

#include <algorithm>

namespace zvk {

namespace {
// The wait in milliseconds handed to Opros_ModBus for the configuration port's Modbus frames.
constexpr int ConfigPortModbusWaitMs = 500;
const QString ConfigPortModbusStart = QStringLiteral(" Запрос ...");
} // namespace

ParameterExchange::ParameterExchange(LinkState& state, RequestEngine& engine, OperationUi& ui)
    : m_state(state), m_engine(engine), m_ui(ui) {}

bool ParameterExchange::linkKind() const {
    // False only with no modem, no TCP link and a cable mode other than CableConfig; then the
    // configuration port is written over Modbus.
    return m_state.ModemPresent() || m_state.TcpLinkUp() || m_state.cableMode() == CableConfig;
}

void ParameterExchange::endLink() {
    // With no callback set, ending the link does nothing here.
    if (m_endLink)
        m_endLink();
}

std::optional<ParameterExchange::Result> ParameterExchange::read(Group id) {
    // Refused before any frame opens, so nothing is shown and no request goes out.
    if (!m_state.TextLinkReady() || m_engine.lineInUse())
        return std::nullopt;
    const ParameterGroup& group = parameterGroup(id);
    OperationFrame frame(m_engine, m_ui, group.readStart);
    Result result = exchangeRead(group);
    frame.finish(result.outcome);
    return result;
}

ParameterExchange::Result ParameterExchange::exchangeRead(const ParameterGroup& group) {
    Result result;
    const int wait = m_engine.Ozidanie(group.readRequest(), group.replyPrefix(), TermCRLF, Match::Prefix,
                                       RequestEngine::ReplyTimeout);
    if (wait != RequestEngine::Matched) {
        // The wait code goes to unmatched with NoReply and its text becomes the outcome; ok stays
        // false and values stay empty.
        result.outcome = m_engine.unmatched(wait, Outcome::NoReply);
    } else {
        // A decode error text becomes the outcome in place of the group's success text.
        auto decoded = DecodeParameterReply(group, m_engine.LastLine);
        if (auto* values = std::get_if<ParameterValues>(&decoded)) {
            result.values = std::move(*values);
            result.outcome = group.readSuccess;
            result.ok = true;
        } else {
            result.outcome = std::get<QString>(decoded);
        }
    }
    return result;
}

namespace {
// Cancel of the progress window, noticed between the groups of a many-group operation (each wait
// forgets it when the next one starts).
class CancelWatch {
public:
    // The lambda holds this, so copying is deleted and the destructor disconnects before the
    // object goes away.
    explicit CancelWatch(RequestEngine& engine) {
        m_connection = QObject::connect(&engine, &RequestEngine::aborted, [this] { m_cancelled = true; });
    }
    ~CancelWatch() { QObject::disconnect(m_connection); }
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;
    bool cancelled() const { return m_cancelled; }

private:
    QMetaObject::Connection m_connection;
    bool m_cancelled = false;
};

// The configuration port's choice: 0 "Режим Modbus", 1 "Режим конфигурационный".
int configPortItem(const ParameterGroup& group, const ParameterValues& values) {
    // "0" is item 0; any other number, "-1" with nothing chosen among them, is item 1.
    return values.value(group.fields[0].control).toInt() == 0 ? 0 : 1;
}

// A write of the configuration port's Modbus mode: the controller stops speaking text on that port.
bool switchesPortToModbus(const ParameterGroup& group, const ParameterValues& values) {
    return group.order == WriteOrder::ConfigPort && configPortItem(group, values) == 0;
}

QString groupLine(const ParameterGroup& group, const QString& outcome) {
    // Gives " <group title>: <outcome>", with the outcome's own leading space trimmed.
    return QLatin1Char(' ') + GroupTitle(group) + QStringLiteral(": ") + outcome.trimmed();
}
} // namespace

std::optional<ParameterExchange::ReadAll> ParameterExchange::readAll() {
    if (!m_state.TextLinkReady() || m_engine.lineInUse())
        return std::nullopt;
    OperationFrame frame(m_engine, m_ui, ReadAllTexts::Start);
    const CancelWatch cancel(m_engine);
    ReadAll all;
    const QList<ParameterGroup>& groups = ParameterCatalogue();
    for (const ParameterGroup& g : groups) {
        // A dropped link fails every later group the same way: stop instead of waiting for each.
        if (cancel.cancelled() || !m_state.TextLinkReady()) {
            // Checked before each group; a break leaves the later groups out of reads entirely.
            all.cancelled = cancel.cancelled();
            break;
        }
        Result r = exchangeRead(g);
        // A group that finished successfully after the cancel keeps its success text.
        if (cancel.cancelled() && !r.ok)
            r.outcome = ReadAllTexts::Cancelled;
        frame.progress(groupLine(g, r.outcome));
        all.reads << GroupRead{g.id, r.ok, r.values, r.outcome};
        if (r.ok)
            ++all.readCount;
    }
    // A cancel during the last group is noticed only here, after the loop.
    all.cancelled = all.cancelled || cancel.cancelled();
    // The total is the catalogue's size, so untried groups count as not read: 16 read before a
    // cancel shows 16 of 18.
    all.outcome = ReadAllTexts::outcome(all.readCount, int(groups.size()), all.cancelled);
    frame.finish(all.outcome);
    return all;
}

QString ReadAllTexts::outcome(int read, int total, bool cancelled) {
    QString text = QStringLiteral(" Считано групп: %1 из %2").arg(read).arg(total);
    if (cancelled)
        text += QStringLiteral(" (прервано)");
    return text;
}

QString RestoreTexts::confirmation(const QList<Group>& groups, const QList<Skipped>& skipped,
                                  const QString& otherController) {
    QString text;
    if (!otherController.isEmpty())
        text += otherController + QStringLiteral("\n\n");
    text += QStringLiteral("Записать в блок группы настроек из снимка?\n");
    for (Group g : groups)
        text += QStringLiteral("\n- ") + GroupTitle(parameterGroup(g));
    if (!skipped.isEmpty()) {
        text += QStringLiteral("\n\nНе будут записаны:");
        for (const Skipped& s : skipped)
            text += QStringLiteral("\n- ") + GroupTitle(parameterGroup(s.group)) + QStringLiteral(" (") + s.reason +
                    QLatin1Char(')');
    }
    return text;
}

QString RestoreTexts::outcome(const QList<Group>& written, const QList<Group>& failed, bool cancelled) {
    // The total is written plus failed, which together hold every group in the order.
    QString text =
        QStringLiteral(" Записано групп: %1 из %2").arg(written.size()).arg(written.size() + failed.size());
    QStringList titles;
    for (Group g : failed)
        titles << GroupTitle(parameterGroup(g));
    if (!titles.isEmpty())
        text += QStringLiteral("; не записаны: ") + titles.join(QStringLiteral(", "));
    if (cancelled)
        text += QStringLiteral(" (прервано)");
    return text;
}

std::optional<ParameterExchange::Restore> ParameterExchange::restore(const Snapshot& snapshot,
                                                                     const QList<Group>& chosen,
                                                                     const QList<GroupRead>& compared,
                                                                     const QString& connectedId) {
    if (!m_state.TextLinkReady() || m_engine.lineInUse())
        return std::nullopt;
    const auto readOk = [&](const ParameterGroup& g) {
        return std::any_of(compared.cbegin(), compared.cend(),
                           [&](const GroupRead& r) { return r.group == g.id && r.ok; });
    };
    const auto writable = [&](const ParameterGroup& g) {
        // A group is written only when chosen, writable, present in the snapshot and successfully
        // read for the comparison.
        return chosen.contains(g.id) && !g.writeButton.isEmpty() && snapshot.values(g.id) && readOk(g);
    };
    QList<RestoreTexts::Skipped> skipped;
    for (const ParameterGroup& g : ParameterCatalogue()) {
        // Groups that could never be written or hold nothing in the snapshot are not listed; any
        // other left out is NotChosen if its read succeeded, else NotRead.
        if (g.writeButton.isEmpty() || !snapshot.values(g.id) || writable(g))
            continue;
        skipped.append({g.id, readOk(g) ? RestoreTexts::NotChosen : RestoreTexts::NotRead});
    }
    // In the catalogue's order, with a write that ends the link last: nothing could follow it.
    QList<Group> order;
    // Two passes keep the catalogue's order and put the configuration port after every other
    // group.
    for (const ParameterGroup& g : ParameterCatalogue()) {
        if (writable(g) && g.order != WriteOrder::ConfigPort)
            order << g.id;
    }
    for (const ParameterGroup& g : ParameterCatalogue()) {
        if (writable(g) && g.order == WriteOrder::ConfigPort)
            order << g.id;
    }
    // With nothing to write or the warning declined, no frame opens and no value is returned.
    if (order.isEmpty() ||
        !m_ui.confirmWarning(RestoreTexts::confirmation(
            order, skipped, OtherControllerWarning(snapshot.controllerId, connectedId))))
        return std::nullopt;

    OperationFrame frame(m_engine, m_ui, RestoreTexts::Start);
    const CancelWatch cancel(m_engine);
    Restore restore;
    for (Group id : order) {
        const ParameterGroup& g = parameterGroup(id);
        // After a cancel or a lost link the remaining groups are still listed as failed, so the
        // outcome counts the whole order.
        if (cancel.cancelled() || !m_state.TextLinkReady()) {
            restore.cancelled = cancel.cancelled();
            restore.failed << id;
            frame.progress(
                groupLine(g, cancel.cancelled() ? RestoreTexts::NotWritten : RestoreTexts::NoLink));
            continue;
        }
        // writable checked that the snapshot holds values for each id in order.
        const Result r = restoreGroup(g, *snapshot.values(id));
        frame.progress(groupLine(g, r.outcome));
        (r.ok ? restore.written : restore.failed) << id;
    }
    restore.cancelled = restore.cancelled || cancel.cancelled();
    restore.outcome = RestoreTexts::outcome(restore.written, restore.failed, restore.cancelled);
    frame.finish(restore.outcome);
    return restore;
}

ParameterExchange::Result ParameterExchange::restoreGroup(const ParameterGroup& group,
                                                          const ParameterValues& values) {
    // The group's own checks, as its write button runs them; a refusal is this group's outcome here
    // instead of an error box in the middle of the run.
    if (const auto error = ValidateParameters(group, values))
        return {*error, {}, false};
    // Unlike write, no LinkUp step runs here, and the Modbus path opens no frame of its own inside
    // the run's frame.
    if (group.order == WriteOrder::ConfigPort && !linkKind())
        return configPortModbus(configPortItem(group, values));
    const auto request = BuildParameterWrite(group, values);
    if (const QString* failure = std::get_if<QString>(&request))
        return {*failure, {}, false};
    // No per-group confirmation: the one warning before the run covers every group.
    return exchangeWriteRequest(group, std::get<QByteArray>(request), switchesPortToModbus(group, values));
}

std::optional<ParameterExchange::Result> ParameterExchange::write(Group id, const ParameterValues& values) {
    // The link is not checked here; each write order checks it at its own step.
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

    switch (group.order) {
    case WriteOrder::KindValidateLinkUp:
        // Short-circuit order matters: validation shows its error box only with a link kind, and
        // LinkUp runs only after validation passes.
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
        // Without a link kind the Modbus path returns at once, skipping conversion and
        // confirmation.
        if (!m_state.LinkUp())
            return std::nullopt;
        if (!linkKind())
            return writeConfigPortModbus(configPortItem(group, values));
        break;
    }
    // A field that cannot convert is reported before the engineer is asked to confirm the write.
    const auto request = BuildParameterWrite(group, values);
    // The failure shows in a frame of its own, with no request sent.
    if (const QString* failure = std::get_if<QString>(&request))
        return conversionFailure(group, *failure);
    // LAN looks at the link only once everything its form holds is checked and converted.
    if (group.order == WriteOrder::ValidateLink && !m_state.TextLinkReady())
        return std::nullopt;
    // Asked only after conversion succeeded, so a refused field never leads to a confirmation.
    if (group.confirm && !m_ui.confirmWarning(ConfirmWrite))
        return std::nullopt;
    return exchangeWrite(group, std::get<QByteArray>(request), switchesPortToModbus(group, values));
}

ParameterExchange::Result ParameterExchange::exchangeWrite(const ParameterGroup& group,
                                                           const QByteArray& request, bool dropLinkAfter) {
    OperationFrame frame(m_engine, m_ui, group.writeStart);
    Result result = exchangeWriteRequest(group, request, dropLinkAfter);
    frame.finish(result.outcome);
    return result;
}

ParameterExchange::Result ParameterExchange::exchangeWriteRequest(const ParameterGroup& group,
                                                                  const QByteArray& request,
                                                                  bool dropLinkAfter) {
    Result result;
    // Any reply line starting with ZVKOK counts as the acknowledgement, whatever the group.
    const int wait = m_engine.Ozidanie(request, QByteArrayLiteral("ZVKOK"), TermCRLF, Match::Prefix,
                                       RequestEngine::ReplyTimeout);
    result.ok = wait == RequestEngine::Matched;
    // On failure, unmatched turns the wait code into the outcome with the group's noAck text.
    result.outcome = result.ok ? group.writeSuccess : m_engine.unmatched(wait, group.noAck);
    // The controller now speaks Modbus on this port: the text link cannot go on.
    if (result.ok && dropLinkAfter)
        endLink();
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
    Result result = configPortModbus(item);
    frame.finish(result.outcome);
    return result;
}

ParameterExchange::Result ParameterExchange::configPortModbus(int item) {
    // Item 0 sends the frame for Modbus mode, item 1 the frame for the text mode; success is an
    // echo of WriteEchoLength bytes within the wait.
    const QByteArray request = item == 0 ? ModbusFrames::configPortModbus() : ModbusFrames::configPortText();
    Result result;
    result.ok = m_engine.Opros_ModBus(request, ModbusFrames::WriteEchoLength, ConfigPortModbusWaitMs);
    // The success text is the configuration port group's own, since this path has no group passed
    // in.
    result.outcome = result.ok ? parameterGroup(Group::MODECONFIGPORT).writeSuccess : Outcome::NoModbusReply;
    // Switched to the text protocol, the port no longer answers Modbus, whatever the reply said.
    if (item == 1)
        endLink();
    return result;
}

} // namespace zvk
