#pragma once

#include <variant>

#include <Eigen/Core>

namespace brenmoor {

// The curves a boundary piece can follow. Angles are radians, counter-clockwise
// from the plane's +x axis, and are not normalised.

// center + radius·(cos θ, sin θ), from startAngle to endAngle; a clockwise arc
// runs through decreasing angles.
struct BoundaryCircleArc {
    Eigen::Vector2d center = Eigen::Vector2d::Zero();
    double radius = 0;
    double startAngle = 0;
    double endAngle = 0;
    bool clockwise = false;
};

// center + R(rotation)·(semiMajor·cos t, semiMinor·sin t) over the ellipse's own
// parameter t; start, end and direction as for a circle arc.
struct BoundaryEllipseArc {
    Eigen::Vector2d center = Eigen::Vector2d::Zero();
    double semiMajor = 0;
    double semiMinor = 0;
    double rotation = 0;
    double startAngle = 0;
    double endAngle = 0;
    bool clockwise = false;
};

// The cubic Bézier with control points fromPoint, control1, control2, toPoint.
struct BoundaryCubicBezier {
    Eigen::Vector2d control1 = Eigen::Vector2d::Zero();
    Eigen::Vector2d control2 = Eigen::Vector2d::Zero();
};

// The straight piece from fromPoint to toPoint.
struct BoundaryLine {};

using BoundarySegmentKind = std::variant<BoundaryCircleArc, BoundaryEllipseArc, BoundaryCubicBezier, BoundaryLine>;

}  // namespace brenmoor
