#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Path2D.hpp"
#include "SketchView/DimensionAnnotation.hpp"
#include "SketchView/DimensionLabelPlacement.hpp"

namespace brenmoor {

class Arc2D;
class CADSymbolRegistry;
class Circle3D;
class Line2D;
class Line3D;
class Point2D;
class Point3D;
class SketchModel;
class Transform;

// Builds the annotations of the active sketch's dimensions and the pieces
// they are made of. Looking changes nothing: neither the design, the model
// nor the names the registry knows.
namespace DimensionAnnotations {

// One annotation per distance, point-line distance, radius and angle
// constraint whose elements the active plane shows, in the design's
// constraint order. Labels the user has not placed stand outside what they
// measure and clear of each other, their text measured by textSize.
std::vector<DimensionAnnotation> build(
    const SketchModel& model, const Transform& transform,
    const DimensionLabelPlacement::TextSize& textSize = DimensionLabelPlacement::estimatedTextSize);

// The active plane's element for a 3D one: by link, and for points also by
// the same three coordinate variables.
std::shared_ptr<Point2D> point2D(const SketchModel& model, const Point3D& point);
bool isEquivalentPoint(const Point3D& a, const Point3D& b);
std::shared_ptr<Line2D> line2D(const SketchModel& model, const Line3D& line);
// A line of the active plane whose ends are the two points, in either order.
std::shared_ptr<Line2D> lineMatchingEndpoints(const SketchModel& model, const Point3D& pointA, const Point3D& pointB);

// The foot on the infinite line (the line's first point for a degenerate one).
Point2 projection(const Point2& point, const Line2D& line);
// Where the two infinite lines cross; none for parallel or degenerate lines.
std::optional<Point2> infiniteIntersection(const Line2D& lineA, const Line2D& lineB);
// The point at the arc's mid-angle along its own sweep, at radialFactor of
// the start point's radius.
Point2 arcMidPoint(const Arc2D& arc, double radialFactor);
// On the bisector of the half-lines towards the lines' midpoints, at least
// 24 screen points from the vertex.
Point2 defaultAngleMarker(const Point2& vertex, const Line2D& lineA, const Line2D& lineB, double scale);

// The number with the user's decimal places; "R" before radii, "°" after
// angles, "<name> = " in front of a bound dimension.
std::string formatDimensionValue(double value);
std::string dimensionLabel(const std::optional<std::string>& variableName, double value, bool isRadius, bool isAngle);
// "<line>.length", "distance(<pA>,<pB>)" and the like from the names the
// script already has; none when an element has no name.
std::optional<std::string> labelOffsetKey(const DimensionAnnotationKind& kind, const CADSymbolRegistry& registry);

}  // namespace DimensionAnnotations

}  // namespace brenmoor
