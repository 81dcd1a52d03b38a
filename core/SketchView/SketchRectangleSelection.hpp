#pragma once

#include <memory>
#include <vector>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Arc2D;
class Circle2D;
class Element2D;
class Ellipse2D;
class Line2D;
class SketchEditorState;
class SketchModel;
class Spline2D;
class Transform;
struct CubicSegment2D;

// What a rectangle dragged on the canvas covers: the select tool toggles the
// elements inside it (dragged rightwards) or touching it (leftwards); the trim
// tool cuts every line, circle and arc it crosses at the point nearest its
// centre. Rectangles are in plane units; minimum edges belong to them,
// maximum edges do not.
namespace SketchRectangleSelection {

// The plane rectangle of two canvas corners.
Rect2 sketchRect(const Transform& transform, const Point2& from, const Point2& to);

// Toggles the covered points, lines, circles, ellipses, splines and arcs, in
// that order; nothing else changes.
void performRectangularSelection(SketchEditorState& editor, const Point2& from, const Point2& to);
// The elements a rectangle drag toggles: the crossing rule when dragged
// leftwards, else the window rule.
std::vector<std::shared_ptr<Element2D>> coveredElements(const SketchModel& model, const Rect2& rect, bool crossing);

struct TrimCandidate {
    std::shared_ptr<Element2D> element;
    // Rounded to 0.01.
    Point2 nearPoint;
};
// Trims each crossed non-construction line, circle and arc, in that order;
// an element an earlier cut of the same rectangle removed is skipped.
void performTrimInRectangle(SketchEditorState& editor, const Point2& from, const Point2& to);
std::vector<TrimCandidate> trimCandidates(const SketchModel& model, const Rect2& rect);

bool lineIntersectsRect(const Line2D& line, const Rect2& rect);
bool lineCompletelyInRect(const Line2D& line, const Rect2& rect);
bool circleIntersectsRect(const Circle2D& circle, const Rect2& rect);
bool circleCompletelyInRect(const Circle2D& circle, const Rect2& rect);
bool ellipseIntersectsRect(const Ellipse2D& ellipse, const Rect2& rect);
bool ellipseCompletelyInRect(const Ellipse2D& ellipse, const Rect2& rect);
bool splineIntersectsRect(const Spline2D& spline, const Rect2& rect);
bool splineCompletelyInRect(const Spline2D& spline, const Rect2& rect);
bool splineSegmentIntersectsRect(const CubicSegment2D& segment, const Rect2& rect);
bool arcIntersectsRect(const Arc2D& arc, const Rect2& rect);
bool arcCompletelyInRect(const Arc2D& arc, const Rect2& rect);

// The arc from start to end in its direction, both ends included: at least
// 17 samples, 65 for a full turn (an end equal to the start).
std::vector<Point2> arcSamples(const Arc2D& arc);
// `segments` points round the ellipse from the major axis end towards the
// second focus; none for a degenerate ellipse.
std::vector<Point2> sampleEllipseBoundary(const Ellipse2D& ellipse, int segments);
// Touching and collinear overlapping segments meet.
bool lineSegmentsIntersect(const Point2& p1, const Point2& p2, const Point2& p3, const Point2& p4);

Point2 closestPointOnLineSegment(const Point2& point, const Point2& p1, const Point2& p2);
Point2 closestPointOnCircle(const Point2& point, const Point2& center, double radius);
Point2 closestPointOnArc(const Point2& point, const Arc2D& arc);

}  // namespace SketchRectangleSelection

}  // namespace brenmoor
