#pragma once
// The operations of the two sensor adapters (tab "7710-5M"), and the ROM registration that the air
// conditioner's adapter shares with them. Each click is one adapter operation; what a block decodes
// to goes to the renderer the tab sets.

#include "adapters/AdapterBus.h"
#include "adapters/AdapterDecoders.h"

#include <functional>
#include <optional>

namespace zvk {

// Renders a block read back: not ok with the decoder's failure text, or ok with what the outcome must
// add (a log line that could not be written), usually nothing.
using BlockShow = std::function<StepOutcome(const QByteArray& line)>;

// Registers the ROM code of field in slot (1..8) of target and checks it by reading the block back.
// No result when nothing was sent (the line is in use, the field holds a non-hex digit: an error
// box, or no link).
std::optional<StepOutcome> RegisterRomCode(AdapterBus& bus, int slave, const RomTarget& target,
                                           const QString& field, int slot, const BlockShow& show);

class SensorAdapters {
public:
    using Renderer = std::function<void(const SensorAdapter&, const SensorGridView&)>;

    explicit SensorAdapters(AdapterBus& bus) : m_bus(bus) {}
    void setRenderer(Renderer renderer) { m_render = std::move(renderer); }

    // "   Опросить" (sBitBtn36, sBitBtn38).
    std::optional<StepOutcome> read(const SensorAdapter& adapter, int slave);
    // " Прописать в качестве i-того датчика" (sBitBtn33, sBitBtn34).
    std::optional<StepOutcome> registerRom(const SensorAdapter& adapter, int slave, const QString& field,
                                           int slot);
    // " Прописать" (sBitBtn35, sBitBtn37).
    std::optional<StepOutcome> setCount(const SensorAdapter& adapter, int slave, const QString& text);

private:
    // Decodes and renders a block.
    StepOutcome show(const SensorAdapter& adapter, const QByteArray& line);

    AdapterBus& m_bus;
    Renderer m_render;
};

} // namespace zvk
