/*
 * Tests points against a detected area and gathers the ids of the elements around it. The point
 * test runs from cheap to costly: bounding rectangle, outline, then holes, where one hole that
 * holds the point is enough to reject it.
 */
#include "Sketch/AreaDetection/DetectedArea.hpp"

#include "Sketch/AreaDetection/RayCrossing.hpp"

namespace brenmoor {

bool DetectedArea::contains(const Point2& point) const {
    if (!boundingRect.contains(point)) return false;
    if (!isPointInPolygon(point, boundary)) return false;
    if (!holes) return true;
    for (const auto& hole : *holes) {
        if (hole.size() >= 3 && isPointInPolygon(point, hole)) return false;
    }
    return true;
}

std::set<ObjectId> DetectedArea::allBoundaryAndHoleElementIDs() const {
    std::set<ObjectId> ids = boundaryElementIDs;
    if (holeElementIDs) {
        for (const auto& set : *holeElementIDs) ids.insert(set.begin(), set.end());
    }
    if (curvedHoles) {
        for (const auto& hole : *curvedHoles) {
            for (const auto& segment : hole) {
                if (segment.sourceElementID) ids.insert(*segment.sourceElementID);
            }
        }
    }
    return ids;
}

bool DetectedArea::isPointInPolygon(const Point2& p, const std::vector<Point2>& polygon) {
    if (polygon.size() < 3) return false;
    bool inside = false;
    // j trails i by one and starts at the last vertex, so the closing edge is tested too although
    // the polygon doesn't repeat its first point.
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        if (rayCrossesEdge(p, polygon[i], polygon[j])) inside = !inside;
    }
    return inside;
}

}  // namespace brenmoor
