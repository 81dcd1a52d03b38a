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
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

// ---- Stored lists ----

const SketchPlaneStorage* SketchStore::sketchStorage(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= store_.size()) return nullptr;
    return &store_[static_cast<std::size_t>(index)];
}

const std::vector<SketchPlaneStorage>& SketchStore::allSketchStorage() const { return store_; }

std::optional<Size2> SketchStore::dimensionLabelOffset(const std::string& dimensionKey) const {
    auto it = dimensionLabelOffsets_.find(dimensionKey);
    if (it == dimensionLabelOffsets_.end()) return std::nullopt;
    return it->second;
}

// ---- Storage family ----

std::optional<std::size_t> SketchStore::storageTarget(std::optional<int> sketchIndex) const {
    int target = sketchIndex.value_or(model_.currentSketchIndex_);
    if (target < 0 || static_cast<std::size_t>(target) >= store_.size()) return std::nullopt;
    return static_cast<std::size_t>(target);
}

template <typename Element>
void SketchStore::addToStorage(const std::shared_ptr<Element>& element, std::optional<int> sketchIndex,
                               StoredList<Element> storedList, PublishedList<Element> publishedList) {
    constexpr bool guardsDuplicates = std::is_same_v<Element, Point2D>;
    auto target = storageTarget(sketchIndex);
    if (!target || !element) return;
    // A copy: the caller's pointer may live in one of the lists that grow here.
    const std::shared_ptr<Element> entry = element;
    auto& stored = store_[*target].*storedList;
    const bool active = *target == static_cast<std::size_t>(model_.currentSketchIndex_);
    auto& guarded = active ? model_.*publishedList : stored;
    const std::size_t guardedName = active ? SketchListBookkeeping::publishedList : *target;
    if constexpr (guardsDuplicates) {
        if (model_.listBookkeeping_.holds(guardedName, guarded, *entry)) return;
    }
    if (!active) {
        stored.push_back(entry);
    } else {
        model_.didChange.markChanged();
        // The stored list ends up a copy of the published one. It usually
        // mirrors it already, and then only grows by the same entry.
        auto& published = guarded;
        const bool mirrors = model_.listBookkeeping_.mirrors<Element>() && stored.size() == published.size();
        published.push_back(entry);
        if (mirrors) {
            stored.push_back(entry);
        } else {
            stored = published;
            model_.listBookkeeping_.setMirrors<Element>(true);
        }
    }
    if constexpr (guardsDuplicates) model_.listBookkeeping_.added(guardedName, guarded, *entry);
}

template <typename Element>
void SketchStore::removeFromStorage(const std::shared_ptr<Element>& element, std::optional<int> sketchIndex,
                                    StoredList<Element> storedList, PublishedList<Element> publishedList) {
    auto target = storageTarget(sketchIndex);
    if (!target) return;
    const bool active = *target == static_cast<std::size_t>(model_.currentSketchIndex_);
    auto& list = active ? model_.*publishedList : store_[*target].*storedList;
    if (active) model_.didChange.markChanged();
    // A copy: the caller's pointer may be an entry of the list that shrinks.
    const std::shared_ptr<Element> entry = element;
    const bool removed = std::erase(list, entry) > 0;
    if (active) {
        store_[*target].*storedList = list;
        model_.listBookkeeping_.setMirrors<Element>(true);
    }
    if constexpr (std::is_same_v<Element, Point2D>) {
        if (entry)
            model_.listBookkeeping_.removed(active ? SketchListBookkeeping::publishedList : *target, list, *entry);
    }
    if (removed && entry) model_.elementRemoved.send(*entry);
}

void SketchStore::addPointToStorage(const std::shared_ptr<Point2D>& point, std::optional<int> sketchIndex) {
    addToStorage(point, sketchIndex, &SketchPlaneStorage::points, &SketchModel::points_);
}
void SketchStore::addLineToStorage(const std::shared_ptr<Line2D>& line, std::optional<int> sketchIndex) {
    addToStorage(line, sketchIndex, &SketchPlaneStorage::lines, &SketchModel::lines_);
}
void SketchStore::addCircleToStorage(const std::shared_ptr<Circle2D>& circle, std::optional<int> sketchIndex) {
    addToStorage(circle, sketchIndex, &SketchPlaneStorage::circles, &SketchModel::circles_);
}
void SketchStore::addEllipseToStorage(const std::shared_ptr<Ellipse2D>& ellipse, std::optional<int> sketchIndex) {
    addToStorage(ellipse, sketchIndex, &SketchPlaneStorage::ellipses, &SketchModel::ellipses_);
}
void SketchStore::addSplineToStorage(const std::shared_ptr<Spline2D>& spline, std::optional<int> sketchIndex) {
    addToStorage(spline, sketchIndex, &SketchPlaneStorage::splines, &SketchModel::splines_);
}
void SketchStore::addArcToStorage(const std::shared_ptr<Arc2D>& arc, std::optional<int> sketchIndex) {
    addToStorage(arc, sketchIndex, &SketchPlaneStorage::arcs, &SketchModel::arcs_);
}

void SketchStore::removePointFromStorage(const std::shared_ptr<Point2D>& point, std::optional<int> sketchIndex) {
    removeFromStorage(point, sketchIndex, &SketchPlaneStorage::points, &SketchModel::points_);
}
void SketchStore::removeLineFromStorage(const std::shared_ptr<Line2D>& line, std::optional<int> sketchIndex) {
    removeFromStorage(line, sketchIndex, &SketchPlaneStorage::lines, &SketchModel::lines_);
}
void SketchStore::removeCircleFromStorage(const std::shared_ptr<Circle2D>& circle, std::optional<int> sketchIndex) {
    removeFromStorage(circle, sketchIndex, &SketchPlaneStorage::circles, &SketchModel::circles_);
}
void SketchStore::removeEllipseFromStorage(const std::shared_ptr<Ellipse2D>& ellipse, std::optional<int> sketchIndex) {
    removeFromStorage(ellipse, sketchIndex, &SketchPlaneStorage::ellipses, &SketchModel::ellipses_);
}
void SketchStore::removeSplineFromStorage(const std::shared_ptr<Spline2D>& spline, std::optional<int> sketchIndex) {
    removeFromStorage(spline, sketchIndex, &SketchPlaneStorage::splines, &SketchModel::splines_);
}
void SketchStore::removeArcFromStorage(const std::shared_ptr<Arc2D>& arc, std::optional<int> sketchIndex) {
    removeFromStorage(arc, sketchIndex, &SketchPlaneStorage::arcs, &SketchModel::arcs_);
}

bool SketchStore::pointIsReferencedByGeometry(const Point2D& point, std::optional<int> sketchIndex) const {
    auto target = storageTarget(sketchIndex);
    if (!target) return false;
    const bool active = *target == static_cast<std::size_t>(model_.currentSketchIndex_);
    const SketchPlaneStorage& stored = store_[*target];
    auto uses = [&](const std::shared_ptr<Point2D>& slot) { return slot.get() == &point; };
    for (const auto& line : active ? model_.lines_ : stored.lines) {
        if (uses(line->point1) || uses(line->point2)) return true;
    }
    for (const auto& circle : active ? model_.circles_ : stored.circles) {
        if (uses(circle->center)) return true;
    }
    for (const auto& ellipse : active ? model_.ellipses_ : stored.ellipses) {
        if (uses(ellipse->focus1) || uses(ellipse->focus2) || uses(ellipse->point)) return true;
    }
    for (const auto& spline : active ? model_.splines_ : stored.splines) {
        for (const auto& controlPoint : spline->controlPoints()) {
            if (uses(controlPoint.position)) return true;
        }
    }
    for (const auto& arc : active ? model_.arcs_ : stored.arcs) {
        if (uses(arc->center) || uses(arc->startPoint) || uses(arc->endPoint)) return true;
    }
    return false;
}

void SketchStore::removePointIfUnreferenced(const std::shared_ptr<Point2D>& point, std::optional<int> sketchIndex) {
    if (pointIsReferencedByGeometry(*point, sketchIndex)) return;
    removePointFromStorage(point, sketchIndex);
    auto twin = point->point3D.lock();
    auto owner = model_.design();
    if (twin && owner) owner->withStateLock([&] { owner->removeElementOnly(twin); });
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
    void (SketchStore::*addToPlane)(const std::shared_ptr<Element>&, std::optional<int>);
    void (SketchStore::*removeFromPlane)(const std::shared_ptr<Element>&, std::optional<int>);
    void (CADSketchEditWriter::*logDefinition)(Element&);
    const char* noun;
};

template <typename Element>
bool addScriptElement(SketchModel& model, SketchStore& store, const std::shared_ptr<Element>& element,
                      std::optional<int> sketchIndex, const ScriptAddKind<Element>& kind) {
    const int index = sketchIndex.value_or(model.currentSketchIndex());
    (store.*kind.addToPlane)(element, index);
    if (!model.replay().isUILoggingEnabled()) {
        model.didChange.markChanged();
        return true;
    }
    auto& logger = *model.commandLogger();
    try {
        (logger.sketchEdits().*kind.logDefinition)(*element);
        model.didChange.markChanged();
        return true;
    } catch (const std::exception& error) {
        const CADCommandLoggerError converted = CADCommandLoggerError::from(error);
        logger.recordError(converted);
        AppLogger::log(AppLogLevel::error, AppLogCategory::command,
                       std::string("While handling ") + kind.noun + " creation: " + converted.description());
    }
    // Taken back whole, so the model never keeps an element the script lacks.
    (store.*kind.removeFromPlane)(element, index);
    auto twin = ownTwin(*element);
    auto owner = model.design();
    if (twin && owner) owner->withStateLock([&] { owner->removeElementOnly(twin); });
    model.didChange.markChanged();
    return false;
}

}  // namespace

bool SketchStore::addScriptPoint(const std::shared_ptr<Point2D>& point, std::optional<int> sketchIndex) {
    static const ScriptAddKind<Point2D> kind{&SketchStore::addPointToStorage, &SketchStore::removePointFromStorage,
                                             &CADSketchEditWriter::tryLogPoint2D, "point"};
    return addScriptElement(model_, *this, point, sketchIndex, kind);
}
bool SketchStore::addScriptLine(const std::shared_ptr<Line2D>& line, std::optional<int> sketchIndex) {
    static const ScriptAddKind<Line2D> kind{&SketchStore::addLineToStorage, &SketchStore::removeLineFromStorage,
                                            &CADSketchEditWriter::tryLogLine2D, "line"};
    return addScriptElement(model_, *this, line, sketchIndex, kind);
}
bool SketchStore::addScriptCircle(const std::shared_ptr<Circle2D>& circle, std::optional<int> sketchIndex) {
    static const ScriptAddKind<Circle2D> kind{&SketchStore::addCircleToStorage, &SketchStore::removeCircleFromStorage,
                                              &CADSketchEditWriter::tryLogCircle2D, "circle"};
    return addScriptElement(model_, *this, circle, sketchIndex, kind);
}
bool SketchStore::addScriptEllipse(const std::shared_ptr<Ellipse2D>& ellipse, std::optional<int> sketchIndex) {
    static const ScriptAddKind<Ellipse2D> kind{&SketchStore::addEllipseToStorage,
                                               &SketchStore::removeEllipseFromStorage,
                                               &CADSketchEditWriter::tryLogEllipse2D, "ellipse"};
    return addScriptElement(model_, *this, ellipse, sketchIndex, kind);
}
bool SketchStore::addScriptSpline(const std::shared_ptr<Spline2D>& spline, std::optional<int> sketchIndex) {
    static const ScriptAddKind<Spline2D> kind{&SketchStore::addSplineToStorage, &SketchStore::removeSplineFromStorage,
                                              &CADSketchEditWriter::tryLogSpline2D, "spline"};
    return addScriptElement(model_, *this, spline, sketchIndex, kind);
}
bool SketchStore::addScriptArc(const std::shared_ptr<Arc2D>& arc, std::optional<int> sketchIndex) {
    static const ScriptAddKind<Arc2D> kind{
        &SketchStore::addArcToStorage, &SketchStore::removeArcFromStorage, &CADSketchEditWriter::tryLogArc2D, "arc"};
    return addScriptElement(model_, *this, arc, sketchIndex, kind);
}

std::vector<SketchElementLists> SketchStore::storedSketchElements() const { return {store_.begin(), store_.end()}; }

SketchElementLists SketchStore::publishedSketchElements() const {
    return {model_.points_, model_.lines_, model_.circles_, model_.ellipses_, model_.splines_, model_.arcs_};
}

}  // namespace brenmoor
