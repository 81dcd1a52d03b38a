// The elements of a detection, their merge threshold and their cutting into
// boundary segments; a traced face turned into an area.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <typeinfo>

#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/CurveSplitter.hpp"
#include "Sketch/AreaDetection/NearPointGrid.hpp"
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

// The greatest distance at which two drawn elements still count as one and the same. Every
// duplicate test here uses it, for points as well as for radii and focal sums, and always
// strictly: a gap of exactly 1e-4 is no match, and a NaN distance never matches.
constexpr double kDuplicateTolerance = 1e-4;

// A point is usable when it yields a vertex key. The same conversion is handed to the curve
// splitter through vertexKey, so the filter and the cutting agree on which points can be vertices.
bool hasKey(const Point2& point) { return VertexKey::from(point).has_value(); }
// A null point counts as having no key. The functions further down dereference these points
// without a check, so elements must have passed this filter first.
bool hasKey(const std::shared_ptr<Point2D>& point) { return point && hasKey(point->p); }

// Tells whether an element can enter detection, by testing each point and number its kind is
// defined by. Areas pass untested, and free points need only a key.
bool hasUsableCoordinates(const Element2D& element) {
    return visitElement(
        element,
        Overloaded{
            [](const Line2D& line) { return hasKey(line.point1) && hasKey(line.point2); },
            [](const Circle2D& circle) { return hasKey(circle.center) && std::isfinite(circle.radius); },
            [](const Arc2D& arc) { return hasKey(arc.center) && hasKey(arc.startPoint) && hasKey(arc.endPoint); },
            [](const Ellipse2D& ellipse) {
                return hasKey(ellipse.focus1) && hasKey(ellipse.focus2) && hasKey(ellipse.point);
            },
            [](const Spline2D& spline) {
                // A spline without control points passes, since all_of is true for an empty range.
                // Deduplication therefore has to handle the empty case itself.
                return std::all_of(
                    spline.controlPoints().begin(), spline.controlPoints().end(), [](const auto& control) {
                        // A missing tangent handle is fine, but one that is present must have a
                        // key like any other point.
                        return hasKey(control.position) && (!control.inTangent || hasKey(*control.inTangent)) &&
                               (!control.outTangent || hasKey(*control.outTangent));
                    });
            },
            [](const Point2D& point) { return hasKey(point.p); },
            [](const Area2DAdapter&) { return true; },
        });
}

// Sweep of an arc in (0, 2π] in its own direction.
double arcSweep(const Arc2D& arc) {
    const double s = std::atan2(arc.startPoint->p.y() - arc.center->p.y(), arc.startPoint->p.x() - arc.center->p.x());
    const double e = std::atan2(arc.endPoint->p.y() - arc.center->p.y(), arc.endPoint->p.x() - arc.center->p.x());
    // Both angles come from atan2, so the difference can be negative when the arc crosses the ±π
    // direction. Counter-clockwise from 170° to -170° gives -340°, and the added turn makes it
    // 20°. Equal start and end angles give a full turn, not an empty arc.
    double sweep = arc.clockwise ? s - e : e - s;
    if (sweep <= 0) sweep += kTwoPi;
    return sweep;
}

// The signed sweep of a curved piece from its start to its end angle in its
// direction, and the number of steps it is flattened into (none when the
// sweep is not finite).
struct Sweep {
    // Positive counter-clockwise, negative clockwise.
    double signedSweep = 0;
    int steps = 0;
};
// Brings the end angle ahead of the start in the given direction by adding at most one turn, then
// takes 32 steps per full turn. Equal angles come out as a full turn in either direction.
Sweep flattenedSweep(double start, double end, bool clockwise) {
    double sweep;
    if (!clockwise) {
        sweep = end > start ? end - start : end + kTwoPi - start;
    } else {
        sweep = start > end ? -(start - end) : -(start + kTwoPi - end);
    }
    // Returning zero steps makes the sampling loops run not even once, so a segment with NaN or
    // infinite angles adds no points of its own.
    if (!std::isfinite(sweep)) return {};
    const double raw = std::fabs(sweep) / kTwoPi * 32;
    // A quarter turn gives 0.25 * 32 = 8 steps. At least two steps are taken, so even a very short
    // arc gets one interior point and does not collapse to its chord. The cap is applied before
    // the cast, because casting a double beyond the range of int is undefined.
    return {sweep, std::max(static_cast<int>(std::min(raw, 1e6)), 2)};
}

// The cubic in Bernstein form: t = 0 gives p0, t = 1 gives p3, and the four weights add up to 1 in
// between.
Point2 bezierPoint(const Point2& p0, const Point2& p1, const Point2& p2, const Point2& p3, double t) {
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

// Adds only the points strictly between a segment's ends. The caller has already added the start,
// and the end is the start of the next segment, so adding either here would repeat a vertex. A
// straight segment matches none of the branches and adds nothing.
void appendInteriorSamples(const BoundarySegment& segment, std::vector<Point2>& polygon) {
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, BoundaryCircleArc>) {
                const Sweep sweep = flattenedSweep(kind.startAngle, kind.endAngle, kind.clockwise);
                // Runs from 1 to steps - 1 to leave out both ends: a quarter circle of 8 steps
                // adds 7 points.
                for (int i = 1; i < sweep.steps; ++i) {
                    const double angle = kind.startAngle + sweep.signedSweep * i / sweep.steps;
                    polygon.emplace_back(kind.center.x() + kind.radius * std::cos(angle),
                                         kind.center.y() + kind.radius * std::sin(angle));
                }
            } else if constexpr (std::is_same_v<Kind, BoundaryEllipseArc>) {
                const Sweep sweep = flattenedSweep(kind.startAngle, kind.endAngle, kind.clockwise);
                const double cr = std::cos(kind.rotation), sr = std::sin(kind.rotation);
                for (int i = 1; i < sweep.steps; ++i) {
                    // The angle is the ellipse's parameter, not the direction seen from its
                    // centre. The point is first found along the axes and then rotated: with half
                    // axes 2 and 1, a rotation of 90° and t = 0, a is 2 and b is 0, which lands at
                    // (0, 2) from the centre.
                    const double t = kind.startAngle + sweep.signedSweep * i / sweep.steps;
                    const double a = kind.semiMajor * std::cos(t), b = kind.semiMinor * std::sin(t);
                    polygon.emplace_back(kind.center.x() + a * cr - b * sr, kind.center.y() + a * sr + b * cr);
                }
            } else if constexpr (std::is_same_v<Kind, BoundaryCubicBezier>) {
                // Seven samples at t = 1/8 to 7/8, whatever the length of the piece. The segment's
                // own ends serve as the outer control points.
                for (int i = 1; i <= 7; ++i) {
                    polygon.push_back(
                        bezierPoint(segment.fromPoint, kind.control1, kind.control2, segment.toPoint, i / 8.0));
                }
            }
        },
        segment.kind);
}

// Judged by the shape of the boundary segment, not by the element it was cut from. Whatever is
// none of the three curved kinds counts as a line.
DetectedArea::ElementType elementTypeOf(const BoundarySegmentKind& kind) {
    if (std::holds_alternative<BoundaryCircleArc>(kind)) return DetectedArea::ElementType::circle;
    if (std::holds_alternative<BoundaryEllipseArc>(kind)) return DetectedArea::ElementType::ellipse;
    if (std::holds_alternative<BoundaryCubicBezier>(kind)) return DetectedArea::ElementType::spline;
    return DetectedArea::ElementType::line;
}

bool withinDuplicateTolerance(const Point2& p, const Point2& q) { return (p - q).norm() < kDuplicateTolerance; }

// The same ellipse: the same foci (either way round) and the same sum of
// distances from them, wherever its third point stands on it.
bool ellipsesCoincide(const Ellipse2D& a, const Ellipse2D& b) {
    const Point2 &a1 = a.focus1->p, &a2 = a.focus2->p, &b1 = b.focus1->p, &b2 = b.focus2->p;
    // The foci have no fixed order, so both pairings are tried before the sizes are compared.
    if (!((withinDuplicateTolerance(a1, b1) && withinDuplicateTolerance(a2, b2)) ||
          (withinDuplicateTolerance(a1, b2) && withinDuplicateTolerance(a2, b1))))
        return false;
    // The sum of distances to the foci is the same for every point of an ellipse. With foci (-3,
    // 0) and (3, 0), the third points (5, 0) and (0, 4) give 8 + 2 and 5 + 5, both 10, and so the
    // same ellipse.
    const auto sum = [](const Ellipse2D& e) {
        return (e.point->p - e.focus1->p).norm() + (e.point->p - e.focus2->p).norm();
    };
    return std::fabs(sum(a) - sum(b)) < kDuplicateTolerance;
}

bool circlesCoincide(const Circle2D& a, const Circle2D& b) {
    return withinDuplicateTolerance(a.center->p, b.center->p) && std::fabs(a.radius - b.radius) < kDuplicateTolerance;
}

// One cubic piece against another, or against it walked backwards.
bool piecesCoincide(const CubicSegment2D& a, const CubicSegment2D& b, bool backwards) {
    // A cubic walked backwards has the same control points in reverse order, so p0 is held against
    // p3 and p1 against p2.
    if (backwards) {
        return withinDuplicateTolerance(a.p0, b.p3) && withinDuplicateTolerance(a.p1, b.p2) &&
               withinDuplicateTolerance(a.p2, b.p1) && withinDuplicateTolerance(a.p3, b.p0);
    }
    return withinDuplicateTolerance(a.p0, b.p0) && withinDuplicateTolerance(a.p1, b.p1) &&
           withinDuplicateTolerance(a.p2, b.p2) && withinDuplicateTolerance(a.p3, b.p3);
}

// The same curve: the same cubic pieces one after the other, walked either
// way; a closed one from any of its points, since a loop drawn again from
// another of its points, or backwards, traces the same points. The pieces,
// not the control points, are compared: they are the curve itself, handles
// included.
AreaDetectionEngine::Repeat splineRepeat(const Spline2D& kept, const Spline2D& other) {
    using Repeat = AreaDetectionEngine::Repeat;
    if (kept.isClosed() != other.isClosed()) return Repeat::none;
    const auto& p = kept.segments();
    const auto& q = other.segments();
    const std::size_t n = p.size();
    // Splines without pieces repeat nothing. Differing piece counts are no match either, even if
    // one curve was merely subdivided to give the other.
    if (n == 0 || q.size() != n) return Repeat::none;
    // An open spline can only begin at one of its ends, so a single offset is enough. A closed one
    // may begin at any of its n pieces.
    const std::size_t starts = kept.isClosed() ? n : 1;
    for (const bool backwards : {false, true}) {
        for (std::size_t s = 0; s < starts; ++s) {
            bool same = true;
            for (std::size_t i = 0; i < n && same; ++i) {
                // Walks the other spline's pieces from offset s, wrapping round. With n = 4 and s
                // = 1 this is 1, 2, 3, 0 forwards and 0, 3, 2, 1 backwards. Since i is at most n -
                // 1, the unsigned subtraction cannot drop below zero.
                const std::size_t j = backwards ? (s + n - 1 - i) % n : (s + i) % n;
                same = piecesCoincide(p[i], q[j], backwards);
            }
            // Forwards is tried in full first, so a curve that matches both ways is reported as
            // running the same way.
            if (same) return backwards ? Repeat::otherWay : Repeat::sameWay;
        }
    }
    return Repeat::none;
}

// An element kind's own rule for "repeats a kept one": the kept candidates
// come from a grid on the kept elements' first points, looked up at both
// ends of the new one (a repeat may run the other way).
template <class Element, class Overlaps, class Anchor>
class RepeatFinder {
public:
    RepeatFinder(Overlaps overlaps, Anchor anchor) : overlaps_(overlaps), anchor_(anchor) {}

    // The grid only narrows the search; the kind's own overlap rule decides. The lookups must
    // include each point at which a repeated element could have its anchor, or the repeat goes
    // unnoticed.
    bool repeatsKept(const Element& element, const std::vector<Point2>& lookups) const {
        for (const Point2& at : lookups) {
            bool found = false;
            // Once a match is found, the remaining candidates are still visited but no longer
            // tested.
            grid_.forEachCandidate(at, [&](std::size_t i) { found = found || overlaps_(element, *kept_[i]); });
            if (found) return true;
        }
        return false;
    }
    void keep(const Element& element) {
        // The grid stores the index the element is about to get in kept_, so the insertion must
        // come before the push_back.
        grid_.insert(kept_.size(), anchor_(element));
        kept_.push_back(&element);
    }

private:
    Overlaps overlaps_;
    Anchor anchor_;
    NearPointGrid grid_{kDuplicateTolerance};
    // Plain pointers that own nothing. The elements must outlive the finder, as they do in
    // deduplicateElements, where the caller's list holds them.
    std::vector<const Element*> kept_;
};

}  // namespace

// Drops null entries and elements with unusable coordinates, keeping the order of the rest. The
// later steps dereference elements and their points unchecked and rely on this.
AreaDetectionEngine::Elements AreaDetectionEngine::usableElements(const Elements& elements) {
    Elements usable;
    usable.reserve(elements.size());
    for (const auto& element : elements) {
        if (element && hasUsableCoordinates(*element)) usable.push_back(element);
    }
    return usable;
}

// Keeps the first of each group of repeats, in the original order. Each kind has its own finder,
// so elements of different kinds are never compared: an arc lying on a circle stays.
AreaDetectionEngine::Elements AreaDetectionEngine::deduplicateElements(const Elements& elements) {
    auto linesMatch = [](const Line2D& a, const Line2D& b) { return linesOverlap(a, b, kDuplicateTolerance); };
    auto lineAnchor = [](const Line2D& line) { return line.point1->p; };
    auto arcsMatch = [](const Arc2D& a, const Arc2D& b) { return arcsOverlap(a, b, kDuplicateTolerance); };
    auto arcAnchor = [](const Arc2D& arc) { return arc.center->p; };
    auto circlesMatch = [](const Circle2D& a, const Circle2D& b) { return circlesCoincide(a, b); };
    auto circleAnchor = [](const Circle2D& circle) { return circle.center->p; };
    auto ellipsesMatch = [](const Ellipse2D& a, const Ellipse2D& b) { return ellipsesCoincide(a, b); };
    auto ellipseAnchor = [](const Ellipse2D& ellipse) { return ellipse.focus1->p; };
    auto splinesMatch = [](const Spline2D& a, const Spline2D& b) { return splineRepeat(b, a) != Repeat::none; };
    // Taking front() needs at least one control point. The spline case below leaves the switch
    // before reaching the finder when there are none.
    auto splineAnchor = [](const Spline2D& spline) { return spline.controlPoints().front().position->p; };
    RepeatFinder<Line2D, decltype(linesMatch), decltype(lineAnchor)> lines(linesMatch, lineAnchor);
    RepeatFinder<Arc2D, decltype(arcsMatch), decltype(arcAnchor)> arcs(arcsMatch, arcAnchor);
    RepeatFinder<Circle2D, decltype(circlesMatch), decltype(circleAnchor)> circles(circlesMatch, circleAnchor);
    RepeatFinder<Ellipse2D, decltype(ellipsesMatch), decltype(ellipseAnchor)> ellipses(ellipsesMatch, ellipseAnchor);
    RepeatFinder<Spline2D, decltype(splinesMatch), decltype(splineAnchor)> splines(splinesMatch, splineAnchor);

    Elements kept;
    kept.reserve(elements.size());
    for (const auto& element : elements) {
        switch (element->kind()) {
            case Element2DKind::arc: {
                const auto& arc = static_cast<const Arc2D&>(*element);
                // This continue belongs to the for loop, not to the switch: it skips the push_back
                // at the end and so drops the element. The centre is the same whichever way an arc
                // runs, so one lookup is enough.
                if (arcs.repeatsKept(arc, {arc.center->p})) continue;
                arcs.keep(arc);
                break;
            }
            case Element2DKind::line: {
                const auto& line = static_cast<const Line2D&>(*element);
                // Kept lines are filed under their first point only. If (0,0)-(1,0) is kept and
                // (1,0)-(0,0) comes next, it is the lookup at the second end that finds it.
                if (lines.repeatsKept(line, {line.point1->p, line.point2->p})) continue;
                lines.keep(line);
                break;
            }
            case Element2DKind::circle: {
                const auto& circle = static_cast<const Circle2D&>(*element);
                if (circles.repeatsKept(circle, {circle.center->p})) continue;
                circles.keep(circle);
                break;
            }
            case Element2DKind::ellipse: {
                const auto& ellipse = static_cast<const Ellipse2D&>(*element);
                // Filed under the first focus, looked up at both, as the foci may have been given
                // the other way round.
                if (ellipses.repeatsKept(ellipse, {ellipse.focus1->p, ellipse.focus2->p})) continue;
                ellipses.keep(ellipse);
                break;
            }
            case Element2DKind::spline: {
                const auto& spline = static_cast<const Spline2D&>(*element);
                const auto& controls = spline.controlPoints();
                // Leaves the switch, not the loop: a spline without control points is kept without
                // being compared.
                if (controls.empty()) break;
                // A loop drawn again from another of its points has the kept
                // one's first point somewhere among its own.
                std::vector<Point2> lookups;
                if (spline.isClosed()) {
                    for (const auto& control : controls) lookups.push_back(control.position->p);
                } else {
                    lookups = {controls.front().position->p, controls.back().position->p};
                }
                if (splines.repeatsKept(spline, lookups)) continue;
                splines.keep(spline);
                break;
            }
            case Element2DKind::point:
            case Element2DKind::area: break;
        }
        kept.push_back(element);
    }
    return kept;
}

// Tells whether an element repeats a kept one and, if so, whether it runs along it or against it.
// It uses the same tests and tolerance as deduplicateElements, so the two agree on what a repeat
// is.
AreaDetectionEngine::Repeat AreaDetectionEngine::repeatOf(const Element2D& kept, const Element2D& element) {
    if (kept.kind() != element.kind()) return Repeat::none;
    const auto sameWay = [](bool same) { return same ? Repeat::sameWay : Repeat::otherWay; };
    switch (kept.kind()) {
        case Element2DKind::line: {
            const auto &a = static_cast<const Line2D&>(kept), &b = static_cast<const Line2D&>(element);
            if (!linesOverlap(a, b, kDuplicateTolerance)) return Repeat::none;
            // The overlap test has accepted one of the two pairings. If it is not start to start
            // and end to end, the line must run the other way.
            return sameWay(withinDuplicateTolerance(a.point1->p, b.point1->p) &&
                           withinDuplicateTolerance(a.point2->p, b.point2->p));
        }
        case Element2DKind::arc: {
            const auto &a = static_cast<const Arc2D&>(kept), &b = static_cast<const Arc2D&>(element);
            if (!arcsOverlap(a, b, kDuplicateTolerance)) return Repeat::none;
            // The overlap test has already matched the ends according to the two directions, so
            // comparing the flags is enough here.
            return sameWay(a.clockwise == b.clockwise);
        }
        // Circles and ellipses run one way round whatever point or focus
        // they were drawn from.
        case Element2DKind::circle:
            return circlesCoincide(static_cast<const Circle2D&>(kept), static_cast<const Circle2D&>(element))
                       ? Repeat::sameWay
                       : Repeat::none;
        case Element2DKind::ellipse:
            return ellipsesCoincide(static_cast<const Ellipse2D&>(kept), static_cast<const Ellipse2D&>(element))
                       ? Repeat::sameWay
                       : Repeat::none;
        case Element2DKind::spline:
            return splineRepeat(static_cast<const Spline2D&>(kept), static_cast<const Spline2D&>(element));
        case Element2DKind::point:
        case Element2DKind::area: return Repeat::none;
    }
    return Repeat::none;
}

// True only when both ends meet, in either order. Collinear lines that share just a stretch do not
// overlap in this sense.
bool AreaDetectionEngine::linesOverlap(const Line2D& a, const Line2D& b, double tolerance) {
    auto near = [&](const Point2& p, const Point2& q) { return (p - q).norm() < tolerance; };
    const Point2 &a1 = a.point1->p, &a2 = a.point2->p, &b1 = b.point1->p, &b2 = b.point2->p;
    return (near(a1, b1) && near(a2, b2)) || (near(a1, b2) && near(a2, b1));
}

// Two arcs match when centre, radius, sweep and ends agree. The radius is measured at the start
// point.
bool AreaDetectionEngine::arcsOverlap(const Arc2D& a, const Arc2D& b, double tolerance) {
    auto near = [&](const Point2& p, const Point2& q) { return (p - q).norm() < tolerance; };
    if (!near(a.center->p, b.center->p)) return false;
    const double ra = (a.startPoint->p - a.center->p).norm(), rb = (b.startPoint->p - b.center->p).norm();
    if (!(std::fabs(ra - rb) < tolerance)) return false;
    // The sweep is compared in radians. It tells a tiny arc from a nearly full one, whose ends can
    // lie equally close together.
    if (!(std::fabs(arcSweep(a) - arcSweep(b)) < 0.001)) return false;
    // Opposite directions need swapped ends: counter-clockwise from 0° to 90° and clockwise from
    // 90° to 0° both sweep 90° over the same points.
    if (a.clockwise == b.clockwise) return near(a.startPoint->p, b.startPoint->p) && near(a.endPoint->p, b.endPoint->p);
    return near(a.startPoint->p, b.endPoint->p) && near(a.endPoint->p, b.startPoint->p);
}

// Scales the merge distance with the size of the drawing, between 5e-4 and 0.01. An extent of 100
// gives 0.005; extents up to 10 stay at the lower limit, and from 200 on the upper one holds. The
// elements must not be null.
double AreaDetectionEngine::splitPointMergeThreshold(const Elements& elements) {
    constexpr double fallback = 0.01;
    std::optional<Rect2> united;
    for (const auto& element : elements) {
        const Rect2 bounds = element->bounds().standardized();
        // One element with infinite or NaN bounds would spoil the union for all the others, so it
        // is left out.
        if (!std::isfinite(bounds.x) || !std::isfinite(bounds.y) || !std::isfinite(bounds.width) ||
            !std::isfinite(bounds.height)) {
            continue;
        }
        united = united ? united->united(bounds) : bounds;
    }
    if (!united) return fallback;
    const double extent = std::max(std::fabs(united->width), std::fabs(united->height));
    // A drawing with no extent, such as a single point, has no scale to go by. The negated
    // comparison keeps zero out as well.
    if (!std::isfinite(extent) || !(extent > 0)) return fallback;
    return std::min(std::max(extent * 5e-5, 5e-4), fallback);
}

std::optional<VertexKey> AreaDetectionEngine::vertexKey(const Point2& point) { return VertexKey::from(point); }

// Cuts one element at its split points, each kind by what locates a cut on it: lines use parameter
// and point, splines the parameter alone, circles, ellipses and arcs the point. The source id is
// passed along so that segments can be traced back to their element.
std::vector<BoundarySegment> AreaDetectionEngine::splitElement(const Element2D& element,
                                                               const std::vector<SplitPoint>& splitPoints) const {
    const CurveSplitter::VertexKeyFunction key = &AreaDetectionEngine::vertexKey;
    const ObjectId source = element.objectId();
    auto pointCuts = [&] {
        std::vector<CurveSplitter::PointCut> cuts;
        // One extra place for the opposite cut that a circle or ellipse with a single cut
        // receives.
        cuts.reserve(splitPoints.size() + 1);
        for (const auto& split : splitPoints) cuts.push_back({split.point, split.isTangent});
        return cuts;
    };
    if (element.kind() == Line2D::elementKind) {
        std::vector<CurveSplitter::LineCut> cuts;
        cuts.reserve(splitPoints.size());
        for (const auto& split : splitPoints) cuts.push_back({split.parameter, split.point, split.isTangent});
        return CurveSplitter::splitLine(static_cast<const Line2D&>(element), cuts, key, source);
    }
    if (element.kind() == Circle2D::elementKind) {
        const auto& circle = static_cast<const Circle2D&>(element);
        if (splitPoints.empty()) return splitStandaloneCircle(circle, source);
        // The added cut is the first one mirrored through the centre: centre (1, 0) and cut (3, 0)
        // give (-1, 0). It is no contact with another curve, so it is not marked tangent.
        auto cuts = pointCuts();
        // One cut leaves a closed loop: cut it again opposite.
        if (cuts.size() == 1) cuts.push_back({2 * circle.center->p - cuts[0].point, false});
        return CurveSplitter::splitCircle(circle, cuts, key, source);
    }
    if (element.kind() == Ellipse2D::elementKind) {
        const auto& ellipse = static_cast<const Ellipse2D&>(element);
        if (splitPoints.empty()) return splitStandaloneEllipse(ellipse, source);
        auto cuts = pointCuts();
        // An ellipse is symmetric about its centre, so the mirrored point lies on it too.
        if (cuts.size() == 1) {
            cuts.push_back({2 * intersectionService.ellipseGeometry(ellipse).center - cuts[0].point, false});
        }
        return CurveSplitter::splitEllipse(ellipse, cuts, intersectionService, key, source);
    }
    if (const auto* spline = elementAs<Spline2D>(&element)) {
        if (splitPoints.empty()) {
            if (spline->isClosed()) return splitStandaloneClosedSpline(*spline, source);
            // An open spline without cuts still goes through the splitter, with an empty parameter
            // list.
            return CurveSplitter::splitSpline(*spline, {}, key, source);
        }
        std::vector<double> parameters;
        parameters.reserve(splitPoints.size());
        for (const auto& split : splitPoints) parameters.push_back(split.parameter);
        return CurveSplitter::splitSpline(*spline, parameters, key, source);
    }
    if (element.kind() == Arc2D::elementKind) {
        return CurveSplitter::splitArc(static_cast<const Arc2D&>(element), pointCuts(), key, source);
    }
    // Points and areas bound nothing and give no segments.
    return {};
}

std::vector<BoundarySegment> AreaDetectionEngine::splitStandaloneClosedSpline(const Spline2D& spline,
                                                                              std::optional<ObjectId> sourceElementID) {
    if (!spline.isClosed()) return {};
    const std::size_t n = spline.segments().size();
    if (n == 0) return {};
    std::vector<double> junctions;
    junctions.reserve(n);
    // Each piece takes an equal share of the parameter range: four pieces give 0, 0.25, 0.5 and
    // 0.75. The value 1 is left out because on a closed curve it is the same place as 0.
    for (std::size_t i = 0; i < n; ++i) junctions.push_back(static_cast<double>(i) / static_cast<double>(n));
    return CurveSplitter::splitSpline(spline, junctions, &AreaDetectionEngine::vertexKey, sourceElementID);
}

// Turns a face into a polygon whose last point joins back to the first without being repeated.
// Each segment must end where the next one starts, since only starts are added. A half circle
// closed by a line gives 1 + 1 + 15 = 17 points.
std::vector<Point2> AreaDetectionEngine::flattenedOutline(const std::vector<BoundarySegment>& face) {
    std::vector<Point2> polygon;
    polygon.reserve(face.size() * 2);
    for (const auto& segment : face) {
        polygon.push_back(segment.fromPoint);
        appendInteriorSamples(segment, polygon);
    }
    return polygon;
}

std::optional<DetectedArea> AreaDetectionEngine::buildDetectedArea(std::vector<BoundarySegment> face) {
    std::vector<Point2> polygon = flattenedOutline(face);
    // Two straight segments running there and back give only two points and enclose nothing.
    if (polygon.size() < 3) return std::nullopt;
    const double s = signedArea(polygon);
    // Written as a negation so that a NaN area is rejected along with the slivers.
    if (!(std::fabs(s) > 1e-6)) return std::nullopt;

    DetectedArea area;
    // The centroid takes the signed area, which matches the polygon's winding; only the stored
    // area drops the sign.
    area.centroid = polygonCentroid(polygon, s);
    area.boundingRect = boundingRect(polygon);
    area.area = std::fabs(s);
    for (const auto& segment : face) {
        area.elementTypes.insert(elementTypeOf(segment.kind));
        if (segment.sourceElementID) area.boundaryElementIDs.insert(*segment.sourceElementID);
    }
    // The polygon and the face are moved out last, after the centroid, the bounds and the loop
    // above have read them.
    area.boundary = std::move(polygon);
    area.curvedBoundary = std::move(face);
    return area;
}

}  // namespace brenmoor
