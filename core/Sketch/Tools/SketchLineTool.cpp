#include "Sketch/Tools/SketchLineTool.hpp"

#include <algorithm>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/Tools/SketchPointSnapping.hpp"
#include "Sketch/Tools/SketchStrictLogging.hpp"
#include "Utilities/CoordinateSnapping.hpp"

namespace brenmoor {

std::shared_ptr<Line2D> SketchLineTool::startLine(const Point2& at, double viewScale) {
    SketchModel& model = *model_;
    // Names the sketch's existing geometry on first use: afterwards, an end
    // without a name is one this gesture made.
    model.initializeStateManagement();
    const Point2 q = CoordinateSnapping::snap(Point2(at));
    auto start = snapping_.findOrCreateSnappablePoint(at, viewScale);
    if (!start) {
        start = Point2D::create(q);
        model.ensurePointPinnedToActivePlane(start);
    }
    auto end = Point2D::create(q);
    model.ensurePointPinnedToActivePlane(end);
    auto line = Line2D::create(start, end);
    line->convert2Dto3D(model.design(), model.plane(), model.frame().sketch2world);
    model.addPointToStorage(start);
    model.addPointToStorage(end);
    model.addLineToStorage(line);
    return line;
}

void SketchLineTool::updateLine(const std::shared_ptr<Line2D>& drawn, const Point2& at) {
    if (!drawn) return;
    // The end's 3D point keeps its place until the release.
    drawn->point2->p = CoordinateSnapping::snap(Point2(at));
    model_->ensurePointPinnedToActivePlane(drawn->point2);
    model_->didChange.markChanged();
}

bool SketchLineTool::finalizeLine(const std::shared_ptr<Line2D>& drawn, double viewScale) {
    if (!drawn) return false;
    SketchModel& model = *model_;
    Line2D& line = *drawn;
    const bool startPointWasNew = !hasScriptName(line.point1);
    snapLineEndpoint(line, viewScale);
    model.ensurePointPinnedToActivePlane(line.point1);
    model.ensurePointPinnedToActivePlane(line.point2);
    line.convert2Dto3D(model.design(), model.plane(), model.frame().sketch2world);
    const bool endPointWasNew = !hasScriptName(line.point2);
    auto& logger = *model.commandLogger();
    const bool written = SketchStrictLogging::performStrictCommandLogging(
        model, "line creation", [&] { takeBack(drawn, startPointWasNew, endPointWasNew); },
        [&] { logger.tryLogLine2D(line); });
    if (written) model.updateAreaDetection(false);
    return written;
}

void SketchLineTool::cancelLine(const std::shared_ptr<Line2D>& drawn) {
    if (!drawn) return;
    takeBack(drawn, !hasScriptName(drawn->point1), !hasScriptName(drawn->point2));
    model_->didChange.markChanged();
}

void SketchLineTool::snapLineEndpoint(Line2D& line, double viewScale) {
    SketchModel& model = *model_;
    const auto end = line.point2;
    model.removePointFromStorage(end);
    const auto target = snapping_.findOrCreateSnappablePoint(end->p, viewScale, &line);
    if (!target || target == end) {
        model.addPointToStorage(end);
        return;
    }
    line.point2 = target;
    // The replaced end and the 3D line on it leave nothing in the design.
    const auto design = model.design();
    design->withStateLock([&] {
        if (auto twin = line.line3D.lock()) design->removeElementWithDirectConstraints(twin);
        if (auto twin = end->point3D.lock()) design->removeElementWithDirectConstraints(twin);
    });
    line.line3D.reset();
}

void SketchLineTool::takeBack(const std::shared_ptr<Line2D>& drawn, bool startPointWasNew, bool endPointWasNew) {
    SketchModel& model = *model_;
    const auto& line = drawn;
    model.removeLineFromStorage(line);
    const auto design = model.design();
    if (auto twin = line->line3D.lock()) design->removeElementWithDirectConstraints(twin);
    // An end the gesture made goes with its pinning, unless other geometry
    // came to use it; a named end (snapped or materialized) stays.
    for (const auto& [point, wasNew] :
         {std::pair{line->point1, startPointWasNew}, std::pair{line->point2, endPointWasNew}}) {
        if (!wasNew) continue;
        model.removePointIfUnreferenced(point);
        const auto& points = model.points();
        if (std::find(points.begin(), points.end(), point) != points.end()) continue;
        if (auto twin = point->point3D.lock()) design->removeElementWithDirectConstraints(twin);
    }
}

bool SketchLineTool::hasScriptName(const std::shared_ptr<Point2D>& point) const {
    return model_->commandLogger()->existingVariableName(point).has_value();
}

}  // namespace brenmoor
