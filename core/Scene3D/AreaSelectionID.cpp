/*
 * Names a sketch area by its plane index and a short key hashed from the area's boundary elements
 * and centroid. Building an ID computes the key, while parsing takes the key text as it stands and
 * does not check that such an area exists. Since the element ids are unique per process, keys are
 * comparable within one run.
 */
#include "Scene3D/AreaSelectionID.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Scene3D/SelectionIDText.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Utilities/HashCombine.hpp"

namespace brenmoor {

namespace {

constexpr std::uint64_t areaKeyOffsetBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t areaKeyPrime = 0x100000001b3ull;

// Xor comes before the multiplication, so the result depends on the order of the words as well as
// on their values.
void mixAreaKeyWord(std::uint64_t& hash, std::uint64_t word) { hash = (hash ^ word) * areaKeyPrime; }

// Thousandths, halves away from zero. A coordinate past the 64-bit range
// saturates and a NaN counts as 0, so every area still gets a stable key.
std::int64_t areaKeyThousandths(double coordinate) {
    double scaled = std::round(coordinate * 1000.0);
    if (std::isnan(scaled)) return 0;
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // The upper test includes the limit because 2^63 does not fit, whereas -2^63 does and may be
    // cast.
    if (scaled >= limit) return std::numeric_limits<std::int64_t>::max();
    if (scaled < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(scaled);
}

std::string areaKeyBase36(std::uint64_t value) {
    constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text;
    // The loop body runs once even for 0, giving "0". Digits come out lowest first: 71 yields "z",
    // then "1", and is reversed to "1z".
    do {
        text.push_back(digits[value % 36]);
        value /= 36;
    } while (value != 0);
    std::reverse(text.begin(), text.end());
    return text;
}

}  // namespace

AreaSelectionID::AreaSelectionID(std::int64_t planeIndex, const Area2DAdapter& area)
    : planeIndex(planeIndex), areaKey(contentKey(area.detectedArea)) {}

std::optional<AreaSelectionID> AreaSelectionID::parse(std::string_view rawValue) {
    // The first underscore separates the parts, so a key may contain more of them: "3_1z" gives
    // plane 3 and key "1z", while "3_" is refused.
    auto separator = rawValue.find('_');
    if (separator == std::string_view::npos) return std::nullopt;
    auto plane = SelectionIDText::parseDecimalInteger(rawValue.substr(0, separator));
    std::string_view key = rawValue.substr(separator + 1);
    if (!plane || key.empty()) return std::nullopt;
    return AreaSelectionID(*plane, std::string(key));
}

std::optional<AreaSelectionID> AreaSelectionID::parseNodeName(std::string_view name) {
    constexpr std::string_view prefix = "area_";
    if (!name.starts_with(prefix)) return std::nullopt;
    return parse(name.substr(prefix.size()));
}

std::string AreaSelectionID::contentKey(const DetectedArea& area) {
    // ObjectId is a process-unique number per element, stable for its life;
    // the set hands them over already in ascending order.
    std::uint64_t hash = areaKeyOffsetBasis;
    for (ObjectId id : area.allBoundaryAndHoleElementIDs()) mixAreaKeyWord(hash, id);
    mixAreaKeyWord(hash, static_cast<std::uint64_t>(areaKeyThousandths(area.centroid.x())));
    mixAreaKeyWord(hash, static_cast<std::uint64_t>(areaKeyThousandths(area.centroid.y())));
    return areaKeyBase36(hash);
}

std::size_t AreaSelectionID::hash() const {
    std::size_t seed = 0;
    hashCombine(seed, planeIndex);
    hashCombine(seed, areaKey);
    return seed;
}

}  // namespace brenmoor
