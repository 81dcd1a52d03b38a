#pragma once

#include <memory>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Circle2D;
class Point2D;
class SketchHitTesting;
class SketchModel;

// The model side of the circle tool's three ways: by centre and radius (the
// circle is in the sketch from the press and its radius follows the
// pointer), by the ends of a diameter and through three points. Centres and
// radii are rounded to 0.01; picked points that exist in the plane end up on
// the circle through a point-on-circle constraint, temporary ones only give
// their position. A circle the script refuses, or one without radius, leaves
// the sketch, the design and the script as they were.
class SketchCircleTools {
public:
    SketchCircleTools(std::shared_ptr<SketchModel> model, SketchHitTesting& hitTesting)
        : model_(std::move(model)), hitTesting_(hitTesting) {}

    // A circle of radius 0 on an existing point within 12 screen points, or
    // on a new point at the rounded position.
    std::shared_ptr<Circle2D> startCircle(const Point2& at, double viewScale);
    void updateCircle(const std::shared_ptr<Circle2D>& circle, const Point2& at);
    // Moves the centre onto an existing point there (the 3D circle is built
    // again on it), then writes the circle. True when the circle stands.
    bool finalizeCircle(const std::shared_ptr<Circle2D>& circle, double viewScale);
    void cancelCircle(const std::shared_ptr<Circle2D>& circle);

    // The second end is the existing point when given, else the rounded
    // position. Nothing when the rounded radius is not above 1e-6.
    bool finalizeDiameterCircle(const std::shared_ptr<Point2D>& point1, bool point1IsExisting, const Point2& point2,
                                const std::shared_ptr<Point2D>& existingPoint2, bool isConstruction);
    // The third position is the existing point's when given, else taken as
    // it is. Nothing for three collinear points.
    bool finalizeThreePointCircle(const std::shared_ptr<Point2D>& point1, bool point1IsExisting,
                                  const std::shared_ptr<Point2D>& point2, bool point2IsExisting, const Point2& point3,
                                  const std::shared_ptr<Point2D>& existingPoint3, bool isConstruction);

private:
    // Writes a circle on a new centre and adds both to the plane; false (with
    // everything of the commit taken back) when the script refuses it.
    std::shared_ptr<Circle2D> commitCircle(const Point2& center, double radius, bool isConstruction,
                                           const char* context);
    void takeBack(const std::shared_ptr<Circle2D>& circle, bool centerWasMade);

    std::shared_ptr<SketchModel> model_;
    SketchHitTesting& hitTesting_;
};

}  // namespace brenmoor
