/*
 * Turns a selected area into a text ID and back: the key comes from the detected area's content,
 * and the two parsers undo rawValue and nodeName, giving nothing for text that does not fit.
 */
#include "UseCases/AreaSelectionID.hpp"

#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/AreaDetection/AreaContentKey.hpp"
#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "UseCases/SelectionIDText.hpp"
#include "Utilities/HashCombine.hpp"

namespace brenmoor {

AreaSelectionID::AreaSelectionID(std::int64_t planeIndex, const Area2DAdapter& area)
    : planeIndex(planeIndex), areaKey(contentKey(area.detectedArea)) {}

std::optional<AreaSelectionID> AreaSelectionID::parse(std::string_view rawValue) {
    auto separator = rawValue.find('_');
    if (separator == std::string_view::npos) return std::nullopt;
    auto plane = SelectionIDText::parseDecimalInteger(rawValue.substr(0, separator));
    std::string_view key = rawValue.substr(separator + 1);
    // "3_a_b" gives plane 3 and key "a_b", while "3_" fails on its empty key. The key's form is
    // not checked, so a parsed ID may match no area.
    if (!plane || key.empty()) return std::nullopt;
    return AreaSelectionID(*plane, std::string(key));
}

std::optional<AreaSelectionID> AreaSelectionID::parseNodeName(std::string_view name) {
    constexpr std::string_view prefix = "area_";
    if (!name.starts_with(prefix)) return std::nullopt;
    return parse(name.substr(prefix.size()));
}

std::string AreaSelectionID::contentKey(const DetectedArea& area) { return areaContentKey(area); }

std::size_t AreaSelectionID::hash() const {
    std::size_t seed = 0;
    hashCombine(seed, planeIndex);
    hashCombine(seed, areaKey);
    return seed;
}

}  // namespace brenmoor
