#pragma once

#include <memory>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Element2D;
class Point2D;
class SketchModel;
class SketchSpatialIndex;

// What lies under the pointer on the active plane. Positions are in sketch
// units; tolerances in screen points, divided by the view scale.
class SketchHitTesting {
public:
    // The radius of findNearbyPoint, in screen points.
    static constexpr double nearbyPointRadius = 12;

    SketchHitTesting(std::shared_ptr<SketchModel> model, SketchSpatialIndex& index)
        : model_(std::move(model)), index_(index) {}

    // The first element near the position, by kind (points, lines, circles,
    // ellipses, splines, arcs, then areas containing it) and, within a kind,
    // by list order; none when nothing is near.
    std::shared_ptr<Element2D> hitTest(const Point2& at, double tolerance, double viewScale);
    // The nearest point within 12 screen points, the first on equal
    // distances.
    std::shared_ptr<Point2D> findNearbyPoint(const Point2& at, double viewScale);
    // A point at the position rounded to 0.01, in none of the plane's lists
    // and without a 3D point: a commit that keeps it pins it, and one that
    // only takes its position leaves nothing of it behind.
    std::shared_ptr<Point2D> createTemporaryPoint(const Point2& at);
    // What a click of a drawing tool picks: the nearby point, else a
    // temporary one.
    std::shared_ptr<Point2D> pickPoint(const Point2& at, double viewScale);
    // Whether this very point is one of the active plane's points.
    bool isPlanePoint(const std::shared_ptr<Point2D>& point) const;

private:
    std::shared_ptr<SketchModel> model_;
    SketchSpatialIndex& index_;
};

}  // namespace brenmoor
