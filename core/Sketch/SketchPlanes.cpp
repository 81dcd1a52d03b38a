/*
 * Switches and extends sketch planes by moving element lists between the store's published lists,
 * which the model works on, and its stored lists, one entry per plane index. Leaving a plane saves
 * the published lists under the old index before the incoming plane's entry is published over
 * them. Adding a plane goes through the design's reference system first; the store then reads the
 * planes again and gets an entry holding the origin point. One helper makes origin points: it pins
 * a point at (0, 0) to its plane, fixes its three 3D coordinates and names it.
 */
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
#include "Sketch/SketchSolving.hpp"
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
    // The function returns a reference, so the empty case needs a list that outlives the call.
    static const std::vector<std::shared_ptr<Plane3D>> none;
    auto owner = model_.design();
    return owner ? owner->referenceSystem().list() : none;
}

void SketchPlanes::flushCurrentSketch() { model_.sketchStore().saveSnapshot(model_.currentSketchIndex()); }

int SketchPlanes::sketchIndex(const std::string& name) const {
    const std::string wanted = CommandText::lowercased(name);
    const auto& names = model_.sketchStore().sketchNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (CommandText::lowercased(names[i]) == wanted) return static_cast<int>(i);
    }
    // A caller cannot tell this fallback from a match: with plane 2 active, an unknown name and
    // plane 2's own name both give 2.
    return model_.currentSketchIndex();
}

int SketchPlanes::addSketchPlane(const std::shared_ptr<Plane3D>& newPlane, const std::string& name) {
    auto owner = model_.design();
    BRENMOOR_CHECK(owner, "a sketch plane is added to a design that still exists");
    const int index = owner->referenceSystem().add(newPlane, name);
    auto& store = model_.sketchStore();
    // The store must know the new plane before makeOriginPoint runs, because that looks the plane
    // up in the store by index. Passing the index one past the last stored entry then asks for an
    // empty entry, which the code below reads back and fills.
    store.readPlanesFromDesign(*owner);
    store.replaceStoredLists(store.allSketchStorage().size(), {});
    auto origin = makeOriginPoint(index, false);
    SketchPlaneStorage lists = store.allSketchStorage()[static_cast<std::size_t>(index)];
    lists.points = {origin};
    store.replaceStoredLists(static_cast<std::size_t>(index), std::move(lists));
    model_.didChange.markChanged();
    store.checkInvariants();
    return index;
}

void SketchPlanes::setCurrentSketchIndex(int index) {
    auto& store = model_.sketchStore();
    if (index < 0 || static_cast<std::size_t>(index) >= store.sketches().size() ||
        static_cast<std::size_t>(index) >= store.allSketchStorage().size()) {
        AppLogger::warning(
            AppLogCategory::sketch, "Ignoring switch to sketch index " + std::to_string(index) + ": no such plane.");
        return;
    }
    const int old = model_.currentSketchIndex();
    // saveSnapshot gets the old index explicitly: the active index has already moved, while the
    // published lists are still the outgoing plane's. They have to be saved before restoreSketch
    // publishes over them.
    store.setActiveIndex(index);
    store.saveSnapshot(old);
    // The plane first: the incoming lists are detected against its frame.
    store.setActivePlane(store.sketches()[static_cast<std::size_t>(index)]);
    restoreSketch(index);
    model_.commandLogger()->updateSketchContext(index, store.sketchNames());
    store.checkInvariants();
    // The diagnosis speaks of the active plane only.
    model_.solving().refreshSketchDiagnostics();
    model_.planeContentsReplaced.send();
}

void SketchPlanes::restoreSketch(int index) {
    auto& store = model_.sketchStore();
    if (index < 0 || static_cast<std::size_t>(index) >= store.allSketchStorage().size()) return;
    store.publishLists(store.allSketchStorage()[static_cast<std::size_t>(index)]);
    model_.updateAreaDetection(false);
}

void SketchPlanes::restoreSketchWithoutAreaDetection(int index) {
    auto& store = model_.sketchStore();
    if (index < 0 || static_cast<std::size_t>(index) >= store.allSketchStorage().size()) return;
    // Copied before the switch, since switching to the plane that is already active saves the
    // published lists over this entry. If the entry holds 3 points and 5 are published, the switch
    // stores the 5 and the last call publishes the 3 taken here.
    SketchPlaneStorage taken = store.allSketchStorage()[static_cast<std::size_t>(index)];
    setCurrentSketchIndex(index);
    store.setActivePlane(store.sketches()[static_cast<std::size_t>(index)]);
    store.publishLists(std::move(taken));
}

std::shared_ptr<Point2D> SketchPlanes::makeOriginPoint(int index, bool logCreation) {
    const auto& onPlane = model_.sketchStore().sketches()[static_cast<std::size_t>(index)];
    auto origin = Point2D::create(0, 0);
    // Pinning has to come before the fixing below, which works on the coordinates of the point's
    // 3D twin.
    model_.counterparts3D().pinPointToPlane(origin, onPlane, onPlane->localFrame().sketch2world);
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
    // The name is set whatever logCreation says; that flag governs the debug output alone.
    const std::string name =
        model_.commandLogger()->sketchEdits().setOriginPointName(*origin, index, model_.sketchStore().sketchNames());
    if (logCreation) {
        AppLogger::debug(
            AppLogCategory::design, "Named origin point '" + name + "' for sketch " + std::to_string(index));
    }
    return origin;
}

void SketchPlanes::ensureOriginPointExists() {
    auto& store = model_.sketchStore();
    const int saved = model_.currentSketchIndex();
    for (int i = 0; static_cast<std::size_t>(i) < store.sketches().size() &&
                    static_cast<std::size_t>(i) < store.allSketchStorage().size();
         ++i) {
        // The active index stays at saved during the whole walk, and just the published lists are
        // swapped. Saving them first keeps the active plane's current edits, and putting them back
        // at the end of the pass lets the next pass save the right lists again.
        if (i != saved) {
            store.saveSnapshot(saved);
            restoreSketch(i);
        }
        const auto& points = store.published().points;
        if (std::none_of(
                points.begin(), points.end(), [](const auto& p) { return SketchNameLookup::isOriginPoint(*p); })) {
            auto origin = makeOriginPoint(i, true);
            model_.didChange.markChanged();
            SketchPlaneStorage lists = store.published();
            lists.points.push_back(origin);
            store.replacePublishedLists(lists);
            // Of the stored entry, just the points change here. The active plane gets no snapshot
            // at the end of its pass, so this step is what puts its new origin point into storage.
            SketchPlaneStorage stored = store.allSketchStorage()[static_cast<std::size_t>(i)];
            stored.points = lists.points;
            store.replaceStoredLists(static_cast<std::size_t>(i), std::move(stored));
        }
        if (i != saved) {
            store.saveSnapshot(i);
            restoreSketch(saved);
        }
    }
    model_.didChange.markChanged();
}

}  // namespace brenmoor
