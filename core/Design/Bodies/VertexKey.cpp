#include "Design/Bodies/VertexKey.hpp"

#include <charconv>
#include <cmath>

namespace brenmoor {

std::optional<VertexKey> VertexKey::from(const Eigen::Vector2d& point) {
    // The comparison is false for NaN, so it also refuses non-finite values.
    auto usable = [](double c) { return std::fabs(c) <= coordinateLimit; };
    if (!usable(point.x()) || !usable(point.y())) return std::nullopt;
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
