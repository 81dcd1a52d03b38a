/*
 * Draws a line as a live gesture: the press puts it into the sketch and the design, moves shift
 * its end, and the release or a cancellation closes it. Finishing snaps the end, rebuilds the 3D
 * line and has it written; a refusal removes the line and the ends that had no name. Cancelling
 * relies instead on what was recorded at the press, a design checkpoint and the script text.
 * Existing geometry has to be named before the press makes new points, or the two could not be
 * told apart later.
 */
#include "Sketch/Tools/SketchLineTool.hpp"

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/Tools/SketchPointSnapping.hpp"
#include "Sketch/Tools/SketchStrictLogging.hpp"
#include "Sketch/Tools/SketchToolRollback.hpp"
#include "Utilities/CoordinateSnapping.hpp"

namespace brenmoor {

SketchLineTool::Drawing SketchLineTool::startLine(const Point2& at, double viewScale) {
    SketchModel& model = *model_;
    // Names the sketch's existing geometry on first use: afterwards, an end
    // without a name is one this gesture made.
    model.initializeStateManagement();
    // Recorded after the naming above and before the first new point, so a cancellation undoes the
    // gesture but keeps those names.
    Drawing drawing{nullptr, SketchDesignCheckpoint(model.design()), model.commandLogger()->scriptText(), false};
    const Point2 q = CoordinateSnapping::snap(Point2(at));
    const auto pointsBefore = model.points().size();
    auto start = snapping_.findOrCreateSnappablePoint(at, viewScale);
    // The snapping call may return an old point or add one. With 5 points before, 5 afterwards
    // mean the start was already there and 6 mean it was made now.
    drawing.startWasInPlane = start && model.points().size() == pointsBefore;
    if (!start) {
        start = Point2D::create(q);
        model.counterparts3D().ensurePointPinnedToActivePlane(start);
    }
    // The end is a separate point even at the same position, because updateLine moves it alone.
    auto end = Point2D::create(q);
    model.counterparts3D().ensurePointPinnedToActivePlane(end);
    auto line = Line2D::create(start, end);
    line->convert2Dto3D(model.design(), model.plane(), model.frame().sketch2world);
    model.sketchStore().addPointToStorage(start);
    model.sketchStore().addPointToStorage(end);
    model.sketchStore().addLineToStorage(line);
    drawing.line = std::move(line);
    return drawing;
}

void SketchLineTool::updateLine(const std::shared_ptr<Line2D>& drawn, const Point2& at) {
    if (!drawn) return;
    // The end's 3D point keeps its place until the release.
    drawn->point2->p = CoordinateSnapping::snap(Point2(at));
    model_->counterparts3D().ensurePointPinnedToActivePlane(drawn->point2);
    model_->didChange.markChanged();
}

bool SketchLineTool::finalizeLine(const std::shared_ptr<Line2D>& drawn, double viewScale) {
    if (!drawn) return false;
    SketchModel& model = *model_;
    Line2D& line = *drawn;
    const bool startPointWasNew = SketchToolRollback::isUnnamed(model, line.point1);
    // May put another point into line.point2, so the pinning, the 3D line and the end's flag have
    // to follow it.
    snapLineEndpoint(line, viewScale);
    model.counterparts3D().ensurePointPinnedToActivePlane(line.point1);
    model.counterparts3D().ensurePointPinnedToActivePlane(line.point2);
    line.convert2Dto3D(model.design(), model.plane(), model.frame().sketch2world);
    const bool endPointWasNew = SketchToolRollback::isUnnamed(model, line.point2);
    auto& logger = *model.commandLogger();
    // Both flags were taken before the write, so the undo goes by how the ends stood then.
    const bool written = SketchStrictLogging::performStrictCommandLogging(
        model, "line creation", [&] { takeBack(drawn, startPointWasNew, endPointWasNew); },
        [&] { logger.sketchEdits().tryLogLine2D(line); });
    if (written) model.updateAreaDetection(false);
    return written;
}

void SketchLineTool::cancelLine(const Drawing& drawing) {
    if (!drawing.line) return;
    SketchModel& model = *model_;
    // The checkpoint covers only the design, so the store is cleared by hand. A start that was in
    // the plane before the press stays.
    model.sketchStore().removeLineFromStorage(drawing.line);
    if (!drawing.startWasInPlane) model.sketchStore().removePointFromStorage(drawing.line->point1);
    model.sketchStore().removePointFromStorage(drawing.line->point2);
    if (drawing.designBefore) drawing.designBefore->rollback();
    auto& logger = *model.commandLogger();
    // Snapping at the press can have changed the script; the reload is skipped when the text is
    // still the same.
    if (logger.scriptText() != drawing.scriptBefore) logger.reloadScriptCommands(drawing.scriptBefore);
    model.didChange.markChanged();
}

void SketchLineTool::snapLineEndpoint(Line2D& line, double viewScale) {
    SketchModel& model = *model_;
    const auto end = line.point2;
    // Taken out for the search, since the end would otherwise be found at distance 0 from itself.
    // It is put back when there is no other target.
    model.sketchStore().removePointFromStorage(end);
    const auto target = snapping_.findOrCreateSnappablePoint(end->p, viewScale, &line);
    if (!target || target == end) {
        model.sketchStore().addPointToStorage(end);
        return;
    }
    line.point2 = target;
    // The replaced end and the 3D line on it leave nothing in the design.
    SketchToolRollback::removeTwin(*model.design(), line.line3D.lock());
    SketchToolRollback::removeTwin(*model.design(), end->point3D.lock());
    // Cleared so that the conversion in finalizeLine makes a 3D line on the new end.
    line.line3D.reset();
}

// The line leaves the store and the design before its ends, so no point is dropped while the line
// still rests on it.
void SketchLineTool::takeBack(const std::shared_ptr<Line2D>& drawn, bool startPointWasNew, bool endPointWasNew) {
    SketchModel& model = *model_;
    const auto& line = drawn;
    model.sketchStore().removeLineFromStorage(line);
    SketchToolRollback::removeTwin(*model.design(), line->line3D.lock());
    // A named end (snapped or materialized) stays.
    if (startPointWasNew) SketchToolRollback::dropMadePoint(model, line->point1);
    if (endPointWasNew) SketchToolRollback::dropMadePoint(model, line->point2);
}

}  // namespace brenmoor
