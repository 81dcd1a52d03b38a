#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "Platform/Path2D.hpp"
#include "Utilities/FlatHashMap.hpp"
#include "Utilities/FlatHashSet.hpp"
#include "Utilities/ObjectId.hpp"

namespace brenmoor {

// A place where area detection cuts an element, with its parameter on that
// element: a fraction along a line, an angle in [0, 2π) about a circle's or
// arc's centre, an eccentric angle in [0, 2π) on an ellipse, or the global
// parameter of a spline.
struct SplitPoint {
    Point2 point{0, 0};
    double parameter = 0;
    // The element only touches the other one here.
    bool isTangent = false;
};

// An unordered pair of elements: the smaller objectId always comes first, so
// (x, y) and (y, x) give equal keys.
struct ElementPairKey {
    ObjectId a = 0;
    ObjectId b = 0;

    ElementPairKey() = default;
    ElementPairKey(ObjectId x, ObjectId y) : a(x < y ? x : y), b(x < y ? y : x) {}

    friend bool operator==(const ElementPairKey&, const ElementPairKey&) = default;
};

}  // namespace brenmoor

template <>
struct std::hash<brenmoor::ElementPairKey> {
    std::size_t operator()(const brenmoor::ElementPairKey& key) const noexcept {
        return std::hash<std::uint64_t>{}(key.a * 0x9E3779B97F4A7C15ull ^ (key.b + 0x7F4A7C159E3779B9ull));
    }
};

namespace brenmoor {

// The split points of each element by objectId, in the order they were added.
using SplitPointMap = FlatHashMap<ObjectId, std::vector<SplitPoint>>;
// Element pairs already known to meet, through a constraint or a shared end.
using ElementPairSet = FlatHashSet<ElementPairKey>;

}  // namespace brenmoor
