#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <Eigen/Core>

#include "Design/Fields/Float8.hpp"

namespace brenmoor {

struct BoundarySegment;

// One piece of a closed profile loop, exact: a line, a circular or elliptical
// arc, or a cubic Bézier curve. It is also the 64-byte record of the
// graphics-processor segment buffer, so its fields are its memory layout.
//
// Per kind, `center` and the parameters hold:
//   line         (0, 0)                (0, 0, 0, 0)                              (0, 0, 0, 0)
//   circleArc    centre                (radius, 0, 0, startAngle)                (endAngle, clockwise, 0, 0)
//   ellipseArc   centre                (semiMajor, semiMinor, rotation, start)   (endAngle, clockwise, 0, 0)
//   cubicBezier  first control point   (second control point x, y, 0, 0)         (0, 0, 0, 0)
// Angles are radians; the clockwise flag is 1.0 or 0.0 (read as > 0.5). A
// counter-clockwise arc runs through increasing angles.
struct CurveSegment2D {
    enum class Kind : std::uint32_t { line = 0, circleArc = 1, ellipseArc = 2, cubicBezier = 3 };

    std::uint32_t kind = 0;
    std::uint32_t pad0 = 0;
    Eigen::Vector2f from = Eigen::Vector2f::Zero();
    Eigen::Vector2f to = Eigen::Vector2f::Zero();
    Eigen::Vector2f center = Eigen::Vector2f::Zero();
    Eigen::Vector4f params = Eigen::Vector4f::Zero();
    Eigen::Vector4f params2 = Eigen::Vector4f::Zero();

    // The kind of a code 0…3; nothing for any other code (such records add
    // no distance and no crossing).
    std::optional<Kind> decodedKind() const;

    // The record of each boundary segment, in order, rounded to single precision.
    static std::vector<CurveSegment2D> convert(std::span<const BoundarySegment> segments);
};

static_assert(sizeof(CurveSegment2D) == 64, "the graphics-processor segment record is 64 bytes");

struct CurveDistanceGradient {
    float distance = 0;
    Eigen::Vector2f gradient = Eigen::Vector2f(0, 1);
};

struct CurveBoundingBox {
    Eigen::Vector2f min;
    Eigen::Vector2f max;
};

// Signed distance from p to the closed loop the records describe: negative
// inside (an odd number of crossings of the ray towards +x), positive
// outside. An empty list gives the greatest finite float.
float signedDistanceToCurvedBoundary(const Eigen::Vector2f& p, std::span<const CurveSegment2D> segments);

// The same distance and a unit gradient: away from the nearest boundary
// point, or the loop's outward normal there when p lies on the boundary.
CurveDistanceGradient signedDistanceToCurvedBoundaryWithGradient(const Eigen::Vector2f& p,
                                                                 std::span<const CurveSegment2D> segments);

// Eight points at once: lines on all lanes together, curves lane by lane.
Float8 signedDistanceToCurvedBoundary8(Float8 xs, Float8 ys, std::span<const CurveSegment2D> segments);

// The box of the loop: end points, Bézier control points, an elliptical
// arc's whole ellipse square, and the quadrant points a circular arc passes.
// An empty list gives the inverted box (greatest float, lowest float).
CurveBoundingBox curveSegmentsBBox(std::span<const CurveSegment2D> segments);

}  // namespace brenmoor
