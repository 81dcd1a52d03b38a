/*
 * Fills curve segment records for tests, one function per kind of curve. The arcs take angles in
 * radians and derive both end points from them, so the ends agree with the stored parameters. The
 * Bezier and the line take their ends as given, and the Bezier keeps its control points in fields
 * the arcs use otherwise.
 */
#pragma once

#include <cmath>
#include <cstdint>

#include "Design/Fields/CurveSegment2D.hpp"

// Curve segment records built from their geometry, end points computed from
// the curve itself.
namespace curverecords {

inline brenmoor::CurveSegment2D circleArc(Eigen::Vector2f center, float radius, float start, float end,
                                          bool clockwise) {
    brenmoor::CurveSegment2D s;
    s.kind = static_cast<std::uint32_t>(brenmoor::CurveSegment2D::Kind::circleArc);
    s.center = center;
    s.from = center + radius * Eigen::Vector2f(std::cos(start), std::sin(start));
    s.to = center + radius * Eigen::Vector2f(std::cos(end), std::sin(end));
    // The start angle sits in the fourth slot, as it does for ellipses, and the end angle opens
    // params2.
    s.params = {radius, 0, 0, start};
    s.params2 = {end, clockwise ? 1.0f : 0.0f, 0, 0};
    return s;
}

// Scales first, then rotates, so t is the ellipse's parameter and not the polar angle of the
// point. With a = 2, b = 1, rotation π/2 and t = 0, x is 2 and y is 0, which lands at center + (0,
// 2).
inline Eigen::Vector2f ellipsePoint(Eigen::Vector2f center, float a, float b, float rotation, float t) {
    const float x = a * std::cos(t), y = b * std::sin(t);
    return center + Eigen::Vector2f(std::cos(rotation) * x - std::sin(rotation) * y,
                                    std::sin(rotation) * x + std::cos(rotation) * y);
}

// Counter-clockwise.
inline brenmoor::CurveSegment2D ellipseArc(Eigen::Vector2f center, float a, float b, float rotation, float start,
                                           float end) {
    brenmoor::CurveSegment2D s;
    s.kind = static_cast<std::uint32_t>(brenmoor::CurveSegment2D::Kind::ellipseArc);
    s.center = center;
    s.from = ellipsePoint(center, a, b, rotation, start);
    s.to = ellipsePoint(center, a, b, rotation, end);
    s.params = {a, b, rotation, start};
    s.params2 = {end, 0, 0, 0};
    return s;
}

inline brenmoor::CurveSegment2D bezier(Eigen::Vector2f from, Eigen::Vector2f c1, Eigen::Vector2f c2,
                                       Eigen::Vector2f to) {
    brenmoor::CurveSegment2D s;
    s.kind = static_cast<std::uint32_t>(brenmoor::CurveSegment2D::Kind::cubicBezier);
    s.from = from;
    s.to = to;
    // A Bezier has no centre: this field carries the first control point and params the second.
    s.center = c1;
    s.params = {c2.x(), c2.y(), 0, 0};
    return s;
}

inline brenmoor::CurveSegment2D line(Eigen::Vector2f from, Eigen::Vector2f to) {
    brenmoor::CurveSegment2D s;
    s.kind = static_cast<std::uint32_t>(brenmoor::CurveSegment2D::Kind::line);
    s.from = from;
    s.to = to;
    return s;
}

}  // namespace curverecords
