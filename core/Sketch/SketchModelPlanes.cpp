/*
 * Keeps the planes of a model and the element lists of its sketches in step while sketches are
 * added and switched. The current sketch is edited in working lists; saveSketchSnapshot copies
 * these into store_ and restoreSketch loads a stored set back. One index addresses sketches_,
 * sketchNames_ and store_, so the three must keep the same length and order.
 */
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Design.hpp"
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
#include "Utilities/Check.hpp"
#include "Utilities/CommandText.hpp"

namespace brenmoor {

// Ignores case and takes the first match: with names "XY" and "Top", "top" gives 1. An unknown
// name gives the current index, so a miss cannot be told from a hit.
int SketchModel::sketchIndex(const std::string& name) const {
    const std::string wanted = CommandText::lowercased(name);
    for (std::size_t i = 0; i < sketchStore_->sketchNames_.size(); ++i) {
        if (CommandText::lowercased(sketchStore_->sketchNames_[i]) == wanted) return static_cast<int>(i);
    }
    return currentSketchIndex_;
}

int SketchModel::addSketchPlane(const std::shared_ptr<Plane3D>& newPlane, const std::string& name) {
    auto owner = design();
    BRENMOOR_CHECK(owner, "a sketch plane is added to a design that still exists");
    const int index = owner->addSketchPlane(newPlane, name);
    sketchStore_->sketches_ = owner->sketchPlanes();
    sketchStore_->sketchNames_ = owner->sketchPlaneNames();
    // The new plane needs its empty slot before the origin is stored under the new index below.
    sketchStore_->store_.emplace_back();
    auto origin = makeOriginPoint(index, false);
    // Goes to the store and not to points_, because the current sketch does not change.
    sketchStore_->store_[static_cast<std::size_t>(index)].points = {origin};
    listBookkeeping_.invalidate();
    didChange.markChanged();
    return index;
}

void SketchModel::setCurrentSketchIndex(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= sketchStore_->sketches_.size() ||
        static_cast<std::size_t>(index) >= sketchStore_->store_.size()) {
        AppLogger::warning(
            AppLogCategory::sketch, "Ignoring switch to sketch index " + std::to_string(index) + ": no such plane.");
        return;
    }
    const int old = currentSketchIndex_;
    publish(currentSketchIndex_, index);
    // The working lists still hold the old sketch here and must be saved before restoreSketch
    // replaces them.
    saveSketchSnapshot(old);
    // The plane first: the incoming lists are detected against its frame.
    publish(plane_, sketchStore_->sketches_[static_cast<std::size_t>(index)]);
    restoreSketch(index);
    commandLogger_->updateSketchContext(index, sketchStore_->sketchNames_);
    visibilityModel_->invalidateAll();
}

void SketchModel::saveSketchSnapshot(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= sketchStore_->store_.size()) return;
    sketchStore_->store_[static_cast<std::size_t>(index)] = {
        points_, lines_, circles_, ellipses_, splines_, arcs_, areas_};
    listBookkeeping_.invalidate();
}

// Takes the lists by value: restoreSketch hands in a stored entry, which stays intact while its
// copy is moved out.
void SketchModel::publishLists(SketchStorage lists) {
    listBookkeeping_.invalidate();
    publish(points_, std::move(lists.points));
    publish(lines_, std::move(lists.lines));
    publish(circles_, std::move(lists.circles));
    publish(ellipses_, std::move(lists.ellipses));
    publish(splines_, std::move(lists.splines));
    publish(arcs_, std::move(lists.arcs));
    publish(areas_, std::move(lists.areas));
}

void SketchModel::restoreSketch(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= sketchStore_->store_.size()) return;
    publishLists(sketchStore_->store_[static_cast<std::size_t>(index)]);
    updateAreaDetection(false);
}

void SketchModel::restoreSketchWithoutAreaDetection(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= sketchStore_->store_.size()) return;
    // Copied before the switch, because setCurrentSketchIndex saves the old lists and runs area
    // detection; the last line then publishes the lists, areas included, as they were stored on
    // entry.
    SketchStorage taken = sketchStore_->store_[static_cast<std::size_t>(index)];
    setCurrentSketchIndex(index);
    publish(plane_, sketchStore_->sketches_[static_cast<std::size_t>(index)]);
    publishLists(std::move(taken));
}

}  // namespace brenmoor
