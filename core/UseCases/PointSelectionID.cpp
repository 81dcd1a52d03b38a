/*
 * Converts point identities to text and back, and hashes them. Sketch points travel as two
 * integers that parseSketch reads strictly, while topology points keep their name unchanged. The
 * node name's prefix tells the two kinds apart, since the raw value does not carry the kind.
 */
#include "UseCases/PointSelectionID.hpp"

#include "UseCases/SelectionIDText.hpp"
#include "Utilities/HashCombine.hpp"

namespace brenmoor {

namespace {
constexpr std::string_view pointNodePrefix = "point_";
constexpr std::string_view topologyNodePrefix = "topopoint_";
}  // namespace

// The text alone does not identify a point: sketch point 2, 17 and a topology point named "2_17"
// both give "2_17". Equality and hash() work on the variant instead.
std::string PointSelectionID::rawValue() const {
    if (const auto* sketch = std::get_if<Sketch>(&value_)) {
        return std::to_string(sketch->planeIndex) + "_" + std::to_string(sketch->pointIndex);
    }
    if (const auto* topology = std::get_if<Topology>(&value_)) return topology->name;
    const auto& anchor = std::get<Anchor>(value_);
    return anchor.instanceName + "_" + anchor.anchorName;
}

std::optional<std::int64_t> PointSelectionID::sketchPlaneIndex() const {
    if (const auto* sketch = std::get_if<Sketch>(&value_)) return sketch->planeIndex;
    return std::nullopt;
}

std::optional<PointSelectionID::Sketch> PointSelectionID::parseSketch(std::string_view rawValue) {
    auto separator = rawValue.find('_');
    if (separator == std::string_view::npos) return std::nullopt;
    std::string_view second = rawValue.substr(separator + 1);
    // A second separator is refused, so "2_17" gives plane 2 and point 17, but "2_17_3" gives
    // nothing. Signs are allowed, so a parsed index may be negative and needs a range check before
    // use.
    if (second.find('_') != std::string_view::npos) return std::nullopt;
    auto plane = SelectionIDText::parseDecimalInteger(rawValue.substr(0, separator));
    auto point = SelectionIDText::parseDecimalInteger(second);
    if (!plane || !point) return std::nullopt;
    return Sketch{*plane, *point};
}

std::optional<PointSelectionID> PointSelectionID::parsePointNodeName(std::string_view name) {
    if (!name.starts_with(pointNodePrefix)) return std::nullopt;
    auto sketch = parseSketch(name.substr(pointNodePrefix.size()));
    if (!sketch) return std::nullopt;
    return PointSelectionID(*sketch);
}

std::optional<PointSelectionID> PointSelectionID::parseTopologyNodeName(std::string_view name) {
    if (!name.starts_with(topologyNodePrefix)) return std::nullopt;
    return topology(std::string(name.substr(topologyNodePrefix.size())));
}

std::size_t PointSelectionID::hash() const {
    std::size_t seed = 0;
    // The kind is mixed in first, so that payloads of different kinds start from different seeds.
    // The fields hashed below are the ones equality compares, which keeps equal identities at
    // equal hashes.
    hashCombine(seed, value_.index());
    std::visit(
        [&seed](const auto& payload) {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, Sketch>) {
                hashCombine(seed, payload.planeIndex);
                hashCombine(seed, payload.pointIndex);
            } else if constexpr (std::is_same_v<Payload, Topology>) {
                hashCombine(seed, payload.name);
            } else {
                hashCombine(seed, payload.instanceName);
                hashCombine(seed, payload.anchorName);
            }
        },
        value_);
    return seed;
}

}  // namespace brenmoor
