// One meeting place of several elements arrives as split points computed on
// each element with its own rounding; snapping them to one representative
// gives the pieces cut there one common vertex key.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/NearPointGrid.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"

namespace brenmoor {

namespace {

constexpr double kPi = std::numbers::pi;
// The quarter angles; the arc after 3π/2 ends at 0, not 2π.
constexpr std::array<double, 4> kQuarterAngles{0, kPi / 2, kPi, 3 * kPi / 2};

std::vector<ObjectId> ascendingIDs(const SplitPointMap& splitPoints) {
    std::vector<ObjectId> ids;
    ids.reserve(splitPoints.size());
    for (const auto& [id, list] : splitPoints) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Four quarter arcs of a closed curve given its point at a parameter angle;
// a quarter whose ends share a vertex key gives no segment.
template <class PointAt, class MakeKind>
std::vector<BoundarySegment> quarterArcs(PointAt&& pointAt, MakeKind&& makeKind,
                                         std::optional<ObjectId> sourceElementID) {
    std::vector<BoundarySegment> segments;
    for (std::size_t k = 0; k < kQuarterAngles.size(); ++k) {
        const double start = kQuarterAngles[k], end = kQuarterAngles[(k + 1) % kQuarterAngles.size()];
        const Point2 from = pointAt(start), to = pointAt(end);
        const auto fromKey = AreaDetectionEngine::vertexKey(from), toKey = AreaDetectionEngine::vertexKey(to);
        if (!fromKey || !toKey || *fromKey == *toKey) continue;
        segments.push_back({*fromKey, *toKey, from, to, makeKind(start, end), sourceElementID, false, false});
    }
    return segments;
}

}  // namespace

void AreaDetectionEngine::canonicalizeSplitPoints(SplitPointMap& splitPoints, double mergeThreshold) {
    struct IndexedPoint {
        ObjectId elementID;
        std::size_t index;
        Point2 point;
    };
    const std::vector<ObjectId> ids = ascendingIDs(splitPoints);
    std::vector<IndexedPoint> flat;
    for (ObjectId id : ids) {
        const auto& list = splitPoints.at(id);
        for (std::size_t i = 0; i < list.size(); ++i) flat.push_back({id, i, list[i].point});
    }
    auto near = [&](const Point2& a, const Point2& b) { return (a - b).norm() < mergeThreshold; };

    // Greedy clusters around each unassigned point in flattened order; members
    // are measured against the representative only, so clusters do not chain.
    NearPointGrid grid(mergeThreshold);
    grid.reserve(flat.size());
    for (std::size_t i = 0; i < flat.size(); ++i) grid.insert(i, flat[i].point);
    std::vector<bool> assigned(flat.size(), false);
    std::vector<std::size_t> canonical(flat.size());
    for (std::size_t i = 0; i < flat.size(); ++i) {
        if (assigned[i]) continue;
        assigned[i] = true;
        canonical[i] = i;
        grid.forEachCandidate(flat[i].point, [&](std::size_t j) {
            if (j <= i || assigned[j] || !near(flat[i].point, flat[j].point)) return;
            assigned[j] = true;
            canonical[j] = i;
        });
    }
    for (std::size_t j = 0; j < flat.size(); ++j) {
        const Point2& target = flat[canonical[j]].point;
        if (target.x() != flat[j].point.x() || target.y() != flat[j].point.y()) {
            splitPoints.at(flat[j].elementID)[flat[j].index].point = target;
        }
    }

    // Repeats within one element: the first of each group in list order
    // stays. The kept points gather at the front of the list itself.
    for (ObjectId id : ids) {
        auto& list = splitPoints.at(id);
        std::size_t keptCount = 0;
        // Short lists, the usual case, are scanned; long ones get a grid.
        std::optional<NearPointGrid> keptGrid;
        if (list.size() > 16) {
            keptGrid.emplace(mergeThreshold);
            keptGrid->reserve(list.size());
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Point2 point = list[i].point;
            bool repeat = false;
            auto test = [&](std::size_t k) { repeat = repeat || near(list[k].point, point); };
            if (keptGrid) {
                keptGrid->forEachCandidate(point, test);
            } else {
                for (std::size_t k = 0; k < keptCount && !repeat; ++k) test(k);
            }
            if (repeat) continue;
            if (keptGrid) keptGrid->insert(keptCount, point);
            if (keptCount != i) list[keptCount] = list[i];
            ++keptCount;
        }
        list.resize(keptCount);
    }
}

std::vector<BoundarySegment> AreaDetectionEngine::splitStandaloneCircle(const Circle2D& circle,
                                                                        std::optional<ObjectId> sourceElementID) {
    if (!(circle.radius > 1e-6)) return {};
    const Point2 center = circle.center->p;
    const double radius = circle.radius;
    return quarterArcs([&](double angle) { return Point2(center + radius * Point2(std::cos(angle), std::sin(angle))); },
                       [&](double start, double end) -> BoundarySegmentKind {
                           return BoundaryCircleArc{center, radius, start, end, false};
                       },
                       sourceElementID);
}

std::vector<BoundarySegment> AreaDetectionEngine::splitStandaloneEllipse(
    const Ellipse2D& ellipse, std::optional<ObjectId> sourceElementID) const {
    const EllipseCurve geometry = intersectionService.ellipseGeometry(ellipse);
    const double a = geometry.a, b = geometry.b, theta = geometry.rotation;
    if (!(a > 1e-6 && b > 1e-6)) return {};
    const double ct = std::cos(theta), st = std::sin(theta);
    return quarterArcs(
        [&](double t) {
            return Point2(geometry.center.x() + a * std::cos(t) * ct - b * std::sin(t) * st,
                          geometry.center.y() + a * std::cos(t) * st + b * std::sin(t) * ct);
        },
        [&](double start, double end) -> BoundarySegmentKind {
            return BoundaryEllipseArc{geometry.center, a, b, theta, start, end, false};
        },
        sourceElementID);
}

}  // namespace brenmoor
