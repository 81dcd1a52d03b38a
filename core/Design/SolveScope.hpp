#pragma once

namespace brenmoor {

// What a solve of the design takes: everything, or only what the last
// changes touched (a replayed constraint command).
enum class SolveScope { wholeDesign, changedGroups };

}  // namespace brenmoor
