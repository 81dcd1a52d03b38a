#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>

#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Utilities/CoordinateSnapping.hpp"

// Unions of the areas of one profile, and points in an area's material.

namespace brenmoor {

namespace {

// The area whose material holds each hole's vertex mean fills that hole. Which
// areas fill a hole, and which holes of each area are filled.
struct FilledHoles {
    std::unordered_set<Uuid> fillers;
    std::map<std::size_t, std::set<std::size_t>> holesOfArea;
};

FilledHoles findFilledHoles(const std::vector<DetectedArea>& areas) {
    FilledHoles filled;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        if (!areas[i].holes) continue;
        for (std::size_t h = 0; h < areas[i].holes->size(); ++h) {
            const auto& hole = (*areas[i].holes)[h];
            if (hole.size() < 3) continue;
            const Point2 mean = AreaDetectionEngine::averagePoint(hole);
            for (const auto& other : areas) {
                if (other.id == areas[i].id || !other.contains(mean)) continue;
                filled.fillers.insert(other.id);
                filled.holesOfArea[i].insert(h);
                break;
            }
        }
    }
    return filled;
}

// One area's outline with the holes not in `filled`; the curved holes follow
// the kept holes while the area's lists are parallel.
ComposedRegion withoutFilledHoles(const DetectedArea& area, const std::set<std::size_t>& filled) {
    ComposedRegion region{area.boundary, area.curvedBoundary, std::nullopt, std::nullopt};
    if (!area.holes) return region;
    std::vector<std::vector<Point2>> holes;
    std::vector<std::vector<BoundarySegment>> curvedHoles;
    for (std::size_t h = 0; h < area.holes->size(); ++h) {
        if (filled.contains(h)) continue;
        holes.push_back((*area.holes)[h]);
        if (area.curvedHoles && h < area.curvedHoles->size()) curvedHoles.push_back((*area.curvedHoles)[h]);
    }
    if (!holes.empty()) region.holes = std::move(holes);
    if (std::any_of(curvedHoles.begin(), curvedHoles.end(), [](const auto& hole) { return !hole.empty(); }))
        region.curvedHoles = std::move(curvedHoles);
    return region;
}

}  // namespace

std::optional<ComposedRegion> AreaBoundaryResolutionService::composeUnion(const std::vector<DetectedArea>& areas) const {
    if (areas.empty()) return std::nullopt;
    if (areas.size() == 1) {
        const DetectedArea& area = areas.front();
        return ComposedRegion{area.boundary, area.curvedBoundary, area.holes, area.curvedHoles};
    }
    const FilledHoles filled = findFilledHoles(areas);
    std::vector<std::size_t> outer;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        if (!filled.fillers.contains(areas[i].id)) outer.push_back(i);
    }
    if (outer.empty()) return std::nullopt;
    if (outer.size() == 1) {
        const auto holes = filled.holesOfArea.find(outer.front());
        return withoutFilledHoles(
            areas[outer.front()], holes == filled.holesOfArea.end() ? std::set<std::size_t>{} : holes->second);
    }
    // Several outer areas merge into one outline; their holes, filled or not,
    // are not carried over.
    std::vector<DetectedArea> outerAreas;
    for (std::size_t i : outer) outerAreas.push_back(areas[i]);
    if (groupConnectedAreas(outerAreas).size() != 1) return std::nullopt;
    ResolvedBoundaryLoop merged = mergeAreaBoundaries(outerAreas);
    return ComposedRegion{std::move(merged.boundary), std::move(merged.curvedBoundary), std::nullopt, std::nullopt};
}

std::optional<Point2> AreaBoundaryResolutionService::materialInteriorPoint(
    const std::vector<DetectedArea>& areas) const {
    // Every cheap centroid before any sampling.
    for (const auto& area : areas) {
        if (area.contains(area.centroid))
            return snappedIfStillMaterial(area.centroid, [&](const Point2& p) { return area.contains(p); });
    }
    for (const auto& area : areas) {
        if (const auto sample = sampledInteriorPoint(area))
            return snappedIfStillMaterial(*sample, [&](const Point2& p) { return area.contains(p); });
    }
    return std::nullopt;
}

std::optional<Point2> AreaBoundaryResolutionService::sampledInteriorPoint(const DetectedArea& area) {
    const Rect2& rect = area.boundingRect;
    if (!(rect.width > 0) || !(rect.height > 0)) return std::nullopt;
    const double extent = std::min(rect.width, rect.height);

    // Just inside an edge: thin shapes whose centroid misses them still have
    // material along their sides. Left of the edge first, largest step first.
    const auto& outline = area.boundary;
    if (outline.size() >= 3) {
        constexpr std::array factors{0.2, 0.1, 0.05, 0.02, 0.01, 0.004, 0.001};
        for (std::size_t i = 0; i < outline.size(); ++i) {
            const Point2 edge = outline[(i + 1) % outline.size()] - outline[i];
            const double length = edge.norm();
            if (!(length > 1e-9)) continue;
            const Point2 middle = outline[i] + edge / 2;
            const Point2 normal = Point2(-edge.y(), edge.x()) / length;
            for (double factor : factors) {
                for (double side : {1.0, -1.0}) {
                    const Point2 probe = middle + side * factor * extent * normal;
                    if (area.contains(probe)) return probe;
                }
            }
        }
    }
    // Last resort: ever finer grids over the bounding rectangle.
    for (int n : {16, 48, 144}) {
        for (int j = 1; j < n; ++j) {
            for (int i = 1; i < n; ++i) {
                const Point2 probe(rect.minX() + rect.width * i / n, rect.minY() + rect.height * j / n);
                if (area.contains(probe)) return probe;
            }
        }
    }
    return std::nullopt;
}

Point2 AreaBoundaryResolutionService::snappedIfStillMaterial(const Point2& point,
                                                             const std::function<bool(const Point2&)>& isMaterial) {
    const Point2 snapped = CoordinateSnapping::snap(point);
    return isMaterial(snapped) ? snapped : point;
}

}  // namespace brenmoor
