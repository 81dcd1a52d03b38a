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
    // A point at the position rounded to 0.01, pinned to the active plane but
    // in none of its lists: the caller adds it or drops its 3D point again.
    std::shared_ptr<Point2D> createTemporaryPoint(const Point2& at);

private:
    std::shared_ptr<SketchModel> model_;
    SketchSpatialIndex& index_;
};

}  // namespace brenmoor
