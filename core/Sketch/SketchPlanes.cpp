#include "Sketch/SketchPlanes.hpp"

#include <algorithm>
#include <functional>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADSketchEditWriter.hpp"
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
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/CommandText.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {

std::string refsText(const Point3D& point, const std::function<std::string(VarRef)>& text) {
    return text(point.refX) + ", " + text(point.refY) + ", " + text(point.refZ);
}

}  // namespace

const std::vector<std::shared_ptr<Plane3D>>& SketchPlanes::allSketchPlanes() const {
    static const std::vector<std::shared_ptr<Plane3D>> none;
    auto owner = model_.design();
    return owner ? owner->referenceSystem().list() : none;
}

void SketchPlanes::flushCurrentSketch() { model_.saveSketchSnapshot(model_.currentSketchIndex_); }

int SketchPlanes::sketchIndex(const std::string& name) const {
    const std::string wanted = CommandText::lowercased(name);
    for (std::size_t i = 0; i < model_.sketchStore_->sketchNames_.size(); ++i) {
        if (CommandText::lowercased(model_.sketchStore_->sketchNames_[i]) == wanted) return static_cast<int>(i);
    }
    return model_.currentSketchIndex_;
}

int SketchPlanes::addSketchPlane(const std::shared_ptr<Plane3D>& newPlane, const std::string& name) {
    auto owner = model_.design();
    BRENMOOR_CHECK(owner, "a sketch plane is added to a design that still exists");
    const int index = owner->referenceSystem().add(newPlane, name);
    model_.sketchStore_->sketches_ = owner->referenceSystem().list();
    model_.sketchStore_->sketchNames_ = owner->referenceSystem().names();
    model_.sketchStore_->store_.emplace_back();
    auto origin = makeOriginPoint(index, false);
    model_.sketchStore_->store_[static_cast<std::size_t>(index)].points = {origin};
    model_.listBookkeeping_.invalidate();
    model_.didChange.markChanged();
    return index;
}

void SketchPlanes::setCurrentSketchIndex(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= model_.sketchStore_->sketches_.size() ||
        static_cast<std::size_t>(index) >= model_.sketchStore_->store_.size()) {
        AppLogger::warning(
            AppLogCategory::sketch, "Ignoring switch to sketch index " + std::to_string(index) + ": no such plane.");
        return;
    }
    const int old = model_.currentSketchIndex_;
    model_.publish(model_.currentSketchIndex_, index);
    model_.saveSketchSnapshot(old);
    // The plane first: the incoming lists are detected against its frame.
    model_.publish(model_.plane_, model_.sketchStore_->sketches_[static_cast<std::size_t>(index)]);
    restoreSketch(index);
    model_.commandLogger_->updateSketchContext(index, model_.sketchStore_->sketchNames_);
    model_.planeContentsReplaced.send();
}

void SketchPlanes::restoreSketch(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= model_.sketchStore_->store_.size()) return;
    model_.publishLists(model_.sketchStore_->store_[static_cast<std::size_t>(index)]);
    model_.updateAreaDetection(false);
}

void SketchPlanes::restoreSketchWithoutAreaDetection(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= model_.sketchStore_->store_.size()) return;
    SketchPlaneStorage taken = model_.sketchStore_->store_[static_cast<std::size_t>(index)];
    setCurrentSketchIndex(index);
    model_.publish(model_.plane_, model_.sketchStore_->sketches_[static_cast<std::size_t>(index)]);
    model_.publishLists(std::move(taken));
}

std::shared_ptr<Point2D> SketchPlanes::makeOriginPoint(int index, bool logCreation) {
    const auto& onPlane = model_.sketchStore_->sketches_[static_cast<std::size_t>(index)];
    auto origin = Point2D::create(0, 0);
    model_.counterparts3D_->pinPointToPlane(origin, onPlane, onPlane->localFrame().sketch2world);
    auto twin = origin->point3D.lock();
    auto owner = model_.design();
    if (twin && owner) {
        for (VarRef ref : {twin->refX, twin->refY, twin->refZ}) owner->variables().fixVar(ref);
        if (logCreation) {
            using NumericFormatting::format;
            auto number = [](VarRef ref) { return std::to_string(rawRef(ref)); };
            auto fixedText = [&](VarRef ref) {
                return std::string(owner->variables().isVariableFixed(ref) ? "true" : "false");
            };
            AppLogger::debug(AppLogCategory::design, "Created fixed origin point for sketch " + std::to_string(index) +
                                                         " at 2D: (" + format(origin->p.x()) + ", " +
                                                         format(origin->p.y()) +
                                                         "), 3D refs: " + refsText(*twin, number));
            AppLogger::debug(AppLogCategory::design, "Fixed DOFs: " + refsText(*twin, fixedText));
        }
    }
    const std::string name =
        model_.commandLogger_->sketchEdits().setOriginPointName(*origin, index, model_.sketchStore_->sketchNames_);
    if (logCreation) {
        AppLogger::debug(
            AppLogCategory::design, "Named origin point '" + name + "' for sketch " + std::to_string(index));
    }
    return origin;
}

void SketchPlanes::ensureOriginPointExists() {
    const int saved = model_.currentSketchIndex_;
    for (int i = 0; static_cast<std::size_t>(i) < model_.sketchStore_->sketches_.size() &&
                    static_cast<std::size_t>(i) < model_.sketchStore_->store_.size();
         ++i) {
        if (i != saved) {
            model_.saveSketchSnapshot(saved);
            restoreSketch(i);
        }
        if (std::none_of(model_.points_.begin(), model_.points_.end(),
                         [](const auto& p) { return SketchNameLookup::isOriginPoint(*p); })) {
            auto origin = makeOriginPoint(i, true);
            model_.didChange.markChanged();
            model_.points_.push_back(origin);
            model_.sketchStore_->store_[static_cast<std::size_t>(i)].points = model_.points_;
            model_.listBookkeeping_.invalidate();
        }
        if (i != saved) {
            model_.saveSketchSnapshot(i);
            restoreSketch(saved);
        }
    }
    model_.didChange.markChanged();
}

}  // namespace brenmoor
