/*
 * Moves values between 2D sketch elements and their 3D counterparts, and gives sketches a fixed
 * origin point. Elements read themselves back through their plane's world2sketch matrix inside the
 * design's state lock; passes over whole sketches then detect areas after leaving it. The active
 * sketch lives in the model's own lists as well as in the store, so a full pass reads the store
 * first and merges the result into those lists. While a script runs, a narrower path reads back
 * just the elements found for the moved variables, and falls back to the full pass when it cannot.
 */
#include <Eigen/LU>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Services/SketchNameLookup.hpp"
#include "Sketch/Services/SketchSynchronizationCoordinator.hpp"
#include "Sketch/Services/SketchVariableReaders.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {

template <typename Element>
void readBack(const std::vector<std::shared_ptr<Element>>& list, const Eigen::Matrix4d& world2sketch) {
    for (const auto& element : list) element->convert3Dto2D(world2sketch);
}

// In the order given: points first, then the curves (whose defining points
// are read again). A circle takes its radius from its radius variable, 0
// when that is gone.
template <typename... Lists>
void readBackAll(const Eigen::Matrix4d& world2sketch, const Lists&... lists) {
    (readBack(lists, world2sketch), ...);
}

void readBack(const SketchModel::SketchStorage& s, const Eigen::Matrix4d& world2sketch) {
    readBackAll(world2sketch, s.points, s.lines, s.circles, s.ellipses, s.splines, s.arcs);
}

// Joins the texts of the three coordinate references; makeOriginPoint uses it once for their
// numbers and once for their fixed flags.
std::string refsText(const Point3D& point, const std::function<std::string(VarRef)>& text) {
    return text(point.refX) + ", " + text(point.refY) + ", " + text(point.refZ);
}

}  // namespace

void SketchModel::sync2Dto3D() {
    for (const auto& point : points_) counterparts3D().ensure3DExists(point);
    for (const auto& line : lines_) counterparts3D().ensure3DExists(line);
    for (const auto& circle : circles_) counterparts3D().ensure3DExists(circle);
    for (const auto& ellipse : ellipses_) counterparts3D().ensure3DExists(ellipse);
}

// Reads back the active sketch alone. Without a design nothing is read and the areas stay as they
// are.
void SketchModel::sync3Dto2D() {
    auto owner = design();
    if (!owner) return;
    const Eigen::Matrix4d world2sketch = frame().world2sketch;
    owner->withStateLock([&] { readBackAll(world2sketch, points_, lines_, circles_, ellipses_, splines_, arcs_); });
    updateAreaDetection(false);
}

// A call that arrives during a pass does not nest: it sets syncPending_ and returns, and the
// running loop goes round again. Three such calls within one pass still cost a single extra pass.
void SketchModel::syncAllSketches3Dto2D() {
    if (syncInProgress_) {
        syncPending_ = true;
        return;
    }
    do {
        // Cleared before the work starts, so a request made during the pass survives until the
        // loop condition is checked.
        syncPending_ = false;
        syncInProgress_ = true;
        didChange.markChanged();
        if (auto owner = design()) {
            owner->withStateLock([&] {
                // Taken in the same locked section as the read-back, so the revision belongs to
                // the values being read.
                readBackRevision_ = owner->valueRevision();
                syncAllPlanesOnce();
            });
        }
        detectAreasForAllPlanes();
        syncInProgress_ = false;
    } while (syncPending_);
}

// Without a design, outside a script or during a running pass this defers to the full sync, which
// in the last case merely notes the request.
void SketchModel::syncSketches3Dto2D(const std::vector<VarRef>& moved) {
    auto owner = design();
    if (!owner || !isExecutingScript_ || syncInProgress_) return syncAllSketches3Dto2D();
    if (!variableReaders_) variableReaders_ = std::make_unique<SketchVariableReaders>();
    std::vector<SketchVariableReaders::PlaneLists> lists;
    for (std::size_t i = 0; i < sketchStore_->store_.size(); ++i) {
        const auto& s = sketchStore_->store_[i];
        lists.push_back({i, &s.points, &s.lines, &s.circles, &s.ellipses, &s.splines, &s.arcs});
    }
    // The active plane gets a second entry under the same index, because its live lists are
    // separate from the stored ones and need reading back too.
    if (currentSketchIndex_ >= 0) {
        lists.push_back({static_cast<std::size_t>(currentSketchIndex_), &points_, &lines_, &circles_, &ellipses_,
                         &splines_, &arcs_});
    }
    if (!variableReaders_->refresh(lists, owner->elementRemovals())) return syncAllSketches3Dto2D();
    std::vector<std::optional<Eigen::Matrix4d>> frames(sketchStore_->sketches_.size());
    owner->withStateLock([&] {
        for (const auto& reader : variableReaders_->readers(moved)) {
            // Plane numbers come from positions in store_, and an entry beyond the end of
            // sketches_ has no frame to be read with.
            if (reader.plane >= sketchStore_->sketches_.size()) continue;
            auto& frame = frames[reader.plane];
            // Computed for the first reader on a plane and then reused: five readers on plane 2
            // ask for its frame once.
            if (!frame) frame = sketchStore_->sketches_[reader.plane]->localFrame().world2sketch;
            reader.element->convert3Dto2D(*frame);
        }
    });
    didChange.markChanged();
    // This path detects no areas, unlike the full sync, and leaves the flag set to record that.
    needsSyncAfterScriptExecution_ = true;
}

// Takes no lock itself; syncAllSketches3Dto2D calls it with the state lock held.
void SketchModel::syncAllPlanesOnce() {
    const auto planes = sketchStore_->sketches_;
    const int active = currentSketchIndex_;
    didChange.markChanged();
    for (std::size_t i = 0; i < planes.size() && i < sketchStore_->store_.size(); ++i) {
        readBack(sketchStore_->store_[i], planes[i]->localFrame().world2sketch);
    }
    // With no storage for the active index the live lists stay as they were, although the stored
    // planes have already been read back.
    const SketchStorage* stored = sketchStore().sketchStorage(active);
    if (!stored) return;
    const auto& merge = *synchronizationCoordinator_;
    listBookkeeping_.invalidate();
    points_ = merge.syncPointsArray(points_, stored->points);
    lines_ = merge.syncLinesArray(lines_, stored->lines);
    circles_ = merge.syncCirclesArray(circles_, stored->circles);
    ellipses_ = merge.syncEllipsesArray(ellipses_, stored->ellipses);
    splines_ = merge.syncSplinesArray(splines_, stored->splines);
    arcs_ = merge.syncArcsArray(arcs_, stored->arcs);
    areas_ = stored->areas;
}

bool SketchModel::validateCoordinateSystem() const { return isUsableFrame(frame().sketch2world); }

// The first test turns away zero, negative and NaN scales; infinity passes it and is caught by the
// second.
bool SketchModel::isUsableCoordinateSystem(double viewScale, const Eigen::Matrix4d& sketch2world) {
    return viewScale > 0 && std::isfinite(viewScale) && isUsableFrame(sketch2world);
}

bool SketchModel::isUsableFrame(const Eigen::Matrix4d& sketch2world) {
    const double determinant = sketch2world.determinant();
    return std::isfinite(determinant) && std::abs(determinant) > 1e-12;
}

// Builds the point but adds it to no list; that is left to the caller. The index must be valid for
// sketches_, as it is not checked here.
std::shared_ptr<Point2D> SketchModel::makeOriginPoint(int index, bool logCreation) {
    const auto& onPlane = sketchStore_->sketches_[static_cast<std::size_t>(index)];
    auto origin = Point2D::create(0, 0);
    counterparts3D_->pinPointToPlane(origin, onPlane, onPlane->localFrame().sketch2world);
    auto twin = origin->point3D.lock();
    auto owner = design();
    if (twin && owner) {
        // All three coordinates are fixed, so that solving does not move the origin off its
        // plane's zero point.
        for (VarRef ref : {twin->refX, twin->refY, twin->refZ}) owner->fixVar(ref);
        if (logCreation) {
            using NumericFormatting::format;
            auto number = [](VarRef ref) { return std::to_string(rawRef(ref)); };
            auto fixedText = [&](VarRef ref) { return std::string(owner->isVariableFixed(ref) ? "true" : "false"); };
            AppLogger::debug(AppLogCategory::design, "Created fixed origin point for sketch " + std::to_string(index) +
                                                         " at 2D: (" + format(origin->p.x()) + ", " +
                                                         format(origin->p.y()) +
                                                         "), 3D refs: " + refsText(*twin, number));
            AppLogger::debug(AppLogCategory::design, "Fixed DOFs: " + refsText(*twin, fixedText));
        }
    }
    // The name is given whether or not logCreation is set; that flag governs just the debug lines.
    const std::string name = commandLogger_->setOriginPointName(*origin, index, sketchStore_->sketchNames_);
    if (logCreation) {
        AppLogger::debug(
            AppLogCategory::design, "Named origin point '" + name + "' for sketch " + std::to_string(index));
    }
    return origin;
}

// The live lists hold one sketch at a time, so each other plane is swapped in, checked and swapped
// out again. With sketch 0 active and two planes, plane 0 is checked in place; for plane 1, sketch
// 0 is saved, 1 restored, completed and saved, and 0 restored.
void SketchModel::ensureOriginPointExists() {
    const int saved = currentSketchIndex_;
    for (int i = 0; static_cast<std::size_t>(i) < sketchStore_->sketches_.size() &&
                    static_cast<std::size_t>(i) < sketchStore_->store_.size();
         ++i) {
        if (i != saved) {
            saveSketchSnapshot(saved);
            restoreSketch(i);
        }
        if (std::none_of(
                points_.begin(), points_.end(), [](const auto& p) { return SketchNameLookup::isOriginPoint(*p); })) {
            auto origin = makeOriginPoint(i, true);
            didChange.markChanged();
            points_.push_back(origin);
            // For the active sketch no snapshot is saved afterwards, so without this line its
            // stored list would lack the new origin.
            sketchStore_->store_[static_cast<std::size_t>(i)].points = points_;
            listBookkeeping_.invalidate();
        }
        if (i != saved) {
            saveSketchSnapshot(i);
            restoreSketch(saved);
        }
    }
    didChange.markChanged();
}

std::map<std::string, std::shared_ptr<Point2D>> SketchModel::allOriginPointsByName() const {
    return SketchNameLookup::allOriginPoints(sketchStore_->store_, sketchStore_->sketchNames_);
}

std::shared_ptr<Point2D> SketchModel::originPoint(const std::string& name) const {
    return SketchNameLookup::originPoint(name, sketchStore_->store_, sketchStore_->sketchNames_);
}

std::shared_ptr<Element3D> SketchModel::findElement3D(const std::string& name) const {
    // Only names already given count: a lookup must not mint one.
    const auto logger = commandLogger_;
    auto found = SketchNameLookup::findElement(
        name, sketchStore_->store_, [&logger](Element2D& element) -> std::optional<std::string> {
            if (!logger) return SketchNaming::readScriptSymbolName(&element);
            return logger->existingVariableName(element);
        });
    if (found) return found;
    // Tried after the elements, so an element of the same name wins. The result is null when no
    // origin matches or its 3D point has expired.
    const auto origin = originPoint(name);
    return origin ? origin->point3D.lock() : nullptr;
}

// One entry per stored sketch, in store order; the live lists of the active sketch come from
// publishedSketchElements.
std::vector<SketchElementLists> SketchModel::storedSketchElements() const {
    return {sketchStore_->store_.begin(), sketchStore_->store_.end()};
}

SketchElementLists SketchModel::publishedSketchElements() const {
    return {points_, lines_, circles_, ellipses_, splines_, arcs_};
}

}  // namespace brenmoor
