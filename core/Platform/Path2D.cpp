#include "Platform/Path2D.hpp"

#include <algorithm>

namespace brenmoor {

Rect2 Rect2::united(const Rect2& other) const {
    double x0 = std::min(minX(), other.minX());
    double y0 = std::min(minY(), other.minY());
    double x1 = std::max(maxX(), other.maxX());
    double y1 = std::max(maxY(), other.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect2 Rect2::spanning(double x0, double y0, double x1, double y1) {
    double lx = std::min(x0, x1);
    double ly = std::min(y0, y1);
    return {lx, ly, std::max(x0, x1) - lx, std::max(y0, y1) - ly};
}

}  // namespace brenmoor
