/*
 * Fills, trims and partitions the graph's edge tables. A new segment registers its end points and
 * neighbours, then is stored under both directions; if its vertex pair is already taken, it is cut
 * at its middle and both halves re-enter the same insertion. Pruning and the component search work
 * on the resulting adjacency lists, and pruning keeps the point, neighbour and segment tables in
 * step by removing from all three.
 */
#include "Sketch/AreaDetection/PlanarGraph.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

#include "Utilities/Angles.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

namespace {

// The middle point of a piece and its two halves, by kind.
struct Halves {
    Point2 middle;
    // Shape data only: the end points of each half come from the piece's own ends and the middle.
    BoundarySegmentKind first;
    BoundarySegmentKind second;
};

Halves halvesOf(const BoundarySegment& s) {
    const Point2& p0 = s.fromPoint;
    const Point2& p3 = s.toPoint;
    return std::visit(
        [&](const auto& k) -> Halves {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, BoundaryLine>) {
                return {(p0 + p3) / 2, k, k};
            } else if constexpr (std::is_same_v<K, BoundaryCubicBezier>) {
                // De Casteljau's construction at parameter 1/2: repeated averaging yields the
                // control points of both halves, which together retrace the original curve
                // exactly, up to rounding.
                const Point2 q0 = (p0 + k.control1) / 2, q1 = (k.control1 + k.control2) / 2;
                const Point2 q2 = (k.control2 + p3) / 2;
                const Point2 r0 = (q0 + q1) / 2, r1 = (q1 + q2) / 2;
                return {(r0 + r1) / 2, BoundaryCubicBezier{q0, r0}, BoundaryCubicBezier{r1, q2}};
            } else {
                // Half the signed sweep is added to the start, so the middle falls on the side
                // actually travelled. Counter-clockwise from 3π/2 to π/2 the sweep is π, giving
                // 2π, which fmod brings to 0; a plain average would give π, on the opposite side.
                double m = k.startAngle + PlanarGraph::directedSpan(k.startAngle, k.endAngle, k.clockwise) / 2;
                m = std::fmod(m, kTwoPi);
                // fmod keeps the sign of its first argument: clockwise from 0 to 3π/2 gives −π/4,
                // lifted here to 7π/4.
                if (m < 0) m += kTwoPi;
                K first = k, second = k;
                first.endAngle = m;
                second.startAngle = m;
                Point2 middle;
                if constexpr (std::is_same_v<K, BoundaryCircleArc>) {
                    middle = k.center + k.radius * Point2(std::cos(m), std::sin(m));
                } else {
                    // The angle is the ellipse's parameter, so the point is found along its own
                    // axes first and then turned by the rotation.
                    const double cosR = std::cos(k.rotation), sinR = std::sin(k.rotation);
                    const double x = k.semiMajor * std::cos(m), y = k.semiMinor * std::sin(m);
                    middle = k.center + Point2(x * cosR - y * sinR, x * sinR + y * cosR);
                }
                return {middle, first, second};
            }
        },
        s.kind);
}

}  // namespace

Point2 PlanarGraph::middlePoint(const BoundarySegment& segment) { return halvesOf(segment).middle; }

const std::vector<VertexKey>* ConnectedComponents::componentOf(const VertexKey& vertex) const {
    const auto it = indexOf.find(vertex);
    return it == indexOf.end() ? nullptr : &lists[it->second];
}

// The pointer leads into segmentInfo, so use it only until that table changes.
const BoundarySegment* PlanarGraph::segment(const VertexKey& from, const VertexKey& to) const {
    const auto it = segmentInfo.find({from, to});
    return it == segmentInfo.end() ? nullptr : &it->second;
}

void PlanarGraph::addNeighbor(const VertexKey& vertex, const VertexKey& neighbor) {
    auto& neighbors = adjacency[vertex];
    // Most vertices have up to four neighbours: one allocation for them.
    if (neighbors.empty()) neighbors.reserve(4);
    // Repeats would inflate the list's length, which pruneDanglingEdges reads as the vertex's
    // degree.
    if (std::find(neighbors.begin(), neighbors.end(), neighbor) == neighbors.end()) neighbors.push_back(neighbor);
}

void PlanarGraph::reserve(std::size_t segmentCount) {
    pointByVertex.reserve(segmentCount);
    adjacency.reserve(segmentCount);
    // Twice the count, as each segment is stored once per direction.
    segmentInfo.reserve(2 * segmentCount);
}

void PlanarGraph::addSegment(const BoundarySegment& s) {
    const VertexKey a = s.fromVertex, b = s.toVertex;
    if (a == b) return;
    pointByVertex.try_emplace(a, s.fromPoint);
    pointByVertex.try_emplace(b, s.toPoint);
    addNeighbor(a, b);
    addNeighbor(b, a);
    // One probe both tells a parallel edge and stores a new one.
    if (!segmentInfo.try_emplace(HalfEdgeKey{a, b}, s).second) {
        // Counting first makes the seed start at 1. With a middle key of (100, 50), seed 1 tries
        // (101, 49) and seed 2 tries (102, 48), so curves sharing a middle point get different
        // middle vertices. A half that collides again takes a fresh seed.
        ++parallelEdgeCount;
        if (auto halves = splitSegmentForCollision(s, parallelEdgeCount)) {
            addSegment(halves->first);
            addSegment(halves->second);
        } else {
            AppLogger::log(AppLogLevel::warning, AppLogCategory::area,
                           "Parallel half-edge collision for " + a.description() + "->" + b.description() +
                               "; dropping incoming segment.");
        }
        return;
    }
    // The forward insertion succeeded, and both directions are stored and erased together, so this
    // slot is free too.
    segmentInfo.emplace(HalfEdgeKey{b, a}, s.reversed());
}

std::optional<std::pair<BoundarySegment, BoundarySegment>> PlanarGraph::splitSegmentForCollision(
    const BoundarySegment& s, int biasSeed) const {
    const Halves halves = halvesOf(s);
    const auto middleKey = midpointKey(halves.middle, s.fromVertex, s.toVertex, biasSeed);
    if (!middleKey) return std::nullopt;
    BoundarySegment first = s;
    first.toVertex = *middleKey;
    first.toPoint = halves.middle;
    first.kind = halves.first;
    // The cut is no tangent point; a flag left set would make the face tracing look for fixed
    // turns there. The outer ends keep theirs.
    first.toIsTangentVertex = false;
    BoundarySegment second = s;
    second.fromVertex = *middleKey;
    second.fromPoint = halves.middle;
    second.kind = halves.second;
    second.fromIsTangentVertex = false;
    return std::pair{first, second};
}

std::optional<VertexKey> PlanarGraph::midpointKey(const Point2& point, const VertexKey& from, const VertexKey& to,
                                                  int biasSeed) {
    for (int k = 0; k < 12; ++k) {
        const auto candidate = biasedVertexKey(point, biasSeed + k);
        if (!candidate) return std::nullopt;
        // Successive candidates differ, so at most two can equal an end and the third passes at
        // the latest.
        if (*candidate != from && *candidate != to) return candidate;
    }
    return std::nullopt;
}

std::optional<VertexKey> PlanarGraph::biasedVertexKey(const Point2& point, int bias) {
    auto key = VertexKey::from(point);
    if (!key) return std::nullopt;
    key->x += bias;
    key->y -= bias;
    return key;
}

// Expects angles less than a full turn apart, as when both lie in [0, 2π). From π/2 to 3π/2 the
// result is π counter-clockwise and −π clockwise.
double PlanarGraph::directedSpan(double from, double to, bool clockwise) {
    if (clockwise) return to <= from ? to - from : to - from - kTwoPi;
    return to >= from ? to - from : to + kTwoPi - from;
}

void PlanarGraph::pruneDanglingEdges() {
    std::vector<VertexKey> stack;
    for (const auto& [vertex, neighbors] : adjacency) {
        if (neighbors.size() == 1) stack.push_back(vertex);
    }
    while (!stack.empty()) {
        const VertexKey v = stack.back();
        stack.pop_back();
        const auto it = adjacency.find(v);
        // A stacked vertex may have gone meanwhile: both ends of a lone edge are stacked, and
        // handling one removes the other.
        if (it == adjacency.end() || it->second.size() != 1) continue;
        // Copied, because the list holding it is erased below.
        const VertexKey u = it->second.front();
        segmentInfo.erase({v, u});
        segmentInfo.erase({u, v});
        adjacency.erase(it);
        pointByVertex.erase(v);
        auto& rest = adjacency[u];
        std::erase(rest, v);
        // The edge was isolated, so its far end goes too and no vertex without neighbours remains.
        if (rest.empty()) {
            adjacency.erase(u);
            pointByVertex.erase(u);
        } else if (rest.size() == 1) {
            // Pruning moves along the chain: for a tail a–b–c ending on a triangle at c, removing
            // a exposes b, and removing b leaves c with two neighbours, where it stops.
            stack.push_back(u);
        }
    }
}

ConnectedComponents PlanarGraph::computeConnectedComponents() const {
    ConnectedComponents components;
    components.indexOf.reserve(adjacency.size());
    std::vector<VertexKey> stack;
    for (const auto& [start, ignored] : adjacency) {
        if (components.indexOf.contains(start)) continue;
        const std::size_t index = components.lists.size();
        auto& list = components.lists.emplace_back();
        components.indexOf.emplace(start, index);
        stack.push_back(start);
        while (!stack.empty()) {
            const VertexKey u = stack.back();
            stack.pop_back();
            list.push_back(u);
            for (const VertexKey& w : adjacency.at(u)) {
                // Vertices are marked when stacked, not when popped, so one reached over several
                // edges is listed once.
                if (components.indexOf.emplace(w, index).second) stack.push_back(w);
            }
        }
    }
    return components;
}

}  // namespace brenmoor
