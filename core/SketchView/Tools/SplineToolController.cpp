/*
 * Collects control points click by click and hands them to the spline tool, closed or open.
 */
#include "SketchView/Tools/SplineToolController.hpp"

#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Tools/SketchSplineTool.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/CoordinateSnapping.hpp"

namespace brenmoor {

namespace {

// A click this near the first control point closes the spline.
constexpr double splineToolClosingRadius = 20;

}  // namespace

bool SplineToolController::click(const Point2& at) {
    const double scale = editor_.transform().scale();
    // The radius is in screen points and the click in sketch units, so at scale 4 it reaches 5
    // units. Testing this first keeps a closing click from adding another point.
    if (controlPoints_.size() >= 3 && (controlPoints_.front()->p - at).norm() < splineToolClosingRadius / scale)
        return commit(true);
    auto point = tool_.findNearbyPointForSpline(at, scale);
    controlPoints_.push_back(point ? point : Point2D::create(CoordinateSnapping::snap(Point2(at))));
    return false;
}

bool SplineToolController::finish() { return controlPoints_.size() >= 2 && commit(false); }

bool SplineToolController::commit(bool closed) {
    // The list is emptied before finalizing, so the clicks are gone even when no spline results.
    const auto points = std::move(controlPoints_);
    controlPoints_.clear();
    return tool_.finalizeSpline(points, closed, isConstruction_, editor_.transform().scale());
}

}  // namespace brenmoor
