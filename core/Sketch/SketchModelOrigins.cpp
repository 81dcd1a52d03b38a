/*
 * Gives sketches an origin point: a 2D point at (0, 0) pinned to the plane, whose 3D coordinates
 * are fixed variables of the design. ensureOriginPointExists brings one sketch after another into
 * the working lists, looks for an origin there and adds the one makeOriginPoint builds if none is
 * found. The lists of the current sketch are back in place after each pass.
 */
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Services/SketchNameLookup.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {

// The callback chooses what is printed per coordinate, so one layout serves both the reference
// numbers and the fixed flags, as in "4, 5, 6" and "true, true, true".
std::string refsText(const Point3D& point, const std::function<std::string(VarRef)>& text) {
    return text(point.refX) + ", " + text(point.refY) + ", " + text(point.refZ);
}

}  // namespace

// The index must be valid, and the caller has to store the returned point; no sketch list is
// touched here.
std::shared_ptr<Point2D> SketchModel::makeOriginPoint(int index, bool logCreation) {
    const auto& onPlane = sketchStore_->sketches_[static_cast<std::size_t>(index)];
    auto origin = Point2D::create(0, 0);
    counterparts3D_->pinPointToPlane(origin, onPlane, onPlane->localFrame().sketch2world);
    // The twin is read after the pinning and may be absent; then nothing is fixed, but the point
    // still gets its name below.
    auto twin = origin->point3D.lock();
    auto owner = design();
    if (twin && owner) {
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
    const std::string name = commandLogger_->setOriginPointName(*origin, index, sketchStore_->sketchNames_);
    if (logCreation) {
        AppLogger::debug(
            AppLogCategory::design, "Named origin point '" + name + "' for sketch " + std::to_string(index));
    }
    return origin;
}

void SketchModel::ensureOriginPointExists() {
    const int saved = currentSketchIndex_;
    for (int i = 0; static_cast<std::size_t>(i) < sketchStore_->sketches_.size() &&
                    static_cast<std::size_t>(i) < sketchStore_->store_.size();
         ++i) {
        // With three sketches and index 1 current, passes 0 and 2 save sketch 1, load the other
        // one and swap back, while pass 1 works on the live lists.
        if (i != saved) {
            saveSketchSnapshot(saved);
            restoreSketch(i);
        }
        if (std::none_of(
                points_.begin(), points_.end(), [](const auto& p) { return SketchNameLookup::isOriginPoint(*p); })) {
            auto origin = makeOriginPoint(i, true);
            didChange.markChanged();
            points_.push_back(origin);
            // Written to the store directly because the current sketch gets no snapshot at the end
            // of its pass.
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

}  // namespace brenmoor
