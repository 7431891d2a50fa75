#include "core/Fleet.h"

#include "core/Hex.h"

namespace zvk::sim {

std::int32_t fleetIdentifier(std::uint32_t seed, int index) {
    return static_cast<std::int32_t>((10 + seed % 90) * 1'000'000 + static_cast<std::uint32_t>(index) + 1);
}

std::uint64_t fleetMix(std::uint32_t seed, int index) {
    std::uint64_t z = (std::uint64_t(seed) << 32 | static_cast<std::uint32_t>(index)) + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::unique_ptr<Controller> makeFleetMember(const ControllerConfig& fleet, int index) {
    const std::uint64_t mix = fleetMix(fleet.seed, index);
    ControllerConfig c = fleet;
    c.seed = static_cast<std::uint32_t>(mix);
    // Through the payloads, so the generated EEPROM image carries the identifier too.
    c.payloads["IMEI_EEPROM"] = hexField(static_cast<std::uint32_t>(fleetIdentifier(fleet.seed, index)), 8);
    auto controller = std::make_unique<Controller>(c);
    // A meter that has counted for years and mains a few volts apart, so even static sites differ.
    SiteModel& site = controller->site();
    site.setEnergyWh(static_cast<double>((mix >> 32) % 9'000'000 + 100'000));
    for (int p = 0; p < 3; ++p)
        site.setPhaseVoltage(p, 225.0 + static_cast<double>((mix >> (8 * p)) % 11));
    return controller;
}

} // namespace zvk::sim
