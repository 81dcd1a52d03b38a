/*
 * Builds an arc from a centre, a start point and a raw end position, and enters it in the active
 * plane. Nearby existing points are reused first, then the 3D counterparts are made and the
 * command line is written. The plane's lists, the constraints and the areas change only after that
 * write succeeds, so a failure has just the design to roll back.
 */
#include "Sketch/Tools/SketchArcTool.hpp"

#include <cmath>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/Tools/SketchDesignCheckpoint.hpp"
#include "Sketch/Tools/SketchHitTesting.hpp"
#include "Sketch/Tools/SketchPointConstraints.hpp"
#include "Sketch/Tools/SketchStrictLogging.hpp"
#include "Utilities/CoordinateSnapping.hpp"

namespace brenmoor {

// The start point sets the radius and the raw end only the angle: centre (0,0), start (5,0) and
// raw end (0,9) give (0,5) before snapping. Snapping or reusing a nearby point can then shift the
// end off that exact radius.
SketchArcTool::ArcEndpoints SketchArcTool::resolveArcEndpoints(const std::shared_ptr<Point2D>& center,
                                                               const std::shared_ptr<Point2D>& start,
                                                               const Point2& rawEnd, double viewScale) {
    auto resolve = [&](const std::shared_ptr<Point2D>& given) {
        auto found = hitTesting_.findNearbyPoint(given->p, viewScale);
        return found ? found : given;
    };
    // Centre and start are resolved before the radius is measured, so it fits the points the arc
    // will really use.
    ArcEndpoints endpoints{resolve(center), resolve(start), nullptr};
    const Point2 c = endpoints.center->p;
    const double radius = (endpoints.start->p - c).norm();
    const double angle = std::atan2(rawEnd.y() - c.y(), rawEnd.x() - c.x());
    const Point2 end = CoordinateSnapping::snap(Point2(c + radius * Point2(std::cos(angle), std::sin(angle))));
    endpoints.end = hitTesting_.findNearbyPoint(end, viewScale);
    if (!endpoints.end) endpoints.end = Point2D::create(end);
    return endpoints;
}

bool SketchArcTool::finalizeArc(const std::shared_ptr<Point2D>& center, const std::shared_ptr<Point2D>& start,
                                const Point2& rawEnd, bool clockwise, bool isConstruction, double viewScale) {
    SketchModel& model = *model_;
    model.initializeStateManagement();
    const auto points = resolveArcEndpoints(center, start, rawEnd, viewScale);
    // Taken before any 3D element is made, so the rollback covers the points as well as the arc.
    const SketchDesignCheckpoint checkpoint(model.design());
    for (const auto& point : {points.center, points.start, points.end})
        model.counterparts3D().ensurePointPinnedToActivePlane(point);
    const auto arc = Arc2D::create(points.center, points.start, points.end, clockwise);
    arc->isConstruction = isConstruction;
    arc->convert2Dto3D(model.design(), model.plane(), model.frame().sketch2world);
    auto& logger = *model.commandLogger();
    if (!SketchStrictLogging::performStrictCommandLogging(
            model, "arc creation", [&] { checkpoint.rollback(); }, [&] { logger.sketchEdits().tryLogArc2D(*arc); }))
        return false;
    // Reused points may already be in the plane; adding a point is guarded against duplicates, so
    // they are not listed twice.
    for (const auto& point : {points.center, points.start, points.end}) model.sketchStore().addPointToStorage(point);
    model.sketchStore().addArcToStorage(arc);
    SketchPointConstraints::ensurePointOnArc(model, points.start, arc);
    SketchPointConstraints::ensurePointOnArc(model, points.end, arc);
    model.updateAreaDetection(false);
    return true;
}

}  // namespace brenmoor
