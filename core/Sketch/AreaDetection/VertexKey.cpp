#include "Sketch/AreaDetection/VertexKey.hpp"

#include <charconv>
#include <cmath>

namespace brenmoor {

VertexKey VertexKey::from(const Eigen::Vector2d& point) {
    // llround rounds halves away from zero, as the grid requires.
    return VertexKey{std::llround(point.x() * 10000.0), std::llround(point.y() * 10000.0)};
}

std::string VertexKey::description() const {
    auto number = [](std::int64_t v) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
        return std::string(digits, end);
    };
    return "VertexKey(x: " + number(x) + ", y: " + number(y) + ")";
}

}  // namespace brenmoor
