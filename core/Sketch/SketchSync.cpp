/*
 * Carries coordinates between a sketch model's 2D elements and their 3D counterparts. A full pass
 * reads every plane's stored elements back under the design's lock, merges the active plane's
 * lists into the published ones, then detects areas, and goes round again if another call arrived
 * meanwhile. While a script runs, a narrower path converts only the elements that read the moved
 * variables and leaves a sync owed; it falls back to the full pass when its conditions do not
 * hold.
 */
#include "Sketch/SketchSync.hpp"

#include <Eigen/LU>
#include <cmath>
#include <memory>
#include <optional>

#include "Design/Design.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Services/SketchSynchronizationCoordinator.hpp"
#include "Sketch/Services/SketchVariableReaders.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchModel.hpp"

namespace brenmoor {

namespace {

// Elements are converted in place, so every list sharing them sees the new coordinates. Entries
// are not tested for null.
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

void readBack(const SketchPlaneStorage& s, const Eigen::Matrix4d& world2sketch) {
    // Areas are not converted; the callers run area detection after the read-back.
    readBackAll(world2sketch, s.points, s.lines, s.circles, s.ellipses, s.splines, s.arcs);
}

}  // namespace

void SketchSync::sync2Dto3D() {
    for (const auto& point : model_.points()) model_.counterparts3D().ensure3DExists(point);
    for (const auto& line : model_.lines()) model_.counterparts3D().ensure3DExists(line);
    for (const auto& circle : model_.circles()) model_.counterparts3D().ensure3DExists(circle);
    for (const auto& ellipse : model_.ellipses()) model_.counterparts3D().ensure3DExists(ellipse);
}

void SketchSync::sync3Dto2D() {
    auto owner = model_.design();
    if (!owner) return;
    const Eigen::Matrix4d world2sketch = model_.frame().world2sketch;
    owner->withStateLock([&] { readBack(model_.sketchStore().published(), world2sketch); });
    model_.updateAreaDetection(false);
}

SketchSync::SketchSync(SketchModel& model)
    : model_(model), synchronizationCoordinator_(std::make_unique<SketchSynchronizationCoordinator>()) {}

SketchSync::~SketchSync() = default;

void SketchSync::forgetVariableReaders() { variableReaders_.reset(); }

void SketchSync::syncAllSketches3Dto2D() {
    // Reached when something inside a running pass asks for a sync. Three such calls during one
    // round still cost a single extra round, since they only raise the flag.
    if (syncInProgress_) {
        syncPending_ = true;
        return;
    }
    do {
        // Lowered before the work starts, so a request made during this round is still seen by the
        // loop condition.
        syncPending_ = false;
        syncInProgress_ = true;
        model_.didChange.markChanged();
        if (auto owner = model_.design()) {
            owner->withStateLock([&] {
                // Recorded under the same lock as the read-back, so the revision belongs to the
                // values being read.
                readBackRevision_ = owner->valueRevision();
                syncAllPlanesOnce();
            });
        }
        // The pass still counts as in progress here, so a sync requested during area detection is
        // deferred too.
        model_.detectAreasForAllPlanes();
        syncInProgress_ = false;
    } while (syncPending_);
    model_.sketchStore().checkInvariants();
}

void SketchSync::syncSketches3Dto2D(const std::vector<VarRef>& moved) {
    auto owner = model_.design();
    if (!owner || !model_.replay().isExecutingScript() || syncInProgress_) return syncAllSketches3Dto2D();
    if (!variableReaders_) variableReaders_ = std::make_unique<SketchVariableReaders>();
    const auto& store = model_.sketchStore();
    std::vector<SketchVariableReaders::PlaneLists> lists;
    for (std::size_t i = 0; i < store.allSketchStorage().size(); ++i) {
        const auto& s = store.allSketchStorage()[i];
        lists.push_back({i, &s.points, &s.lines, &s.circles, &s.ellipses, &s.splines, &s.arcs});
    }
    // The active plane goes in twice, stored and published, because the two lists can differ after
    // writes that bypass the storage operations. With three planes and active index 1, the entries
    // are for planes 0, 1, 2 and 1.
    if (store.activeIndex() >= 0) {
        const auto& p = store.published();
        lists.push_back({static_cast<std::size_t>(store.activeIndex()), &p.points, &p.lines, &p.circles, &p.ellipses,
                         &p.splines, &p.arcs});
    }
    if (!variableReaders_->refresh(lists, owner->elementRemovals())) return syncAllSketches3Dto2D();
    const auto& planes = store.sketches();
    // Filled at a plane's first reader, so a frame is computed at most once and planes without
    // readers cost nothing.
    std::vector<std::optional<Eigen::Matrix4d>> frames(planes.size());
    owner->withStateLock([&] {
        for (const auto& reader : variableReaders_->readers(moved)) {
            // Stored lists may outnumber the planes; such an entry has no frame to convert with.
            if (reader.plane >= planes.size()) continue;
            auto& frame = frames[reader.plane];
            if (!frame) frame = planes[reader.plane]->localFrame().world2sketch;
            reader.element->convert3Dto2D(*frame);
        }
    });
    // readBackRevision_ keeps its value, because not every plane was read in full.
    model_.didChange.markChanged();
    model_.replay().oweSyncAfterScript();
}

void SketchSync::syncAllPlanesOnce() {
    auto& store = model_.sketchStore();
    const auto planes = store.sketches();
    const int active = store.activeIndex();
    model_.didChange.markChanged();
    for (std::size_t i = 0; i < planes.size() && i < store.allSketchStorage().size(); ++i) {
        readBack(store.allSketchStorage()[i], planes[i]->localFrame().world2sketch);
    }
    const SketchPlaneStorage* stored = store.sketchStorage(active);
    if (!stored) return;
    const auto& merge = *synchronizationCoordinator_;
    const SketchPlaneStorage& shown = store.published();
    SketchPlaneStorage merged;
    merged.points = merge.syncPointsArray(shown.points, stored->points);
    merged.lines = merge.syncLinesArray(shown.lines, stored->lines);
    merged.circles = merge.syncCirclesArray(shown.circles, stored->circles);
    merged.ellipses = merge.syncEllipsesArray(shown.ellipses, stored->ellipses);
    merged.splines = merge.syncSplinesArray(shown.splines, stored->splines);
    merged.arcs = merge.syncArcsArray(shown.arcs, stored->arcs);
    merged.areas = stored->areas;
    // Replacing the lists sends no notification; the markChanged above stands for it.
    store.replacePublishedLists(std::move(merged));
}

bool SketchSync::validateCoordinateSystem() const { return isUsableFrame(model_.frame().sketch2world); }

bool SketchSync::isUsableCoordinateSystem(double viewScale, const Eigen::Matrix4d& sketch2world) {
    return viewScale > 0 && std::isfinite(viewScale) && isUsableFrame(sketch2world);
}

// The absolute value lets mirrored frames pass. A uniform scale of 1e-3 gives 1e-9 and is
// accepted, while 1e-5 gives 1e-15 and is refused.
bool SketchSync::isUsableFrame(const Eigen::Matrix4d& sketch2world) {
    const double determinant = sketch2world.determinant();
    return std::isfinite(determinant) && std::abs(determinant) > 1e-12;
}

}  // namespace brenmoor
