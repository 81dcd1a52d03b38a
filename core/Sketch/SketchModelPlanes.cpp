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

int SketchModel::sketchIndex(const std::string& name) const {
    const std::string wanted = CommandText::lowercased(name);
    for (std::size_t i = 0; i < sketchNames.size(); ++i) {
        if (CommandText::lowercased(sketchNames[i]) == wanted) return static_cast<int>(i);
    }
    return currentSketchIndex_;
}

int SketchModel::addSketchPlane(const std::shared_ptr<Plane3D>& newPlane, const std::string& name) {
    auto owner = design();
    BRENMOOR_CHECK(owner, "a sketch plane is added to a design that still exists");
    const int index = owner->addSketchPlane(newPlane, name);
    sketches = owner->sketchPlanes();
    sketchNames = owner->sketchPlaneNames();
    store.emplace_back();
    auto origin = makeOriginPoint(index, false);
    store[static_cast<std::size_t>(index)].points = {origin};
    objectWillChange.send();
    return index;
}

void SketchModel::setCurrentSketchIndex(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= sketches.size() ||
        static_cast<std::size_t>(index) >= store.size()) {
        AppLogger::warning(
            AppLogCategory::sketch, "Ignoring switch to sketch index " + std::to_string(index) + ": no such plane.");
        return;
    }
    const int old = currentSketchIndex_;
    publish(currentSketchIndex_, index);
    saveSketchSnapshot(old);
    // The plane first: the incoming lists are detected against its frame.
    publish(plane_, sketches[static_cast<std::size_t>(index)]);
    restoreSketch(index);
    commandLogger_->updateSketchContext(index, sketchNames);
    visibilityModel_->invalidateAll();
}

void SketchModel::saveSketchSnapshot(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= store.size()) return;
    store[static_cast<std::size_t>(index)] = {points, lines, circles, ellipses, splines, arcs, areas};
}

void SketchModel::publishLists(SketchStorage lists) {
    publish(points, std::move(lists.points));
    publish(lines, std::move(lists.lines));
    publish(circles, std::move(lists.circles));
    publish(ellipses, std::move(lists.ellipses));
    publish(splines, std::move(lists.splines));
    publish(arcs, std::move(lists.arcs));
    publish(areas, std::move(lists.areas));
}

void SketchModel::restoreSketch(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= store.size()) return;
    publishLists(store[static_cast<std::size_t>(index)]);
    updateAreaDetection(false);
}

void SketchModel::restoreSketchWithoutAreaDetection(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= store.size()) return;
    SketchStorage taken = store[static_cast<std::size_t>(index)];
    setCurrentSketchIndex(index);
    publish(plane_, sketches[static_cast<std::size_t>(index)]);
    publishLists(std::move(taken));
}

}  // namespace brenmoor
