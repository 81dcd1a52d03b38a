/*
 * Finds the common points of two sketch elements in two stages. The first picks a closed-form
 * routine by the pair of kinds or, failing that, samples both elements, puts the second one's
 * segments into a grid and tests the first one's against the candidates found there. The second
 * starts a Newton solve on the true curves from each raw result's parameters and keeps the raw
 * result when the solve fails or strays. Raw results must therefore be refined with the same two
 * elements in the same order.
 */
#include "Sketch/AreaDetection/CurveIntersectionService.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Sketch/AreaDetection/AnalyticIntersections.hpp"
#include "Sketch/AreaDetection/SegmentGrid.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/ElementKinds.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Utilities/Angles.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor {

namespace {

template <class Kind>
const Kind* as(const Element2D& element) {
    return elementAs<Kind>(&element);
}

using Results = std::vector<CurveIntersectionResult>;
int polylineSampleCount(const Element2D& element) {
    if (const auto* spline = elementAs<Spline2D>(&element)) {
        // The 24 samples per segment take over from the floor of 200 at nine segments, which give
        // 216.
        return std::max(24 * static_cast<int>(spline->segments().size()), 200);
    }
    return 200;
}

// count + 1 samples at u = k / count along the element.
std::vector<SamplePoint> sampleElement(const Element2D& element, int count) {
    std::vector<SamplePoint> samples;
    auto sampleEach = [&](auto&& sample) {
        samples.reserve(static_cast<std::size_t>(count) + 1);
        // Both ends are included, so count steps need count + 1 samples and the last u is exactly
        // 1.
        for (int k = 0; k <= count; ++k) samples.push_back(sample(static_cast<double>(k) / count));
    };
    visitElement(
        element,
        Overloaded{
            [&](const Line2D& line) {
                const Point2 p = line.point1->p, d = line.point2->p - p;
                sampleEach([&](double u) { return SamplePoint{p + u * d, u}; });
            },
            [&](const Circle2D& circle) {
                const Point2 c = circle.center->p;
                const double r = circle.radius;
                sampleEach([&](double u) {
                    // The parameter is left to reach 2π at the last sample instead of returning to
                    // 0. It thus rises steadily, and interpolation needs no seam handling as it
                    // does for arcs.
                    const double theta = kTwoPi * u;
                    return SamplePoint{c + r * Point2(std::cos(theta), std::sin(theta)), theta};
                });
            },
            [&](const Arc2D& arc) {
                const Point2 c = arc.center->p;
                const double r = arc.radius(), start = arc.startAngle();
                // The sign carries the direction of travel, so u still runs from the arc's start
                // to its end. The point uses the running angle, while the stored parameter is
                // reduced.
                const double sweep = arc.clockwise ? -arc.sweepAngle() : arc.sweepAngle();
                sampleEach([&](double u) {
                    const double theta = start + sweep * u;
                    return SamplePoint{c + r * Point2(std::cos(theta), std::sin(theta)), Curves::normalizeAngle(theta)};
                });
            },
            [&](const Ellipse2D& ellipse) {
                const CurveGeometry geometry = Curves::ellipseGeometry(ellipse);
                sampleEach([&](double u) {
                    const double theta = kTwoPi * u;
                    return SamplePoint{Curves::derivatives(geometry, theta).point, theta};
                });
            },
            [&](const Spline2D& spline) {
                // A spline without segments leaves the list empty, which polylineIntersections()
                // takes as nothing to intersect.
                if (!spline.segments().empty()) {
                    sampleEach([&](double u) { return SamplePoint{spline.point(u), u}; });
                }
            },
            // Not curves: nothing to sample.
            [](const Point2D&) {},
            [](const Area2DAdapter&) {},
        });
    return samples;
}

std::optional<Point2> evaluateElement(const Element2D& element, double p) {
    if (const auto* line = elementAs<Line2D>(&element)) {
        return line->point1->p + Curves::clamp01(p) * (line->point2->p - line->point1->p);
    }
    if (const auto* spline = elementAs<Spline2D>(&element)) return spline->point(Curves::clamp01(p));
    // Circles, arcs (on their full circle) and ellipses take the angle as it is.
    if (auto geometry = Curves::geometry(element)) return Curves::derivatives(*geometry, p).point;
    return std::nullopt;
}

// The parameter at fraction t of sample segment i. An arc's sample
// parameters are reduced angles, so in the one segment that passes angle 0
// they jump from near 2π to near 0: interpolate across that seam instead of
// through π, then reduce.
double interpolatedParameter(const std::vector<SamplePoint>& samples, std::size_t i, double t, bool angular) {
    const double p0 = samples[i].param;
    double p1 = samples[i + 1].param;
    // Arcs get 200 steps, so a real step is far below π and a larger jump marks the seam. From
    // 6.27 to 0.01 the second value becomes about 6.293 and the middle about 6.282; plain
    // interpolation would give 3.14, on the opposite side. A clockwise arc meets the jump the
    // other way round and subtracts the turn.
    if (!angular || std::fabs(p1 - p0) <= std::numbers::pi) return p0 + t * (p1 - p0);
    p1 += p1 < p0 ? kTwoPi : -kTwoPi;
    return Curves::normalizeAngle(p0 + t * (p1 - p0));
}

bool allFinite(const std::vector<SamplePoint>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](const SamplePoint& s) { return s.point.allFinite(); });
}

// Where two segments cross: t is the fraction along the segment of the first element, u along that
// of the second, both within [0, 1].
struct SegmentHit {
    double t;
    double u;
};

std::optional<SegmentHit> segmentSegmentIntersection(const Point2& a0, const Point2& a1, const Point2& b0,
                                                     const Point2& b1) {
    const Point2 dA = a1 - a0, dB = b1 - b0;
    const double den = Curves::cross(dA, dB);
    if (std::fabs(den) <= 1e-6) return std::nullopt;
    // Solves a0 + t·dA = b0 + u·dB; the cross product with one direction removes its unknown. For
    // (0, 0)–(2, 0) and (1, −1)–(1, 1), den is 4 and both numerators are 2, so t = u = 0.5.
    const Point2 w = b0 - a0;
    const double t = Curves::cross(w, dB) / den, u = Curves::cross(w, dA) / den;
    // The slack keeps a crossing at a shared sample point from being lost to rounding in both
    // neighbouring segments. It may then be found twice, which the caller's distance test removes.
    auto inside = [](double v) { return v >= -1e-6 && v <= 1.000001; };
    if (!inside(t) || !inside(u)) return std::nullopt;
    return SegmentHit{Curves::clamp01(t), Curves::clamp01(u)};
}

Results polylineIntersections(const Element2D& a, const Element2D& b) {
    const std::vector<SamplePoint> samplesA = sampleElement(a, polylineSampleCount(a));
    const std::vector<SamplePoint> samplesB = sampleElement(b, polylineSampleCount(b));
    if (samplesA.size() < 2 || samplesB.size() < 2) return {};
    // Cells are computed from the coordinates: a curve that is not finite
    // everywhere has no usable polyline.
    if (!allFinite(samplesA) || !allFinite(samplesB)) return {};
    // Arcs alone are flagged because theirs are the sample parameters that were reduced and can
    // jump.
    const bool angularA = elementAs<Arc2D>(&a) != nullptr;
    const bool angularB = elementAs<Arc2D>(&b) != nullptr;

    const SegmentGrid grid(samplesB);
    // visitedBy[j] == i + 1 when segment j of b was tested against segment i of a.
    std::vector<std::size_t> visitedBy(grid.segmentCount(), 0);
    Results results;
    for (std::size_t i = 0; i + 1 < samplesA.size(); ++i) {
        const Point2& a0 = samplesA[i].point;
        const Point2& a1 = samplesA[i + 1].point;
        grid.forEachCandidate(a0, a1, [&](std::size_t j) {
            if (visitedBy[j] == i + 1) return;
            // The grid may offer the same segment more than once for one query. Storing i + 1
            // means the array needs no clearing between queries, and segment 0 stays distinct from
            // the initial 0.
            visitedBy[j] = i + 1;
            const auto hit = segmentSegmentIntersection(a0, a1, samplesB[j].point, samplesB[j + 1].point);
            if (!hit) return;
            const double paramA = interpolatedParameter(samplesA, i, hit->t, angularA);
            const double paramB = interpolatedParameter(samplesB, j, hit->u, angularB);
            // The point is taken from the first element's true curve at the interpolated
            // parameter, not from the chord, which lies slightly inside a bend. The chord point
            // serves when there is no curve value.
            const Point2 point = evaluateElement(a, paramA).value_or(a0 + hit->t * (a1 - a0));
            const bool known = std::any_of(
                results.begin(), results.end(), [&](const auto& kept) { return (kept.point - point).norm() < 1e-6; });
            if (!known) results.push_back({point, paramA, paramB, false});
        });
    }
    return results;
}

double boundsDiagonal(const Element2D& element) {
    const Rect2 bounds = element.bounds();
    const double width = std::fabs(bounds.width), height = std::fabs(bounds.height);
    // Bounds that are not finite count as size 0, so the shift limit falls back to its floor of
    // 0.001 instead of becoming unlimited.
    if (!std::isfinite(width) || !std::isfinite(height)) return 0;
    return std::hypot(width, height);
}

double refinementMaxShift(const Element2D& a, const Element2D& b) {
    // The smaller element sets the limit: diagonals of 100 and 20 allow a shift of 0.1. A diagonal
    // of 0.05 would allow 0.00025, so the floor applies.
    return std::max(std::min(boundsDiagonal(a), boundsDiagonal(b)) / 200, 0.001);
}

}  // namespace

Results CurveIntersectionService::intersections(const Element2D& a, const Element2D& b) const {
    return refineResults(rawIntersections(a, b), a, b);
}

Results CurveIntersectionService::rawIntersections(const Element2D& a, const Element2D& b) const {
    using namespace AnalyticIntersections;
    // Each cast only where the chain of kinds reaches it: pairs are many,
    // and a cast walks the type's hierarchy.
    if (const auto* lineA = as<Line2D>(a)) {
        if (const auto* lineB = as<Line2D>(b)) return lineLineIntersection(*lineA, *lineB);
        if (const auto* circleB = as<Circle2D>(b)) {
            // The flag tells whether the routine's first argument is also a. Where the pair is
            // passed swapped it is false, so that the parameters can still be reported in the
            // caller's order.
            return lineCircleIntersections(*lineA, *circleB, true);
        }
        if (const auto* ellipseB = as<Ellipse2D>(b)) {
            return lineEllipseIntersections(*lineA, *ellipseB, true);
        }
        if (const auto* arcB = as<Arc2D>(b)) return lineArcIntersections(*lineA, *arcB, true);
    } else if (const auto* circleA = as<Circle2D>(a)) {
        if (const auto* lineB = as<Line2D>(b)) {
            return lineCircleIntersections(*lineB, *circleA, false);
        }
        if (const auto* circleB = as<Circle2D>(b)) {
            return circleCircleIntersections(*circleA, *circleB);
        }
        if (const auto* arcB = as<Arc2D>(b)) return circleArcIntersections(*circleA, *arcB, true);
    } else if (const auto* ellipseA = as<Ellipse2D>(a)) {
        if (const auto* lineB = as<Line2D>(b)) {
            return lineEllipseIntersections(*lineB, *ellipseA, false);
        }
    } else if (const auto* arcA = as<Arc2D>(a)) {
        if (const auto* lineB = as<Line2D>(b)) return lineArcIntersections(*lineB, *arcA, false);
        if (const auto* circleB = as<Circle2D>(b)) {
            return circleArcIntersections(*circleB, *arcA, false);
        }
        if (const auto* arcB = as<Arc2D>(b)) return arcArcIntersections(*arcA, *arcB);
    }
    // Reached by pairs with a spline and by an ellipse with anything but a line. Points and areas
    // arrive here too and give no samples, hence no results.
    return polylineIntersections(a, b);
}

Results CurveIntersectionService::refineResults(const Results& results, const Element2D& a, const Element2D& b) const {
    if (results.empty()) return results;
    const auto ga = Curves::geometry(a);
    const auto gb = Curves::geometry(b);
    // Line pairs are exact already.
    if (!ga || !gb || (Curves::isLine(*ga) && Curves::isLine(*gb))) return results;
    const double maxShift = refinementMaxShift(a, b);

    Results refined;
    refined.reserve(results.size());
    for (const auto& raw : results) {
        // A merged contact stands for two close results, and a crossing solve started from it
        // could pull it onto one of them.
        if (raw.isTangentMerge) {
            refined.push_back(raw);
            continue;
        }
        auto pair = Curves::newtonTransversal(*ga, *gb, raw.parameterOnFirst, raw.parameterOnSecond);
        if (!pair) {
            pair = Curves::newtonTangency(*ga, *gb, raw.parameterOnFirst, raw.parameterOnSecond);
            // The tangency solve also converges where the curves merely run parallel at a
            // distance, so the remaining gap must be small as well. The negated comparison rejects
            // a gap that is not a number.
            if (pair && !((pair->first - pair->second).norm() <= maxShift)) pair.reset();
        }
        // Newton's method can run off to another crossing. A large shift reveals that, and the raw
        // point stays so that no result is lost or turned into a copy of its neighbour.
        if (pair && (pair->midpoint() - raw.point).norm() <= maxShift) {
            // The solves leave parameters unreduced: an angle of −0.1 is stored as about 6.183.
            refined.push_back({pair->midpoint(), Curves::canonicalParameter(*ga, pair->t),
                               Curves::canonicalParameter(*gb, pair->s), raw.isTangentMerge});
        } else {
            refined.push_back(raw);
        }
    }
    return refined;
}

EllipseCurve CurveIntersectionService::ellipseGeometry(const Ellipse2D& ellipse) const {
    return Curves::ellipseGeometry(ellipse);
}

std::optional<double> CurveIntersectionService::closestParameter(const Element2D& element, const Point2& point) const {
    // An arc is treated as its full circle here, so the returned angle may lie outside the arc's
    // own sweep.
    const auto geometry = Curves::geometry(element);
    if (!geometry) return std::nullopt;
    return Curves::projectParameter(*geometry, point);
}

std::optional<Point2> CurveIntersectionService::refineTangentPoint(const Element2D& a, const Element2D& b,
                                                                   const Point2& near, double maxShift) const {
    const auto ga = Curves::geometry(a);
    const auto gb = Curves::geometry(b);
    if (!ga || !gb || (Curves::isLine(*ga) && Curves::isLine(*gb))) return std::nullopt;
    // Each curve gets its own start parameter by projecting the same point onto it, so the point
    // should already be close to the contact.
    const auto pair =
        Curves::newtonTangency(*ga, *gb, Curves::projectParameter(*ga, near), Curves::projectParameter(*gb, near));
    if (!pair || !((pair->midpoint() - near).norm() <= maxShift)) return std::nullopt;
    return pair->midpoint();
}

}  // namespace brenmoor
