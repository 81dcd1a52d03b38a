/*
 * Turns the elements of a sketch into closed areas and nests them. detectAreas passes one split
 * point map, one set of connected pairs and one set of tangency records through the constraint,
 * end point and crossing stages. Later stages read what earlier ones wrote, so their order is
 * fixed. The points are then snapped together, the elements cut, the pieces joined into a graph
 * and its faces traced. assignHoles comes last because it compares finished areas with each other.
 * The static measures work on plain point lists and keep no state.
 */
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <numeric>

#include "Sketch/AreaDetection/BoxGrid.hpp"
#include "Sketch/AreaDetection/PlanarGraph.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/WorkStop.hpp"

namespace brenmoor {

namespace {

// The outline of the outer area holds the inner one: rectangles, the inner
// centroid and its first four outline points.
bool encloses(const DetectedArea& outer, const DetectedArea& inner) {
    // The rectangle test comes first because it costs the same for any outline, while each polygon
    // test depends on the outer outline's length.
    if (!outer.boundingRect.contains(inner.boundingRect)) return false;
    if (!DetectedArea::isPointInPolygon(inner.centroid, outer.boundary)) return false;
    const std::size_t count = std::min<std::size_t>(inner.boundary.size(), 4);
    for (std::size_t i = 0; i < count; ++i) {
        if (!DetectedArea::isPointInPolygon(inner.boundary[i], outer.boundary)) return false;
    }
    return true;
}

// Two straight pieces between the same two vertices are one stretch drawn
// twice (overlapping lines are cut where each other ends): the graph keeps
// the first as their one edge instead of splitting the second beside it.
bool isStretchAlreadyDrawn(const PlanarGraph& graph, const BoundarySegment& piece) {
    // Only two straight pieces can coincide just by sharing both vertices. A line and an arc
    // between the same vertices enclose an area, so both must reach the graph.
    if (!std::holds_alternative<BoundaryLine>(piece.kind)) return false;
    const auto stored = graph.segmentInfo.find({piece.fromVertex, piece.toVertex});
    return stored != graph.segmentInfo.end() && std::holds_alternative<BoundaryLine>(stored->second.kind);
}

}  // namespace

std::vector<DetectedArea> AreaDetectionEngine::detectAreas(const Elements& input, const Constraints& constraints,
                                                           const std::shared_ptr<Plane3D>& plane) const {
    if (input.empty()) return {};
    const auto start = std::chrono::steady_clock::now();
    const Elements elements = deduplicateElements(usableElements(input));

    SplitPointMap splitPoints;
    // One threshold, taken from the elements that remain, serves all the later stages, so "near"
    // means the same distance when points are added, compared and snapped.
    const double threshold = splitPointMergeThreshold(elements);
    ElementPairSet connectedPairs;
    TangentDiagnosticMap tangentDiagnostics;
    scanConstraints(constraints, elements, plane.get(), splitPoints, connectedPairs, tangentDiagnostics);
    detectSharedEndpoints(elements, splitPoints, connectedPairs, threshold);
    computeGeometricIntersections(elements, connectedPairs, splitPoints, threshold, tangentDiagnostics);
    // Must run after the last stage that adds points and before any cutting. Pieces of different
    // elements join only if their ends carry the same coordinates.
    canonicalizeSplitPoints(splitPoints, threshold);

    // An element without split points is still passed to splitElement. The named empty list lets
    // the conditional below yield a reference instead of copying a vector.
    static const std::vector<SplitPoint> none;
    std::vector<std::vector<BoundarySegment>> pieces;
    pieces.reserve(elements.size());
    std::size_t pieceCount = 0;
    for (const auto& element : elements) {
        WorkStop::check();
        const auto it = splitPoints.find(element->objectId());
        // The pieces are counted as they are made, so the graph can reserve its room once before
        // the first segment goes in.
        pieceCount += pieces.emplace_back(splitElement(*element, it == splitPoints.end() ? none : it->second)).size();
    }
    PlanarGraph graph;
    graph.reserve(pieceCount);
    for (const auto& list : pieces) {
        WorkStop::check();
        for (const auto& segment : list) {
            if (!isStretchAlreadyDrawn(graph, segment)) graph.addSegment(segment);
        }
    }
    // A piece with a free end cannot bound a face, so such pieces go before tracing. An open chain
    // alone leaves nothing, and the result is empty.
    graph.pruneDanglingEdges();
    if (graph.adjacency.empty()) return {};

    std::vector<DetectedArea> areas;
    auto faces = graph.traceFaces();
    areas.reserve(faces.size());
    for (auto& face : faces) {
        WorkStop::check();
        // Faces that are too small or have too few points give no area, so a position in areas
        // need not match the position of its face.
        if (auto area = buildDetectedArea(std::move(face))) areas.push_back(std::move(*area));
    }
    assignHoles(areas);

    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    AppLogger::log(AppLogLevel::debug, AppLogCategory::area,
                   "[AreaDetect] detectAreas: " + std::to_string(elements.size()) + " elements → " +
                       std::to_string(areas.size()) + " areas in " + NumericFormatting::fixed(milliseconds, 1) + "ms");
    return areas;
}

// Measures are summed about the polygon's first point: in absolute
// coordinates far from the origin the cross products dwarf the area and
// cancel away its digits.
double AreaDetectionEngine::signedArea(const std::vector<Point2>& polygon) {
    if (polygon.size() < 3) return 0;
    // For the square (10,10), (12,10), (12,12), (10,12) the offsets are (0,0), (2,0), (2,2),
    // (0,2). The cross products 0, 4, 4, 0 sum to 8, so the area is 4; walked the other way it is
    // -4.
    const Point2 origin = polygon.front();
    double sum = 0;
    // Each vertex with the next, the last with the first; no division by the
    // size per vertex in this hot loop.
    const std::size_t last = polygon.size() - 1;
    for (std::size_t i = 0; i <= last; ++i) {
        const Point2 a = polygon[i] - origin;
        const Point2 b = polygon[i == last ? 0 : i + 1] - origin;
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
    // The area must be this polygon's signed one, so that its sign cancels the sign of the sums
    // below. The negated comparison also sends a NaN area to the average.
    if (!(std::fabs(area) > 1e-6)) return averagePoint(polygon);
    const Point2 origin = polygon.front();
    double cx = 0, cy = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point2 a = polygon[i] - origin;
        const Point2 b = polygon[(i + 1) % polygon.size()] - origin;
        const double c = a.x() * b.y() - b.x() * a.y();
        cx += (a.x() + b.x()) * c;
        cy += (a.y() + b.y()) * c;
    }
    // For the 2 by 2 square starting at (10,10), cx and cy are both 24 and f is 1/24. The offset
    // is (1,1) and the centroid (11,11).
    const double f = 1 / (6 * area);
    if (!std::isfinite(f)) return averagePoint(polygon);
    return origin + Point2(f * cx, f * cy);
}

Rect2 AreaDetectionEngine::boundingRect(const std::vector<Point2>& points) {
    if (points.empty()) return Rect2::null();
    // Starting from the first point rather than zero keeps the origin out of the rectangle.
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
    // Largest first, so an encloser stands before whatever it encloses. From here j and k are
    // positions in this order, and order[] turns them back into list positions.
    std::stable_sort(
        order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return areas[a].area > areas[b].area; });

    // Each area's smallest encloser; a parent's children in ascending
    // position. An encloser's rectangle holds the inner rectangle's corner, so
    // only the rectangles over that corner are candidates.
    std::vector<Rect2> rects;
    rects.reserve(order.size());
    for (std::size_t index : order) rects.push_back(areas[index].boundingRect);
    const BoxGrid grid(rects);
    // Holds the last k that looked at each candidate, so one the grid offers twice is tested once.
    // Zero can mean "not seen" because k starts at 1.
    std::vector<std::size_t> seenBy(order.size(), 0);
    std::map<std::size_t, std::vector<std::size_t>> children;
    for (std::size_t k = 1; k < order.size(); ++k) {
        const DetectedArea& inner = areas[order[k]];
        // The smallest encloser, the earliest in sorted order among equals.
        std::optional<std::size_t> best;
        auto consider = [&](std::size_t j) {
            if (j >= k || seenBy[j] == k) return;
            seenBy[j] = k;
            const DetectedArea& outer = areas[order[j]];
            // Comparing areas first spares the outline test for candidates that could not replace
            // the best. With nested areas of 100, 50 and 10, the 10 goes to the 50 and the 50 to
            // the 100, so the 100 gets one hole.
            if (best) {
                const double bestArea = areas[order[*best]].area;
                if (outer.area > bestArea || (outer.area == bestArea && j > *best)) return;
            }
            if (encloses(outer, inner)) best = j;
        };
        grid.forEachCandidate(Point2(inner.boundingRect.minX(), inner.boundingRect.minY()), consider);
        if (best) children[order[*best]].push_back(order[k]);
    }
    for (auto& [parent, list] : children) {
        // Children were collected by falling area; this restores list order.
        std::sort(list.begin(), list.end());
        std::vector<std::vector<Point2>> holes;
        std::vector<std::set<ObjectId>> ids;
        std::vector<std::vector<BoundarySegment>> curved;
        bool anyCurved = false;
        for (std::size_t child : list) {
            holes.push_back(areas[child].boundary);
            ids.push_back(areas[child].boundaryElementIDs);
            // A child without curves adds an empty entry, which keeps the curved holes aligned by
            // index with holes and ids.
            curved.push_back(areas[child].curvedBoundary.value_or(std::vector<BoundarySegment>{}));
            anyCurved = anyCurved || !curved.back().empty();
        }
        // Only the hole fields are written, and the loop above reads only boundary fields. The
        // order in which parents are filled therefore does not matter, even when a parent is
        // itself a hole.
        DetectedArea& area = areas[parent];
        area.holes = std::move(holes);
        area.holeElementIDs = std::move(ids);
        area.curvedHoles = anyCurved ? std::optional(std::move(curved)) : std::nullopt;
    }
}

}  // namespace brenmoor
