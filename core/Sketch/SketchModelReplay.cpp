#include <exception>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandLoggerError.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/SketchVisibilityModel.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

// ---- Script mode ----

void SketchModel::setScriptExecutionMode(bool enabled) {
    isExecutingScript_ = enabled;
    publish(isReplayingScript_, enabled);
    commandLogger_->setSuspended(enabled);
    if (enabled || !needsSyncAfterScriptExecution_) return;
    needsSyncAfterScriptExecution_ = false;
    syncAllSketches3Dto2D();
    didChange.markChanged();
    // Projections of other sketches and bodies were computed before the run.
    visibilityModel_->invalidateAll();
}

void SketchModel::finishScriptReplay(int originalSketchIndex, bool clearCommands, const std::string& script) {
    if (currentSketchIndex_ != originalSketchIndex) setCurrentSketchIndex(originalSketchIndex);
    restoreSketch(currentSketchIndex_);
    syncAllSketches3Dto2D();
    if (clearCommands) {
        // The run may have made planes the script's context lines name.
        commandLogger_->updateSketchContext(currentSketchIndex_, sketchNames_);
        commandLogger_->reloadScriptCommands(script);
    }
    if (!needsSyncAfterScriptExecution_) return;
    // The passes above only owe their area detection (script mode is still
    // on), so this one owes it again and leaving script mode pays it once.
    needsSyncAfterScriptExecution_ = false;
    syncAllSketches3Dto2D();
    didChange.markChanged();
}

// ---- Reset ----

void SketchModel::clearGeometryOnly() {
    publishLists({});
    dimensionLabelOffsets_.clear();
    commandLogger_->symbolRegistry().reset();
    if (auto owner = design()) {
        owner->withStateLock([&] { owner->clearAllGeometry(); });
        sketches_ = owner->sketchPlanes();
        sketchNames_ = owner->sketchPlaneNames();
    }
    store_.assign(sketches_.size(), SketchStorage{});
    listBookkeeping_.invalidate();
    // Only the standard planes are left: a custom one falls back to the first.
    if (static_cast<std::size_t>(currentSketchIndex_) >= sketches_.size()) setCurrentSketchIndex(0);
    plane_ = sketches_[static_cast<std::size_t>(currentSketchIndex_)];
    didChange.markChanged();
    geometryCleared.send();
}

void SketchModel::clearAllGeometry() {
    clearGeometryOnly();
    commandLogger_->clearCommands();
    // The logger's suspension belongs to whoever runs the script.
    isExecutingScript_ = false;
    publish(isReplayingScript_, false);
}

// ---- Script-created elements ----

namespace {

std::shared_ptr<Element3D> ownTwin(const Point2D& point) { return point.point3D.lock(); }
std::shared_ptr<Element3D> ownTwin(const Line2D& line) { return line.line3D.lock(); }
std::shared_ptr<Element3D> ownTwin(const Circle2D& circle) { return circle.circle3D; }
std::shared_ptr<Element3D> ownTwin(const Ellipse2D& ellipse) { return ellipse.ellipse3D; }
std::shared_ptr<Element3D> ownTwin(const Spline2D& spline) { return spline.spline3D; }
std::shared_ptr<Element3D> ownTwin(const Arc2D& arc) { return arc.arc3D; }

// What tells the six kinds apart when they are added.
template <typename Element>
struct ScriptAddKind {
    void (SketchModel::*addToPlane)(const std::shared_ptr<Element>&, std::optional<int>);
    void (SketchModel::*removeFromPlane)(const std::shared_ptr<Element>&, std::optional<int>);
    void (CADCommandLogger::*logDefinition)(Element&);
    const char* noun;
};

template <typename Element>
bool addScriptElement(SketchModel& model, const std::shared_ptr<Element>& element, std::optional<int> sketchIndex,
                      const ScriptAddKind<Element>& kind) {
    const int index = sketchIndex.value_or(model.currentSketchIndex());
    (model.*kind.addToPlane)(element, index);
    if (!model.isUILoggingEnabled()) {
        model.didChange.markChanged();
        return true;
    }
    auto& logger = *model.commandLogger();
    try {
        (logger.*kind.logDefinition)(*element);
        model.didChange.markChanged();
        return true;
    } catch (const std::exception& error) {
        const CADCommandLoggerError converted = CADCommandLoggerError::from(error);
        logger.recordError(converted);
        AppLogger::log(AppLogLevel::error, AppLogCategory::command,
                       std::string("While handling ") + kind.noun + " creation: " + converted.description());
    }
    // Taken back whole, so the model never keeps an element the script lacks.
    (model.*kind.removeFromPlane)(element, index);
    auto twin = ownTwin(*element);
    auto owner = model.design();
    if (twin && owner) owner->withStateLock([&] { owner->removeElementOnly(twin); });
    model.didChange.markChanged();
    return false;
}

}  // namespace

bool SketchModel::addScriptPoint(const std::shared_ptr<Point2D>& point, std::optional<int> sketchIndex) {
    static const ScriptAddKind<Point2D> kind{&SketchModel::addPointToStorage, &SketchModel::removePointFromStorage,
                                             &CADCommandLogger::tryLogPoint2D, "point"};
    return addScriptElement(*this, point, sketchIndex, kind);
}
bool SketchModel::addScriptLine(const std::shared_ptr<Line2D>& line, std::optional<int> sketchIndex) {
    static const ScriptAddKind<Line2D> kind{
        &SketchModel::addLineToStorage, &SketchModel::removeLineFromStorage, &CADCommandLogger::tryLogLine2D, "line"};
    return addScriptElement(*this, line, sketchIndex, kind);
}
bool SketchModel::addScriptCircle(const std::shared_ptr<Circle2D>& circle, std::optional<int> sketchIndex) {
    static const ScriptAddKind<Circle2D> kind{&SketchModel::addCircleToStorage, &SketchModel::removeCircleFromStorage,
                                              &CADCommandLogger::tryLogCircle2D, "circle"};
    return addScriptElement(*this, circle, sketchIndex, kind);
}
bool SketchModel::addScriptEllipse(const std::shared_ptr<Ellipse2D>& ellipse, std::optional<int> sketchIndex) {
    static const ScriptAddKind<Ellipse2D> kind{&SketchModel::addEllipseToStorage,
                                               &SketchModel::removeEllipseFromStorage,
                                               &CADCommandLogger::tryLogEllipse2D, "ellipse"};
    return addScriptElement(*this, ellipse, sketchIndex, kind);
}
bool SketchModel::addScriptSpline(const std::shared_ptr<Spline2D>& spline, std::optional<int> sketchIndex) {
    static const ScriptAddKind<Spline2D> kind{&SketchModel::addSplineToStorage, &SketchModel::removeSplineFromStorage,
                                              &CADCommandLogger::tryLogSpline2D, "spline"};
    return addScriptElement(*this, spline, sketchIndex, kind);
}
bool SketchModel::addScriptArc(const std::shared_ptr<Arc2D>& arc, std::optional<int> sketchIndex) {
    static const ScriptAddKind<Arc2D> kind{
        &SketchModel::addArcToStorage, &SketchModel::removeArcFromStorage, &CADCommandLogger::tryLogArc2D, "arc"};
    return addScriptElement(*this, arc, sketchIndex, kind);
}

}  // namespace brenmoor
