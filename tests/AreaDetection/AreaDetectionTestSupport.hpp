/*
 * Builds the inputs of the area tests in short calls: sketch elements on one side, and boundary
 * segments and graphs for the later stages on the other. The segment builders rest on one another:
 * arcPiece and polygon go through piece, which derives the vertex keys from the points, so keys
 * and coordinates agree.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "Design/Bodies/BoundarySegment.hpp"
#include "Sketch/AreaDetection/PlanarGraph.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"

namespace testing_area {

using brenmoor::Point2;
constexpr double pi = std::numbers::pi;

// The end points are new objects on each call, so two lines that meet at a corner share its
// coordinates but not the point itself.
inline std::shared_ptr<brenmoor::Line2D> line(Point2 a, Point2 b) {
    return brenmoor::Line2D::create(brenmoor::Point2D::create(a), brenmoor::Point2D::create(b));
}

inline std::shared_ptr<brenmoor::Circle2D> circle(Point2 center, double radius) {
    return brenmoor::Circle2D::create(brenmoor::Point2D::create(center), radius);
}

// The axis-aligned square from (from, from) to (to, to), counter-clockwise.
inline std::vector<Point2> square(double from, double to) { return {{from, from}, {to, from}, {to, to}, {from, to}}; }

// The angle is in radians, counter-clockwise from the x axis.
inline Point2 polar(Point2 center, double radius, double angle) {
    return center + radius * Point2(std::cos(angle), std::sin(angle));
}

// An arc about the centre from one angle to another.
inline std::shared_ptr<brenmoor::Arc2D> arc(Point2 center, double radius, double from, double to, bool clockwise) {
    // The radius and angles serve only to place the two end points; the arc receives the points
    // and its direction.
    return brenmoor::Arc2D::create(brenmoor::Point2D::create(center),
                                   brenmoor::Point2D::create(polar(center, radius, from)),
                                   brenmoor::Point2D::create(polar(center, radius, to)), clockwise);
}

inline std::shared_ptr<brenmoor::Spline2D> spline(const std::vector<Point2>& points, bool closed) {
    std::vector<std::shared_ptr<brenmoor::Point2D>> shared;
    for (const auto& p : points) shared.push_back(brenmoor::Point2D::create(p));
    return brenmoor::Spline2D::create(shared, closed);
}

// The keys of area detection: the point on the 1e-4 grid.
inline std::optional<brenmoor::VertexKey> gridKey(const Point2& p) { return brenmoor::VertexKey::from(p); }

inline brenmoor::BoundarySegment piece(Point2 from, Point2 to,
                                       brenmoor::BoundarySegmentKind kind = brenmoor::BoundaryLine{},
                                       bool fromTangent = false, bool toTangent = false,
                                       std::optional<brenmoor::ObjectId> source = std::nullopt) {
    // Both points must have a grid key, because the optionals are dereferenced unchecked. A NaN
    // coordinate has none.
    return {*gridKey(from), *gridKey(to), from, to, kind, source, fromTangent, toTangent};
}

// The ends are computed from the angles, which are stored as given, even beyond 2π. The source
// comes before the tangent flags here but after them in piece.
inline brenmoor::BoundarySegment arcPiece(Point2 center, double radius, double from, double to, bool clockwise,
                                          std::optional<brenmoor::ObjectId> source = std::nullopt,
                                          bool fromTangent = false, bool toTangent = false) {
    return piece(polar(center, radius, from), polar(center, radius, to),
                 brenmoor::BoundaryCircleArc{center, radius, from, to, clockwise}, fromTangent, toTangent, source);
}

// A graph of the given segments, added in order.
inline brenmoor::PlanarGraph graphOf(const std::vector<brenmoor::BoundarySegment>& segments) {
    brenmoor::PlanarGraph graph;
    for (const auto& s : segments) graph.addSegment(s);
    return graph;
}

// The closed polygon through the corners, one line piece per side.
inline std::vector<brenmoor::BoundarySegment> polygon(const std::vector<Point2>& corners) {
    std::vector<brenmoor::BoundarySegment> sides;
    for (std::size_t i = 0; i < corners.size(); ++i)
        sides.push_back(piece(corners[i], corners[(i + 1) % corners.size()]));
    return sides;
}

// Non-fatal, so both coordinates are reported and the test goes on. A tolerance of 0 demands
// equality.
inline void expectNear(const Point2& actual, const Point2& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

}  // namespace testing_area
