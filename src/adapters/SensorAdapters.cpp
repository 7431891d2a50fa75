/*
 * Runs the two sensor adapters' operations over an AdapterBus, each click as one AdapterOperation.
 * It also provides RegisterRomCode, which the conditioner uses too. show decodes a block and
 * passes it to the optional renderer, and read, registerRom and setCount each use it on the block
 * they read back. Writes are checked by writeAndCheck, which reads the block back and compares it
 * with what was sent.
 */
#include "adapters/SensorAdapters.h"

#include "link/OperationUi.h"

namespace zvk {

std::optional<StepOutcome> RegisterRomCode(AdapterBus& bus, int slave, const RomTarget& target,
                                           const QString& field, int slot, const BlockShow& show) {
    // The line and the field are both checked before anything is sent, and either failure gives no
    // outcome.
    if (!bus.lineFree())
        return std::nullopt;
    const std::optional<QByteArray> digits = RomDigits(field);
    if (!digits) {
        bus.ui().errorBox(RomText::NotHex);
        return std::nullopt;
    }
    const QList<RegisterWrite> writes = RomWrites(target, *digits, slot);
    return bus.AdapterOperation(AdapterBus::Kind::Write, [&]() -> StepOutcome {
        // A slot the block holds no code for cannot be checked: say so instead of a check that did
        // not take place.
        if (slot > target.romSlots) {
            // Only the write's failure is reported here. A successful write gets the unchecked
            // text for this slot in place of WriteOk.
            const StepOutcome written = bus.writeSequence(slave, writes);
            return written.ok ? StepOutcome{RomText::unchecked(slot), true} : written;
        }
        // A block that does not decode fails with the decoder's text. Otherwise the code read from
        // the slot is compared with the digits sent, and shown.message (a lost log line, or
        // nothing) is appended to the verdict.
        return bus.writeAndCheck(slave, writes, target.read, [&](const QByteArray& line) -> StepOutcome {
            const StepOutcome shown = show(line);
            if (!shown.ok)
                return shown;
            const bool same = RomInBlock(target, line, slot) == digits;
            return same ? StepOutcome{AdapterText::WriteOk + shown.message, true}
                        : StepOutcome{AdapterText::CheckFailed + shown.message, false};
        });
    });
}

StepOutcome SensorAdapters::show(const SensorAdapter& adapter, const QByteArray& line) {
    auto decoded = DecodeSensorBlock(adapter, line);
    if (auto* failure = std::get_if<QString>(&decoded))
        return {*failure, false};
    if (m_render)
        m_render(adapter, std::get<SensorGridView>(decoded));
    // On success the message is empty, so callers can append it or replace it with their own text.
    return {QString(), true};
}

std::optional<StepOutcome> SensorAdapters::read(const SensorAdapter& adapter, int slave) {
    return m_bus.AdapterOperation(AdapterBus::Kind::Read, [&]() -> StepOutcome {
        const AdapterReply reply = m_bus.ReadAdapterBlock(slave, adapter.rom.read);
        if (!reply.ok())
            return {reply.message, false};
        const StepOutcome shown = show(adapter, reply.line);
        // An empty success message is replaced by ReadOk, while a decode failure keeps its own
        // text.
        return shown.ok ? StepOutcome{AdapterText::ReadOk, true} : shown;
    });
}

std::optional<StepOutcome> SensorAdapters::registerRom(const SensorAdapter& adapter, int slave,
                                                       const QString& field, int slot) {
    return RegisterRomCode(m_bus, slave, adapter.rom, field, slot,
                           [&](const QByteArray& line) { return show(adapter, line); });
}

std::optional<StepOutcome> SensorAdapters::setCount(const SensorAdapter& adapter, int slave,
                                                    const QString& text) {
    if (!m_bus.lineFree())
        return std::nullopt;
    // An invalid count raises an error box before any operation starts.
    const auto count = ValidateSensorCount(text);
    if (const auto* error = std::get_if<QString>(&count)) {
        m_bus.ui().errorBox(*error);
        return std::nullopt;
    }
    const int n = std::get<int>(count);
    return m_bus.AdapterOperation(AdapterBus::Kind::Write, [&]() -> StepOutcome {
        // Sends a single register write and reads the block back. The write passes only if the
        // block decodes and shows the count n.
        return m_bus.writeAndCheck(slave, {SensorCountWrite(adapter, n)}, adapter.rom.read,
                                   [&](const QByteArray& line) -> StepOutcome {
                                       const StepOutcome shown = show(adapter, line);
                                       if (!shown.ok)
                                           return shown;
                                       return SensorCountInBlock(adapter, line) == n
                                                  ? StepOutcome{AdapterText::WriteOk, true}
                                                  : StepOutcome{AdapterText::CheckFailed, false};
                                   });
    });
}

} // namespace zvk
