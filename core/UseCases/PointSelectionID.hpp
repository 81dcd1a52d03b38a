#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brenmoor {

// A selectable point of the 3D scene: a point of a sketch, a topology point
// of a body or an anchor of a component instance. A plain value; its raw
// value is what node names and the selection's text carry.
class PointSelectionID {
public:
    struct Sketch {
        std::int64_t planeIndex = 0;
        std::int64_t pointIndex = 0;
        bool operator==(const Sketch&) const = default;
    };
    struct Topology {
        std::string name;
        bool operator==(const Topology&) const = default;
    };
    struct Anchor {
        std::string instanceName;
        std::string anchorName;
        bool operator==(const Anchor&) const = default;
    };
    using Value = std::variant<Sketch, Topology, Anchor>;

    static PointSelectionID sketch(std::int64_t planeIndex, std::int64_t pointIndex) {
        return PointSelectionID(Sketch{planeIndex, pointIndex});
    }
    static PointSelectionID topology(std::string name) { return PointSelectionID(Topology{std::move(name)}); }
    static PointSelectionID anchor(std::string instanceName, std::string anchorName) {
        return PointSelectionID(Anchor{std::move(instanceName), std::move(anchorName)});
    }

    const Value& value() const { return value_; }
    // "2_17" for plane 2, point 17; a topology name as it is; "instance_anchor".
    std::string rawValue() const;
    std::string description() const { return rawValue(); }
    std::optional<std::int64_t> sketchPlaneIndex() const;

    // "point_<plane>_<point>" to the sketch point it names.
    static std::optional<PointSelectionID> parsePointNodeName(std::string_view name);
    // "topopoint_<key>" to the topology point of that key (any text, even empty).
    static std::optional<PointSelectionID> parseTopologyNodeName(std::string_view name);

    bool operator==(const PointSelectionID&) const = default;
    std::size_t hash() const;

private:
    explicit PointSelectionID(Value value) : value_(std::move(value)) {}
    // Exactly two "_"-separated decimal integers.
    static std::optional<Sketch> parseSketch(std::string_view rawValue);

    Value value_;
};

}  // namespace brenmoor

template <>
struct std::hash<brenmoor::PointSelectionID> {
    std::size_t operator()(const brenmoor::PointSelectionID& id) const noexcept { return id.hash(); }
};
