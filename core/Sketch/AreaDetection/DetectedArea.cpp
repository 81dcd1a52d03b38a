#include "Sketch/AreaDetection/DetectedArea.hpp"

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
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point2& a = polygon[i];
        const Point2& b = polygon[j];
        if ((p.y() < a.y()) != (p.y() < b.y()) && p.x() < a.x() + (p.y() - a.y()) * (b.x() - a.x()) / (b.y() - a.y())) {
            inside = !inside;
        }
    }
    return inside;
}

}  // namespace brenmoor
