// The split points the geometry itself implies: shared end points and
// crossings. Both stages visit pairs in a fixed order (ascending identity,
// element order) because each looks at what earlier pairs added; the grids
// only skip pairs that cannot meet, never reorder the rest.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/BoxGrid.hpp"
#include "Sketch/AreaDetection/NearPointGrid.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/WorkStop.hpp"

namespace brenmoor {

namespace {

// Strictly closer: points exactly one threshold apart are not near, and a NaN coordinate is near
// nothing.
bool isNear(const Point2& a, const Point2& b, double threshold) { return (a - b).norm() < threshold; }

bool holdsNear(const std::vector<SplitPoint>* list, const Point2& point, double threshold) {
    if (!list) return false;
    return std::any_of(
        list->begin(), list->end(), [&](const SplitPoint& split) { return isNear(split.point, point, threshold); });
}

// Looks up without inserting, so asking about an element that has no split points leaves the map
// as it was.
const std::vector<SplitPoint>* listOf(const SplitPointMap& splitPoints, ObjectId id) {
    const auto it = splitPoints.find(id);
    return it == splitPoints.end() ? nullptr : &it->second;
}

// One end of a line or arc: the element, the end's parameter on it and its position. The element
// is not owned, so an entry is valid only while the caller holds the elements.
struct EndpointEntry {
    const Element2D* element;
    double parameter;
    Point2 point;
};

// The box an element is tested with: its bounds grown by the threshold, or
// the infinite rectangle when they are not finite.
Rect2 pairScanBox(const Element2D& element, double threshold) {
    const Rect2 bounds = element.bounds().standardized();
    if (!std::isfinite(bounds.x) || !std::isfinite(bounds.y) || !std::isfinite(bounds.width) ||
        !std::isfinite(bounds.height)) {
        // An element with unusable bounds is paired with everything rather than silently skipped.
        return Rect2::infinite();
    }
    // A negative inset grows the box. Without the margin, a horizontal line's box would have no
    // height, and elements that miss each other by less than the threshold could be culled.
    return bounds.insetBy(-threshold, -threshold);
}

}  // namespace

// Works in two passes: first ends on the same point object, then ends on different objects that
// lie close together. Both passes add split points only where the element has none nearby, so
// points left by the constraints stay as they are.
void AreaDetectionEngine::detectSharedEndpoints(const Elements& elements, SplitPointMap& splitPoints,
                                                ElementPairSet& connectedPairs, double proximityThreshold) const {
    // Point objects by ascending identity, each with the line and arc ends on
    // it in element order: one sorted array cut into runs.
    std::vector<std::pair<ObjectId, EndpointEntry>> ends;
    ends.reserve(2 * elements.size());
    auto enter = [&](const std::shared_ptr<Point2D>& point, const Element2D& element, double parameter) {
        if (point) ends.push_back({point->objectId(), {&element, parameter, point->p}});
    };
    for (const auto& element : elements) {
        // A line's ends have the fixed parameters 0 and 1, while an arc's are computed from its
        // points. Other kinds of element add no ends here.
        if (const auto* line = elementAs<Line2D>(element.get())) {
            enter(line->point1, *line, 0);
            enter(line->point2, *line, 1);
        } else if (const auto* arc = elementAs<Arc2D>(element.get())) {
            if (arc->startPoint) enter(arc->startPoint, *arc, parameterOnElement(arc, arc->startPoint->p));
            if (arc->endPoint) enter(arc->endPoint, *arc, parameterOnElement(arc, arc->endPoint->p));
        }
    }
    // The sort must be stable: it keeps element order among the ends on one point, and the passes
    // below depend on that order.
    std::stable_sort(ends.begin(), ends.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<EndpointEntry> sortedEntries;
    sortedEntries.reserve(ends.size());
    std::vector<std::span<const EndpointEntry>> table;
    for (const auto& [id, entry] : ends) sortedEntries.push_back(entry);
    // Cuts the sorted ends into one span per point object. Identities 5, 5, 7 give a span of two
    // entries and a span of one. The spans point into sortedEntries, which must not grow after
    // this.
    for (std::size_t first = 0; first < ends.size();) {
        std::size_t last = first + 1;
        while (last < ends.size() && ends[last].first == ends[first].first) ++last;
        table.emplace_back(sortedEntries.data() + first, last - first);
        first = last;
    }
    auto addUnlessNear = [&](const Element2D& element, const Point2& point, double parameter) {
        // The list is looked up on each call, so a point added a moment ago already counts as
        // near.
        if (!point.allFinite() || holdsNear(listOf(splitPoints, element.objectId()), point, proximityThreshold)) return;
        splitPoints[element.objectId()].push_back({point, parameter, false});
    };

    for (const auto entries : table) {
        // A point object with a single end connects nothing in this pass, but it stays in the
        // table for the proximity pass.
        if (entries.size() < 2) continue;
        const Point2 shared = entries.front().point;
        for (const auto& entry : entries) addUnlessNear(*entry.element, shared, entry.parameter);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            for (std::size_t j = i + 1; j < entries.size(); ++j) {
                // The pair is recorded even if no split point had to be added, because the
                // crossing stage treats connected pairs differently.
                connectedPairs.insert(ElementPairKey(entries[i].element->objectId(), entries[j].element->objectId()));
            }
        }
    }

    // Distinct point objects closer than the threshold, every two in ascending
    // identity order; each list keeps its own first point.
    std::vector<const std::span<const EndpointEntry>*> lists;
    lists.reserve(table.size());
    for (const auto& entries : table) lists.push_back(&entries);
    NearPointGrid grid(proximityThreshold);
    grid.reserve(lists.size());
    for (std::size_t i = 0; i < lists.size(); ++i) grid.insert(i, lists[i]->front().point);
    std::vector<std::size_t> partners;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const Point2 pA = lists[i]->front().point;
        partners.clear();
        grid.forEachCandidate(pA, [&](std::size_t j) {
            // Taking only j > i visits each pair once and leaves out the point itself. The grid
            // merely suggests candidates; the distance decides.
            if (j > i && isNear(pA, lists[j]->front().point, proximityThreshold)) partners.push_back(j);
        });
        // Ascending order is needed because each addition can suppress a later one. Removing
        // repeats keeps a partner offered twice from being handled twice.
        std::sort(partners.begin(), partners.end());
        partners.erase(std::unique(partners.begin(), partners.end()), partners.end());
        for (std::size_t j : partners) {
            // Both sides are cut at the point with the lower identity, so they meet at the same
            // coordinates. With a threshold of 0.01, single line ends at (5,0) and (5.004,0) are
            // both cut at (5,0).
            for (const auto* side : {lists[i], lists[j]}) {
                for (const auto& entry : *side) {
                    // The parameter is computed anew because pA is usually not exactly this
                    // element's own end.
                    addUnlessNear(*entry.element, pA, parameterOnElement(entry.element, pA));
                }
            }
            for (const auto& a : *lists[i]) {
                for (const auto& b : *lists[j]) {
                    connectedPairs.insert(ElementPairKey(a.element->objectId(), b.element->objectId()));
                }
            }
        }
    }
}

// Pairs are taken in element order, and each may read or change lists that earlier pairs wrote. A
// connected pair first has its shared points judged: an accepted tangency ends its handling, and
// anything else goes on to the crossing search.
void AreaDetectionEngine::computeGeometricIntersections(const Elements& elements, const ElementPairSet& connectedPairs,
                                                        SplitPointMap& splitPoints, double duplicateThreshold,
                                                        TangentDiagnosticMap& tangentDiagnostics) const {
    std::vector<Rect2> boxes;
    boxes.reserve(elements.size());
    for (const auto& element : elements) boxes.push_back(pairScanBox(*element, duplicateThreshold));
    const BoxGrid grid(boxes);

    std::size_t tested = 0;
    // Stores i + 1 rather than i, so that the initial zero means "not seen" for the first element
    // too.
    std::vector<std::size_t> seenBy(elements.size(), 0);
    std::vector<std::size_t> partners;
    static const std::vector<SplitPoint> none;
    // Fetches the list at each use, since crossings and demotions change the lists while the pairs
    // are visited.
    auto current = [&](ObjectId id) -> const std::vector<SplitPoint>& {
        const auto* list = listOf(splitPoints, id);
        return list ? *list : none;
    };
    for (std::size_t i = 0; i < elements.size(); ++i) {
        WorkStop::check();
        partners.clear();
        grid.forEachCandidate(boxes[i], [&](std::size_t j) {
            if (j <= i || seenBy[j] == i + 1) return;
            seenBy[j] = i + 1;
            if (boxes[i].intersects(boxes[j])) partners.push_back(j);
        });
        // Puts the partners back in element order, whatever order the grid offered them in.
        std::sort(partners.begin(), partners.end());
        tested += partners.size();

        const Element2D& first = *elements[i];
        for (std::size_t j : partners) {
            const Element2D& second = *elements[j];
            const ElementPairKey key(first.objectId(), second.objectId());
            const bool connected = connectedPairs.contains(key);
            if (connected) {
                SharedPairs shared;
                for (const auto& a : current(first.objectId())) {
                    for (const auto& b : current(second.objectId())) {
                        // Gathers copies of every two split points, one from each element, that
                        // mark the same place. They are the evidence for judging whether the pair
                        // only touches.
                        if (isNear(a.point, b.point, duplicateThreshold)) shared.emplace_back(a, b);
                    }
                }
                if (!shared.empty()) {
                    if (sharedPairsRepresentAcceptedTangency(shared, key, duplicateThreshold, tangentDiagnostics)) {
                        // The elements touch without crossing, so no intersections are computed
                        // and their tangent marks stay.
                        continue;
                    }
                    // Elements that share a point without an accepted tangency may still cross
                    // elsewhere, as an arc can cross a line it starts from. The tangent marks go
                    // first, then the search continues.
                    demoteTangentTopology(key, duplicateThreshold, splitPoints, tangentDiagnostics);
                }
            }

            const auto results =
                intersectionService.refineResults(intersectionService.rawIntersections(first, second), first, second);
            const auto record = tangentDiagnostics.find(key);
            bool needsDemotion = false;
            for (const auto& result : results) {
                // A connected pair already has its shared point, so a crossing found there again
                // is skipped. The test also sees crossings added earlier in this loop.
                if (connected && holdsNear(listOf(splitPoints, first.objectId()), result.point, duplicateThreshold)) {
                    continue;
                }
                if (!result.point.allFinite()) continue;
                // Both elements receive the same point, each with its own parameter, so the pieces
                // cut from them can meet there.
                splitPoints[first.objectId()].push_back({result.point, result.parameterOnFirst, false});
                splitPoints[second.objectId()].push_back({result.point, result.parameterOnSecond, false});
                if (record != tangentDiagnostics.end() && record->second.tangentPoint &&
                    !isNear(result.point, *record->second.tangentPoint, duplicateThreshold)) {
                    // A crossing away from the recorded contact shows that the pair does more than
                    // touch. Demotion waits until the loop ends and leaves the new crossings
                    // alone, as they are not marked tangent.
                    needsDemotion = true;
                }
            }
            if (needsDemotion) demoteTangentTopology(key, duplicateThreshold, splitPoints, tangentDiagnostics);
        }
    }

    const std::size_t n = elements.size();
    // For 4 elements there are 6 pairs; with 2 of them tested, 4 were culled.
    const std::size_t culled = (n < 2 ? 0 : n * (n - 1) / 2) - tested;
    AppLogger::log(AppLogLevel::debug, AppLogCategory::area,
                   "[AreaDetect] geometric intersections: " + std::to_string(n) + " elements, " +
                       std::to_string(tested) + " pairs tested, " + std::to_string(culled) + " culled by AABB");
}

bool AreaDetectionEngine::sharedPairsRepresentAcceptedTangency(const SharedPairs& sharedPairs,
                                                               const ElementPairKey& pairKey, double duplicateThreshold,
                                                               const TangentDiagnosticMap& tangentDiagnostics) {
    // True for an empty list as well, so the caller asks only when there are shared pairs.
    const bool allTangent = std::all_of(sharedPairs.begin(), sharedPairs.end(),
                                        [](const auto& pair) { return pair.first.isTangent && pair.second.isTangent; });
    if (allTangent) return true;
    const auto record = tangentDiagnostics.find(pairKey);
    if (record == tangentDiagnostics.end() || !record->second.tangentPoint) return false;
    const Point2 tangentPoint = *record->second.tangentPoint;
    // Without tangent marks on every pair, the recorded contact can still vouch for them. All
    // shared points must lie at it, because a single one elsewhere means the elements also meet
    // away from the contact.
    return std::all_of(sharedPairs.begin(), sharedPairs.end(), [&](const auto& pair) {
        return isNear(pair.first.point, tangentPoint, duplicateThreshold) &&
               isNear(pair.second.point, tangentPoint, duplicateThreshold);
    });
}

void AreaDetectionEngine::demoteTangentTopology(const ElementPairKey& pairKey, double duplicateThreshold,
                                                SplitPointMap& splitPoints, TangentDiagnosticMap& tangentDiagnostics) {
    const auto record = tangentDiagnostics.find(pairKey);
    // Without a recorded contact nothing changes, neither the split points nor the record.
    if (record == tangentDiagnostics.end() || !record->second.tangentPoint) return;
    const Point2 tangentPoint = *record->second.tangentPoint;
    for (ObjectId id : {record->second.curveElementID, record->second.lineElementID}) {
        const auto it = splitPoints.find(id);
        if (it == splitPoints.end()) continue;
        // Removes only tangent marks at the contact. An ordinary split point at the same place
        // stays and still cuts the element.
        std::erase_if(it->second, [&](const SplitPoint& split) {
            return split.isTangent && isNear(split.point, tangentPoint, duplicateThreshold);
        });
    }
    record->second.acceptedTopology = false;
}

}  // namespace brenmoor
