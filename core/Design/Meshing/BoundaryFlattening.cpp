#include "Design/Meshing/BoundaryFlattening.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace brenmoor::BoundaryFlattening {

namespace {

constexpr int minimumSamples = 8;
constexpr int maximumSamples = 1024;

int clampedSampleCount(double n) {
    if (!(n >= minimumSamples)) return minimumSamples;  // NaN included
    if (n >= maximumSamples) return maximumSamples;
    return static_cast<int>(n);
}

// Steps for an arc of radius r and sweep φ so that each chord's sagitta stays
// within s: a chord of sagitta s subtends 2·acos(1 − s/r).
int adaptiveSampleCount(double radius, double sweep, double maxSagitta) {
    if (radius > 1e-6 && sweep > 1e-6) {
        const double step = 2.0 * std::acos(1.0 - std::min(maxSagitta / radius, 1.0));
        return clampedSampleCount(std::ceil(sweep / step));
    }
    return minimumSamples;
}

double distance(const Eigen::Vector2d& a, const Eigen::Vector2d& b) { return (a - b).norm(); }

// The sweep in the arc's direction of travel, wrapped into [0, 2π].
double arcSweep(double startAngle, double endAngle, bool clockwise) {
    constexpr double twoPi = 2.0 * std::numbers::pi;
    double sweep = clockwise ? startAngle - endAngle : endAngle - startAngle;
    if (sweep < 0) sweep += twoPi;
    if (sweep > twoPi) sweep -= twoPi;
    return sweep;
}

}  // namespace

void appendSegmentStart(const BoundarySegment& segment, std::vector<Eigen::Vector2d>& points) {
    appendStartPoint(segment.fromPoint, points);
}

void appendStartPoint(const Eigen::Vector2d& start, std::vector<Eigen::Vector2d>& points) {
    if (points.empty() || distance(points.back(), start) > 1e-6) points.push_back(start);
}

void appendInteriorSamples(const BoundarySegment& segment, double maxSagitta, std::vector<Eigen::Vector2d>& points) {
    std::visit(
        [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, BoundaryCircleArc>) {
                const double sweep = arcSweep(kind.startAngle, kind.endAngle, kind.clockwise);
                const int n = adaptiveSampleCount(kind.radius, sweep, maxSagitta);
                for (int k = 1; k < n; ++k) {
                    const double f = static_cast<double>(k) / n;
                    const double a = kind.clockwise ? kind.startAngle - f * sweep : kind.startAngle + f * sweep;
                    points.emplace_back(
                        kind.center.x() + kind.radius * std::cos(a), kind.center.y() + kind.radius * std::sin(a));
                }
            } else if constexpr (std::is_same_v<K, BoundaryEllipseArc>) {
                const double sweep = arcSweep(kind.startAngle, kind.endAngle, kind.clockwise);
                const int n = adaptiveSampleCount(std::max(kind.semiMajor, kind.semiMinor), sweep, maxSagitta);
                const double cr = std::cos(kind.rotation);
                const double sr = std::sin(kind.rotation);
                for (int k = 1; k < n; ++k) {
                    const double f = static_cast<double>(k) / n;
                    const double t = kind.clockwise ? kind.startAngle - f * sweep : kind.startAngle + f * sweep;
                    const double lx = kind.semiMajor * std::cos(t);
                    const double ly = kind.semiMinor * std::sin(t);
                    points.emplace_back(kind.center.x() + cr * lx - sr * ly, kind.center.y() + sr * lx + cr * ly);
                }
            } else if constexpr (std::is_same_v<K, BoundaryCubicBezier>) {
                const double step = std::max(5.0 * maxSagitta, 0.05);
                const int n = clampedSampleCount(std::ceil(distance(segment.fromPoint, segment.toPoint) / step));
                const Eigen::Vector2d& p0 = segment.fromPoint;
                const Eigen::Vector2d& p3 = segment.toPoint;
                for (int k = 1; k < n; ++k) {
                    const double f = static_cast<double>(k) / n;
                    const double g = 1.0 - f;
                    points.push_back(g * g * g * p0 + 3.0 * f * g * g * kind.control1 +
                                     3.0 * f * f * g * kind.control2 + f * f * f * p3);
                }
            }
        },
        segment.kind);
}

}  // namespace brenmoor::BoundaryFlattening
