// An adapter block as the controller relays it. The first byte chooses the decoder (the two sensor
// adapters, the air conditioner, its RTO-2 register, the controller's "CONDISH"), the rest is the
// line. Nothing may crash or read past the line, and a block that decodes gives whole rows.

#include "adapters/AdapterDecoders.h"
#include "adapters/ConditionerSettings.h"

#include <cstdint>
#include <cstdlib>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const QByteArray line(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 5) {
    case 0:
    case 1: {
        const zvk::SensorAdapter& adapter = data[0] % 5 == 0 ? zvk::Tq7710_5M() : zvk::Tq7710_5M2();
        const auto decoded = zvk::DecodeSensorBlock(adapter, line);
        if (const auto* view = std::get_if<zvk::SensorGridView>(&decoded)) {
            for (int i = 0; i < adapter.sensors; ++i) {
                if (!view->rows[i] || view->rows[i]->rom.size() != 23 || view->rows[i]->code.size() != 2)
                    std::abort();
            }
            for (int slot = 1; slot <= adapter.rom.romSlots; ++slot) {
                if (!zvk::RomInBlock(adapter.rom, line, slot))
                    std::abort(); // a decoded block holds every slot it has
            }
        }
        break;
    }
    case 2: {
        const auto decoded = zvk::ObnovSG14(line, QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
        if (const auto* view = std::get_if<zvk::ConditionView>(&decoded)) {
            if (view->fields.size() != 17 || view->logLine.isEmpty() || view->schematic.size() < 11)
                std::abort();
        }
        break;
    }
    case 3:
        (void)zvk::DecodeRto2(line);
        break;
    default:
        (void)zvk::DecodeCondish(line);
        break;
    }
    return 0;
}
