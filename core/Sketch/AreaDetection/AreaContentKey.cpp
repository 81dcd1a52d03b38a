#include "Sketch/AreaDetection/AreaContentKey.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Utilities/ClampedInteger.hpp"

namespace brenmoor {

namespace {

void mixAreaContentKeyWord(std::uint64_t& hash, std::uint64_t word) { hash = (hash ^ word) * 0x100000001b3ull; }

// Thousandths, halves away from zero. A coordinate past the 64-bit range
// saturates and a NaN counts as 0, so every area still gets a stable key.
std::int64_t areaContentKeyThousandths(double coordinate) {
    return ClampedInteger::from<std::int64_t>(std::round(coordinate * 1000.0));
}

}  // namespace

std::string areaContentKey(const DetectedArea& area) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // The set hands the identities over in ascending order.
    for (ObjectId id : area.allBoundaryAndHoleElementIDs()) mixAreaContentKeyWord(hash, id);
    mixAreaContentKeyWord(hash, static_cast<std::uint64_t>(areaContentKeyThousandths(area.centroid.x())));
    mixAreaContentKeyWord(hash, static_cast<std::uint64_t>(areaContentKeyThousandths(area.centroid.y())));
    constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text;
    do {
        text.push_back(digits[hash % 36]);
        hash /= 36;
    } while (hash != 0);
    std::reverse(text.begin(), text.end());
    return text;
}

}  // namespace brenmoor
