#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_set>

#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/EvenOddPolygonIndex.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/HashCombine.hpp"

// The merged area with holes: the members' holes that lie inside the merged
// outline, and the outermost other areas of the plane that it encloses.

namespace brenmoor {

namespace {

struct HoleRecord {
    std::vector<Point2> boundary;
    std::vector<BoundarySegment> curvedBoundary;
    std::set<ObjectId> elementIDs;
};

// Two records of one hole agree on elements, area and vertex mean to 1e-6.
// The values stay doubles: an area of 1e13 times 10^6 does not fit 64 bits.
struct HoleKey {
    std::set<ObjectId> elementIDs;
    double areaQ = 0;
    double centroidXQ = 0;
    double centroidYQ = 0;

    friend bool operator==(const HoleKey&, const HoleKey&) = default;
};

struct HoleKeyHash {
    std::size_t operator()(const HoleKey& key) const noexcept {
        std::size_t seed = 0;
        for (ObjectId id : key.elementIDs) hashCombine(seed, id);
        hashCombine(seed, key.areaQ);
        hashCombine(seed, key.centroidXQ);
        hashCombine(seed, key.centroidYQ);
        return seed;
    }
};

double scaledToMillionths(double value) { return std::round(value * 1e6); }

// The first record of each key, in order.
std::vector<HoleRecord> deduplicatedHoleRecords(std::vector<HoleRecord> records) {
    std::unordered_set<HoleKey, HoleKeyHash> seen;
    std::vector<HoleRecord> kept;
    for (auto& record : records) {
        const Point2 mean = AreaDetectionEngine::averagePoint(record.boundary);
        HoleKey key{record.elementIDs, scaledToMillionths(std::fabs(AreaDetectionEngine::signedArea(record.boundary))),
                    scaledToMillionths(mean.x()), scaledToMillionths(mean.y())};
        if (seen.insert(std::move(key)).second) kept.push_back(std::move(record));
    }
    return kept;
}

std::set<ObjectId> sourcesOf(const std::vector<BoundarySegment>& chain) {
    std::set<ObjectId> ids;
    for (const auto& segment : chain) {
        if (segment.sourceElementID) ids.insert(*segment.sourceElementID);
    }
    return ids;
}

// Unsigned; 0 below three points.
double polygonArea(const std::vector<Point2>& polygon) { return std::fabs(AreaDetectionEngine::signedArea(polygon)); }

// The area centroid; the vertex mean below three points or for an area too
// small to divide by.
Point2 polygonCentroid(const std::vector<Point2>& polygon) {
    if (polygon.size() < 3) return AreaDetectionEngine::averagePoint(polygon);
    double twiceArea = 0, cx = 0, cy = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point2& a = polygon[i];
        const Point2& b = polygon[(i + 1) % polygon.size()];
        const double c = a.x() * b.y() - a.y() * b.x();
        twiceArea += c;
        cx += (a.x() + b.x()) * c;
        cy += (a.y() + b.y()) * c;
    }
    const double area = twiceArea / 2;
    if (std::fabs(area) <= 1e-12) return AreaDetectionEngine::averagePoint(polygon);
    return {cx / (6 * area), cy / (6 * area)};
}

// The inner polygon's vertex mean and first four vertices lie inside the outer.
template <typename Inside>
bool polygonIsContainedBy(const std::vector<Point2>& inner, const Inside& inside) {
    if (inner.size() < 3) return false;
    if (!inside(AreaDetectionEngine::averagePoint(inner))) return false;
    const std::size_t probes = std::min<std::size_t>(4, inner.size());
    for (std::size_t i = 0; i < probes; ++i) {
        if (!inside(inner[i])) return false;
    }
    return true;
}

bool polygonIsContained(const std::vector<Point2>& inner, const std::vector<Point2>& outer) {
    if (outer.size() < 3) return false;
    return polygonIsContainedBy(inner, [&](const Point2& p) { return DetectedArea::isPointInPolygon(p, outer); });
}

// The same test against an indexed outer polygon, for the many polygons
// tested against one merged outline.
bool polygonIsContained(const std::vector<Point2>& inner, const EvenOddPolygonIndex& outer) {
    return polygonIsContainedBy(inner, [&](const Point2& p) { return outer.contains(p); });
}

// Same vertex count, area within 1e-9 and vertex mean within 1e-6.
bool polygonsEquivalent(const std::vector<Point2>& a, const std::vector<Point2>& b) {
    return a.size() == b.size() && std::fabs(polygonArea(a) - polygonArea(b)) <= 1e-9 &&
           (AreaDetectionEngine::averagePoint(a) - AreaDetectionEngine::averagePoint(b)).norm() <= 1e-6;
}

// A face drawn in a hole shares its outline, or part of it, so its corners
// may lie on the hole's edge: it stands in the hole when its box lies within
// the hole's and its vertex mean inside the hole.
bool standsInHole(const DetectedArea& area, const std::vector<Point2>& hole) {
    if (area.boundary.size() < 3) return false;
    const Rect2 box = AreaDetectionEngine::boundingRect(hole).insetBy(-1e-6, -1e-6);
    return box.contains(AreaDetectionEngine::boundingRect(area.boundary)) &&
           DetectedArea::isPointInPolygon(AreaDetectionEngine::averagePoint(area.boundary), hole);
}

// The outermost areas inside the outline that are neither excluded nor one of
// the existing holes: largest first (ties by centroid x, then y), an area
// inside a larger candidate left out.
std::vector<const DetectedArea*> containedDirectChildAreas(const EvenOddPolygonIndex& outline,
                                                           const std::vector<DetectedArea>& areas,
                                                           const std::unordered_set<Uuid>& excluding,
                                                           const std::vector<std::vector<Point2>>& existingHoles) {
    std::vector<const DetectedArea*> candidates;
    for (const auto& area : areas) {
        if (excluding.contains(area.id) || area.boundary.size() < 3) continue;
        if (!polygonIsContained(area.boundary, outline)) continue;
        if (std::any_of(existingHoles.begin(), existingHoles.end(),
                        [&](const auto& hole) { return polygonsEquivalent(area.boundary, hole); }))
            continue;
        candidates.push_back(&area);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const DetectedArea* a, const DetectedArea* b) {
        if (std::fabs(a->area - b->area) > 1e-12) return a->area > b->area;
        if (a->centroid.x() != b->centroid.x()) return a->centroid.x() < b->centroid.x();
        return a->centroid.y() < b->centroid.y();
    });
    if (candidates.size() <= 1) return candidates;
    std::vector<const DetectedArea*> outermost;
    for (const DetectedArea* inner : candidates) {
        const bool nested = std::any_of(candidates.begin(), candidates.end(), [&](const DetectedArea* outer) {
            return outer != inner && outer->area > inner->area + 1e-12 &&
                   polygonIsContained(inner->boundary, outer->boundary);
        });
        if (!nested) outermost.push_back(inner);
    }
    return outermost;
}

// Area and centroid of the outline less the holes; area 0 and the outline's
// centroid when nothing measurable is left.
std::pair<double, Point2> netGeometryProperties(const std::vector<Point2>& outerBoundary, const Point2& outerCentroid,
                                                const std::vector<HoleRecord>& holes) {
    const double outerArea = polygonArea(outerBoundary);
    if (outerBoundary.size() < 3 || !(outerArea > 1e-12)) return {0, outerCentroid};
    double net = outerArea;
    Point2 moment = outerCentroid * outerArea;
    for (const auto& hole : holes) {
        const double holeArea = polygonArea(hole.boundary);
        if (hole.boundary.size() < 3 || !(holeArea > 1e-12)) continue;
        net -= holeArea;
        moment -= holeArea * polygonCentroid(hole.boundary);
    }
    if (net > 1e-12) return {net, moment / net};
    return {0, outerCentroid};
}

}  // namespace

std::optional<DetectedArea> AreaBoundaryResolutionService::mergedDetectedArea(
    const std::vector<DetectedArea>& areas, const std::vector<DetectedArea>* within) const {
    return mergedDetectedAreaFrom(areaReferences(areas), within);
}

std::optional<DetectedArea> AreaBoundaryResolutionService::mergedDetectedAreaFrom(
    std::span<const DetectedArea* const> areas, const std::vector<DetectedArea>* within) const {
    if (areas.empty()) return std::nullopt;
    ResolvedBoundaryLoop merged = chainedOutlineOf(areas);
    if (merged.boundary.size() < 3) return std::nullopt;
    return mergedDetectedAreaAround(areas, std::move(merged), within);
}

DetectedArea AreaBoundaryResolutionService::mergedDetectedAreaAround(std::span<const DetectedArea* const> areas,
                                                                     ResolvedBoundaryLoop merged,
                                                                     const std::vector<DetectedArea>* within) const {
    BRENMOOR_CHECK(merged.boundary.size() >= 3, "a merged area needs an outline of three points");
    addMergedMeasures(merged, areas);
    const EvenOddPolygonIndex mergedOutline(merged.boundary);

    DetectedArea result;
    for (const DetectedArea* member : areas)
        result.elementTypes.insert(member->elementTypes.begin(), member->elementTypes.end());

    // The members' own holes that the merged outline still encloses, unless
    // another member stands in the hole: then the hole is material of the
    // merge (a face and the disc drawn in its hole make one solid), and what
    // of it no member covers returns below as an enclosed area of the plane.
    std::vector<HoleRecord> records;
    bool holeFilled = false;
    for (const DetectedArea* owner : areas) {
        const DetectedArea& area = *owner;
        if (!area.holes) continue;
        for (std::size_t h = 0; h < area.holes->size(); ++h) {
            const auto& hole = (*area.holes)[h];
            if (hole.size() < 3 || !polygonIsContained(hole, mergedOutline)) continue;
            if (std::any_of(areas.begin(), areas.end(), [&](const DetectedArea* member) {
                    return member != owner && standsInHole(*member, hole);
                })) {
                holeFilled = true;
                continue;
            }
            HoleRecord record{hole, {}, {}};
            if (area.curvedHoles && h < area.curvedHoles->size()) record.curvedBoundary = (*area.curvedHoles)[h];
            record.elementIDs = area.holeElementIDs && h < area.holeElementIDs->size()
                                    ? (*area.holeElementIDs)[h]
                                    : sourcesOf(record.curvedBoundary);
            records.push_back(std::move(record));
        }
    }
    records = deduplicatedHoleRecords(std::move(records));

    if (within != nullptr) {
        std::unordered_set<Uuid> members;
        members.reserve(areas.size());
        for (const DetectedArea* member : areas) members.insert(member->id);
        std::vector<std::vector<Point2>> existing;
        for (const auto& record : records) existing.push_back(record.boundary);
        // Enclosed areas that share edges are one hole: a pocket drawn over
        // a grid is cut as one loop, not as the grid's cells.
        const auto children = containedDirectChildAreas(mergedOutline, *within, members, existing);
        std::vector<DetectedArea> copies;
        copies.reserve(children.size());
        for (const DetectedArea* child : children) copies.push_back(*child);
        for (const auto& group : connectedIndexGroups(sharedEdgeNeighbours(copies))) {
            std::vector<const DetectedArea*> joined;
            for (std::size_t i : group) joined.push_back(children[i]);
            ResolvedBoundaryLoop outline;
            if (joined.size() > 1) outline = chainedOutlineOf(joined);
            if (outline.boundary.size() >= 3 && !outline.curvedBoundary.empty()) {
                std::set<ObjectId> elementIDs = sourcesOf(outline.curvedBoundary);
                records.push_back(
                    {std::move(outline.boundary), std::move(outline.curvedBoundary), std::move(elementIDs)});
                continue;
            }
            // A single area, or areas whose outline does not chain: each
            // its own hole.
            for (const DetectedArea* child : joined) {
                records.push_back({child->boundary, child->curvedBoundary.value_or(std::vector<BoundarySegment>{}),
                                   child->boundaryElementIDs});
            }
        }
        records = deduplicatedHoleRecords(std::move(records));
    }

    // A face's measures take in its hole, so with the hole's filling among
    // the members their weighted centroid counts the filling twice: the
    // outline's own centroid stands in for it.
    const Point2 outerCentroid = holeFilled ? polygonCentroid(merged.boundary) : merged.centroid;
    std::tie(result.area, result.centroid) = netGeometryProperties(merged.boundary, outerCentroid, records);
    result.boundingRect = AreaDetectionEngine::boundingRect(merged.boundary);
    result.boundary = std::move(merged.boundary);
    result.curvedBoundary = std::move(merged.curvedBoundary);
    result.boundaryElementIDs = std::move(merged.boundaryElementIDs);
    if (!records.empty()) {
        std::vector<std::vector<Point2>> holes;
        std::vector<std::vector<BoundarySegment>> curvedHoles;
        std::vector<std::set<ObjectId>> elementIDs;
        bool anyCurved = false;
        for (auto& record : records) {
            anyCurved = anyCurved || !record.curvedBoundary.empty();
            holes.push_back(std::move(record.boundary));
            curvedHoles.push_back(std::move(record.curvedBoundary));
            elementIDs.push_back(std::move(record.elementIDs));
        }
        result.holes = std::move(holes);
        if (anyCurved) result.curvedHoles = std::move(curvedHoles);
        result.holeElementIDs = std::move(elementIDs);
    }
    return result;
}

}  // namespace brenmoor
