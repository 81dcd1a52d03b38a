/*
 * Turns a rectangle dragged on screen into the sketch elements it picks, either to toggle their
 * selection or to trim them. Both paths first convert the two screen corners to a sketch
 * rectangle. Selection then tests each element for touching or for lying inside, depending on the
 * drag's horizontal direction; trimming collects the touched lines, circles and arcs with a point
 * on each near the rectangle's centre, and cuts them one by one. Lines and circles are tested by
 * direct geometry, ellipses and arcs through sampled points, and splines through control points
 * and samples. No state is kept between calls.
 */
#include "SketchView/SketchRectangleSelection.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Elements/Transform.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/ClampedInteger.hpp"
#include "Utilities/CoordinateSnapping.hpp"

namespace brenmoor::SketchRectangleSelection {

namespace {

constexpr double rectTwoPi = 2 * std::numbers::pi;

using RectEdge = std::pair<Point2, Point2>;

// The edges run round the rectangle, each starting where the previous one ended, so their first
// points are the four corners. circleIntersectsRect relies on that.
std::array<RectEdge, 4> rectangleEdges(const Rect2& r) {
    const Point2 a(r.minX(), r.minY()), b(r.maxX(), r.minY()), c(r.maxX(), r.maxY()), d(r.minX(), r.maxY());
    return {RectEdge{a, b}, RectEdge{b, c}, RectEdge{c, d}, RectEdge{d, a}};
}

// A segment wholly inside meets no edge and gives false, so the callers' intersection tests also
// look for points inside the rectangle.
bool segmentMeetsRectEdges(const Point2& p1, const Point2& p2, const Rect2& rect) {
    for (const auto& [from, to] : rectangleEdges(rect)) {
        if (lineSegmentsIntersect(p1, p2, from, to)) return true;
    }
    return false;
}

// The sign tells on which side of the line a-b the point c lies, and 0 means all three are in
// line. For a (0,0), b (1,0) and c (0,1) the result is -1.
double orientation(const Point2& a, const Point2& b, const Point2& c) {
    return (c.x() - a.x()) * (b.y() - a.y()) - (c.y() - a.y()) * (b.x() - a.x());
}

// Says that c is on the segment a-b only if c is already known to be in line with it; callers test
// for orientation 0 first.
bool inBoundingBox(const Point2& a, const Point2& b, const Point2& c) {
    return std::min(a.x(), b.x()) <= c.x() && c.x() <= std::max(a.x(), b.x()) && std::min(a.y(), b.y()) <= c.y() &&
           c.y() <= std::max(a.y(), b.y());
}

double angleOf(const Point2& from, const Point2& to) { return std::atan2(to.y() - from.y(), to.x() - from.x()); }

// The arc's sweep magnitude in (0, 2π]: an end at the start angle is a
// whole turn.
double arcSweepMagnitude(const Arc2D& arc) {
    const double start = angleOf(arc.center->p, arc.startPoint->p);
    const double end = angleOf(arc.center->p, arc.endPoint->p);
    double sweep = arc.clockwise ? start - end : end - start;
    // One added turn is enough, since atan2 angles differ by at most a turn. Counter-clockwise
    // from 170° to -170° gives -340°, which becomes 20°; clockwise gives 340° directly.
    if (sweep <= 0) sweep += rectTwoPi;
    return sweep;
}

double normalizedAngle(double angle) {
    double value = std::fmod(angle, rectTwoPi);
    // fmod keeps the sign of its input, so -90° stays -90° and needs a turn added to become 270°;
    // 450° already comes out as 90°.
    if (value < 0) value += rectTwoPi;
    return value;
}

Point2 bezierPoint(const CubicSegment2D& s, double t) {
    const double u = 1 - t;
    return u * u * u * s.p0 + 3 * t * u * u * s.p1 + 3 * t * t * u * s.p2 + t * t * t * s.p3;
}

template <typename Element>
bool stillInModel(const std::vector<std::shared_ptr<Element>>& list, const Element2D& element) {
    return std::any_of(list.begin(), list.end(), [&](const auto& member) { return member.get() == &element; });
}

// Covers the three kinds trimCandidates yields. A further kind added there must be added here too,
// or its candidates would be skipped.
bool isInModel(const SketchModel& model, const Element2D& element) {
    return stillInModel(model.lines(), element) || stillInModel(model.circles(), element) ||
           stillInModel(model.arcs(), element);
}

}  // namespace

Rect2 sketchRect(const Transform& transform, const Point2& from, const Point2& to) {
    const Point2 a = transform.applyScreenToSketch({std::min(from.x(), to.x()), std::min(from.y(), to.y())});
    const Point2 b = transform.applyScreenToSketch({std::max(from.x(), to.x()), std::max(from.y(), to.y())});
    // The corners were ordered on screen, but a transform that flips an axis reverses them again;
    // min and abs keep the width and height from going negative. The drag's direction is lost
    // here, so callers that need it must read the screen points.
    return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()), std::abs(b.y() - a.y())};
}

std::vector<std::shared_ptr<Element2D>> coveredElements(const SketchModel& model, const Rect2& rect, bool crossing) {
    std::vector<std::shared_ptr<Element2D>> found;
    auto collect = [&](const auto& list, auto crossTest, auto windowTest) {
        for (const auto& element : list) {
            if (crossing ? crossTest(*element, rect) : windowTest(*element, rect)) found.push_back(element);
        }
    };
    // A point has no extent, so touching and lying inside are the same test and crossing does not
    // matter.
    for (const auto& point : model.points()) {
        if (rect.contains(point->p)) found.push_back(point);
    }
    collect(model.lines(), lineIntersectsRect, lineCompletelyInRect);
    collect(model.circles(), circleIntersectsRect, circleCompletelyInRect);
    collect(model.ellipses(), ellipseIntersectsRect, ellipseCompletelyInRect);
    collect(model.splines(), splineIntersectsRect, splineCompletelyInRect);
    collect(model.arcs(), arcIntersectsRect, arcCompletelyInRect);
    return found;
}

void performRectangularSelection(SketchEditorState& editor, const Point2& from, const Point2& to) {
    const Rect2 rect = sketchRect(editor.transform(), from, to);
    // A drag to the left, such as x from 100 to 40, picks what the rectangle touches; a drag to
    // the right or straight down picks what lies inside. Covered elements that were already
    // selected become deselected, and the others join the order as coveredElements lists them:
    // points, lines, circles, ellipses, splines, arcs.
    for (const auto& element : coveredElements(*editor.model(), rect, to.x() - from.x() < 0)) {
        editor.toggleSelection(element);
    }
}

// Construction elements are left out, and ellipses and splines give no candidates. The near point
// is the element's point closest to the rectangle's centre, then snapped; it tells the trim which
// part was meant.
std::vector<TrimCandidate> trimCandidates(const SketchModel& model, const Rect2& rect) {
    const Point2 centre(rect.minX() + rect.width / 2, rect.minY() + rect.height / 2);
    std::vector<TrimCandidate> found;
    auto add = [&](const std::shared_ptr<Element2D>& element, const Point2& near) {
        found.push_back({element, CoordinateSnapping::snap(near)});
    };
    for (const auto& line : model.lines()) {
        if (!line->isConstruction && lineIntersectsRect(*line, rect)) {
            add(line, closestPointOnLineSegment(centre, line->point1->p, line->point2->p));
        }
    }
    for (const auto& circle : model.circles()) {
        if (!circle->isConstruction && circleIntersectsRect(*circle, rect)) {
            add(circle, closestPointOnCircle(centre, circle->center->p, circle->radius));
        }
    }
    for (const auto& arc : model.arcs()) {
        if (!arc->isConstruction && arcIntersectsRect(*arc, rect)) add(arc, closestPointOnArc(centre, *arc));
    }
    return found;
}

void performTrimInRectangle(SketchEditorState& editor, const Point2& from, const Point2& to) {
    SketchModel& model = *editor.model();
    // The candidates are complete before the first cut, because trimming changes the model's lists
    // that trimCandidates walks. Pieces created by a cut are therefore not trimmed again in the
    // same gesture.
    for (const auto& candidate : trimCandidates(model, sketchRect(editor.transform(), from, to))) {
        // A cut replaces the element it trims; the replaced one is gone.
        if (isInModel(model, *candidate.element)) model.edits().trimElement(candidate.element, candidate.nearPoint);
    }
}

bool lineCompletelyInRect(const Line2D& line, const Rect2& rect) {
    // A rectangle is convex, so with both ends inside the whole segment is inside.
    return rect.contains(line.point1->p) && rect.contains(line.point2->p);
}

bool lineIntersectsRect(const Line2D& line, const Rect2& rect) {
    if (rect.contains(line.point1->p) || rect.contains(line.point2->p)) return true;
    return segmentMeetsRectEdges(line.point1->p, line.point2->p, rect);
}

bool circleCompletelyInRect(const Circle2D& circle, const Rect2& rect) {
    const Point2 c = circle.center->p;
    const double r = circle.radius;
    return rect.minX() <= c.x() - r && c.x() + r <= rect.maxX() && rect.minY() <= c.y() - r && c.y() + r <= rect.maxY();
}

bool circleIntersectsRect(const Circle2D& circle, const Rect2& rect) {
    const Point2 c = circle.center->p;
    const double r = circle.radius;
    // Clamping the centre gives the rectangle's closest point. The outline meets the rectangle
    // when the radius lies between the closest and the farthest distance. For a square from (0,0)
    // to (2,2) and centre (1,1) these are 0 and about 1.41: radius 1 hits, while radius 5
    // surrounds the square and does not. Clamping needs a rectangle without negative sides.
    const Point2 nearest(std::clamp(c.x(), rect.minX(), rect.maxX()), std::clamp(c.y(), rect.minY(), rect.maxY()));
    double farthest = 0;
    for (const auto& [corner, next] : rectangleEdges(rect)) farthest = std::max(farthest, (corner - c).norm());
    return (nearest - c).norm() <= r && farthest >= r;
}

std::vector<Point2> sampleEllipseBoundary(const Ellipse2D& ellipse, int segments) {
    const Point2 f1 = ellipse.focus1->p;
    const Point2 f2 = ellipse.focus2->p;
    const Point2 q = ellipse.point->p;
    // The distances from a boundary point to the two foci add up to twice the long half-axis. Foci
    // (-3,0) and (3,0) with point (0,4) give a = 5, c = 3 and b = 4.
    const double a = ((q - f1).norm() + (q - f2).norm()) / 2;
    if (a <= 1e-9) return {};
    const double c = (f2 - f1).norm() / 2;
    // The floor keeps rounding from putting a negative number under the root when the ellipse is
    // almost flat.
    const double b = std::sqrt(std::max(a * a - c * c, 1e-12));
    const double phi = angleOf(f1, f2);
    const Point2 m = (f1 + f2) / 2;
    std::vector<Point2> samples;
    samples.reserve(static_cast<std::size_t>(std::max(segments, 0)));
    // The first sample is not repeated at the end, so whoever walks the outline must join the last
    // sample to the first.
    for (int i = 0; i < segments; ++i) {
        const double t = i * rectTwoPi / segments;
        const double x = a * std::cos(t);
        const double y = b * std::sin(t);
        samples.push_back(m + Point2(std::cos(phi) * x - std::sin(phi) * y, std::sin(phi) * x + std::cos(phi) * y));
    }
    return samples;
}

bool ellipseCompletelyInRect(const Ellipse2D& ellipse, const Rect2& rect) {
    const auto samples = sampleEllipseBoundary(ellipse, 96);
    // all_of is true for an empty list, so an ellipse too small to sample has to be excluded
    // explicitly.
    return !samples.empty() &&
           std::all_of(samples.begin(), samples.end(), [&](const Point2& p) { return rect.contains(p); });
}

bool ellipseIntersectsRect(const Ellipse2D& ellipse, const Rect2& rect) {
    const auto samples = sampleEllipseBoundary(ellipse, 96);
    if (samples.size() < 2) return false;
    if (std::any_of(samples.begin(), samples.end(), [&](const Point2& p) { return rect.contains(p); })) return true;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The modulo adds the closing chord. Testing chords finds an ellipse that cuts through a
        // narrow rectangle between two samples.
        if (segmentMeetsRectEdges(samples[i], samples[(i + 1) % samples.size()], rect)) return true;
    }
    return false;
}

bool splineCompletelyInRect(const Spline2D& spline, const Rect2& rect) {
    const auto& points = spline.controlPoints();
    return std::all_of(points.begin(), points.end(), [&](const auto& cp) { return rect.contains(cp.position->p); });
}

// Follows the curve as 20 chords and reports a chord that meets an edge. A curve wholly inside
// gives false here; splineIntersectsRect looks for inside points before calling this.
bool splineSegmentIntersectsRect(const CubicSegment2D& segment, const Rect2& rect) {
    Point2 previous = bezierPoint(segment, 0);
    for (int i = 1; i <= 20; ++i) {
        const Point2 next = bezierPoint(segment, i / 20.0);
        if (segmentMeetsRectEdges(previous, next, rect)) return true;
        previous = next;
    }
    return false;
}

bool splineIntersectsRect(const Spline2D& spline, const Rect2& rect) {
    const auto& points = spline.controlPoints();
    if (std::any_of(points.begin(), points.end(), [&](const auto& cp) { return rect.contains(cp.position->p); })) {
        return true;
    }
    for (const auto& segment : spline.segments()) {
        for (int i = 0; i <= 10; ++i) {
            if (rect.contains(bezierPoint(segment, i / 10.0))) return true;
        }
        if (splineSegmentIntersectsRect(segment, rect)) return true;
    }
    return false;
}

std::vector<Point2> arcSamples(const Arc2D& arc) {
    const Point2 c = arc.center->p;
    const double start = angleOf(c, arc.startPoint->p);
    const double sweep = arcSweepMagnitude(arc);
    const double signedSweep = arc.clockwise ? -sweep : sweep;
    // The number of steps grows with the sweep: a half turn gets about 32 and a whole turn about
    // 64, while short arcs keep at least 16. One more sample than steps is stored, so both ends
    // are included.
    const int n = std::max(16, ClampedInteger::from<int>(sweep / rectTwoPi * 64));
    const double r = (arc.startPoint->p - c).norm();
    std::vector<Point2> samples;
    samples.reserve(static_cast<std::size_t>(n + 1));
    for (int i = 0; i <= n; ++i) {
        const double theta = start + signedSweep * i / n;
        samples.push_back(c + r * Point2(std::cos(theta), std::sin(theta)));
    }
    return samples;
}

bool arcIntersectsRect(const Arc2D& arc, const Rect2& rect) {
    const auto samples = arcSamples(arc);
    return std::any_of(samples.begin(), samples.end(), [&](const Point2& p) { return rect.contains(p); });
}

bool arcCompletelyInRect(const Arc2D& arc, const Rect2& rect) {
    // There are at least 17 samples, so all_of does not run on an empty list.
    const auto samples = arcSamples(arc);
    return std::all_of(samples.begin(), samples.end(), [&](const Point2& p) { return rect.contains(p); });
}

bool lineSegmentsIntersect(const Point2& p1, const Point2& p2, const Point2& p3, const Point2& p4) {
    const double d1 = orientation(p3, p4, p1);
    const double d2 = orientation(p3, p4, p2);
    const double d3 = orientation(p1, p2, p3);
    const double d4 = orientation(p1, p2, p4);
    // A true crossing has each segment's ends strictly on opposite sides of the other, as with
    // (0,0)-(2,2) and (0,2)-(2,0). The return below adds contact at an end and overlap in line,
    // where an orientation is exactly 0.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    return (d1 == 0 && inBoundingBox(p3, p4, p1)) || (d2 == 0 && inBoundingBox(p3, p4, p2)) ||
           (d3 == 0 && inBoundingBox(p1, p2, p3)) || (d4 == 0 && inBoundingBox(p1, p2, p4));
}

Point2 closestPointOnLineSegment(const Point2& point, const Point2& p1, const Point2& p2) {
    const Point2 d = p2 - p1;
    const double lengthSquared = d.squaredNorm();
    if (lengthSquared <= 1e-12) return p1;
    // The point is projected onto the line and held between the ends. From (0,0) to (10,0), the
    // point (12,3) gives 120 / 100 = 1.2, clamped to 1, so the result is (10,0). The length test
    // above prevents a division by zero.
    const double t = std::clamp((point - p1).dot(d) / lengthSquared, 0.0, 1.0);
    return p1 + t * d;
}

Point2 closestPointOnCircle(const Point2& point, const Point2& center, double radius) {
    const Point2 v = point - center;
    const double length = v.norm();
    // At the centre no direction is closer than another, so the circle's point in the positive x
    // direction is used instead of dividing by zero.
    if (length <= 1e-12) return {center.x() + radius, center.y()};
    return center + radius * v / length;
}

Point2 closestPointOnArc(const Point2& point, const Arc2D& arc) {
    const Point2 c = arc.center->p;
    const Point2 s = arc.startPoint->p;
    const Point2 e = arc.endPoint->p;
    // A point at the centre has no angle of its own; it takes the start's, which makes delta 0 and
    // returns the start point.
    const double theta = (point - c).norm() > 1e-12 ? angleOf(c, point) : angleOf(c, s);
    const double start = normalizedAngle(angleOf(c, s));
    const double span = arcSweepMagnitude(arc);
    const double t = normalizedAngle(theta);
    // Measured from the start in the arc's own direction, so passing 0° does no harm:
    // counter-clockwise from 350° to 20° spans 30°, and a point at 10° gives -340°, normalised to
    // 20°, which is on the arc. Beyond the span the nearer end is returned, the start on a tie.
    const double delta = normalizedAngle(arc.clockwise ? start - t : t - start);
    if (delta <= span) return c + (s - c).norm() * Point2(std::cos(theta), std::sin(theta));
    return (e - point).norm() < (s - point).norm() ? e : s;
}

}  // namespace brenmoor::SketchRectangleSelection
