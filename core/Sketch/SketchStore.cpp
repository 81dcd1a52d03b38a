/*
 * Keeps the 2D elements of the sketch planes twice for the active plane, as published lists and as
 * the stored lists at the active index, and once for the others. Edits of the active plane change
 * the published list first and bring the stored one into line; edits elsewhere touch the stored
 * list alone. The bookkeeping answers duplicate checks and tells whether both copies match, so
 * replacing element lists wholesale must invalidate it. Script additions run through the same
 * storage calls, are then logged, and are undone when logging throws.
 */
#include "Sketch/SketchStore.hpp"

#include <exception>
#include <string>
#include <type_traits>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandLoggerError.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Spline3D.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/SketchReplayMode.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/ChangeSignal.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

SketchStore::SketchStore(const std::shared_ptr<Design>& design, CADCommandLogger& logger,
                         const SketchReplayMode& replay, ChangeSignal& didChange,
                         Signal<const Element2D&>& elementRemoved)
    : design_(design), logger_(logger), replay_(replay), didChange_(didChange), elementRemoved_(elementRemoved) {
    // Checked before the planes are read, because sketches_.front() below needs at least one
    // plane.
    BRENMOOR_CHECK(
        design && !design->referenceSystem().list().empty(), "a sketch model needs a design with a sketch plane");
    readPlanesFromDesign(*design);
    activePlane_ = sketches_.front();
    // One empty set of lists per plane, so that an index into sketches_ is also an index into
    // store_.
    store_.resize(sketches_.size());
}

// ---- The active plane ----

void SketchStore::setActiveIndex(int index) { didChange_.assign(activeIndex_, index); }

// The index and the plane are set by separate calls. checkInvariants holds only once both name the
// same plane, so a switch has to make both calls before anything checks.
void SketchStore::setActivePlane(std::shared_ptr<Plane3D> plane) { didChange_.assign(activePlane_, std::move(plane)); }

// Replaces the published lists one by one through didChange_. The stored lists of the active plane
// stay as they were, so the bookkeeping is invalidated rather than left believing that the two
// copies match.
void SketchStore::publishLists(SketchPlaneStorage lists) {
    listBookkeeping_.invalidate();
    didChange_.assign(published_.points, std::move(lists.points));
    didChange_.assign(published_.lines, std::move(lists.lines));
    didChange_.assign(published_.circles, std::move(lists.circles));
    didChange_.assign(published_.ellipses, std::move(lists.ellipses));
    didChange_.assign(published_.splines, std::move(lists.splines));
    didChange_.assign(published_.arcs, std::move(lists.arcs));
    didChange_.assign(published_.areas, std::move(lists.areas));
}

void SketchStore::saveSnapshot(int index) {
    // Sent before the range check and before the copy: listeners hear of an index outside the
    // store too, and for a valid one they still find the earlier stored lists in place.
    snapshotSaved.send(index);
    if (index < 0 || static_cast<std::size_t>(index) >= store_.size()) return;
    store_[static_cast<std::size_t>(index)] = published_;
    listBookkeeping_.invalidate();
}

// Unlike publishLists, this swaps the lists without telling didChange_.
void SketchStore::replacePublishedLists(SketchPlaneStorage lists) {
    listBookkeeping_.invalidate();
    published_ = std::move(lists);
}

void SketchStore::publishAreas(std::vector<std::shared_ptr<Area2DAdapter>> areas) {
    didChange_.assign(published_.areas, std::move(areas));
    // Areas are copied to the active plane's stored lists at once, so both copies agree without a
    // snapshot. When the active index has no stored lists, only the published areas change.
    if (auto active = storageTarget(std::nullopt)) store_[*active].areas = published_.areas;
}

// ---- Planes and their stored lists ----

void SketchStore::readPlanesFromDesign(const Design& design) {
    // Planes and names are read together because checkInvariants wants them equal in number.
    // store_ is not resized here: after planes were added it must be brought to length by
    // resetStoredLists or replaceStoredLists.
    sketches_ = design.referenceSystem().list();
    sketchNames_ = design.referenceSystem().names();
}

// Leaves one empty set of lists per plane currently known. The published lists are not cleared.
void SketchStore::resetStoredLists() {
    store_.assign(sketches_.size(), SketchPlaneStorage{});
    listBookkeeping_.invalidate();
}

void SketchStore::replaceStoredLists(std::size_t index, SketchPlaneStorage lists) {
    // Grows on demand, so planes can be filled in any order. With one stored entry, index 3 grows
    // the store to four, and entries 1 and 2 stay empty until they are filled.
    if (index >= store_.size()) store_.resize(index + 1);
    store_[index] = std::move(lists);
    listBookkeeping_.invalidate();
}

void SketchStore::setStoredAreas(std::size_t index, std::vector<std::shared_ptr<Area2DAdapter>> areas) {
    // Does not grow the store: areas for an index without stored lists are dropped.
    if (index < store_.size()) store_[index].areas = std::move(areas);
}

void SketchStore::checkInvariants() const {
    BRENMOOR_CHECK(sketches_.size() == sketchNames_.size(), "every sketch plane has a name");
    // More stored lists than planes are allowed, since replaceStoredLists can grow the store past
    // the plane count; fewer would leave a plane without lists.
    BRENMOOR_CHECK(store_.size() >= sketches_.size(), "every sketch plane has stored lists");
    BRENMOOR_CHECK(activeIndex_ >= 0 && static_cast<std::size_t>(activeIndex_) < sketches_.size(),
                   "the active sketch index names a plane");
    BRENMOOR_CHECK(activePlane_ == sketches_[static_cast<std::size_t>(activeIndex_)],
                   "the active plane is the plane at the active index");
}

// ---- Stored lists ----

const SketchPlaneStorage* SketchStore::sketchStorage(int index) const {
    // The pointer returned leads into store_, so it must not be kept across a call that resizes or
    // reassigns the store.
    if (index < 0 || static_cast<std::size_t>(index) >= store_.size()) return nullptr;
    return &store_[static_cast<std::size_t>(index)];
}

const std::vector<SketchPlaneStorage>& SketchStore::allSketchStorage() const { return store_; }

std::optional<Size2> SketchStore::dimensionLabelOffset(const std::string& dimensionKey) const {
    auto it = dimensionLabelOffsets_.find(dimensionKey);
    // A label without an entry gives nullopt, which a caller can tell from a stored offset of
    // zero.
    if (it == dimensionLabelOffsets_.end()) return std::nullopt;
    return it->second;
}

// ---- Storage family ----

std::optional<std::size_t> SketchStore::storageTarget(std::optional<int> sketchIndex) const {
    // No index means the active plane. An index outside the store gives nullopt, on which adding
    // and removing do nothing and the reference query answers false.
    int target = sketchIndex.value_or(activeIndex_);
    if (target < 0 || static_cast<std::size_t>(target) >= store_.size()) return std::nullopt;
    return static_cast<std::size_t>(target);
}

// Appends an element to one plane's list. A null element or an unknown plane is ignored. Only
// points are checked for duplicates; for the other kinds, adding the same element twice lists it
// twice.
template <typename Element>
void SketchStore::addToStorage(const std::shared_ptr<Element>& element, std::optional<int> sketchIndex,
                               StoredList<Element> list) {
    constexpr bool guardsDuplicates = std::is_same_v<Element, Point2D>;
    auto target = storageTarget(sketchIndex);
    if (!target || !element) return;
    // A copy: the caller's pointer may live in one of the lists that grow here.
    const std::shared_ptr<Element> entry = element;
    auto& stored = store_[*target].*list;
    const bool active = *target == static_cast<std::size_t>(activeIndex_);
    // The list that leads for this plane: the published one when it is active, otherwise the
    // stored one. The duplicate check and the later report to the bookkeeping must both use this
    // list and its matching name.
    auto& guarded = active ? published_.*list : stored;
    const std::size_t guardedName = active ? SketchListBookkeeping::publishedList : *target;
    if constexpr (guardsDuplicates) {
        // Returns before anything is changed or announced, so adding a known point again has no
        // effect.
        if (listBookkeeping_.holds(guardedName, guarded, *entry)) return;
    }
    if (!active) {
        stored.push_back(entry);
    } else {
        didChange_.markChanged();
        // The stored list ends up a copy of the published one. It usually
        // mirrors it already, and then only grows by the same entry.
        auto& published = guarded;
        // Must be worked out before the push, while both lists still have their old length. With
        // the flag set and 7 entries in each, one push apiece gives 8 and 8; with 7 published and
        // 5 stored, the whole list is copied instead. Equal sizes alone would not prove equal
        // contents, hence the flag.
        const bool mirrors = listBookkeeping_.mirrors<Element>() && stored.size() == published.size();
        published.push_back(entry);
        if (mirrors) {
            stored.push_back(entry);
        } else {
            stored = published;
            listBookkeeping_.setMirrors<Element>(true);
        }
    }
    // Reported after the push, because the bookkeeping is handed the list at its new size.
    if constexpr (guardsDuplicates) listBookkeeping_.added(guardedName, guarded, *entry);
}

// Removes an element from one plane's list. On the active plane the published list is edited and
// then copied over the stored one, whatever the stored one held before.
template <typename Element>
void SketchStore::removeFromStorage(const std::shared_ptr<Element>& element, std::optional<int> sketchIndex,
                                    StoredList<Element> storedList) {
    auto target = storageTarget(sketchIndex);
    if (!target) return;
    const bool active = *target == static_cast<std::size_t>(activeIndex_);
    auto& list = active ? published_.*storedList : store_[*target].*storedList;
    // Announced for the active plane even when the element turns out not to be in its list.
    if (active) didChange_.markChanged();
    // A copy: the caller's pointer may be an entry of the list that shrinks.
    const std::shared_ptr<Element> entry = element;
    // Erases every entry equal to the pointer, so an element listed twice is gone after one call.
    const bool removed = std::erase(list, entry) > 0;
    if (active) {
        store_[*target].*storedList = list;
        // True after the full copy above, even when nothing was erased, so the next add can append
        // to both lists instead of copying.
        listBookkeeping_.setMirrors<Element>(true);
    }
    if constexpr (std::is_same_v<Element, Point2D>) {
        if (entry) listBookkeeping_.removed(active ? SketchListBookkeeping::publishedList : *target, list, *entry);
    }
    // Sent last, when the lists and the bookkeeping are settled, so listeners no longer find the
    // element there. The local copy keeps it alive while they run. An element that was not listed
    // sends nothing.
    if (removed && entry) elementRemoved_.send(*entry);
}

// This and the wrappers that follow only choose the list member for their kind; the rules are
// those of addToStorage and removeFromStorage.
void SketchStore::addPointToStorage(const std::shared_ptr<Point2D>& point, std::optional<int> sketchIndex) {
    addToStorage(point, sketchIndex, &SketchPlaneStorage::points);
}
void SketchStore::addLineToStorage(const std::shared_ptr<Line2D>& line, std::optional<int> sketchIndex) {
    addToStorage(line, sketchIndex, &SketchPlaneStorage::lines);
}
void SketchStore::addCircleToStorage(const std::shared_ptr<Circle2D>& circle, std::optional<int> sketchIndex) {
    addToStorage(circle, sketchIndex, &SketchPlaneStorage::circles);
}
void SketchStore::addEllipseToStorage(const std::shared_ptr<Ellipse2D>& ellipse, std::optional<int> sketchIndex) {
    addToStorage(ellipse, sketchIndex, &SketchPlaneStorage::ellipses);
}
void SketchStore::addSplineToStorage(const std::shared_ptr<Spline2D>& spline, std::optional<int> sketchIndex) {
    addToStorage(spline, sketchIndex, &SketchPlaneStorage::splines);
}
void SketchStore::addArcToStorage(const std::shared_ptr<Arc2D>& arc, std::optional<int> sketchIndex) {
    addToStorage(arc, sketchIndex, &SketchPlaneStorage::arcs);
}

void SketchStore::removePointFromStorage(const std::shared_ptr<Point2D>& point, std::optional<int> sketchIndex) {
    removeFromStorage(point, sketchIndex, &SketchPlaneStorage::points);
}
void SketchStore::removeLineFromStorage(const std::shared_ptr<Line2D>& line, std::optional<int> sketchIndex) {
    removeFromStorage(line, sketchIndex, &SketchPlaneStorage::lines);
}
void SketchStore::removeCircleFromStorage(const std::shared_ptr<Circle2D>& circle, std::optional<int> sketchIndex) {
    removeFromStorage(circle, sketchIndex, &SketchPlaneStorage::circles);
}
void SketchStore::removeEllipseFromStorage(const std::shared_ptr<Ellipse2D>& ellipse, std::optional<int> sketchIndex) {
    removeFromStorage(ellipse, sketchIndex, &SketchPlaneStorage::ellipses);
}
void SketchStore::removeSplineFromStorage(const std::shared_ptr<Spline2D>& spline, std::optional<int> sketchIndex) {
    removeFromStorage(spline, sketchIndex, &SketchPlaneStorage::splines);
}
void SketchStore::removeArcFromStorage(const std::shared_ptr<Arc2D>& arc, std::optional<int> sketchIndex) {
    removeFromStorage(arc, sketchIndex, &SketchPlaneStorage::arcs);
}

// Looks for the very same point object, not for equal coordinates, among the points that define
// the plane's lines, circles, ellipses, splines and arcs. For the active plane the published lists
// are searched, since they lead the stored ones.
bool SketchStore::pointIsReferencedByGeometry(const Point2D& point, std::optional<int> sketchIndex) const {
    auto target = storageTarget(sketchIndex);
    if (!target) return false;
    const bool active = *target == static_cast<std::size_t>(activeIndex_);
    const SketchPlaneStorage& stored = store_[*target];
    auto uses = [&](const std::shared_ptr<Point2D>& slot) { return slot.get() == &point; };
    for (const auto& line : active ? published_.lines : stored.lines) {
        if (uses(line->point1) || uses(line->point2)) return true;
    }
    for (const auto& circle : active ? published_.circles : stored.circles) {
        if (uses(circle->center)) return true;
    }
    for (const auto& ellipse : active ? published_.ellipses : stored.ellipses) {
        if (uses(ellipse->focus1) || uses(ellipse->focus2) || uses(ellipse->point)) return true;
    }
    for (const auto& spline : active ? published_.splines : stored.splines) {
        for (const auto& controlPoint : spline->controlPoints()) {
            if (uses(controlPoint.position)) return true;
        }
    }
    for (const auto& arc : active ? published_.arcs : stored.arcs) {
        if (uses(arc->center) || uses(arc->startPoint) || uses(arc->endPoint)) return true;
    }
    return false;
}

// Drops a point that no geometry of the plane uses any more, first from the lists and then its 3D
// twin from the design. The point must not be null, as it is dereferenced at once.
void SketchStore::removePointIfUnreferenced(const std::shared_ptr<Point2D>& point, std::optional<int> sketchIndex) {
    if (pointIsReferencedByGeometry(*point, sketchIndex)) return;
    removePointFromStorage(point, sketchIndex);
    auto twin = point->point3D.lock();
    auto owner = design_.lock();
    // The point holds its twin weakly and the store its design, so either may be gone by now; then
    // only the lists change. The design is edited under its state lock.
    if (twin && owner) owner->withStateLock([&] { owner->removeElementOnly(twin); });
}

// ---- Script-created elements ----

namespace {

// One overload per kind lets addScriptElement fetch the 3D twin without knowing which member holds
// it. Points and lines refer to theirs weakly, so the result is null once the twin has expired.
std::shared_ptr<Element3D> ownTwin(const Point2D& point) { return point.point3D.lock(); }
std::shared_ptr<Element3D> ownTwin(const Line2D& line) { return line.line3D.lock(); }
std::shared_ptr<Element3D> ownTwin(const Circle2D& circle) { return circle.circle3D; }
std::shared_ptr<Element3D> ownTwin(const Ellipse2D& ellipse) { return ellipse.ellipse3D; }
std::shared_ptr<Element3D> ownTwin(const Spline2D& spline) { return spline.spline3D; }
std::shared_ptr<Element3D> ownTwin(const Arc2D& arc) { return arc.arc3D; }

// What tells the six kinds apart when they are added.
template <typename Element>
struct ScriptAddKind {
    // The two storage calls must belong together: the second undoes the first when logging fails.
    void (SketchStore::*addToPlane)(const std::shared_ptr<Element>&, std::optional<int>);
    void (SketchStore::*removeFromPlane)(const std::shared_ptr<Element>&, std::optional<int>);
    void (CADSketchEditWriter::*logDefinition)(Element&);
    const char* noun;
};

}  // namespace

// Lends the free template below the store's members it works with. Most are references, so it must
// not outlive the store; it is built afresh for each addition. The design is held strongly for
// that long, or is null when it is already gone.
struct SketchStore::ScriptLineRoad {
    const SketchReplayMode& replay;
    CADCommandLogger& logger;
    std::shared_ptr<Design> design;
    ChangeSignal& didChange;
    int activeIndex;
};

SketchStore::ScriptLineRoad SketchStore::scriptLineRoad() {
    return {replay_, logger_, design_.lock(), didChange_, activeIndex_};
}

namespace {

// Adds an element to a plane and writes its definition to the command script. Returns true when it
// was added and logged, or when logging is off, and false when logging threw and the addition was
// taken back.
template <typename Element>
bool addScriptElement(const auto& road, SketchStore& store, const std::shared_ptr<Element>& element,
                      std::optional<int> sketchIndex, const ScriptAddKind<Element>& kind) {
    // Fixed once, so that taking back addresses the same plane as adding, even if the active plane
    // changes in between.
    const int index = sketchIndex.value_or(road.activeIndex);
    (store.*kind.addToPlane)(element, index);
    if (!road.replay.isUILoggingEnabled()) {
        // The storage call announces only edits of the active plane; this covers the other planes
        // as well.
        road.didChange.markChanged();
        return true;
    }
    auto& logger = road.logger;
    try {
        (logger.sketchEdits().*kind.logDefinition)(*element);
        road.didChange.markChanged();
        return true;
    } catch (const std::exception& error) {
        const CADCommandLoggerError converted = CADCommandLoggerError::from(error);
        logger.recordError(converted);
        AppLogger::log(AppLogLevel::error, AppLogCategory::command,
                       std::string("While handling ") + kind.noun + " creation: " + converted.description());
    }
    // Taken back whole, so the model never keeps an element the script lacks.
    (store.*kind.removeFromPlane)(element, index);
    // Removing from the plane edits only the 2D lists, so the twin has to be taken out of the
    // design separately.
    auto twin = ownTwin(*element);
    const auto& owner = road.design;
    if (twin && owner) owner->withStateLock([&] { owner->removeElementOnly(twin); });
    road.didChange.markChanged();
    return false;
}

}  // namespace

// Each of these pairs the storage calls of its kind with the matching log call, in a table built
// once. The noun goes into the error text: a failed point reads "While handling point creation: "
// and then the description.
bool SketchStore::addScriptPoint(const std::shared_ptr<Point2D>& point, std::optional<int> sketchIndex) {
    static const ScriptAddKind<Point2D> kind{&SketchStore::addPointToStorage, &SketchStore::removePointFromStorage,
                                             &CADSketchEditWriter::tryLogPoint2D, "point"};
    return addScriptElement(scriptLineRoad(), *this, point, sketchIndex, kind);
}
bool SketchStore::addScriptLine(const std::shared_ptr<Line2D>& line, std::optional<int> sketchIndex) {
    static const ScriptAddKind<Line2D> kind{&SketchStore::addLineToStorage, &SketchStore::removeLineFromStorage,
                                            &CADSketchEditWriter::tryLogLine2D, "line"};
    return addScriptElement(scriptLineRoad(), *this, line, sketchIndex, kind);
}
bool SketchStore::addScriptCircle(const std::shared_ptr<Circle2D>& circle, std::optional<int> sketchIndex) {
    static const ScriptAddKind<Circle2D> kind{&SketchStore::addCircleToStorage, &SketchStore::removeCircleFromStorage,
                                              &CADSketchEditWriter::tryLogCircle2D, "circle"};
    return addScriptElement(scriptLineRoad(), *this, circle, sketchIndex, kind);
}
bool SketchStore::addScriptEllipse(const std::shared_ptr<Ellipse2D>& ellipse, std::optional<int> sketchIndex) {
    static const ScriptAddKind<Ellipse2D> kind{&SketchStore::addEllipseToStorage,
                                               &SketchStore::removeEllipseFromStorage,
                                               &CADSketchEditWriter::tryLogEllipse2D, "ellipse"};
    return addScriptElement(scriptLineRoad(), *this, ellipse, sketchIndex, kind);
}
bool SketchStore::addScriptSpline(const std::shared_ptr<Spline2D>& spline, std::optional<int> sketchIndex) {
    static const ScriptAddKind<Spline2D> kind{&SketchStore::addSplineToStorage, &SketchStore::removeSplineFromStorage,
                                              &CADSketchEditWriter::tryLogSpline2D, "spline"};
    return addScriptElement(scriptLineRoad(), *this, spline, sketchIndex, kind);
}
bool SketchStore::addScriptArc(const std::shared_ptr<Arc2D>& arc, std::optional<int> sketchIndex) {
    static const ScriptAddKind<Arc2D> kind{
        &SketchStore::addArcToStorage, &SketchStore::removeArcFromStorage, &CADSketchEditWriter::tryLogArc2D, "arc"};
    return addScriptElement(scriptLineRoad(), *this, arc, sketchIndex, kind);
}

// Copies the element lists of each plane, in plane order. Later adds and removals do not alter the
// result, but the elements themselves are shared with the store.
std::vector<SketchElementLists> SketchStore::storedSketchElements() const { return {store_.begin(), store_.end()}; }

// Also a copy, taken from the published lists of the active plane.
SketchElementLists SketchStore::publishedSketchElements() const { return published_; }

}  // namespace brenmoor
