/*
 * Turns picked control points into one spline of the sketch. Points near existing ones are swapped
 * for them, the spline and its 3D form are built, and the script line is written. Only then do the
 * points and the spline enter the sketch's storage, so a refused line needs just the design rolled
 * back.
 */
#include "Sketch/Tools/SketchSplineTool.hpp"

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/Tools/SketchDesignCheckpoint.hpp"
#include "Sketch/Tools/SketchStrictLogging.hpp"

namespace brenmoor {

std::shared_ptr<Point2D> SketchSplineTool::findNearbyPointForSpline(const Point2& at, double viewScale) const {
    // Dividing by the view scale gives sketch units: at scale 3 the radius is 5.
    const double tolerance = controlPointRadius / viewScale;
    for (const auto& point : model_->points())
        if ((point->p - at).norm() <= tolerance) return point;
    return nullptr;
}

bool SketchSplineTool::finalizeSpline(const std::vector<std::shared_ptr<Point2D>>& controlPoints, bool closed,
                                      bool isConstruction, double viewScale) {
    if (controlPoints.size() < 2) return false;
    SketchModel& model = *model_;
    model.initializeStateManagement();
    std::vector<std::shared_ptr<Point2D>> resolved;
    for (const auto& point : controlPoints) {
        const auto found = findNearbyPointForSpline(point->p, viewScale);
        // Two control points near one existing point both resolve to it, so the list can repeat a
        // point.
        resolved.push_back(found ? found : point);
    }
    // Must precede convert2Dto3D, whose changes to the design a rollback undoes.
    const SketchDesignCheckpoint checkpoint(model.design());
    const auto spline = Spline2D::create(resolved, closed);
    spline->isConstruction = isConstruction;
    spline->convert2Dto3D(model.design(), model.plane(), model.frame().sketch2world);
    auto& logger = *model.commandLogger();
    if (!SketchStrictLogging::performStrictCommandLogging(
            model, "spline creation", [&] { checkpoint.rollback(); },
            [&] { logger.sketchEdits().tryLogSpline2D(*spline); }))
        return false;
    for (const auto& point : resolved) model.sketchStore().addPointToStorage(point);
    model.sketchStore().addSplineToStorage(spline);
    model.updateAreaDetection(false);
    return true;
}

}  // namespace brenmoor
