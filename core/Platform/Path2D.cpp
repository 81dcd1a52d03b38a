/*
 * Computes points on elliptical arcs and the geometry of axis-aligned rectangles. Edges are taken
 * through minX() to maxY(), so rectangles of negative size compare correctly without being
 * standardized first. An infinite origin marks the null rectangle, which the containment and
 * overlap tests rule out before they compare edges.
 */
#include "Platform/Path2D.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brenmoor {

// The angle is the ellipse's parameter, not a direction from the center: radii 2 and 1 at pi/4
// give about (1.41, 0.71) before rotation.
Point2 Path2D::Arc::pointAt(double angle) const {
    const double c = std::cos(rotation);
    const double s = std::sin(rotation);
    const double x = radiusX * std::cos(angle);
    const double y = radiusY * std::sin(angle);
    return center + Point2(c * x - s * y, s * x + c * y);
}

Rect2 Rect2::united(const Rect2& other) const {
    double x0 = std::min(minX(), other.minX());
    double y0 = std::min(minY(), other.minY());
    double x1 = std::max(maxX(), other.maxX());
    double y1 = std::max(maxY(), other.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

bool Rect2::contains(const Point2& point) const {
    if (isNull()) return false;
    // A rectangle of zero width or height therefore contains no point, though it can still
    // intersect others.
    return point.x() >= minX() && point.x() < maxX() && point.y() >= minY() && point.y() < maxY();
}

bool Rect2::contains(const Rect2& other) const {
    if (isNull() || other.isNull()) return false;
    return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() && other.maxY() <= maxY();
}

Rect2 Rect2::infinite() {
    constexpr double big = std::numeric_limits<double>::max();
    // Half the range on either side keeps x + width finite.
    return {-big / 2, -big / 2, big, big};
}

Rect2 Rect2::standardized() const { return {minX(), minY(), std::fabs(width), std::fabs(height)}; }

Rect2 Rect2::insetBy(double dx, double dy) const {
    const Rect2 r = standardized();
    const Rect2 moved{r.x + dx, r.y + dy, r.width - 2 * dx, r.height - 2 * dy};
    // Width 10 with dx 5 leaves a line of width 0; dx 6 gives -2, hence null.
    return moved.width < 0 || moved.height < 0 ? null() : moved;
}

bool Rect2::intersects(const Rect2& other) const {
    if (isNull() || other.isNull()) return false;
    return minX() <= other.maxX() && other.minX() <= maxX() && minY() <= other.maxY() && other.minY() <= maxY();
}

Rect2 Rect2::null() { return {INFINITY, INFINITY, 0, 0}; }

bool Rect2::isNull() const { return std::isinf(x) || std::isinf(y); }

Rect2 Rect2::spanning(double x0, double y0, double x1, double y1) {
    double lx = std::min(x0, x1);
    double ly = std::min(y0, y1);
    return {lx, ly, std::max(x0, x1) - lx, std::max(y0, y1) - ly};
}

}  // namespace brenmoor
