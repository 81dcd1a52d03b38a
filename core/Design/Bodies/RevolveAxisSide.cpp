#include "Design/Bodies/RevolveAxisSide.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

namespace brenmoor::RevolveAxisSide {

namespace {

// The smallest and largest signed distance from the axis line seen so far,
// and the outline's box for the tolerance.
struct Reach {
    Eigen::Vector2d origin;
    Eigen::Vector2d normal;
    double low = 0;
    double high = 0;
    Eigen::Vector2d boxMin = Eigen::Vector2d::Constant(INFINITY);
    Eigen::Vector2d boxMax = Eigen::Vector2d::Constant(-INFINITY);

    double side(const Eigen::Vector2d& p) const { return normal.dot(p - origin); }
    void addValue(double s) {
        low = std::min(low, s);
        high = std::max(high, s);
    }
    void addPoint(const Eigen::Vector2d& p) {
        addValue(side(p));
        boxMin = boxMin.cwiseMin(p);
        boxMax = boxMax.cwiseMax(p);
    }
};

// Whether the sweep of an arc from `start` to `end` (through decreasing
// angles when clockwise) passes `angle`.
bool sweepPasses(double start, double end, bool clockwise, double angle) {
    const double from = clockwise ? end : start, span = std::fabs(end - start);
    if (span >= 2 * M_PI) return true;
    double offset = std::fmod(angle - from, 2 * M_PI);
    if (offset < 0) offset += 2 * M_PI;
    return offset <= span;
}

// A sinusoid s(θ) = centre + amplitude·cos(θ − peak) over an arc's sweep:
// its top and bottom count where the sweep passes them.
void addSinusoid(Reach& reach, double centre, double amplitude, double peak, double start, double end, bool clockwise) {
    if (sweepPasses(start, end, clockwise, peak)) reach.addValue(centre + amplitude);
    if (sweepPasses(start, end, clockwise, peak + M_PI)) reach.addValue(centre - amplitude);
}

// The interior extremes of the cubic Bézier's distance: where its derivative
// (a quadratic in t) vanishes inside (0, 1).
void addBezier(Reach& reach, const BoundarySegment& piece, const BoundaryCubicBezier& curve) {
    const double s0 = reach.side(piece.fromPoint), s1 = reach.side(curve.control1), s2 = reach.side(curve.control2),
                 s3 = reach.side(piece.toPoint);
    const double d0 = s1 - s0, d1 = s2 - s1, d2 = s3 - s2;
    const double a = d0 - 2 * d1 + d2, b = 2 * (d1 - d0), c = d0;
    const auto at = [&](double t) {
        const double u = 1 - t;
        return u * u * u * s0 + 3 * u * u * t * s1 + 3 * u * t * t * s2 + t * t * t * s3;
    };
    const auto addRoot = [&](double t) {
        if (t > 0 && t < 1) reach.addValue(at(t));
    };
    if (std::fabs(a) < 1e-300) {
        if (b != 0) addRoot(-c / b);
        return;
    }
    const double discriminant = b * b - 4 * a * c;
    if (discriminant < 0) return;
    const double root = std::sqrt(discriminant);
    addRoot((-b + root) / (2 * a));
    addRoot((-b - root) / (2 * a));
}

void addPiece(Reach& reach, const BoundarySegment& piece) {
    reach.addPoint(piece.fromPoint);
    reach.addPoint(piece.toPoint);
    std::visit(
        [&](const auto& curve) {
            using Kind = std::decay_t<decltype(curve)>;
            if constexpr (std::is_same_v<Kind, BoundaryCircleArc>) {
                const double peak = std::atan2(reach.normal.y(), reach.normal.x());
                addSinusoid(reach, reach.side(curve.center), curve.radius, peak, curve.startAngle, curve.endAngle,
                            curve.clockwise);
            } else if constexpr (std::is_same_v<Kind, BoundaryEllipseArc>) {
                // s(t) = s(centre) + a·cos t + b·sin t in the ellipse's own parameter.
                const Eigen::Vector2d major(std::cos(curve.rotation), std::sin(curve.rotation));
                const Eigen::Vector2d minor(-major.y(), major.x());
                const double a = curve.semiMajor * reach.normal.dot(major);
                const double b = curve.semiMinor * reach.normal.dot(minor);
                addSinusoid(reach, reach.side(curve.center), std::hypot(a, b), std::atan2(b, a), curve.startAngle,
                            curve.endAngle, curve.clockwise);
            } else if constexpr (std::is_same_v<Kind, BoundaryCubicBezier>) {
                addBezier(reach, piece, curve);
            }
        },
        piece.kind);
}

}  // namespace

bool profileCrossesAxis(const std::vector<Eigen::Vector2d>& boundary,
                        const std::optional<std::vector<BoundarySegment>>& curves, const Eigen::Vector2d& axisPoint1,
                        const Eigen::Vector2d& axisPoint2) {
    const Eigen::Vector2d along = axisPoint2 - axisPoint1;
    if (!(along.norm() > 0)) return false;
    Reach reach{axisPoint1, Eigen::Vector2d(-along.y(), along.x()) / along.norm()};
    for (const auto& p : boundary) reach.addPoint(p);
    if (curves) {
        for (const auto& piece : *curves) addPiece(reach, piece);
    }
    if (!(reach.boxMax.x() >= reach.boxMin.x())) return false;
    // Material closer to the axis than this is on it: a solver's rounding,
    // a circle drawn tangent to the axis.
    const double tolerance = 1e-6 * std::max(1.0, (reach.boxMax - reach.boxMin).norm());
    return reach.low < -tolerance && reach.high > tolerance;
}

std::string crossingMessage(const std::string& axisName) {
    return "Cannot revolve about '" + axisName + "': the profile crosses the revolve axis";
}

}  // namespace brenmoor::RevolveAxisSide
