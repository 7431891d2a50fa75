#pragma once
// A fleet of controllers in one process: what tells its members apart. A member's identifier,
// the seed of its site and a few starting values of the site follow from the fleet's seed and the
// member's index alone, so the same command line always plays the same fleet.

#include "core/Controller.h"

#include <cstdint>
#include <memory>

namespace zvk::sim {

// Beyond this one address runs out of local ports long before anything else.
constexpr int MaxFleetSize = 100000;

// The identifier in the status block (bytes 14..17) of member `index` (from 0): eight decimal
// digits, the first two 10 + seed % 90, the last six index + 1. Seed 7 gives 17000001, 17000002, ...
// Positive, distinct within a fleet, and easy to tell apart from another fleet's at a glance.
std::int32_t fleetIdentifier(std::uint32_t seed, int index);

// A 64-bit mix of the fleet's seed and the member's index (splitmix64): the source of everything
// else a member gets of its own.
std::uint64_t fleetMix(std::uint32_t seed, int index);

// Member `index` of the fleet whose configuration (and seed) is `fleet`: the same firmware and
// options, its own identifier, its own site.
std::unique_ptr<Controller> makeFleetMember(const ControllerConfig& fleet, int index);

} // namespace zvk::sim
