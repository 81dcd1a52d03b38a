#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brenmoor {

class Area2DAdapter;
struct DetectedArea;

// A closed area of a sketch as the 3D scene selects it: the plane index and a
// content key that stays the same while the sketch's areas are detected again
// from the same elements.
struct AreaSelectionID {
    std::int64_t planeIndex = 0;
    std::string areaKey;

    AreaSelectionID() = default;
    AreaSelectionID(std::int64_t planeIndex, std::string areaKey)
        : planeIndex(planeIndex), areaKey(std::move(areaKey)) {}
    AreaSelectionID(std::int64_t planeIndex, const Area2DAdapter& area);

    // "<plane>_<key>".
    std::string rawValue() const { return std::to_string(planeIndex) + "_" + areaKey; }
    std::string description() const { return rawValue(); }
    // The name of the area's fill node: "area_<plane>_<key>".
    std::string nodeName() const { return "area_" + rawValue(); }

    // Splits at the first "_" only: the key keeps any further ones.
    static std::optional<AreaSelectionID> parse(std::string_view rawValue);
    static std::optional<AreaSelectionID> parseNodeName(std::string_view name);
    // FNV-1a over whole 64-bit words: the sorted identities of the bounding
    // elements, then the centroid in rounded thousandths; written in base 36.
    static std::string contentKey(const DetectedArea& area);

    bool operator==(const AreaSelectionID&) const = default;
    std::size_t hash() const;
};

}  // namespace brenmoor

template <>
struct std::hash<brenmoor::AreaSelectionID> {
    std::size_t operator()(const brenmoor::AreaSelectionID& id) const noexcept { return id.hash(); }
};
