/*
 * Runs the air conditioner adapter's firmware service steps, each described by one row of a fixed
 * table and chosen by its index in that table. run() checks the link and the line first, then
 * opens an operation frame with the row's start message. It sends the row's command and waits up
 * to the row's wait for a line beginning "ZVKOK_MB", then closes the frame with either the done
 * text or the row's silence outcome. The optional presence hook is called only for the first row.
 */
#include "firmware/AdapterFirmware.h"

#include "link/LinkState.h"
#include "link/OperationFrame.h"
#include "link/Outcome.h"
#include "link/RequestEngine.h"

namespace zvk {

// The table is built once, on the first call, and every caller shares it by reference; run()'s
// index is a position in it.
const QList<AdapterFirmwareCommand>& AdapterFirmwareCommands() {
    // Always the air conditioner's adapter, slave 38 (hex 26).
    static const QString asked = QStringLiteral(" Запрос ...");
    static const QString silent = QStringLiteral(" Ошибка: нет ответа");
    static const QList<AdapterFirmwareCommand> commands{
        {"BitBtn4", QStringLiteral("Проверить наличие чипа DF MB-адаптера"), "ZVK+DFI_MBAD26",
         QStringLiteral(" Запрос наличия чипа DataFlash ..."), 30, Outcome::NoReply},
        {"BitBtn5", QStringLiteral("         Стереть DF MB-адаптера"), "ZVK+DFC_MBAD26",
         QStringLiteral(" Запрос наличия чипа DataFlash ..."), 30, silent},
        {"BitBtn7", QStringLiteral("    Передать прошивку в DF MB-адаптера"), "ZVK+TFW_MBAD26", asked, 60,
         silent},
        {"BitBtn8", QStringLiteral(" Проверить CRC данных в DF MB-адаптера"), "ZVK+DFV_MBAD26", asked, 20,
         silent},
        {"sBitBtn73", QStringLiteral("  Перепрошить МК MB-адаптера"), "ZVK+JBL_MBAD26", asked, 70, silent},
    };
    return commands;
}

AdapterFirmware::AdapterFirmware(LinkState& state, RequestEngine& engine, OperationUi& ui)
    : m_state(state), m_engine(engine), m_ui(ui) {}

std::optional<QString> AdapterFirmware::run(int index) {
    const QList<AdapterFirmwareCommand>& commands = AdapterFirmwareCommands();
    // An index outside the table, a text link that is not ready, or a busy line returns nothing,
    // and no frame or message is shown.
    if (index < 0 || index >= commands.size() || !m_state.TextLinkReady() || m_engine.lineInUse())
        return std::nullopt;
    const AdapterFirmwareCommand& c = commands[index];
    OperationFrame frame(m_engine, m_ui, c.start);
    // The labels are emptied before the command goes out, so they stay empty when no reply comes.
    if (index == 0 && m_cleared)
        m_cleared();
    // Any result other than Matched (silence or no matching line) gives the row's silence text.
    const int result = m_engine.OzidanieImennoOtveta(c.command, "ZVKOK_MB", TermCRLF, Match::Prefix, c.waitS);
    const QString outcome =
        result == RequestEngine::Matched ? QStringLiteral(" Команда выполнена.") : c.silence;
    frame.finish(outcome);
    return outcome;
}

} // namespace zvk
