/*
 * Cuts lines, circles, ellipses, arcs and splines into boundary segments that run between
 * vertices. Each splitter turns its cuts into positions along the curve, sorts them, merges those
 * that nearly coincide and emits the pieces between neighbours. The caller's key function decides
 * which points are vertices, and emit() drops a piece whose ends lack distinct keys, so the output
 * may hold fewer pieces than the cuts suggest. Circles, ellipses and arcs go through emitCurved(),
 * which may halve a piece; lines and splines call emit() directly.
 */
#include "Sketch/AreaDetection/CurveSplitter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "Sketch/AreaDetection/CurveGeometry.hpp"
#include "Sketch/AreaDetection/CurveIntersectionService.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Utilities/Angles.hpp"
#include "Utilities/ClampedInteger.hpp"

namespace brenmoor::CurveSplitter {

namespace {

using Curves::normalizeAngle;
using Segments = std::vector<BoundarySegment>;
// In radians, so the distance it covers grows with the radius: 0.1 on a circle of radius 100.
constexpr double kAngleTolerance = 0.001;

// An end of a piece; the flag records whether a tangential cut lies there and is copied into the
// emitted segment.
struct End {
    Point2 point;
    bool isTangent;
};

// One segment from A to B, unless an end has no key or both share one.
void emit(Segments& out, const End& from, const End& to, const BoundarySegmentKind& kind,
          const VertexKeyFunction& vertexKey, std::optional<ObjectId> source) {
    const auto kA = vertexKey(from.point);
    const auto kB = vertexKey(to.point);
    if (!kA || !kB || *kA == *kB) return;
    out.push_back({*kA, *kB, from.point, to.point, kind, source, from.isTangent, to.isTangent});
}

// A curved piece from angle α to β spanning σ in its direction of travel:
// split at its middle angle when the middle point has a vertex of its own.
struct CurvedPiece {
    // Both angles are reduced to one turn, so beta may be smaller than alpha. The two alone do not
    // tell which way round the piece runs; span and the direction flag do.
    double alpha;
    double beta;
    double span;
    End from;
    End to;
};
template <class PointAt, class MakeKind>
void emitCurved(Segments& out, const CurvedPiece& piece, bool clockwise, PointAt&& pointAt, MakeKind&& makeKind,
                const VertexKeyFunction& vertexKey, std::optional<ObjectId> source) {
    // The middle is found from the span because averaging the angles fails across 0.
    // Counter-clockwise from 6 with span 1 it is 6.5, reduced to about 0.217; the average of 6 and
    // 0.717 would be 3.36, on the far side.
    const double mu = normalizeAngle(clockwise ? piece.alpha - piece.span / 2 : piece.alpha + piece.span / 2);
    const End middle{pointAt(mu), false};
    const auto kM = vertexKey(middle.point);
    // Two pieces can join the same two vertices, as both halves of a circle cut twice do; a middle
    // vertex gives them different keys. If the middle shares a key with an end, emit() would drop
    // that half, so the piece stays whole.
    if (kM && kM != vertexKey(piece.from.point) && kM != vertexKey(piece.to.point)) {
        emit(out, piece.from, middle, makeKind(piece.alpha, mu), vertexKey, source);
        emit(out, middle, piece.to, makeKind(mu, piece.beta), vertexKey, source);
    } else {
        emit(out, piece.from, piece.to, makeKind(piece.alpha, piece.beta), vertexKey, source);
    }
}

// A cut point on a closed curve at its angle.
struct AngleEntry {
    double angle;
    Point2 point;
    bool isTangent;
};

// Circles and ellipses: sort the cuts by angle, merge those closer than
// 0.001 rad (across 0 too) and emit the counter-clockwise pieces between
// neighbours, the last one back to the first.
template <class AngleOf, class PointAt, class MakeKind>
Segments splitClosed(const std::vector<PointCut>& cuts, AngleOf&& angleOf, PointAt&& pointAt, MakeKind&& makeKind,
                     const VertexKeyFunction& vertexKey, std::optional<ObjectId> source) {
    std::vector<AngleEntry> entries;
    for (const auto& cut : cuts) {
        // A point that is not finite could give an angle that is not a number, which would break
        // the ordering the sort relies on.
        if (cut.point.allFinite()) entries.push_back({angleOf(cut.point), cut.point, cut.isTangent});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.angle < b.angle; });
    std::vector<AngleEntry> kept;
    for (const auto& entry : entries) {
        // Compares with the last kept entry, not the previous one, so a chain of close cuts does
        // not collapse into one: 0, 0.0006 and 0.0012 leave 0 and 0.0012. The first cut's point
        // stays, and a tangent flag from any merged cut survives.
        if (!kept.empty() && std::fabs(entry.angle - kept.back().angle) < kAngleTolerance) {
            kept.back().isTangent = kept.back().isTangent || entry.isTangent;
        } else {
            kept.push_back(entry);
        }
    }
    // A single cut bounds no piece between two different vertices. Returning here also ensures
    // that front() and back() below exist.
    if (kept.size() < 2) return {};
    // The last and first entries are neighbours across angle 0: 6.2830 and 0.0002 are about 0.0004
    // apart. The size is tested again afterwards because this merge may leave one entry.
    if ((kTwoPi - kept.back().angle) + kept.front().angle < kAngleTolerance) {
        kept.front().isTangent = kept.front().isTangent || kept.back().isTangent;
        kept.pop_back();
    }
    if (kept.size() < 2) return {};

    Segments out;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const AngleEntry& a = kept[k];
        const AngleEntry& b = kept[(k + 1) % kept.size()];
        // The closing piece passes 0 and needs a full turn added: cuts at 1 and 4 give spans of 3
        // and about 3.283.
        const double span = a.angle < b.angle ? b.angle - a.angle : b.angle + kTwoPi - a.angle;
        emitCurved(out, {a.angle, b.angle, span, {a.point, a.isTangent}, {b.point, b.isTangent}}, false, pointAt,
                   makeKind, vertexKey, source);
    }
    return out;
}

double angleAbout(const Point2& center, const Point2& p) {
    return normalizeAngle(std::atan2(p.y() - center.y(), p.x() - center.x()));
}

// Angle travelled from α to β in the given direction, in [0, 2π).
double directedSpan(double alpha, double beta, bool clockwise) {
    // From 1 to 6 the span is about 1.283 clockwise and 5 counter-clockwise. Equal angles give 0,
    // not a full turn.
    if (clockwise) return beta <= alpha ? alpha - beta : alpha + kTwoPi - beta;
    return alpha <= beta ? beta - alpha : beta + kTwoPi - alpha;
}

using Cubic = std::array<Point2, 4>;

std::pair<Cubic, Cubic> deCasteljauSplit(const Cubic& c, double u) {
    // Repeated interpolation between neighbouring control points ends at the curve point for u.
    // Both halves receive that same point, so they join without a gap.
    const Point2 p01 = c[0] + u * (c[1] - c[0]), p12 = c[1] + u * (c[2] - c[1]), p23 = c[2] + u * (c[3] - c[2]);
    const Point2 p012 = p01 + u * (p12 - p01), p123 = p12 + u * (p23 - p12);
    const Point2 p0123 = p012 + u * (p123 - p012);
    return {Cubic{c[0], p01, p012, p0123}, Cubic{p0123, p123, p23, c[3]}};
}

// The cubic pieces of the spline between two global parameters, one per
// spline segment the range touches.
std::vector<Cubic> extractBezierRange(const Spline2D& spline, double tStart, double tEnd, std::size_t segCount) {
    const auto& segments = spline.segments();
    if (segments.empty()) return {};
    const double n = static_cast<double>(segCount);
    const double x0 = tStart * n, x1 = tEnd * n;
    // Parameters of a degenerate spline may be NaN: they convert to index 0.
    const std::size_t lastIndex = segments.size() - 1;
    const std::size_t first = std::min(ClampedInteger::from<std::size_t>(x0), lastIndex);
    // The small step back keeps a range that ends on a joint out of the next segment. With four
    // segments, 0.3 to 0.8 gives x0 = 1.2 and x1 = 3.2, so segments 1 to 3 are touched: the first
    // from 0.2 on, the second whole, the third up to 0.2.
    const std::size_t last = std::min(ClampedInteger::from<std::size_t>(x1 - 1e-6), lastIndex);
    std::vector<Cubic> pieces;
    for (std::size_t i = first; i <= last; ++i) {
        const double offset = static_cast<double>(i);
        const double u0 = std::max(x0 - offset, 0.0), u1 = std::min(x1 - offset, 1.0);
        // Skips slivers and values that are not numbers, and keeps the division by 1 − u0 below
        // away from zero.
        if (!(u1 - u0 > 1e-6) || !(1 - u0 > 1e-6)) continue;
        const CubicSegment2D& s = segments[i];
        const Cubic right = deCasteljauSplit({s.p0, s.p1, s.p2, s.p3}, u0).second;
        // After the part before u0 is cut off, the remainder has its own parameter from 0 to 1, so
        // u1 must be rescaled: u0 = 0.2 and u1 = 0.6 give 0.5.
        pieces.push_back(deCasteljauSplit(right, std::min((u1 - u0) / (1 - u0), 1.0)).first);
    }
    return pieces;
}

}  // namespace

Segments splitLine(const Line2D& line, const std::vector<LineCut>& cuts, const VertexKeyFunction& vertexKey,
                   std::optional<ObjectId> sourceElementID) {
    struct Entry {
        double t;
        Point2 point;
        bool isTangent;
        bool isEndpoint;
    };
    std::vector<Entry> entries;
    entries.reserve(cuts.size() + 2);
    // The line's ends enter as cuts of their own, so the pieces reach from end to end and a line
    // without cuts can still give one segment.
    entries.push_back({0, line.point1->p, false, true});
    entries.push_back({1, line.point2->p, false, true});
    for (const auto& cut : cuts) {
        if (std::isfinite(cut.parameter) && cut.point.allFinite()) {
            entries.push_back({Curves::clamp01(cut.parameter), cut.point, cut.isTangent, false});
        }
    }
    // Entries closer than 1e-6 count as one place, where an end point comes
    // first. That closeness is no strict order, so the sort is an insertion
    // sort that never walks past the front.
    auto before = [](const Entry& a, const Entry& b) {
        if (std::fabs(a.t - b.t) >= 1e-6) return a.t < b.t;
        return a.isEndpoint && !b.isEndpoint;
    };
    for (std::size_t i = 1; i < entries.size(); ++i) {
        for (std::size_t j = i; j > 0 && before(entries[j], entries[j - 1]); --j) std::swap(entries[j], entries[j - 1]);
    }
    std::vector<Entry> kept;
    kept.reserve(entries.size());
    for (const auto& entry : entries) {
        if (!kept.empty() && std::fabs(entry.t - kept.back().t) < 1e-6) {
            Entry& last = kept.back();
            // A cut that falls on an end point supplies the position, so the piece ends exactly at
            // the intersection. Of several cuts at one place, the last in order wins.
            if (!entry.isEndpoint) last.point = entry.point;
            last.isTangent = last.isTangent || entry.isTangent;
            last.isEndpoint = last.isEndpoint && entry.isEndpoint;
        } else {
            kept.push_back(entry);
        }
    }
    Segments out;
    out.reserve(kept.size());
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
        const Entry& a = kept[i];
        const Entry& b = kept[i + 1];
        if (b.t - a.t > 1e-6) {
            emit(out, {a.point, a.isTangent}, {b.point, b.isTangent}, BoundaryLine{}, vertexKey, sourceElementID);
        }
    }
    return out;
}

Segments splitCircle(const Circle2D& circle, const std::vector<PointCut>& cuts, const VertexKeyFunction& vertexKey,
                     std::optional<ObjectId> sourceElementID) {
    const Point2 c = circle.center->p;
    const double r = circle.radius;
    // Without cuts the answer is empty, not a segment for the whole circle. The negated comparison
    // also turns away a radius that is not a number.
    if (!(r > 1e-6) || cuts.empty()) return {};
    return splitClosed(
        cuts, [&](const Point2& p) { return angleAbout(c, p); },
        [&](double angle) { return Point2(c + r * Point2(std::cos(angle), std::sin(angle))); },
        [&](double start, double end) {
            return BoundarySegmentKind{BoundaryCircleArc{c, r, start, end, false}};
        },
        vertexKey, sourceElementID);
}

Segments splitEllipse(const Ellipse2D& ellipse, const std::vector<PointCut>& cuts,
                      const CurveIntersectionService& intersectionService, const VertexKeyFunction& vertexKey,
                      std::optional<ObjectId> sourceElementID) {
    // The service supplies the same semi-axes and rotation that refinement works with, so the
    // angles here agree with its curve.
    const EllipseCurve e = intersectionService.ellipseGeometry(ellipse);
    if (!(e.a > 1e-6) || !(e.b > 1e-6) || cuts.empty()) return {};
    const double cosR = std::cos(e.rotation), sinR = std::sin(e.rotation);
    return splitClosed(
        cuts,
        [&](const Point2& p) {
            const Point2 d = p - e.center;
            const double x = cosR * d.x() + sinR * d.y(), y = cosR * d.y() - sinR * d.x();
            // This is the eccentric angle, which derivatives() expects when the middle point is
            // computed; the plain direction would differ. With a = 4 and b = 2, an offset at 45°
            // in the ellipse's axes has a parameter of about 63.4°.
            return normalizeAngle(std::atan2(y / e.b, x / e.a));
        },
        [&](double angle) { return Curves::derivatives(e, angle).point; },
        [&](double start, double end) {
            return BoundarySegmentKind{BoundaryEllipseArc{e.center, e.a, e.b, e.rotation, start, end, false}};
        },
        vertexKey, sourceElementID);
}

Segments splitArc(const Arc2D& arc, const std::vector<PointCut>& cuts, const VertexKeyFunction& vertexKey,
                  std::optional<ObjectId> sourceElementID) {
    const Point2 c = arc.center->p;
    const double r = arc.radius();
    if (!(r > 1e-6)) return {};
    const bool clockwise = arc.clockwise;
    const double startAngle = angleAbout(c, arc.startPoint->p);
    const double endAngle = angleAbout(c, arc.endPoint->p);
    const double sweep = arc.sweepAngle();

    struct ArcSplitPoint {
        double distance;  // travelled from the start in the arc's direction
        double angle;
        Point2 point;
        bool isTangent;
    };
    // Sorting uses the distance travelled, since an arc may run clockwise or pass angle 0, where
    // angles are out of order. The arc's ends come first in the list, so the stable sort puts them
    // ahead of cuts at the same distance and their points survive the merge.
    std::vector<ArcSplitPoint> entries{
        {0, startAngle, arc.startPoint->p, false}, {sweep, endAngle, arc.endPoint->p, false}};
    for (const auto& cut : cuts) {
        if (!cut.point.allFinite()) continue;
        const double a = angleAbout(c, cut.point);
        // Counter-clockwise from angle 6, a cut at 0.5 has travelled −5.5, which reduces to about
        // 0.783.
        double d = normalizeAngle(clockwise ? startAngle - a : a - startAngle);
        if (d < kAngleTolerance) {
            d = 0;
        } else if (std::fabs(d - sweep) < kAngleTolerance) {
            d = sweep;
        }
        // Such a cut lies on the rest of the full circle, beyond the arc's end.
        if (d > sweep + kAngleTolerance) continue;
        entries.push_back({std::clamp(d, 0.0, sweep), a, cut.point, cut.isTangent});
    }
    std::stable_sort(
        entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.distance < b.distance; });
    std::vector<ArcSplitPoint> kept;
    for (const auto& entry : entries) {
        if (!kept.empty() && std::fabs(entry.distance - kept.back().distance) < kAngleTolerance) {
            kept.back().isTangent = kept.back().isTangent || entry.isTangent;
        } else {
            kept.push_back(entry);
        }
    }
    if (kept.size() < 2) return {};

    Segments out;
    // Stops before the last entry: unlike a circle, an arc has no piece from its end back to its
    // start.
    for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
        const ArcSplitPoint& a = kept[k];
        const ArcSplitPoint& b = kept[k + 1];
        emitCurved(
            out,
            {a.angle,
             b.angle,
             directedSpan(a.angle, b.angle, clockwise),
             {a.point, a.isTangent},
             {b.point, b.isTangent}},
            clockwise, [&](double angle) { return Point2(c + r * Point2(std::cos(angle), std::sin(angle))); },
            [&](double start, double end) {
                return BoundarySegmentKind{BoundaryCircleArc{c, r, start, end, clockwise}};
            },
            vertexKey, sourceElementID);
    }
    return out;
}

Segments splitSpline(const Spline2D& spline, const std::vector<double>& parameters, const VertexKeyFunction& vertexKey,
                     std::optional<ObjectId> sourceElementID) {
    const auto& segments = spline.segments();
    if (segments.empty()) return {};
    std::vector<double> sorted{0, 1};
    for (double p : parameters) {
        // Values outside the range move to the nearer end, where they merge with the 0 or 1
        // already in the list.
        if (std::isfinite(p)) sorted.push_back(Curves::clamp01(p));
    }
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> cutsAt;
    for (double p : sorted) {
        if (cutsAt.empty() || !(std::fabs(p - cutsAt.back()) < 1e-6)) cutsAt.push_back(p);
    }
    Segments out;
    for (std::size_t i = 0; i + 1 < cutsAt.size(); ++i) {
        if (!(cutsAt[i + 1] - cutsAt[i] > 1e-6)) continue;
        for (const Cubic& piece : extractBezierRange(spline, cutsAt[i], cutsAt[i + 1], segments.size())) {
            // A range that passes joints yields one cubic per spline segment, so the key function
            // is asked about joints as well; a joint without a key loses the pieces on both sides.
            // The cuts are bare parameters, so no end is marked tangent.
            emit(out, {piece[0], false}, {piece[3], false}, BoundaryCubicBezier{piece[1], piece[2]}, vertexKey,
                 sourceElementID);
        }
    }
    return out;
}

}  // namespace brenmoor::CurveSplitter
