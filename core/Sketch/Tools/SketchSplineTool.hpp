#pragma once

#include <memory>
#include <vector>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Point2D;
class SketchModel;

// The model side of the spline tool: control points snap to the first point
// of the active plane (in list order, not the nearest) within 15 screen
// points; the spline through them is written and joins the plane with its
// new points. A spline the script refuses leaves the sketch, the design and
// the script as they were.
class SketchSplineTool {
public:
    // The radius of the control point search, in screen points.
    static constexpr double controlPointRadius = 15;

    explicit SketchSplineTool(std::shared_ptr<SketchModel> model) : model_(std::move(model)) {}

    std::shared_ptr<Point2D> findNearbyPointForSpline(const Point2& at, double viewScale) const;
    // Control points in drawing order (existing points or new ones without
    // 3D points); at least two. True when the spline stands. No solve follows.
    bool finalizeSpline(const std::vector<std::shared_ptr<Point2D>>& controlPoints, bool closed, bool isConstruction,
                        double viewScale);

private:
    std::shared_ptr<SketchModel> model_;
};

}  // namespace brenmoor
