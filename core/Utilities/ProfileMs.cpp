/*
 * Turns a time span into short text for timing lines, switching from milliseconds to seconds at
 * 1000 ms.
 */
#include "Utilities/ProfileMs.hpp"

#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

std::string profileMs(ProfileClock::time_point start) {
    const std::chrono::duration<double, std::milli> elapsed = ProfileClock::now() - start;
    return profileMsText(elapsed.count());
}

std::string profileMsText(double milliseconds) {
    // The unrounded value decides, so 999.96 gives "1000.0ms" and 1000 gives "1.00s (1000ms)".
    if (milliseconds >= 1000) {
        return NumericFormatting::fixed(milliseconds / 1000, 2) + "s (" + NumericFormatting::fixed(milliseconds, 0) +
               "ms)";
    }
    return NumericFormatting::fixed(milliseconds, 1) + "ms";
}

}  // namespace brenmoor
