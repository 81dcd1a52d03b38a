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
    readBackAll(world2sketch, s.points, s.lines, s.circles, s.ellipses, s.splines, s.arcs);
}

}  // namespace

void SketchSync::sync2Dto3D() {
    for (const auto& point : model_.points_) model_.counterparts3D().ensure3DExists(point);
    for (const auto& line : model_.lines_) model_.counterparts3D().ensure3DExists(line);
    for (const auto& circle : model_.circles_) model_.counterparts3D().ensure3DExists(circle);
    for (const auto& ellipse : model_.ellipses_) model_.counterparts3D().ensure3DExists(ellipse);
}

void SketchSync::sync3Dto2D() {
    auto owner = model_.design();
    if (!owner) return;
    const Eigen::Matrix4d world2sketch = model_.frame().world2sketch;
    owner->withStateLock([&] {
        readBackAll(world2sketch, model_.points_, model_.lines_, model_.circles_, model_.ellipses_, model_.splines_,
                    model_.arcs_);
    });
    model_.updateAreaDetection(false);
}

void SketchSync::syncAllSketches3Dto2D() {
    if (syncInProgress_) {
        syncPending_ = true;
        return;
    }
    do {
        syncPending_ = false;
        syncInProgress_ = true;
        model_.didChange.markChanged();
        if (auto owner = model_.design()) {
            owner->withStateLock([&] {
                readBackRevision_ = owner->valueRevision();
                syncAllPlanesOnce();
            });
        }
        model_.detectAreasForAllPlanes();
        syncInProgress_ = false;
    } while (syncPending_);
}

void SketchSync::syncSketches3Dto2D(const std::vector<VarRef>& moved) {
    auto owner = model_.design();
    if (!owner || !model_.replay_->isExecutingScript_ || syncInProgress_) return syncAllSketches3Dto2D();
    if (!model_.variableReaders_) model_.variableReaders_ = std::make_unique<SketchVariableReaders>();
    std::vector<SketchVariableReaders::PlaneLists> lists;
    for (std::size_t i = 0; i < model_.sketchStore_->store_.size(); ++i) {
        const auto& s = model_.sketchStore_->store_[i];
        lists.push_back({i, &s.points, &s.lines, &s.circles, &s.ellipses, &s.splines, &s.arcs});
    }
    if (model_.currentSketchIndex_ >= 0) {
        lists.push_back({static_cast<std::size_t>(model_.currentSketchIndex_), &model_.points_, &model_.lines_,
                         &model_.circles_, &model_.ellipses_, &model_.splines_, &model_.arcs_});
    }
    if (!model_.variableReaders_->refresh(lists, owner->elementRemovals())) return syncAllSketches3Dto2D();
    std::vector<std::optional<Eigen::Matrix4d>> frames(model_.sketchStore_->sketches_.size());
    owner->withStateLock([&] {
        for (const auto& reader : model_.variableReaders_->readers(moved)) {
            if (reader.plane >= model_.sketchStore_->sketches_.size()) continue;
            auto& frame = frames[reader.plane];
            if (!frame) frame = model_.sketchStore_->sketches_[reader.plane]->localFrame().world2sketch;
            reader.element->convert3Dto2D(*frame);
        }
    });
    model_.didChange.markChanged();
    model_.replay_->needsSyncAfterScriptExecution_ = true;
}

void SketchSync::syncAllPlanesOnce() {
    const auto planes = model_.sketchStore_->sketches_;
    const int active = model_.currentSketchIndex_;
    model_.didChange.markChanged();
    for (std::size_t i = 0; i < planes.size() && i < model_.sketchStore_->store_.size(); ++i) {
        readBack(model_.sketchStore_->store_[i], planes[i]->localFrame().world2sketch);
    }
    const SketchPlaneStorage* stored = model_.sketchStore().sketchStorage(active);
    if (!stored) return;
    const auto& merge = *model_.synchronizationCoordinator_;
    model_.listBookkeeping_.invalidate();
    model_.points_ = merge.syncPointsArray(model_.points_, stored->points);
    model_.lines_ = merge.syncLinesArray(model_.lines_, stored->lines);
    model_.circles_ = merge.syncCirclesArray(model_.circles_, stored->circles);
    model_.ellipses_ = merge.syncEllipsesArray(model_.ellipses_, stored->ellipses);
    model_.splines_ = merge.syncSplinesArray(model_.splines_, stored->splines);
    model_.arcs_ = merge.syncArcsArray(model_.arcs_, stored->arcs);
    model_.areas_ = stored->areas;
}

bool SketchSync::validateCoordinateSystem() const { return isUsableFrame(model_.frame().sketch2world); }

bool SketchSync::isUsableCoordinateSystem(double viewScale, const Eigen::Matrix4d& sketch2world) {
    return viewScale > 0 && std::isfinite(viewScale) && isUsableFrame(sketch2world);
}

bool SketchSync::isUsableFrame(const Eigen::Matrix4d& sketch2world) {
    const double determinant = sketch2world.determinant();
    return std::isfinite(determinant) && std::abs(determinant) > 1e-12;
}

}  // namespace brenmoor
