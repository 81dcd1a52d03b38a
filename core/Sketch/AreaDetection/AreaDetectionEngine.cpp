#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace brenmoor {

namespace {

// The outline of the outer area holds the inner one: rectangles, the inner
// centroid and its first four outline points.
bool encloses(const DetectedArea& outer, const DetectedArea& inner) {
    if (!outer.boundingRect.contains(inner.boundingRect)) return false;
    if (!DetectedArea::isPointInPolygon(inner.centroid, outer.boundary)) return false;
    const std::size_t count = std::min<std::size_t>(inner.boundary.size(), 4);
    for (std::size_t i = 0; i < count; ++i) {
        if (!DetectedArea::isPointInPolygon(inner.boundary[i], outer.boundary)) return false;
    }
    return true;
}

}  // namespace

double AreaDetectionEngine::signedArea(const std::vector<Point2>& polygon) {
    if (polygon.size() < 3) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point2& a = polygon[i];
        const Point2& b = polygon[(i + 1) % polygon.size()];
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return sum / 2;
}

Point2 AreaDetectionEngine::averagePoint(const std::vector<Point2>& points) {
    if (points.empty()) return {0, 0};
    Point2 sum{0, 0};
    for (const auto& p : points) sum += p;
    return sum / static_cast<double>(points.size());
}

Point2 AreaDetectionEngine::polygonCentroid(const std::vector<Point2>& polygon, double area) {
    if (polygon.size() < 3) return {0, 0};
    if (!(std::fabs(area) > 1e-6)) return averagePoint(polygon);
    double cx = 0, cy = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point2& a = polygon[i];
        const Point2& b = polygon[(i + 1) % polygon.size()];
        const double c = a.x() * b.y() - b.x() * a.y();
        cx += (a.x() + b.x()) * c;
        cy += (a.y() + b.y()) * c;
    }
    const double f = 1 / (6 * area);
    if (!std::isfinite(f)) return averagePoint(polygon);
    return {f * cx, f * cy};
}

Rect2 AreaDetectionEngine::boundingRect(const std::vector<Point2>& points) {
    if (points.empty()) return Rect2::null();
    double x0 = points[0].x(), x1 = x0, y0 = points[0].y(), y1 = y0;
    for (const auto& p : points) {
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

void AreaDetectionEngine::assignHoles(std::vector<DetectedArea>& areas) {
    if (areas.size() < 2) return;
    std::vector<std::size_t> order(areas.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(
        order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return areas[a].area > areas[b].area; });

    // Each area's smallest encloser; a parent's children in ascending position.
    std::map<std::size_t, std::vector<std::size_t>> children;
    for (std::size_t k = 1; k < order.size(); ++k) {
        const DetectedArea& inner = areas[order[k]];
        std::optional<std::size_t> parent;
        for (std::size_t j = 0; j < k; ++j) {
            const DetectedArea& outer = areas[order[j]];
            if ((!parent || outer.area < areas[*parent].area) && encloses(outer, inner)) parent = order[j];
        }
        if (parent) children[*parent].push_back(order[k]);
    }
    for (auto& [parent, list] : children) {
        std::sort(list.begin(), list.end());
        std::vector<std::vector<Point2>> holes;
        std::vector<std::set<ObjectId>> ids;
        std::vector<std::vector<BoundarySegment>> curved;
        bool anyCurved = false;
        for (std::size_t child : list) {
            holes.push_back(areas[child].boundary);
            ids.push_back(areas[child].boundaryElementIDs);
            curved.push_back(areas[child].curvedBoundary.value_or(std::vector<BoundarySegment>{}));
            anyCurved = anyCurved || !curved.back().empty();
        }
        DetectedArea& area = areas[parent];
        area.holes = std::move(holes);
        area.holeElementIDs = std::move(ids);
        area.curvedHoles = anyCurved ? std::optional(std::move(curved)) : std::nullopt;
    }
}

}  // namespace brenmoor
