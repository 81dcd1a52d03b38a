#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Element2D;
class Point2D;

// The geometry of rounding a corner where two lines or arcs meet in one
// shared end point: the arc's centre, its tangent points on both legs and
// its direction. Functions of their arguments; nothing is changed.
namespace SketchFilletGeometry {

// How a leg leaves the corner: a straight leg towards its far end, or an arc
// about its centre, turning counter-clockwise or not.
struct LineLeg {
    Point2 far;
};
struct ArcLeg {
    Point2 center;
    double radius = 0;
    bool departsCounterClockwise = false;
};
using FilletLeg = std::variant<LineLeg, ArcLeg>;

struct FilletComputation {
    Point2 tangentPoint1{0, 0};
    Point2 tangentPoint2{0, 0};
    Point2 center{0, 0};
    // From tangentPoint1 to tangentPoint2.
    bool clockwise = false;
    // The leg is an arc and the fillet lies inside its circle.
    bool internalTangency1 = false;
    bool internalTangency2 = false;
};

// A line's (point1, point2), an arc's (startPoint, endPoint); nothing for
// other kinds.
std::optional<std::pair<std::shared_ptr<Point2D>, std::shared_ptr<Point2D>>> filletEndpoints(const Element2D& element);
// The first end point of `a` that is also an end point of `b`, by identity.
std::shared_ptr<Point2D> sharedCorner(const Element2D& a, const Element2D& b);
std::optional<FilletLeg> filletLeg(const Element2D& element, const Point2D& corner);
std::optional<Point2> departureTangent(const FilletLeg& leg, const Point2& at);
std::optional<FilletComputation> computeFillet(const Point2& corner, const FilletLeg& leg1, const FilletLeg& leg2,
                                               double radius);
// computeFillet on the elements' legs, with each arc leg's tangent point
// inside its sweep and more than 1e-6 from its far end.
std::optional<FilletComputation> validatedFillet(const Element2D& element1, const Element2D& element2,
                                                 const Point2D& corner, double radius);

}  // namespace SketchFilletGeometry

}  // namespace brenmoor
