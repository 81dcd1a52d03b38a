/*
 * Turns a region given as named outline and hole loops, with optional witness points, into one
 * area of a sketch plane. A plane is first prepared: its faces are detected or passed in, merges
 * of connected faces are added, and sorted indexes are built over both, so that one prepared plane
 * can serve several regions. Resolving then maps names to element identities and tries exact
 * boundary words, the loop tracer, and equal element sets confirmed by a witness, in that order.
 * The first stage with a single answer wins, and an ambiguous one ends in an error. Results may
 * point into the prepared plane, which therefore has to outlive them until the area is taken out.
 */
#include "Sketch/Services/RegionReplayResolutionService.hpp"

#include <algorithm>
#include <limits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "Commands/ArgumentNumberRules.hpp"
#include "Commands/CADCommandError.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Element3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Spline3D.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/AreaDetectionMemo.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/ElementKinds.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/SketchAreaRefresh.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/CommandText.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor {

namespace {

using Loop = std::vector<RegionIntent::LoopEntry>;

// The outer loop as messages show it: "a, -b, c".
std::string loopText(const Loop& loop) {
    std::vector<std::string> names;
    for (const auto& entry : loop) names.push_back((entry.reversed ? "-" : "") + entry.name);
    return CommandText::joinNamesForMessage(names);
}

// Used for wording an error, so anything unclear (no variables, an unbound name, a null 3D
// element) counts as not being a point and is reported as unknown instead.
bool namesPoint(const SketchGeometryElements::ContextVariables* variables, const std::string& name) {
    if (!variables) return false;
    const auto found = variables->find(name);
    if (found == variables->end()) return false;
    if (const auto* element = std::get_if<std::shared_ptr<Element2D>>(&found->second)) {
        return elementAs<Point2D>(element->get()) != nullptr;
    }
    // The 3D side is told by its type name, the 2D side by a cast; a point of either kind bound to
    // the name gives the clearer message.
    const auto* element = std::get_if<std::shared_ptr<Element3D>>(&found->second);
    return element && *element && (*element)->typeName() == "Point3D";
}

// Names that are bound, but to points, are told apart: a loop lists curves.
std::string missingLoopElementsMessage(const std::set<std::string>& missing,
                                       const SketchGeometryElements::ContextVariables* variables) {
    // The set hands the names over sorted and once each, whatever their order in the loops. With x
    // unbound and p a point the text becomes "Unknown region loop elements: x; p is a point, not a
    // curve".
    std::vector<std::string> unknown, points;
    for (const auto& name : missing) (namesPoint(variables, name) ? points : unknown).push_back(name);
    std::string message;
    if (!unknown.empty()) message = "Unknown region loop elements: " + CommandText::joinNamesForMessage(unknown);
    if (points.empty()) return message;
    message += message.empty() ? "Region loop elements " : "; ";
    return message + CommandText::joinNamesForMessage(points) +
           (points.size() == 1 ? " is a point, not a curve" : " are points, not curves");
}

// Feeds error text, so an index outside the name list must still give something readable: index 7
// with five names yields "#7".
std::string planeNameAt(const Design& design, int planeIndex) {
    const auto& names = design.referenceSystem().names();
    if (planeIndex >= 0 && static_cast<std::size_t>(planeIndex) < names.size()) {
        return names[static_cast<std::size_t>(planeIndex)];
    }
    // The first piece a string of its own: GCC 12 takes a literal added to a temporary string for an overlapping copy
    // (-Wrestrict) at -O3.
    return std::string("#") + std::to_string(planeIndex);
}

// Null stands for an index outside the store, and callers rely on it: face detection throws, the
// twin tables stay empty, and name lookups find nothing. The result points into the model's store,
// so it should not be kept across a change to that store.
const SketchModel::SketchStorage* storedPlane(const SketchModel& sketchModel, int planeIndex) {
    const auto& store = sketchModel.sketchStore().allSketchStorage();
    if (planeIndex < 0 || static_cast<std::size_t>(planeIndex) >= store.size()) return nullptr;
    return &store[static_cast<std::size_t>(planeIndex)];
}

// The plane's non-construction elements of one kind by the identity of the 3D
// element they are built on (a later element replaces an earlier one).
template <typename Element, typename TwinOf>
std::unordered_map<ObjectId, ObjectId> elementsByTwin(const std::vector<std::shared_ptr<Element>>& list,
                                                      TwinOf twinOf) {
    // Keys are identities of 3D elements, values those of the 2D elements built on them. The two
    // must not be swapped, as both have the same type and the compiler would accept it.
    std::unordered_map<ObjectId, ObjectId> table;
    for (const auto& element : list) {
        if (element->isConstruction) continue;
        // An element without a 3D twin, or whose twin is already gone, gets no entry. Plain
        // assignment through the index operator is what lets a later element win; emplace would
        // keep the earlier one.
        if (auto twin = twinOf(*element)) table[twin->objectId()] = element->objectId();
    }
    return table;
}

// A null twin is an ordinary case, as an element need not stand on a 3D element, and gives the
// same answer as one missing from the table.
std::optional<ObjectId> lookUp(const std::unordered_map<ObjectId, ObjectId>& table, const Element3D* twin) {
    if (!twin) return std::nullopt;
    auto found = table.find(twin->objectId());
    return found == table.end() ? std::nullopt : std::optional<ObjectId>(found->second);
}

// The letters of a loop whose names stand for the given identities,
// collapsed as boundary words are.
RegionBoundaryWord::Word intentWord(const Loop& loop, const std::vector<ObjectId>& ids) {
    // Needs one identity per loop entry at the same position. The caller makes sure of this by
    // throwing on unresolved names first, since those leave the identity list shorter than the
    // loop.
    RegionBoundaryWord::Word word;
    word.reserve(loop.size());
    for (std::size_t i = 0; i < loop.size(); ++i) word.push_back({ids[i], loop[i].reversed});
    return RegionBoundaryWord::collapsed(std::move(word));
}

// The curve area detection keeps for a repeat of it, and whether the repeat
// runs the other way round.
struct KeptTwin {
    ObjectId kept;
    bool otherWay = false;
};

// Per element that area detection counts as a repeat of an earlier one (a
// curve drawn twice at one place), the one it keeps: a loop naming either
// copy then names the curve the faces are bounded by.
std::unordered_map<ObjectId, KeptTwin> keptTwins(const AreaDetectionEngine::Elements& elements) {
    std::unordered_map<ObjectId, KeptTwin> twins;
    const auto kept = AreaDetectionEngine::deduplicateElements(elements);
    // Equal sizes mean nothing was dropped, so the common case skips the pairwise comparison
    // below.
    if (kept.size() == elements.size()) return twins;
    std::unordered_set<ObjectId> keptIDs;
    for (const auto& element : kept) keptIDs.insert(element->objectId());
    for (const auto& element : elements) {
        // Kept elements get no entry, so a lookup that finds nothing means the identity stands for
        // itself.
        if (keptIDs.count(element->objectId())) continue;
        for (const auto& candidate : kept) {
            const auto repeat = AreaDetectionEngine::repeatOf(*candidate, *element);
            if (repeat == AreaDetectionEngine::Repeat::none) continue;
            // The first kept curve that matches decides, both for the identity and for the
            // direction, and the search stops there.
            twins.emplace(
                element->objectId(), KeptTwin{candidate->objectId(), repeat == AreaDetectionEngine::Repeat::otherWay});
            break;
        }
    }
    return twins;
}

// The elements by identity, ascending; of two with one identity the later.
std::vector<std::pair<ObjectId, const Element2D*>> indexed(const SketchGeometryElements::Elements& elements) {
    std::vector<std::pair<ObjectId, const Element2D*>> index;
    index.reserve(elements.size());
    for (const auto& element : elements) index.emplace_back(element->objectId(), element.get());
    // Elements of one kind come in the order they were made, which is
    // their identities' order.
    const auto byID = [](const auto& a, const auto& b) { return a.first < b.first; };
    // Stability matters when sorting: entries with one identity have to stay in their original
    // order, or the pass below could not tell which is the later.
    if (!std::is_sorted(index.begin(), index.end(), byID)) std::stable_sort(index.begin(), index.end(), byID);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < index.size(); ++i) {
        // An entry is skipped when its successor has the same identity, which leaves the last of
        // each run. Identities 4, 4, 9 keep the second 4 and the 9. The write position never
        // passes the read position, so compacting in place is sound.
        if (i + 1 < index.size() && index[i + 1].first == index[i].first) continue;
        index[kept++] = index[i];
    }
    index.resize(kept);
    return index;
}

// The least element the area's outline pieces name; none when a piece names
// none or the area has no pieces.
std::optional<ObjectId> leastOutlineElement(const DetectedArea& area) {
    if (!area.curvedBoundary || area.curvedBoundary->empty()) return std::nullopt;
    std::optional<ObjectId> least;
    for (const auto& segment : *area.curvedBoundary) {
        // One unnamed piece rules out the whole area: its outline cannot be shown to run over
        // exactly the named elements, so it is left out of the index that candidates are drawn
        // from.
        if (!segment.sourceElementID) return std::nullopt;
        if (!least || *segment.sourceElementID < *least) least = segment.sourceElementID;
    }
    return least;
}

// The identities ascending, each once.
std::vector<ObjectId> ascendingOnce(std::vector<ObjectId> ids) {
    // Sorting comes first because unique only drops equal neighbours: 7, 3, 7 becomes 3, 7, 7 and
    // then 3, 7. Callers also depend on the order, reading the least identity at the front and the
    // greatest at the back.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Shared by the word stage and the loop tracer, so both report an ambiguous trace in the same
// words; only the count differs in origin.
std::string ambiguousTraceMessage(const std::string& operation, const std::string& loop, std::size_t count) {
    return operation + " region loop (" + loop + ") is ambiguous: " + std::to_string(count) +
           " regions trace it \xE2\x80\x94 add inside=(x, y) to disambiguate";
}

}  // namespace

// The construction service is built from the member, not from the parameter, which has been moved
// from by then. Members are initialised in the order the class declares them, so the boundary
// service has to be declared first.
RegionReplayResolutionService::RegionReplayResolutionService(
    std::shared_ptr<const AreaBoundaryResolutionService> areaBoundaryResolutionService)
    : areaBoundaryResolutionService_(std::move(areaBoundaryResolutionService)),
      regionConstructionService_(areaBoundaryResolutionService_) {}

// Detects the faces itself, which is why it takes the model as mutable. The prepared plane is a
// local used for this one region, so the result can be moved out of it instead of copied.
DetectedArea RegionReplayResolutionService::resolveArea(int planeIndex, const RegionIntent& regionIntent,
                                                        const std::string& operation, const Design& design,
                                                        SketchModel& sketchModel,
                                                        const ContextVariables& contextVariables) const {
    auto plane = preparePlane(planeIndex, design, sketchModel, contextVariables);
    return locateArea(plane, regionIntent, operation).takeFrom(plane);
}

// Gives up the area without a copy where possible. The resolved area holds only a pointer to
// const, so the plane's own lists are searched by address for the mutable object. Afterwards that
// entry of the plane is moved from, and the plane must not be used to resolve further regions.
DetectedArea RegionReplayResolutionService::ResolvedArea::takeFrom(PreparedPlane& plane) && {
    if (ownArea_) return std::move(*ownArea_);
    for (auto* list : {&plane.faces.detectedAreas, &plane.groupMerges}) {
        for (auto& area : *list) {
            if (&area == planeArea_) return std::move(area);
        }
    }
    // Reached when the address lies in neither list; the area is then copied.
    return *planeArea_;
}

// For callers that already have the faces: no detection runs and the model stays const. The
// temporary plane lives until the end of the full expression, long enough for the returned area to
// be taken out of it.
DetectedArea RegionReplayResolutionService::resolveArea(int planeIndex, const RegionIntent& regionIntent,
                                                        const std::string& operation, const Design& design,
                                                        const SketchModel& sketchModel,
                                                        const ContextVariables& contextVariables,
                                                        const std::vector<DetectedArea>& detectedAreas,
                                                        const Elements& elements) const {
    return resolveArea(
        preparePlane(planeIndex, PlaneFaces{detectedAreas, elements}, design, sketchModel, contextVariables),
        regionIntent, operation);
}

// The form for resolving many regions against one plane. The plane is const here, so its areas
// stay in place for the next region.
DetectedArea RegionReplayResolutionService::resolveArea(const PreparedPlane& plane, const RegionIntent& regionIntent,
                                                        const std::string& operation) const {
    return locateArea(plane, regionIntent, operation).take();
}

RegionReplayResolutionService::ResolvedArea RegionReplayResolutionService::locateArea(
    const PreparedPlane& plane, const RegionIntent& regionIntent, const std::string& operation) const {
    if (regionIntent.outerLoop().empty()) {
        throw CADCommandError::invalidReference(operation + " requires region(loop=[...]) parameter");
    }
    // Static, so that both branches of the choice below are lasting objects and the call gets a
    // reference without copying the hole loops. Absent hole loops are thereby treated just like an
    // empty list.
    static const std::vector<Loop> noHoles;
    const auto& holeLoops = regionIntent.holeLoops();
    return resolveByLoop(
        plane, regionIntent.outerLoop(), holeLoops ? *holeLoops : noHoles, regionIntent.witnessPoints(), operation);
}

RegionReplayResolutionService::PreparedPlane RegionReplayResolutionService::preparePlane(
    int planeIndex, const Design& design, SketchModel& sketchModel, const ContextVariables& contextVariables,
    const ElementNameIndex* nameIndex) const {
    // Detection needs the mutable model and comes first; the overload called next only reads it.
    auto faces = detectPlaneFaces(planeIndex, design, sketchModel);
    return preparePlane(planeIndex, std::move(faces), design, sketchModel, contextVariables, nameIndex);
}

RegionReplayResolutionService::PreparedPlane RegionReplayResolutionService::preparePlane(
    int planeIndex, PlaneFaces faces, const Design& design, const SketchModel& sketchModel,
    const ContextVariables& contextVariables, const ElementNameIndex* nameIndex) const {
    PreparedPlane plane;
    plane.planeIndex = planeIndex;
    plane.planeName = planeNameAt(design, planeIndex);
    plane.nameIndex = nameIndex;
    // Has to come before the steps below, which read the faces from the plane; the parameter is
    // empty after the move. The element index borrows raw pointers, and the plane's element list
    // is what keeps those objects alive.
    plane.faces = std::move(faces);
    plane.elementIndex = indexed(plane.faces.elements);
    // The model and the variables are held by address, so both must outlive the plane. Names are
    // looked up through them later, while regions are being resolved.
    plane.sketchModel = &sketchModel;
    plane.contextVariables = &contextVariables;
    // From here on neither this list nor the faces may grow or be reordered, because the shared
    // areas point into both. Moving the plane keeps those pointers good, as a moved vector keeps
    // its buffer; in a copied plane they would still point into the source.
    plane.groupMerges = connectedGroupMerges(plane.faces.detectedAreas);
    // Each distinct key once, the first area with it winning: the keys are
    // sorted with their areas' positions, and the first of each run of
    // equal keys is kept. Equal keys need equal scalars, which the areas of
    // a plane seldom share; only then are the element lists compared.
    std::vector<const DetectedArea*> areas;
    areas.reserve(plane.faces.detectedAreas.size() + plane.groupMerges.size());
    for (const auto& face : plane.faces.detectedAreas) areas.push_back(&face);
    for (const auto& merged : plane.groupMerges) areas.push_back(&merged);
    // Pairs each key with its area's position, so that after sorting, areas with equal keys stand
    // together with the lowest position first.
    const auto keyedBy = [&](CandidateKey (*keyOf)(const DetectedArea&)) {
        std::vector<std::pair<CandidateKey, std::size_t>> keyed;
        keyed.reserve(areas.size());
        for (std::size_t i = 0; i < areas.size(); ++i) keyed.emplace_back(keyOf(*areas[i]), i);
        std::sort(keyed.begin(), keyed.end());
        return keyed;
    };
    const auto scalars = keyedBy(&candidateKeyScalars);
    const bool scalarsDistinct = std::adjacent_find(scalars.begin(), scalars.end(), [](const auto& a, const auto& b) {
                                     return a.first == b.first;
                                 }) == scalars.end();
    if (scalarsDistinct) {
        // Every area stays, and the full keys are left unset; sharedKeys() builds them if a region
        // turns out to have merges of its own.
        plane.sharedAreas = std::move(areas);
    } else {
        auto keyed = keyedBy(&candidateKey);
        std::vector<bool> kept(areas.size(), false);
        std::vector<CandidateKey> keys;
        keys.reserve(keyed.size());
        // Keys A, B, A sort as (A, 0), (A, 2), (B, 1): positions 0 and 1 are kept and 2 is
        // dropped. The comparison has to come before the key is moved into the list.
        for (auto& [key, i] : keyed) {
            if (!keys.empty() && keys.back() == key) continue;
            kept[i] = true;
            keys.push_back(std::move(key));
        }
        plane.sharedKeys_ = std::move(keys);
        plane.sharedAreas.reserve(areas.size());
        // Walking by position, not by key, keeps the surviving areas in their original order,
        // faces before merges.
        for (std::size_t i = 0; i < areas.size(); ++i) {
            if (kept[i]) plane.sharedAreas.push_back(areas[i]);
        }
    }
    for (std::size_t i = 0; i < plane.sharedAreas.size(); ++i) {
        if (const auto least = leastOutlineElement(*plane.sharedAreas[i])) {
            plane.sharedByLeastOutlineElement.emplace_back(*least, i);
        }
    }
    // Sorted by element and then by position, so a binary search finds all areas sharing a least
    // element as one run, visited in area order.
    std::sort(plane.sharedByLeastOutlineElement.begin(), plane.sharedByLeastOutlineElement.end());
    const auto& faceList = plane.faces.detectedAreas;
    for (std::size_t i = 0; i < faceList.size(); ++i) {
        // A face without boundary elements has no least one and is left out, so it does not count
        // in twoFacesBoundedOnlyBy.
        if (!faceList[i].boundaryElementIDs.empty()) {
            plane.facesByLeastElement.emplace_back(*faceList[i].boundaryElementIDs.begin(), i);
        }
    }
    std::sort(plane.facesByLeastElement.begin(), plane.facesByLeastElement.end());
    return plane;
}

RegionReplayResolutionService::PlaneFaces RegionReplayResolutionService::detectPlaneFaces(
    int planeIndex, const Design& design, SketchModel& sketchModel) const {
    // The save comes before the store is read, so the faces are detected from the store as the
    // save leaves it, and the storage pointer is fetched only after that change.
    sketchModel.saveSketchSnapshot(sketchModel.currentSketchIndex());
    const auto* storage = storedPlane(sketchModel, planeIndex);
    if (!storage) {
        throw CADCommandError::invalidReference("No sketch storage at plane index " + std::to_string(planeIndex));
    }
    PlaneFaces faces;
    faces.elements = SketchGeometryElements::geometryElements(*storage, false);
    // A plane stored beyond the design's list is detected without a plane:
    // only the constraints that need its frame are left out.
    const AreaDetectionEngine engine;
    faces.detectedAreas = sketchModel.areaRefresh().areaDetectionMemo().detectAreas(
        engine, faces.elements, design.constraints(), design.referenceSystem().at(planeIndex));
    return faces;
}

RegionReplayResolutionService::NameMap RegionReplayResolutionService::nameToElementID(
    int planeIndex, const Elements& elements, const SketchModel& sketchModel,
    const ContextVariables& contextVariables) const {
    // Filled only as far as names() and the lookups beneath it read. There are no faces, merges or
    // keys, so this plane cannot resolve regions. Should names() come to need another field, it
    // has to be set here too.
    PreparedPlane plane;
    plane.planeIndex = planeIndex;
    plane.faces.elements = elements;
    plane.elementIndex = indexed(elements);
    plane.sketchModel = &sketchModel;
    plane.contextVariables = &contextVariables;
    return plane.names();
}

// The plane's non-construction elements of each kind by the identity of the
// 3D element they are built on.
struct RegionReplayResolutionService::PreparedPlane::TwinTables {
    using Table = std::unordered_map<ObjectId, ObjectId>;
    Table lines, circles, ellipses, splines, arcs;
};

const RegionReplayResolutionService::PreparedPlane::TwinTables&
RegionReplayResolutionService::PreparedPlane::twinTables() const {
    // Built on first need, since most lookups are meant to end at the element's own identity. The
    // method is const yet writes the cache without a lock, so threads sharing one plane have to
    // take turns.
    if (twinTables_) return *twinTables_;
    auto tables = std::make_shared<TwinTables>();
    if (const auto* storage = storedPlane(*sketchModel, planeIndex)) {
        // A line refers weakly to its 3D element, unlike the other kinds here. Locking hands the
        // table builder a shared pointer that keeps the element alive while its identity is read,
        // or null when it is gone.
        tables->lines = elementsByTwin(storage->lines, [](const Line2D& l) { return l.line3D.lock(); });
        tables->circles = elementsByTwin(storage->circles, [](const Circle2D& c) { return c.circle3D; });
        tables->ellipses = elementsByTwin(storage->ellipses, [](const Ellipse2D& e) { return e.ellipse3D; });
        tables->splines = elementsByTwin(storage->splines, [](const Spline2D& s) { return s.spline3D; });
        tables->arcs = elementsByTwin(storage->arcs, [](const Arc2D& a) { return a.arc3D; });
    }
    twinTables_ = std::move(tables);
    return *twinTables_;
}

std::optional<ObjectId> RegionReplayResolutionService::PreparedPlane::elementID(const Element2D& element) const {
    if (elementWithID(element.objectId())) return element.objectId();
    // A variable may still hold the object of an earlier run: it names the
    // element that now stands on the same 3D element.
    using Answer = std::optional<ObjectId>;
    // Points and area adapters have no twin table, so for them the first test is final. The
    // temporary shared pointer from locking a line's twin lives until lookUp returns, which makes
    // passing its raw pointer sound.
    return visitElement(
        element, Overloaded{
                     [](const Point2D&) -> Answer { return std::nullopt; },
                     [&](const Line2D& line) { return lookUp(twinTables().lines, line.line3D.lock().get()); },
                     [&](const Circle2D& circle) { return lookUp(twinTables().circles, circle.circle3D.get()); },
                     [&](const Ellipse2D& ellipse) { return lookUp(twinTables().ellipses, ellipse.ellipse3D.get()); },
                     [&](const Arc2D& arc) { return lookUp(twinTables().arcs, arc.arc3D.get()); },
                     [&](const Spline2D& spline) { return lookUp(twinTables().splines, spline.spline3D.get()); },
                     [](const Area2DAdapter&) -> Answer { return std::nullopt; },
                 });
}

// Without a stored sketch at this index no name resolves, even if elements were passed in for the
// plane.
std::optional<ObjectId> RegionReplayResolutionService::PreparedPlane::elementID(const std::string& name) const {
    if (!storedPlane(*sketchModel, planeIndex)) return std::nullopt;
    // When an index is given it replaces the variables altogether: a name missing there is not
    // looked for elsewhere. The recorded identity is tried first, and the element itself only if
    // that identity is not on the plane.
    if (nameIndex) {
        const auto indexed = nameIndex->find(name);
        if (indexed == nameIndex->end()) return std::nullopt;
        const auto& [element, objectId] = indexed->second;
        return elementWithID(objectId) ? std::optional(objectId) : elementID(*element);
    }
    const auto found = contextVariables->find(name);
    if (found == contextVariables->end()) return std::nullopt;
    // Only 2D elements can name a loop curve. A variable bound to something else resolves to
    // nothing and ends up in the caller's list of missing names.
    const auto* element = std::get_if<std::shared_ptr<Element2D>>(&found->second);
    if (!element || !*element) return std::nullopt;
    return elementID(**element);
}

// The binary search relies on the index being ascending with each identity once, as indexed()
// leaves it.
const Element2D* RegionReplayResolutionService::PreparedPlane::elementWithID(ObjectId id) const {
    const auto found = std::lower_bound(elementIndex.begin(), elementIndex.end(), id,
                                        [](const auto& entry, ObjectId wanted) { return entry.first < wanted; });
    return found != elementIndex.end() && found->first == id ? found->second : nullptr;
}

// The identities must be ascending, since the first and last are taken as the bounds of the
// search. For 3, 7 and 9 only faces whose least element lies from 3 to 9 are looked at; one with
// least element 5 falls in that range too, so the full test still has to decide.
bool RegionReplayResolutionService::PreparedPlane::twoFacesBoundedOnlyBy(const std::vector<ObjectId>& ids) const {
    if (ids.empty()) return false;
    // Such a face's least element lies among the given ones; mostly one
    // face's does, and then no face needs a closer look.
    const auto from = std::lower_bound(
        facesByLeastElement.begin(), facesByLeastElement.end(), std::pair{ids.front(), std::size_t{0}});
    const auto to = std::upper_bound(
        from, facesByLeastElement.end(), std::pair{ids.back(), std::numeric_limits<std::size_t>::max()});
    if (to - from < 2) return false;
    return std::count_if(from, to, [&](const auto& face) {
               return RegionConstructionService::boundedOnlyBy(faces.detectedAreas[face.second], ids);
           }) >= 2;
}

// Built on first use and then kept, because only the loop tracer asks for it and regions settled
// by their words never get that far.
const RegionReplayResolutionService::ElementsByID& RegionReplayResolutionService::PreparedPlane::elementsByID() const {
    if (!elementsByID_) {
        elementsByID_ = std::make_shared<const ElementsByID>(SketchGeometryElements::elementMapByID(faces.elements));
    }
    return *elementsByID_;
}

const std::vector<RegionReplayResolutionService::CandidateKey>&
RegionReplayResolutionService::PreparedPlane::sharedKeys() const {
    // Already set, and sorted, if preparing the plane had to compare full keys. Otherwise they are
    // built here; the sort is required by the binary search in resolveByLoop.
    if (!sharedKeys_) {
        std::vector<CandidateKey> keys;
        keys.reserve(sharedAreas.size());
        for (const auto* area : sharedAreas) keys.push_back(candidateKey(*area));
        std::sort(keys.begin(), keys.end());
        sharedKeys_ = std::move(keys);
    }
    return *sharedKeys_;
}

// Resolves every variable through the same element lookup that loop names use, so a variable
// holding an element of an earlier run still lends its name to the current one. The name index
// plays no part here.
RegionReplayResolutionService::NameMap RegionReplayResolutionService::PreparedPlane::names() const {
    if (!storedPlane(*sketchModel, planeIndex)) return {};
    return SketchGeometryElements::nameToElementID(
        *contextVariables, [this](const Element2D& element) { return elementID(element); });
}

// Runs the stages from strictest to loosest. Words must match exactly; the tracer then works from
// the curves themselves; equal element sets come last and count only with a witness. A result that
// refers to a shared area is a pointer into the plane.
RegionReplayResolutionService::ResolvedArea RegionReplayResolutionService::resolveByLoop(
    const PreparedPlane& plane, const Loop& outerLoop, const std::vector<Loop>& holeLoops,
    const std::vector<Point2>& witnessPoints, const std::string& operation) const {
    const auto& detectedAreas = plane.faces.detectedAreas;

    // The identities of the loops' names, in loop order.
    std::set<std::string> missing;
    const auto twins = keptTwins(plane.faces.elements);
    // Unresolved names are gathered and not thrown at once, so that one error can list those of
    // the outer loop and all holes together. Until that check has passed, the returned list may be
    // shorter than the loop.
    auto identities = [&](const Loop& loop) {
        std::vector<ObjectId> ids;
        ids.reserve(loop.size());
        for (const auto& entry : loop) {
            if (const auto id = plane.elementID(entry.name)) {
                const auto twin = twins.find(*id);
                ids.push_back(twin == twins.end() ? *id : twin->second.kept);
            } else {
                missing.insert(entry.name);
            }
        }
        return ids;
    };
    // A loop naming a repeat that runs the other way walks the kept curve
    // against the direction it names.
    auto walkedAsKept = [&](const Loop& loop) {
        // If b repeats the kept line a from the other end, a loop entry b becomes a walked in
        // reverse, and -b becomes a walked forward. The identity is replaced in the lambda above
        // and the direction here; both are needed for the word to match.
        Loop walked = loop;
        if (twins.empty()) return walked;
        for (auto& entry : walked) {
            const auto id = plane.elementID(entry.name);
            const auto twin = id ? twins.find(*id) : twins.end();
            if (twin != twins.end() && twin->second.otherWay) entry.reversed = !entry.reversed;
        }
        return walked;
    };
    auto outerIDs = identities(outerLoop);
    std::vector<std::vector<ObjectId>> holeIDs;
    for (const auto& hole : holeLoops) holeIDs.push_back(identities(hole));
    // Must come before any word is built: intentWord indexes the identities by loop position and
    // would read past the end of a shortened list.
    if (!missing.empty()) {
        throw CADCommandError::invalidReference(missingLoopElementsMessage(missing, plane.contextVariables));
    }

    // Reads the outer identities in loop order, so it has to run before they are moved away and
    // sorted below.
    const Word intentOuterWord = intentWord(walkedAsKept(outerLoop), outerIDs);
    std::vector<Word> intentHoleWords;
    const std::vector<ObjectId> outlineIDs = ascendingOnce(std::move(outerIDs));
    // Without holes the region needs just its outline's elements.
    std::vector<ObjectId> outlineAndHoleIDs;
    for (std::size_t h = 0; h < holeLoops.size(); ++h) {
        intentHoleWords.push_back(intentWord(walkedAsKept(holeLoops[h]), holeIDs[h]));
        outlineAndHoleIDs.insert(outlineAndHoleIDs.end(), holeIDs[h].begin(), holeIDs[h].end());
    }
    if (!holeLoops.empty()) {
        outlineAndHoleIDs.insert(outlineAndHoleIDs.end(), outlineIDs.begin(), outlineIDs.end());
        outlineAndHoleIDs = ascendingOnce(std::move(outlineAndHoleIDs));
    }
    // Either choice is ascending without repeats, as the face count below requires. An outline of
    // 2 and 5 with a hole of 9 gives 2, 5, 9.
    const auto& requiredIDs = holeLoops.empty() ? outlineIDs : outlineAndHoleIDs;

    // The plane's shared candidates, then this region's own merges that are
    // new.
    std::vector<DetectedArea> ownAreas;
    std::set<CandidateKey> ownKeys;
    for (auto& area :
         intentCandidates(detectedAreas, requiredIDs, witnessPoints, plane.twoFacesBoundedOnlyBy(requiredIDs))) {
        auto key = candidateKey(area);
        // Asked for inside the loop on purpose: a region without merges of its own does not make
        // the plane build its full keys.
        const auto& sharedKeys = plane.sharedKeys();
        // The order of the two tests matters: the key is searched for among the shared ones first
        // and moved into this region's set only afterwards. An area already known either way is
        // skipped, as it would otherwise match twice and look ambiguous.
        if (std::binary_search(sharedKeys.begin(), sharedKeys.end(), key) || !ownKeys.insert(std::move(key)).second) {
            continue;
        }
        ownAreas.push_back(std::move(area));
    }
    // The areas whose outline runs over exactly the region's elements: the
    // plane's shared ones, then this region's own merges.
    const RegionBoundaryWord::ElementLookup elementOf = [&plane](ObjectId id) { return plane.elementWithID(id); };
    // The run reads a region's words when its command runs and again when the
    // bodies are re-evaluated: the model's memo keeps the dear ones between.
    RegionWordMemo* memo = plane.sketchModel ? &plane.sketchModel->areaRefresh().regionWordMemo() : nullptr;
    // Called twice, once to count and once to build the words, so it must visit the same areas
    // both times. The areas are handed out by address, which is why the list of own merges has to
    // be complete before this point.
    const auto forEachCandidate = [&](const auto& visit) {
        if (!outlineIDs.empty()) {
            // An area running over exactly these elements shares their least one. For an outline
            // of 4, 8 and 11 only the shared areas filed under 4 are tested, not every area of the
            // plane.
            const auto least = outlineIDs.front();
            const auto from = std::lower_bound(plane.sharedByLeastOutlineElement.begin(),
                                               plane.sharedByLeastOutlineElement.end(),
                                               std::pair{least, std::size_t{0}});
            for (auto at = from; at != plane.sharedByLeastOutlineElement.end() && at->first == least; ++at) {
                const auto& area = *plane.sharedAreas[at->second];
                if (mayMatch(area, outlineIDs, holeLoops.size())) visit(area);
            }
        }
        // The region's own merges are not indexed, so each is tested.
        for (const auto& area : ownAreas) {
            if (mayMatch(area, outlineIDs, holeLoops.size())) visit(area);
        }
    };
    // The plane's areas are referred to, this region's own merges handed over.
    auto found = [&](const DetectedArea& area) {
        // Ownership is decided by address. An own merge is local to this call and has to be moved
        // into the result, as a reference to it would dangle; the entry is spent afterwards, so
        // callers return at once.
        for (auto& own : ownAreas) {
            if (&own == &area) return ResolvedArea::holding(std::move(own));
        }
        return ResolvedArea::referring(area);
    };

    // Mostly one area is a candidate: with no other to tell it from, its
    // words alone decide, as they would among the candidates below.
    std::size_t candidateCount = 0;
    const DetectedArea* firstCandidate = nullptr;
    forEachCandidate([&](const DetectedArea& area) {
        if (candidateCount++ == 0) firstCandidate = &area;
    });
    // A single candidate that fails is not the end: the code goes on, because the tracer or the
    // element sets may still find the region.
    if (candidateCount == 1) {
        std::optional<Word> reversedIntent;
        if (tracesIntent(worded(*firstCandidate, elementOf, memo), intentOuterWord, intentHoleWords, reversedIntent)) {
            return found(*firstCandidate);
        }
    }
    std::vector<WordedCandidate> wordedCandidates;
    wordedCandidates.reserve(candidateCount);
    forEachCandidate([&](const DetectedArea& area) { wordedCandidates.push_back(worded(area, elementOf, memo)); });
    std::vector<const WordedCandidate*> candidates;
    candidates.reserve(wordedCandidates.size());
    // The pointers are taken only once the worded list is complete, and that list must stay
    // unchanged while the later stages use them.
    for (const auto& candidate : wordedCandidates) candidates.push_back(&candidate);

    // Exact boundary words.
    const auto matches = loopWordMatches(candidates, intentOuterWord, intentHoleWords, witnessPoints);
    if (matches.size() == 1) return found(*matches.front()->area);
    if (matches.size() > 1) {
        // Two overlapping circles give the lens and the union one word: a
        // witness in the lens holds in both, and the detected face wins.
        std::vector<const DetectedArea*> witnessedFaces;
        for (const auto* candidate : matches) {
            const auto& match = *candidate->area;
            // Compared by id and not by address, since the match may be one of the merged areas,
            // which do not count as detected faces.
            const bool isFace = std::any_of(detectedAreas.begin(), detectedAreas.end(),
                                            [&](const DetectedArea& face) { return face.id == match.id; });
            const bool witnessed = std::any_of(
                witnessPoints.begin(), witnessPoints.end(), [&](const Point2& p) { return match.contains(p); });
            if (isFace && witnessed) witnessedFaces.push_back(&match);
        }
        // Exactly one witnessed face settles it. With none or several the loop stays ambiguous,
        // and the error is thrown here without trying the tracer.
        if (witnessedFaces.size() == 1) return found(*witnessedFaces.front());
        throw CADCommandError::invalidReference(ambiguousTraceMessage(operation, loopText(outerLoop), matches.size()));
    }

    // The loop tracer, when every loop's elements are at hand.
    // Its letters carry each element's smallest name among all the script's.
    const NameMap allNames = plane.names();
    const auto& elementsByID = plane.elementsByID();
    std::optional<RegionLoopTracer::Failure> tracerFailure;
    std::optional<double> outerSize;
    // The size is noted as soon as the outer letters exist, even if the tracer is not run for want
    // of a hole's letters, so the final error can still mention a tiny loop.
    if (auto outerLetters = tracerLetters(intentOuterWord, elementsByID, allNames)) {
        outerSize = loopSize(*outerLetters);
        std::vector<RegionLoopTracer::Loop> holeLetters;
        for (const auto& word : intentHoleWords) {
            if (auto letters = tracerLetters(word, elementsByID, allNames)) holeLetters.push_back(std::move(*letters));
        }
        // A hole whose letters could not be made is absent from the list, so the counts differ and
        // the tracer is skipped. Running it anyway would look for a region without that hole.
        if (holeLetters.size() == intentHoleWords.size()) {
            const RegionLoopTracer tracer(areaBoundaryResolutionService_);
            auto outcome = tracer.resolveRegion(*outerLetters, holeLetters, witnessPoints, detectedAreas, elementsByID);
            if (auto* area = std::get_if<DetectedArea>(&outcome)) return ResolvedArea::holding(std::move(*area));
            const auto& failure = std::get<RegionLoopTracer::Failure>(outcome);
            // Ambiguity is final, because the loop does trace regions and only a witness can
            // choose. Other failures are kept as the reason for the last error while the element
            // sets are tried.
            if (failure.kind == RegionLoopTracer::Failure::Kind::ambiguous) {
                throw CADCommandError::invalidReference(
                    ambiguousTraceMessage(operation, loopText(outerLoop), static_cast<std::size_t>(failure.number)));
            }
            tracerFailure = failure;
        }
    }

    // Equal element sets, confirmed by a witness point.
    if (!witnessPoints.empty()) {
        // Equal element sets say nothing of order or direction, so a match counts only if a
        // witness point lies inside it. Without witness points this stage is skipped.
        std::vector<const DetectedArea*> witnessed;
        for (const auto* candidate : elementSetMatches(candidates, intentOuterWord, intentHoleWords)) {
            const auto& match = *candidate->area;
            if (std::any_of(
                    witnessPoints.begin(), witnessPoints.end(), [&](const Point2& p) { return match.contains(p); })) {
                witnessed.push_back(&match);
            }
        }
        // No witnessed match is not an error yet; it falls through to the general message below.
        if (witnessed.size() == 1) return found(*witnessed.front());
        if (witnessed.size() > 1) {
            throw CADCommandError::invalidReference(operation + " region loop (" + loopText(outerLoop) +
                                                    ") is ambiguous: " + std::to_string(witnessed.size()) +
                                                    " regions share its element set and inside point");
        }
    }

    // The fallback text applies when the tracer did not run because some loop had no complete set
    // of letters.
    std::string reason = tracerFailure ? tracerFailure->reasonDescription() : "no closed trace attempted";
    // A loop finer than the program resolves encloses no face: the cause,
    // not only the trace that failed.
    if (outerSize && *outerSize < ArgumentNumberRules::smallestThickness) {
        reason += "; the loop is " + NumericFormatting::serialize(*outerSize) +
                  " mm across, smaller than the 0.001 mm the program resolves";
    }
    // The count covers the detected faces only; merged areas tried as candidates are not included.
    throw CADCommandError::invalidReference("No region traces loop (" + loopText(outerLoop) + ") in sketch '" +
                                            plane.planeName + "' (" + std::to_string(detectedAreas.size()) +
                                            " faces detected; " + reason + ")");
}

// The longer side of the box around all the loop's elements. Boxes spanning x 0 to 3 and x 2 to 5,
// both y 0 to 1, unite to 5 by 1 and give 5. Each element counts whole, even where the loop uses
// just a part of it.
double RegionReplayResolutionService::loopSize(const RegionLoopTracer::Loop& letters) {
    std::optional<Rect2> bounds;
    for (const auto& letter : letters) {
        if (!letter.element) continue;
        const Rect2 own = letter.element->bounds();
        bounds = bounds ? bounds->united(own) : own;
    }
    // With no element to measure the size is 0.
    if (!bounds) return 0;
    return std::max(bounds->maxX() - bounds->minX(), bounds->maxY() - bounds->minY());
}

// All or nothing: an empty word, or one letter whose element is not in the map, gives no loop at
// all, since a trace with a gap could not close as the region asks.
std::optional<RegionLoopTracer::Loop> RegionReplayResolutionService::tracerLetters(const Word& word,
                                                                                   const ElementsByID& elementsByID,
                                                                                   const NameMap& nameToElementID) {
    if (word.empty()) return std::nullopt;
    // The smallest name of each identity, whatever the map's order.
    std::unordered_map<ObjectId, std::string> nameOf;
    for (const auto& [name, id] : nameToElementID) {
        // An element bound to both "edge" and "a" goes by "a". Taking the smallest keeps messages
        // the same from run to run, whatever order the names arrive in.
        auto [it, inserted] = nameOf.emplace(id, name);
        if (!inserted && name < it->second) it->second = name;
    }
    RegionLoopTracer::Loop letters;
    for (const auto& letter : word) {
        auto element = elementsByID.find(letter.elementID);
        if (element == elementsByID.end()) return std::nullopt;
        auto name = nameOf.find(letter.elementID);
        // An element can lack a name here, for instance when it was found through the name index
        // while no variable holds it. The question mark stands in, and the trace goes ahead.
        letters.push_back({element->second, name == nameOf.end() ? "?" : name->second, letter.reversed});
    }
    return letters;
}

}  // namespace brenmoor
