/*
 * Turns chains of lines, arcs, ellipse arcs and cubic Béziers into polygon points. For each piece
 * appendChain adds the start and then the inner samples, leaving the end to the next piece's
 * start; a closed chain therefore does not repeat its first point, and an open one lacks its last.
 * Corner marks come from comparing the tangents of neighbouring pieces where they meet.
 */
#include "Design/Meshing/BoundaryFlattening.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace brenmoor::BoundaryFlattening {

namespace {

constexpr int minimumSamples = 8;
constexpr int maximumSamples = 1024;

// The limits are tested in double before the cast, because converting an infinite or huge count to
// int is undefined. A sagitta of 0 gives a step of 0 and an infinite count, which ends as 1024.
int clampedSampleCount(double n) {
    if (!(n >= minimumSamples)) return minimumSamples;  // NaN included
    if (n >= maximumSamples) return maximumSamples;
    return static_cast<int>(n);
}

// Steps for an arc of radius r and sweep φ so that each chord's sagitta stays
// within s: a chord of sagitta s subtends 2·acos(1 − s/r).
int adaptiveSampleCount(double radius, double sweep, double maxSagitta) {
    if (radius > 1e-6 && sweep > 1e-6) {
        // Radius 10 and sagitta 0.01 give 2·acos(0.999) ≈ 0.0895 rad, so a full circle takes 71
        // steps. Capping the ratio at 1 keeps acos in its domain when the sagitta exceeds the
        // radius; the step is then at most a half turn.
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
    // Counterclockwise from 350° to 10° gives −340°, wrapped to 20°. One correction is enough only
    // while the raw difference lies between −2π and 4π. Equal angles mean no sweep; a full circle
    // needs its angles 2π apart.
    if (sweep < 0) sweep += twoPi;
    if (sweep > twoPi) sweep -= twoPi;
    return sweep;
}

// The direction of travel along the piece where it starts (atStart) or ends;
// zero where the piece has none.
Eigen::Vector2d direction(const BoundarySegment& segment, bool atStart) {
    return std::visit(
        [&](const auto& kind) -> Eigen::Vector2d {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, BoundaryCircleArc> || std::is_same_v<K, BoundaryEllipseArc>) {
                const double angle = atStart ? kind.startAngle : kind.endAngle;
                const double sense = kind.clockwise ? -1.0 : 1.0;
                if constexpr (std::is_same_v<K, BoundaryCircleArc>) {
                    // The derivative by angle, negated for clockwise travel: a clockwise arc of
                    // radius 2 starting at angle 0 heads along (0, −2). Its length is the radius,
                    // not 1, so users of the result must allow for scale.
                    return sense * kind.radius * Eigen::Vector2d(-std::sin(angle), std::cos(angle));
                } else {
                    // The angles are the ellipse's parameter, not polar angles, so the tangent is
                    // taken in the ellipse's own axes and then rotated, matching how
                    // appendInteriorSamples places its points.
                    const Eigen::Vector2d local(-kind.semiMajor * std::sin(angle), kind.semiMinor * std::cos(angle));
                    const double cr = std::cos(kind.rotation), sr = std::sin(kind.rotation);
                    return sense * Eigen::Vector2d(cr * local.x() - sr * local.y(), sr * local.x() + cr * local.y());
                }
            } else if constexpr (std::is_same_v<K, BoundaryCubicBezier>) {
                // A control point on its end leaves the tangent to the next one.
                const Eigen::Vector2d& end = atStart ? segment.fromPoint : segment.toPoint;
                const Eigen::Vector2d& other = atStart ? segment.toPoint : segment.fromPoint;
                for (const Eigen::Vector2d& control : atStart ? std::array{kind.control1, kind.control2, other}
                                                              : std::array{kind.control2, kind.control1, other}) {
                    if (distance(control, end) > 1e-9)
                        return atStart ? Eigen::Vector2d(control - end) : Eigen::Vector2d(end - control);
                }
                // Both controls and the far end lie on this end; breaksBetween takes the zero
                // vector for a corner.
                return Eigen::Vector2d::Zero();
            } else {
                return segment.toPoint - segment.fromPoint;
            }
        },
        segment.kind);
}

}  // namespace

bool breaksBetween(const BoundarySegment& before, const BoundarySegment& after) {
    // sin 0.001 (0.06°): pieces drawn or solved tangent meet parallel far
    // within it, and a polygon would need 6,000 sides to turn less. A
    // tangent junction taken for a corner only keeps one more point.
    constexpr double smoothTurn = 1e-3;
    const Eigen::Vector2d in = direction(before, false), out = direction(after, true);
    const double lengths = in.norm() * out.norm();
    // Written as a negation so that a NaN length counts as a break too.
    if (!(lengths > 0)) return true;
    // The cross product is the sine of the turn times both lengths, hence the scaled limit below.
    // The dot product must be positive as well, since a full reversal also has sine 0: (1, 0)
    // followed by (−2, 0) is a break.
    const double cross = in.x() * out.y() - in.y() * out.x();
    return !(in.dot(out) > 0 && std::fabs(cross) <= smoothTurn * lengths);
}

// On entry `corners` must already hold one mark per point in `points`, because marks and points
// are matched by index.
void appendChain(const std::vector<BoundarySegment>& chain, double maxSagitta, std::vector<Eigen::Vector2d>& points,
                 std::vector<bool>* corners) {
    for (std::size_t k = 0; k < chain.size(); ++k) {
        const std::size_t before = points.size();
        appendSegmentStart(chain[k], points);
        // The piece before the first is the last, so the chain is treated as a closed loop. A lone
        // full circle is compared with itself and gets no corner at its start.
        if (corners) {
            // A start that repeats the point before marks that point instead.
            const bool breaks = breaksBetween(chain[(k + chain.size() - 1) % chain.size()], chain[k]);
            if (points.size() > before) {
                corners->push_back(breaks);
            } else if (breaks && !corners->empty()) {
                // A merged start can only turn the mark on; a corner found earlier at that point
                // stays one.
                corners->back() = true;
            }
        }
        appendInteriorSamples(chain[k], maxSagitta, points);
        // Gives each interior sample a false mark and brings both lists back to equal length
        // before the next piece.
        if (corners) corners->resize(points.size(), false);
    }
}

void appendSegmentStart(const BoundarySegment& segment, std::vector<Eigen::Vector2d>& points) {
    appendStartPoint(segment.fromPoint, points);
}

void appendStartPoint(const Eigen::Vector2d& start, std::vector<Eigen::Vector2d>& points) {
    // The distance is measured to the last point kept, not to the last start offered: starts
    // creeping on by 0.6e-6 each lose the first step, but the second, 1.2e-6 away, is added.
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
                // An ellipse is a circle of its larger semi-axis squeezed in one direction, which
                // cannot increase a chord's deviation, so that circle's step count also keeps the
                // sagitta here, up to the cap of 1024.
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
                // The step never falls below 0.05, however fine the sagitta. With sagitta 0.02 the
                // step is 0.1, and a chord of 3.05 gets 31 steps, that is 30 interior samples.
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
