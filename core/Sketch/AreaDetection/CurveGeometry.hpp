#pragma once

#include <optional>
#include <span>
#include <variant>

#include "Platform/Path2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"

namespace brenmoor {

class Element2D;
class Ellipse2D;

// A sketch element as a parametric curve. Parameters by kind: a line's t runs
// from 0 at point1 to 1 at point2; a circle's (an arc's too, whatever its own
// direction) is the angle about the centre; an ellipse's is the eccentric
// angle; a spline's is global, segment k of n covering k/n to (k + 1)/n.

struct LineCurve {
    Point2 p1{0, 0};
    Point2 dir{0, 0};  // end minus start
};

// Also the full circle through an arc: a solve on an arc may land anywhere on it.
struct CircleCurve {
    Point2 center{0, 0};
    double radius = 0;
};

struct EllipseCurve {
    Point2 center{0, 0};
    double a = 0;         // semi-major
    double b = 0;         // semi-minor
    double rotation = 0;  // direction of the major axis
};

// Views the spline's cached segments: valid while the spline is unchanged.
struct SplineCurve {
    std::span<const CubicSegment2D> segments;
    bool closed = false;
};

using CurveGeometry = std::variant<LineCurve, CircleCurve, EllipseCurve, SplineCurve>;

// A curve's point, first and second derivative at one parameter.
struct CurveDerivatives {
    Point2 point{0, 0};
    Point2 first{0, 0};
    Point2 second{0, 0};
};

// A Newton solve's answer: parameter t on the first curve, s on the second,
// and the two curve points there.
struct RefinedPair {
    double t = 0;
    double s = 0;
    Point2 first{0, 0};
    Point2 second{0, 0};

    Point2 midpoint() const { return (first + second) / 2; }
};

// The evaluations and solves every intersection, projection and refinement
// rests on. Pure functions; reading a spline may fill its segment cache.
namespace Curves {

// None for points and other elements without a curve, and for a spline
// without segments.
std::optional<CurveGeometry> geometry(const Element2D& element);

// Centre, semi-axes and rotation of an ellipse given by its foci and a point
// on it; a is at least 1e-6 and b at least 0.001.
EllipseCurve ellipseGeometry(const Ellipse2D& ellipse);

bool isLine(const CurveGeometry& geometry);
// A line's parameter is not clamped here.
CurveDerivatives derivatives(const CurveGeometry& geometry, double parameter);
// The parameter of the point's projection onto the curve. For an ellipse it
// is the eccentric angle of the point scaled onto the unit circle, not the
// exact nearest point.
double projectParameter(const CurveGeometry& geometry, const Point2& point);
// Angles into [0, 2π), a closed spline's parameter modulo 1, lines and open
// splines clamped to [0, 1].
double canonicalParameter(const CurveGeometry& geometry, double parameter);

// A crossing of the two curves from the start parameters; none when the
// tangents are too nearly parallel or the solve does not converge.
std::optional<RefinedPair> newtonTransversal(const CurveGeometry& first, const CurveGeometry& second, double t0,
                                             double s0);
// A tangential contact: gap normal to the first curve and parallel tangents.
// A near miss with parallel tangents converges too; callers test the gap.
std::optional<RefinedPair> newtonTangency(const CurveGeometry& first, const CurveGeometry& second, double t0,
                                          double s0);

double clamp01(double value);
// Into [0, 2π).
double normalizeAngle(double angle);
// The z component of the cross product.
double cross(const Point2& a, const Point2& b);

}  // namespace Curves

}  // namespace brenmoor
