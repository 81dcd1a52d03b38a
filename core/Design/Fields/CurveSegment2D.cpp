#include "Design/Fields/CurveSegment2D.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

#include "Design/Bodies/BoundarySegment.hpp"
#include "Design/Fields/LaneMath.hpp"

namespace brenmoor {

namespace {

// One unit in the last place below the float nearest 2π.
constexpr float fullTurn = 6.283185f;
constexpr int bezierChords = 16;
// Samples along an elliptical arc, and Newton steps from the best of them.
constexpr int ellipseSamples = 16;
constexpr int ellipseRefinementSteps = 8;

using Kind = CurveSegment2D::Kind;
using Vector2f = Eigen::Vector2f;

float cross(const Vector2f& u, const Vector2f& v) { return u.x() * v.y() - u.y() * v.x(); }

// Into [0, 2π): fmod keeps the sign of x, a negative remainder gets a turn added.
float wrap(float x) {
    const float r = std::fmod(x, fullTurn);
    return r < 0 ? r + fullTurn : r;
}

// Squared end-gap tolerance of a curve of the given size.
float windingEndpointGapToleranceSquared(float scale) {
    const float tolerance = std::max(std::fabs(scale), 1.0f) * 0.0001f;
    return tolerance * tolerance;
}

// The angular range of an arc record, with what every point of a loop
// evaluation reuses computed once.
struct ArcRange {
    float start, end;
    bool clockwise;
    float wrappedStart, wrappedEnd;

    explicit ArcRange(const CurveSegment2D& s)
        : start(s.params.w()), end(s.params2.x()), clockwise(s.params2.y() > 0.5f), wrappedStart(wrap(start)),
          wrappedEnd(wrap(end)) {}

    // Closed test, for nearest points and boxes.
    bool isAngleOnArc(float theta) const {
        const float t = wrap(theta);
        const float a = wrappedStart, b = wrappedEnd;
        if (!clockwise) return a <= b ? (a <= t && t <= b) : (t >= a || t <= b);
        return b <= a ? (b <= t && t <= a) : (t <= a || t >= b);
    }
};

// An elliptical arc's frame: semi-axes and the rotation's cosine and sine.
struct EllipseFrame {
    float a, b, c, s;
    explicit EllipseFrame(const CurveSegment2D& seg)
        : a(seg.params.x()), b(seg.params.y()), c(std::cos(seg.params.z())), s(std::sin(seg.params.z())) {}
    // p in the ellipse's own axes.
    Vector2f local(const Vector2f& p, const Vector2f& center) const {
        const Vector2f d = p - center;
        return {d.x() * c + d.y() * s, -d.x() * s + d.y() * c};
    }
    Vector2f pointAt(const Vector2f& center, float t) const {
        const float ex = a * std::cos(t), ey = b * std::sin(t);
        return center + Vector2f(c * ex - s * ey, s * ex + c * ey);
    }
};

// The 16-chord polyline of a Bézier record, B(0) being `from` itself.
using BezierPolyline = std::array<Vector2f, bezierChords + 1>;

BezierPolyline bezierPolyline(const CurveSegment2D& seg) {
    const Vector2f c2(seg.params.x(), seg.params.y());
    BezierPolyline points;
    points[0] = seg.from;
    for (int k = 1; k <= bezierChords; ++k) {
        const float t = static_cast<float>(k) / bezierChords;
        const float mt = 1 - t;
        points[k] = mt * mt * mt * seg.from + 3 * t * mt * mt * seg.center + 3 * t * t * mt * c2 + t * t * t * seg.to;
    }
    return points;
}

// The angle an arc travels from its start to its end in its own direction,
// in [0, 2π]: equal raw angles travel nothing, 0 to 2π a full turn.
float travelledAngle(const CurveSegment2D& seg) {
    const float start = seg.params.w(), end = seg.params2.x();
    float travel = seg.params2.y() > 0.5f ? start - end : end - start;
    if (travel < 0) travel = wrap(travel);
    return std::min(travel, fullTurn);
}

struct NearestPoint {
    float distSq;
    Vector2f closestDir;  // p minus the nearest point
};

// Crossing of the ray from p towards +x with the edge e0 → e1 (0 or 1):
// upward edges with p strictly left, downward edges with p right or on them.
int windingLine(const Vector2f& p, const Vector2f& e0, const Vector2f& e1) {
    const float side = cross(e1 - e0, p - e0);
    if (e0.y() <= p.y() && e1.y() > p.y() && side > 0) return 1;
    if (e0.y() > p.y() && e1.y() <= p.y() && !(side > 0)) return 1;
    return 0;
}

NearestPoint distSqToLineSegment(const Vector2f& p, const Vector2f& e0, const Vector2f& e1) {
    const Vector2f d = e1 - e0;
    // fmax/fmin ignore NaN: a zero-length segment measures from its point.
    const float h = std::fmin(std::fmax((p - e0).dot(d) / d.dot(d), 0.0f), 1.0f);
    const Vector2f dir = p - (e0 + h * d);
    return {dir.squaredNorm(), dir};
}

// Beyond an arc's range: the nearer of the record's own end points.
NearestPoint nearerEnd(const Vector2f& p, const CurveSegment2D& seg) {
    const Vector2f fromDir = p - seg.from, toDir = p - seg.to;
    const float fromSq = fromDir.squaredNorm(), toSq = toDir.squaredNorm();
    return toSq < fromSq ? NearestPoint{toSq, toDir} : NearestPoint{fromSq, fromDir};
}

NearestPoint distSqToCircleArc(const Vector2f& p, const CurveSegment2D& seg, const ArcRange& arc) {
    const float radius = seg.params.x();
    const Vector2f d = p - seg.center;
    const float length = d.norm();
    // A record of a whole turn is the whole circle.
    if (travelledAngle(seg) < fullTurn && !arc.isAngleOnArc(std::atan2(d.y(), d.x()))) return nearerEnd(p, seg);
    const float gap = length - radius;
    const Vector2f dir = length > 1e-10f ? Vector2f(d / length * gap) : Vector2f(std::fabs(gap), 0);
    return {gap * gap, dir};
}

// The squared distance from l (in the ellipse's own axes) to the ellipse
// point of parameter t, given by its cosine c and sine s, and half its first
// and second derivatives in t.
struct EllipseDistance {
    float a, b;
    Vector2f l;
    float squared(float c, float s) const {
        const float x = a * c - l.x(), y = b * s - l.y();
        return x * x + y * y;
    }
    float slope(float c, float s) const { return (b * b - a * a) * s * c + a * l.x() * s - b * l.y() * c; }
    float bend(float c, float s) const { return (b * b - a * a) * (c * c - s * s) + a * l.x() * c + b * l.y() * s; }
};

// A point of an elliptical arc: its travel from the arc's start and its
// squared distance.
struct EllipseArcPoint {
    float travel;
    float squared;
};

// The nearest point on the stretch [lo, hi] of the arc's travel (parameter
// start + direction·travel), from `travel`: Newton's steps, and a bisection
// of the bracket wherever a step would leave it.
EllipseArcPoint refineEllipseTravel(const EllipseDistance& e, float start, float direction, float lo, float hi,
                                    float travel) {
    float c = 0, s = 0;
    const auto at = [&](float u) {
        c = std::cos(start + direction * u);
        s = std::sin(start + direction * u);
    };
    for (int step = 0; step < ellipseRefinementSteps; ++step) {
        at(travel);
        const float slope = direction * e.slope(c, s), bend = e.bend(c, s);
        if (slope < 0) {
            lo = travel;
        } else {
            hi = travel;
        }
        float next = bend > 0 ? travel - slope / bend : 0.5f * (lo + hi);
        if (!(next >= lo && next <= hi)) next = 0.5f * (lo + hi);
        if (next == travel) break;  // settled to the last bit
        travel = next;
    }
    at(travel);
    return {travel, e.squared(c, s)};
}

// The nearest point of an elliptical arc. The squared distance along the
// ellipse is a trigonometric polynomial of degree two, with up to two minima
// and two maxima per turn; inside the ellipse a start from the point's own
// direction can lie on a maximum (at the centre, the far end of the major
// axis), where Newton's method stays. So the arc is sampled at evenly spaced
// parameters, and every interval between samples over which the distance
// turns from falling to rising (two at most) is refined; the arc's ends are
// samples themselves.
NearestPoint distSqToEllipseArc(const Vector2f& p, const CurveSegment2D& seg, const ArcRange& arc,
                                const EllipseFrame& e) {
    const EllipseDistance distance{e.a, e.b, e.local(p, seg.center)};
    const float direction = arc.clockwise ? -1.0f : 1.0f;
    const float spacing = travelledAngle(seg) / ellipseSamples;
    std::array<float, ellipseSamples + 1> squared, slope;
    const float stepC = std::cos(direction * spacing), stepS = std::sin(direction * spacing);
    float c = std::cos(arc.start), s = std::sin(arc.start);
    int nearest = 0;
    for (int k = 0; k <= ellipseSamples; ++k) {
        squared[k] = distance.squared(c, s);
        slope[k] = direction * distance.slope(c, s);
        if (squared[k] < squared[nearest]) nearest = k;
        const float nextC = c * stepC - s * stepS;
        s = s * stepC + c * stepS;
        c = nextC;
    }
    EllipseArcPoint best{spacing * static_cast<float>(nearest), squared[nearest]};
    // The nearest sample's downhill interval as well: a minimum and a
    // maximum close together can share an interval whose ends both fall.
    const int downhill = slope[nearest] < 0 ? nearest : nearest - 1;
    for (int k = 0; k < ellipseSamples; ++k) {
        const bool turns = slope[k] < 0 && slope[k + 1] > 0;
        if (!turns && k != downhill) continue;
        const float lo = spacing * static_cast<float>(k), hi = spacing * static_cast<float>(k + 1);
        const float from = turns ? (squared[k] <= squared[k + 1] ? lo : hi) : best.travel;
        const EllipseArcPoint refined = refineEllipseTravel(distance, arc.start, direction, lo, hi, from);
        if (refined.squared < best.squared) best = refined;
    }
    const Vector2f dir = p - e.pointAt(seg.center, arc.start + direction * best.travel);
    const NearestPoint end = nearerEnd(p, seg);
    return end.distSq < dir.squaredNorm() ? end : NearestPoint{dir.squaredNorm(), dir};
}

NearestPoint distSqToCubicBezier(const Vector2f& p, const BezierPolyline& points) {
    NearestPoint best = distSqToLineSegment(p, points[0], points[1]);
    for (int k = 2; k <= bezierChords; ++k) {
        const NearestPoint chord = distSqToLineSegment(p, points[k - 1], points[k]);
        if (chord.distSq < best.distSq) best = chord;
    }
    return best;
}

// Crossings of an arc's own curve plus the joins to the record's end points
// when the analytic ends lie off them by more than the tolerance.
int endGapCrossings(const Vector2f& p, const CurveSegment2D& seg, const Vector2f& analyticStart,
                    const Vector2f& analyticEnd, float scale) {
    const float tolerance = windingEndpointGapToleranceSquared(scale);
    int count = 0;
    if ((seg.from - analyticStart).squaredNorm() > tolerance) count += windingLine(p, seg.from, analyticStart);
    if ((seg.to - analyticEnd).squaredNorm() > tolerance) count += windingLine(p, analyticEnd, seg.to);
    return count;
}

// The height of an arc's curve at parameter θ: centreY + size·sin(θ + phase).
struct ArcHeight {
    float centreY, size, phase;
};

// Crossings of the ray from p towards +x with an arc, which is cut where its
// height turns; each piece counts as windingLine counts a line between its
// end heights (an end at the ray's height counts as below it), so that arcs
// and the lines and arcs they meet agree at every vertex the ray passes. A
// piece rising with θ lies on the right half of the curve, meeting the ray's
// line at xRight, a falling one on the left half, at xLeft. The arc's end
// heights are those of its analytic end points; within `snap` of the ray's
// height they count as on it, since two records ending at one vertex (at 0
// and at 2π) place it a rounding apart.
int windingArcPieces(const Vector2f& p, float start, float direction, float travel, const ArcHeight& height,
                     float startY, float endY, float snap, float xRight, float xLeft) {
    constexpr float halfTurn = fullTurn / 2;
    const auto endBelow = [&](float y) { return y <= p.y() + snap; };
    float cut = std::fmod(wrap(direction * (halfTurn / 2 - height.phase - start)), halfTurn);
    float from = 0;
    bool fromBelow = endBelow(startY);
    int count = 0;
    for (;;) {
        const bool last = !(cut < travel);
        const float to = last ? travel : cut;
        const bool toBelow = last ? endBelow(endY)
                                  : height.centreY + height.size * std::sin(start + direction * to + height.phase) <=
                                        p.y();
        if (fromBelow != toBelow) {
            const bool rising = std::cos(start + direction * 0.5f * (from + to) + height.phase) > 0;
            if ((rising ? xRight : xLeft) > p.x()) ++count;
        }
        if (last) return count;
        from = to;
        fromBelow = toBelow;
        cut += halfTurn;
    }
}

// How near an arc's end height must be to the ray's to count as on it.
float endHeightSnap(float scale) { return 1e-6f * std::max(std::fabs(scale), 1.0f); }

// `start` and `end` are the arc's analytic end points.
int windingCircleArc(const Vector2f& p, const CurveSegment2D& seg, const ArcRange& arc, const Vector2f& start,
                     const Vector2f& end) {
    const float radius = seg.params.x();
    const Vector2f& c = seg.center;
    const float dy = p.y() - c.y();
    const float h = std::sqrt(std::max(radius * radius - dy * dy, 0.0f));
    const int count = windingArcPieces(p, arc.start, arc.clockwise ? -1.0f : 1.0f, travelledAngle(seg),
                                       {c.y(), radius, 0}, start.y(), end.y(), endHeightSnap(radius), c.x() + h,
                                       c.x() - h);
    return count + endGapCrossings(p, seg, start, end, radius);
}

int windingEllipseArc(const Vector2f& p, const CurveSegment2D& seg, const ArcRange& arc, const EllipseFrame& e,
                      const Vector2f& start, const Vector2f& end) {
    const Vector2f l = e.local(p, seg.center);
    // The ray p + t·(1, 0) in the ellipse's axes is l + t·(c, −s).
    const float k2 = (e.c / e.a) * (e.c / e.a) + (e.s / e.b) * (e.s / e.b);
    const float k1 = 2 * (e.c * l.x() / (e.a * e.a) - e.s * l.y() / (e.b * e.b));
    const float k0 = (l.x() / e.a) * (l.x() / e.a) + (l.y() / e.b) * (l.y() / e.b) - 1;
    const float root = std::sqrt(std::max(k1 * k1 - 4 * k2 * k0, 0.0f));
    // Height: s·a·cos θ + c·b·sin θ above the centre.
    const ArcHeight height{seg.center.y(), std::hypot(e.s * e.a, e.c * e.b), std::atan2(e.s * e.a, e.c * e.b)};
    const float scale = std::max(std::fabs(e.a), std::fabs(e.b));
    const int count = windingArcPieces(p, arc.start, arc.clockwise ? -1.0f : 1.0f, travelledAngle(seg), height,
                                       start.y(), end.y(), endHeightSnap(scale), p.x() + (root - k1) / (2 * k2),
                                       p.x() + (-root - k1) / (2 * k2));
    return count + endGapCrossings(p, seg, start, end, scale);
}

int windingCubicBezier(const Vector2f& p, const BezierPolyline& points) {
    int count = 0;
    for (int k = 1; k <= bezierChords; ++k) count += windingLine(p, points[k - 1], points[k]);
    return count;
}

// A record with what its evaluation reuses for every point.
struct PreparedSegment {
    const CurveSegment2D* seg;
    std::optional<Kind> kind;
    std::optional<ArcRange> arc;
    std::optional<EllipseFrame> ellipse;
    BezierPolyline bezier;
    Vector2f arcStart, arcEnd;  // an arc's analytic end points

    explicit PreparedSegment(const CurveSegment2D& s) : seg(&s), kind(s.decodedKind()) {
        if (!kind) return;
        switch (*kind) {
            case Kind::line: break;
            case Kind::circleArc: {
                arc.emplace(s);
                const float r = s.params.x();
                arcStart = s.center + r * Vector2f(std::cos(arc->start), std::sin(arc->start));
                arcEnd = s.center + r * Vector2f(std::cos(arc->end), std::sin(arc->end));
                break;
            }
            case Kind::ellipseArc:
                arc.emplace(s);
                ellipse.emplace(s);
                arcStart = ellipse->pointAt(s.center, arc->start);
                arcEnd = ellipse->pointAt(s.center, arc->end);
                break;
            case Kind::cubicBezier: bezier = bezierPolyline(s); break;
        }
    }

    // Nearest point and crossing count of one point; nothing for unknown codes.
    std::optional<std::pair<NearestPoint, int>> measure(const Vector2f& p) const {
        if (!kind) return std::nullopt;
        switch (*kind) {
            case Kind::line:
                return std::pair{distSqToLineSegment(p, seg->from, seg->to), windingLine(p, seg->from, seg->to)};
            case Kind::circleArc:
                return std::pair{distSqToCircleArc(p, *seg, *arc), windingCircleArc(p, *seg, *arc, arcStart, arcEnd)};
            case Kind::ellipseArc:
                return std::pair{distSqToEllipseArc(p, *seg, *arc, *ellipse),
                                 windingEllipseArc(p, *seg, *arc, *ellipse, arcStart, arcEnd)};
            case Kind::cubicBezier: return std::pair{distSqToCubicBezier(p, bezier), windingCubicBezier(p, bezier)};
        }
        return std::nullopt;
    }
};

Vector2f chordTangent(const CurveSegment2D& seg) {
    const Vector2f d = seg.to - seg.from;
    const float length = d.norm();
    return length > 1e-10f ? Vector2f(d / length) : Vector2f(1, 0);
}

// Unit tangent in the direction of travel at the boundary point q.
Vector2f curveSegmentTangent(const PreparedSegment& prepared, const Vector2f& q) {
    const CurveSegment2D& seg = *prepared.seg;
    const auto normalisedOrChord = [&](const Vector2f& t) {
        const float length = t.norm();
        return length > 1e-10f ? Vector2f(t / length) : chordTangent(seg);
    };
    switch (prepared.kind.value_or(Kind::line)) {
        case Kind::line: return chordTangent(seg);
        case Kind::circleArc: {
            const Vector2f d = q - seg.center;
            if (!(d.norm() > 1e-10f)) return chordTangent(seg);
            return normalisedOrChord(prepared.arc->clockwise ? Vector2f(d.y(), -d.x()) : Vector2f(-d.y(), d.x()));
        }
        case Kind::ellipseArc: {
            const EllipseFrame& e = *prepared.ellipse;
            const Vector2f l = e.local(q, seg.center);
            const float theta = std::atan2(l.y() / std::max(e.b, 0.000001f), l.x() / std::max(e.a, 0.000001f));
            const float tx = -e.a * std::sin(theta), ty = e.b * std::cos(theta);
            Vector2f t(e.c * tx - e.s * ty, e.s * tx + e.c * ty);
            if (prepared.arc->clockwise) t = -t;
            return normalisedOrChord(t);
        }
        case Kind::cubicBezier: {
            // The middle parameter of the chord nearest to q.
            float best = greatestFloat;
            float t = 0.5f;
            for (int k = 1; k <= bezierChords; ++k) {
                const float d = distSqToLineSegment(q, prepared.bezier[k - 1], prepared.bezier[k]).distSq;
                if (d < best) {
                    best = d;
                    t = static_cast<float>(k) / bezierChords - 0.03125f;
                }
            }
            const Vector2f c2(seg.params.x(), seg.params.y());
            const float mt = 1 - t;
            return normalisedOrChord(3 * mt * mt * (seg.center - seg.from) + 6 * t * mt * (c2 - seg.center) +
                                     3 * t * t * (seg.to - c2));
        }
    }
    return chordTangent(seg);
}

// Twice the signed area enclosed by the loop, positive when it runs
// counter-clockwise. Curves contribute a polyline through three interior
// points as well as their ends: with end points alone, loops such as two
// half circles or a half disc enclose no area and read as clockwise.
float loopOrientation(std::span<const CurveSegment2D> segments) {
    float sum = 0;
    for (const CurveSegment2D& seg : segments) {
        std::array<Vector2f, 5> points{seg.from, seg.from, seg.from, seg.from, seg.to};
        // An unknown code counts as a straight line here.
        const Kind kind = seg.decodedKind().value_or(Kind::line);
        switch (kind) {
            case Kind::line: break;
            case Kind::circleArc:
            case Kind::ellipseArc: {
                const float direction = seg.params2.y() > 0.5f ? -1.0f : 1.0f;
                const float step = direction * travelledAngle(seg) / 4;
                for (int k = 1; k <= 3; ++k) {
                    const float angle = seg.params.w() + step * static_cast<float>(k);
                    points[k] = kind == Kind::circleArc
                                    ? Vector2f(seg.center + seg.params.x() * Vector2f(std::cos(angle), std::sin(angle)))
                                    : EllipseFrame(seg).pointAt(seg.center, angle);
                }
                break;
            }
            case Kind::cubicBezier: {
                const BezierPolyline polyline = bezierPolyline(seg);
                points = {seg.from, polyline[4], polyline[8], polyline[12], seg.to};
                break;
            }
        }
        for (int k = 1; k < 5; ++k) sum += cross(points[k - 1], points[k]);
    }
    return sum;
}
}  // namespace

std::optional<CurveSegment2D::Kind> CurveSegment2D::decodedKind() const {
    if (kind > 3) return std::nullopt;
    return static_cast<Kind>(kind);
}

std::vector<CurveSegment2D> CurveSegment2D::convert(std::span<const BoundarySegment> segments) {
    std::vector<CurveSegment2D> records;
    records.reserve(segments.size());
    for (const BoundarySegment& segment : segments) {
        CurveSegment2D r;
        r.from = segment.fromPoint.cast<float>();
        r.to = segment.toPoint.cast<float>();
        std::visit(
            [&](const auto& curve) {
                using T = std::decay_t<decltype(curve)>;
                if constexpr (std::is_same_v<T, BoundaryCircleArc>) {
                    r.kind = static_cast<std::uint32_t>(Kind::circleArc);
                    r.center = curve.center.template cast<float>();
                    r.params =
                        Eigen::Vector4f(static_cast<float>(curve.radius), 0, 0, static_cast<float>(curve.startAngle));
                    r.params2 =
                        Eigen::Vector4f(static_cast<float>(curve.endAngle), curve.clockwise ? 1.0f : 0.0f, 0, 0);
                } else if constexpr (std::is_same_v<T, BoundaryEllipseArc>) {
                    r.kind = static_cast<std::uint32_t>(Kind::ellipseArc);
                    r.center = curve.center.template cast<float>();
                    r.params = Eigen::Vector4d(curve.semiMajor, curve.semiMinor, curve.rotation, curve.startAngle)
                                   .template cast<float>();
                    r.params2 =
                        Eigen::Vector4f(static_cast<float>(curve.endAngle), curve.clockwise ? 1.0f : 0.0f, 0, 0);
                } else if constexpr (std::is_same_v<T, BoundaryCubicBezier>) {
                    r.kind = static_cast<std::uint32_t>(Kind::cubicBezier);
                    r.center = curve.control1.template cast<float>();
                    r.params = Eigen::Vector4f(
                        static_cast<float>(curve.control2.x()), static_cast<float>(curve.control2.y()), 0, 0);
                } else {
                    r.kind = static_cast<std::uint32_t>(Kind::line);
                }
            },
            segment.kind);
        records.push_back(r);
    }
    return records;
}

float signedDistanceToCurvedBoundary(const Eigen::Vector2f& p, std::span<const CurveSegment2D> segments) {
    if (segments.empty()) return greatestFloat;
    float best = greatestFloat;
    bool inside = false;
    for (const CurveSegment2D& seg : segments) {
        const auto measured = PreparedSegment(seg).measure(p);
        if (!measured) continue;
        if (measured->first.distSq < best) best = measured->first.distSq;
        if (measured->second % 2 == 1) inside = !inside;
    }
    return inside ? -std::sqrt(best) : std::sqrt(best);
}

CurveDistanceGradient signedDistanceToCurvedBoundaryWithGradient(const Eigen::Vector2f& p,
                                                                 std::span<const CurveSegment2D> segments) {
    if (segments.empty()) return {greatestFloat, Vector2f(0, 1)};
    float best = greatestFloat;
    bool inside = false;
    Vector2f closestDir(0, 1);
    std::optional<PreparedSegment> nearest;
    for (const CurveSegment2D& seg : segments) {
        PreparedSegment prepared(seg);
        const auto measured = prepared.measure(p);
        if (!measured) continue;
        if (measured->first.distSq < best) {
            best = measured->first.distSq;
            closestDir = measured->first.closestDir;
            nearest = prepared;
        }
        if (measured->second % 2 == 1) inside = !inside;
    }
    const float distance = inside ? -std::sqrt(best) : std::sqrt(best);
    const float length = closestDir.norm();
    const float band = std::max({std::fabs(p.x()), std::fabs(p.y()), 1.0f}) * 0.0001f;
    if (!nearest || length > band) {
        if (length <= 1e-10f) return {distance, Vector2f(0, 1)};
        const Vector2f away = closestDir / length;
        return {distance, inside ? Vector2f(-away) : away};
    }
    // On the boundary: the loop's outward normal at the nearest point.
    const Vector2f t = curveSegmentTangent(*nearest, p - closestDir);
    return {distance, loopOrientation(segments) > 0 ? Vector2f(t.y(), -t.x()) : Vector2f(-t.y(), t.x())};
}

Float8 signedDistanceToCurvedBoundary8(Float8 xs, Float8 ys, std::span<const CurveSegment2D> segments) {
    if (segments.empty()) return Float8(greatestFloat);
    Float8 best(greatestFloat);
    Mask8 inside(false);
    alignas(32) float laneX[8], laneY[8];
    xs.store(laneX);
    ys.store(laneY);
    for (const CurveSegment2D& seg : segments) {
        const auto kind = seg.decodedKind();
        if (!kind) continue;
        if (*kind == Kind::line) {
            const Float8 e0x(seg.from.x()), e0y(seg.from.y());
            const Float8 dx = Float8(seg.to.x()) - e0x, dy = Float8(seg.to.y()) - e0y;
            const Float8 wx = xs - e0x, wy = ys - e0y;
            Float8 h = (wx * dx + wy * dy) / (dx * dx + dy * dy);
            // Clamped only when it compares out of range: a zero-length line
            // stays NaN and takes no part in the minimum.
            h = select(h < Float8(0.0f), Float8(0.0f), h);
            h = select(h > Float8(1.0f), Float8(1.0f), h);
            const Float8 qx = wx - h * dx, qy = wy - h * dy;
            best = min(qx * qx + qy * qy, best);
            const Float8 side = dx * wy - dy * wx;
            const Mask8 upward = (e0y <= ys) & (Float8(seg.to.y()) > ys) & (side > Float8(0.0f));
            const Mask8 downward = (e0y > ys) & (Float8(seg.to.y()) <= ys) & ~(side > Float8(0.0f));
            inside ^= upward | downward;
            continue;
        }
        const PreparedSegment prepared(seg);
        alignas(32) float distSq[8], odd[8];
        for (int i = 0; i < 8; ++i) {
            const auto measured = prepared.measure(Vector2f(laneX[i], laneY[i]));
            distSq[i] = measured->first.distSq;
            odd[i] = measured->second % 2 == 1 ? 1.0f : 0.0f;
        }
        best = min(Float8::load(distSq), best);
        inside ^= Float8::load(odd) > Float8(0.5f);
    }
    return negateWhere(inside, sqrt(best));
}

CurveBoundingBox curveSegmentsBBox(std::span<const CurveSegment2D> segments) {
    CurveBoundingBox box{Vector2f(greatestFloat, greatestFloat), Vector2f(-greatestFloat, -greatestFloat)};
    // fmin/fmax ignore a NaN coordinate.
    const auto include = [&](const Vector2f& q) {
        box.min = Vector2f(std::fmin(box.min.x(), q.x()), std::fmin(box.min.y(), q.y()));
        box.max = Vector2f(std::fmax(box.max.x(), q.x()), std::fmax(box.max.y(), q.y()));
    };
    constexpr float quadrantAngles[4] = {0.0f, 1.5707963f, 3.1415925f, 4.712389f};
    const Vector2f quadrantDirections[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (const CurveSegment2D& seg : segments) {
        include(seg.from);
        include(seg.to);
        switch (seg.decodedKind().value_or(Kind::line)) {
            case Kind::line: break;
            case Kind::cubicBezier:
                include(seg.center);
                include(Vector2f(seg.params.x(), seg.params.y()));
                break;
            case Kind::ellipseArc: {
                const float r = std::max(seg.params.x(), seg.params.y());
                include(seg.center - Vector2f(r, r));
                include(seg.center + Vector2f(r, r));
                break;
            }
            case Kind::circleArc: {
                const ArcRange arc(seg);
                for (int q = 0; q < 4; ++q) {
                    if (arc.isAngleOnArc(quadrantAngles[q]))
                        include(seg.center + seg.params.x() * quadrantDirections[q]);
                }
                break;
            }
        }
    }
    return box;
}

}  // namespace brenmoor
