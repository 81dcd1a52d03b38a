#pragma once

#include <chrono>
#include <string>

namespace brenmoor {

// The clock every "[PROFILE]" timing line reads: monotonic, so a changed
// wall clock never makes a step look negative or huge.
using ProfileClock = std::chrono::steady_clock;

// The time elapsed since `start` as the timing lines show it: "250.0ms"
// below one second, "2.50s (2500ms)" from one second on.
std::string profileMs(ProfileClock::time_point start);

// The same text for a duration already measured, in milliseconds.
std::string profileMsText(double milliseconds);

}  // namespace brenmoor
