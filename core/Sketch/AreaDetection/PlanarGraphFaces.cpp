#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Sketch/AreaDetection/PlanarGraph.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {

double direction(const Point2& v) { return std::atan2(v.y(), v.x()); }

// Back into (−π, π] through sine and cosine.
double wrapped(double angle) { return std::atan2(std::sin(angle), std::cos(angle)); }

// value × scale to the nearest integer, halves away from zero, clamped to 64
// bits; not a number orders as 0. A scaled curvature can leave the integer
// range (a cubic whose first control point almost sits on its start).
std::int64_t orderingKey(double value, double scale) {
    const double scaled = std::round(value * scale);
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (std::isnan(scaled)) return 0;
    if (scaled >= limit) return std::numeric_limits<std::int64_t>::max();
    if (scaled < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(scaled);
}

std::string integerText(std::int64_t v) {
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

std::string kindName(const BoundarySegmentKind& kind) {
    return std::visit(
        [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, BoundaryCircleArc>) return "circleArc";
            if constexpr (std::is_same_v<K, BoundaryEllipseArc>) return "ellipseArc";
            if constexpr (std::is_same_v<K, BoundaryCubicBezier>) return "cubicBezier";
            return "line";
        },
        kind);
}

double distanceToEdge(const Point2& p, const Point2& a, const Point2& b) {
    const Point2 d = b - a;
    const double length2 = d.squaredNorm();
    if (length2 <= std::numeric_limits<double>::denorm_min()) return (p - a).norm();
    const double t = std::clamp((p - a).dot(d) / length2, 0.0, 1.0);
    return (p - (a + t * d)).norm();
}

}  // namespace

double PlanarGraph::tangentAngle(const VertexKey& from, const VertexKey& to) const {
    const BoundarySegment* s = segment(from, to);
    if (!s) {
        const auto a = pointByVertex.find(from), b = pointByVertex.find(to);
        if (a == pointByVertex.end() || b == pointByVertex.end()) return 0;
        return direction(b->second - a->second);
    }
    return std::visit(
        [&](const auto& k) -> double {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, BoundaryCircleArc>) {
                const double theta = direction(s->fromPoint - k.center);
                return wrapped(k.clockwise ? theta - std::numbers::pi / 2 : theta + std::numbers::pi / 2);
            } else if constexpr (std::is_same_v<K, BoundaryEllipseArc>) {
                const double cosR = std::cos(k.rotation), sinR = std::sin(k.rotation);
                const double dx = -k.semiMajor * std::sin(k.startAngle), dy = k.semiMinor * std::cos(k.startAngle);
                const double angle = direction({cosR * dx - sinR * dy, sinR * dx + cosR * dy});
                return k.clockwise ? wrapped(angle + std::numbers::pi) : angle;
            } else if constexpr (std::is_same_v<K, BoundaryCubicBezier>) {
                const Point2 d = k.control1 - s->fromPoint;
                if (std::fabs(d.x()) < 1e-12 && std::fabs(d.y()) < 1e-12) return direction(s->toPoint - s->fromPoint);
                return direction(d);
            } else {
                return direction(s->toPoint - s->fromPoint);
            }
        },
        s->kind);
}

double PlanarGraph::departureCurvature(const VertexKey& from, const VertexKey& to) const {
    const BoundarySegment* s = segment(from, to);
    if (!s) return 0;
    return std::visit(
        [&](const auto& k) -> double {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, BoundaryCircleArc>) {
                if (k.radius <= 1e-12) return 0;
                return k.clockwise ? -1 / k.radius : 1 / k.radius;
            } else if constexpr (std::is_same_v<K, BoundaryEllipseArc>) {
                const double sinT = std::sin(k.startAngle), cosT = std::cos(k.startAngle);
                const double D =
                    std::pow(k.semiMajor * k.semiMajor * sinT * sinT + k.semiMinor * k.semiMinor * cosT * cosT, 1.5);
                if (D <= 1e-12) return 0;
                const double curvature = k.semiMajor * k.semiMinor / D;
                return k.clockwise ? -curvature : curvature;
            } else if constexpr (std::is_same_v<K, BoundaryCubicBezier>) {
                const Point2 d = k.control1 - s->fromPoint;
                const Point2 e = s->fromPoint - 2 * k.control1 + k.control2;
                const double length = d.norm();
                if (length <= 1e-12) return 0;
                return (d.x() * e.y() - d.y() * e.x()) / (length * length * length);
            } else {
                return 0;
            }
        },
        s->kind);
}

std::vector<VertexKey> PlanarGraph::orderedNeighborsOf(const VertexKey& v) const {
    const auto it = adjacency.find(v);
    if (it == adjacency.end()) return {};
    using Key = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>;
    std::vector<std::pair<Key, VertexKey>> keyed;
    keyed.reserve(it->second.size());
    for (const VertexKey& w : it->second) {
        keyed.push_back(
            {{orderingKey(tangentAngle(v, w), 1e8), orderingKey(departureCurvature(v, w), 1e6), w.x, w.y}, w});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<VertexKey> list;
    list.reserve(keyed.size());
    for (const auto& entry : keyed) list.push_back(entry.second);
    return list;
}

PlanarGraph::OrderedNeighbors PlanarGraph::computeOrderedNeighbors() const {
    OrderedNeighbors ordered;
    ordered.reserve(adjacency.size());
    for (const auto& entry : adjacency) ordered.emplace(entry.first, orderedNeighborsOf(entry.first));
    return ordered;
}

std::optional<HalfEdgeKey> PlanarGraph::nextFaceEdge(const VertexKey& from, const VertexKey& to,
                                                     const OrderedNeighbors& orderedNeighbors,
                                                     const TangentOverrides& tangentOverrides) const {
    if (const auto it = tangentOverrides.find({from, to}); it != tangentOverrides.end()) return it->second;
    const auto list = orderedNeighbors.find(to);
    if (list == orderedNeighbors.end()) return std::nullopt;
    const auto& neighbors = list->second;
    const auto position = std::find(neighbors.begin(), neighbors.end(), from);
    if (position == neighbors.end()) return std::nullopt;
    // The neighbour just before `from` in increasing angle: the first edge met
    // turning clockwise from the way back, which keeps the face on the left.
    const std::size_t i = static_cast<std::size_t>(position - neighbors.begin());
    const std::size_t n = neighbors.size();
    return HalfEdgeKey{to, neighbors[(i + n - 1) % n]};
}

std::vector<Point2> PlanarGraph::outlineOf(const std::vector<BoundarySegment>& loop) {
    std::vector<Point2> polygon;
    polygon.reserve(2 * loop.size());
    for (const auto& piece : loop) {
        polygon.push_back(piece.fromPoint);
        if (!std::holds_alternative<BoundaryLine>(piece.kind)) polygon.push_back(middlePoint(piece));
    }
    return polygon;
}

namespace {

// The half-edges of a graph numbered by their start vertex (vertices in key
// order) and their place in its ordered neighbour list, with each one's
// successor on the face to its left: face walks then step through arrays
// instead of hash lookups.
struct HalfEdgeIndex {
    static constexpr int none = -1;
    // A successor that is no stored half-edge (an override to a missing
    // edge): the walk stops there.
    static constexpr int missing = -2;

    std::vector<VertexKey> vertices;
    std::vector<std::size_t> firstEdge;  // per vertex, then the total
    std::vector<HalfEdgeKey> keys;
    std::vector<const BoundarySegment*> segments;
    std::vector<int> next;
};

HalfEdgeIndex indexHalfEdges(const PlanarGraph& graph, const PlanarGraph::OrderedNeighbors& ordered,
                             const PlanarGraph::TangentOverrides& overrides) {
    HalfEdgeIndex index;
    index.vertices.reserve(ordered.size());
    for (const auto& entry : ordered) index.vertices.push_back(entry.first);
    std::sort(index.vertices.begin(), index.vertices.end(),
              [](const VertexKey& a, const VertexKey& b) { return std::tie(a.x, a.y) < std::tie(b.x, b.y); });

    std::size_t total = 0;
    for (const auto& entry : ordered) total += entry.second.size();
    std::unordered_map<HalfEdgeKey, int> edgeOf;
    edgeOf.reserve(total);
    index.keys.reserve(total);
    index.firstEdge.reserve(index.vertices.size() + 1);
    for (const VertexKey& v : index.vertices) {
        index.firstEdge.push_back(index.keys.size());
        for (const VertexKey& w : ordered.at(v)) {
            edgeOf.emplace(HalfEdgeKey{v, w}, static_cast<int>(index.keys.size()));
            index.keys.push_back({v, w});
        }
    }
    index.firstEdge.push_back(index.keys.size());

    index.segments.reserve(index.keys.size());
    index.next.reserve(index.keys.size());
    for (const HalfEdgeKey& key : index.keys) {
        const auto stored = graph.segmentInfo.find(key);
        index.segments.push_back(stored == graph.segmentInfo.end() ? nullptr : &stored->second);
        if (const auto turn = overrides.find(key); turn != overrides.end()) {
            const auto target = edgeOf.find(turn->second);
            index.next.push_back(target == edgeOf.end() ? HalfEdgeIndex::missing : target->second);
            continue;
        }
        // The neighbour just before `from` in increasing angle around `to`.
        const auto& around = ordered.at(key.to);
        const auto position = std::find(around.begin(), around.end(), key.from);
        if (position == around.end()) {
            index.next.push_back(HalfEdgeIndex::none);
            continue;
        }
        const std::size_t i = static_cast<std::size_t>(position - around.begin());
        const std::size_t n = around.size();
        index.next.push_back(edgeOf.at(HalfEdgeKey{key.to, around[(i + n - 1) % n]}));
    }
    return index;
}

}  // namespace

std::vector<std::vector<BoundarySegment>> PlanarGraph::traceFaces() const {
    const OrderedNeighbors ordered = computeOrderedNeighbors();
    const TangentOverrides overrides = computeTangentOverrides(ordered);
    const ConnectedComponents components = computeConnectedComponents();
    const HalfEdgeIndex index = indexHalfEdges(*this, ordered, overrides);

    // The outer boundary of a piece holds every vertex of the piece inside or on it.
    auto isOuterBoundary = [&](const VertexKey& v, const std::vector<Point2>& polygon) {
        const auto* component = components.componentOf(v);
        if (!component) return true;
        for (const VertexKey& u : *component) {
            const auto point = pointByVertex.find(u);
            if (point != pointByVertex.end() && !pointLiesInsideOrOnBoundary(point->second, polygon)) return false;
        }
        return true;
    };

    const std::size_t edgeCount = index.keys.size();
    std::vector<char> used(edgeCount, 0);
    // The walk that last visited each half-edge, so no set is cleared per walk.
    std::vector<std::size_t> visitedBy(edgeCount, 0);
    std::vector<int> walk;
    std::vector<BoundarySegment> loop;
    std::vector<std::vector<BoundarySegment>> faces;
    for (std::size_t start = 0; start < edgeCount; ++start) {
        if (used[start]) continue;
        const std::size_t walkId = start + 1;
        walk.clear();
        int current = static_cast<int>(start);
        for (int step = 0;; ++step) {
            if (current < 0) break;
            const auto c = static_cast<std::size_t>(current);
            if (step > 0 && (used[c] || visitedBy[c] == walkId)) break;
            visitedBy[c] = walkId;
            if (!index.segments[c]) break;
            walk.push_back(current);
            const int next = index.next[c];
            if (next == HalfEdgeIndex::none) break;
            if (next == static_cast<int>(start)) {
                if (walk.size() <= 2) break;
                loop.clear();
                for (const int e : walk) {
                    used[static_cast<std::size_t>(e)] = 1;
                    loop.push_back(*index.segments[static_cast<std::size_t>(e)]);
                }
                const std::vector<Point2> polygon = outlineOf(loop);
                const double area = signedArea(polygon);
                if (area > 1e-6) {
                    faces.push_back(loop);
                } else if (area < -1e-6 && !isOuterBoundary(index.keys[start].from, polygon)) {
                    std::vector<BoundarySegment> reversed;
                    reversed.reserve(loop.size());
                    for (auto it = loop.rbegin(); it != loop.rend(); ++it) reversed.push_back(it->reversed());
                    faces.push_back(std::move(reversed));
                }
                break;
            }
            // A walk closes within 10000 segments or not at all.
            if (step >= 9999) break;
            current = next;
        }
    }
    return faces;
}

double PlanarGraph::signedArea(const std::vector<Point2>& polygon) { return AreaDetectionEngine::signedArea(polygon); }

bool PlanarGraph::pointLiesInsideOrOnBoundary(const Point2& point, const std::vector<Point2>& polygon) {
    if (DetectedArea::isPointInPolygon(point, polygon)) return true;
    if (polygon.size() < 2) return false;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        if (distanceToEdge(point, polygon[i], polygon[(i + 1) % polygon.size()]) <= 0.0002) return true;
    }
    return false;
}

std::string PlanarGraph::debugNeighborhoodDescription(const VertexKey& v) const {
    const std::string vertex = "vertex=(" + integerText(v.x) + "," + integerText(v.y) + ")";
    const auto point = pointByVertex.find(v);
    if (point == pointByVertex.end()) return vertex + " absent";
    const std::string head = vertex + " point=(" + NumericFormatting::fixed(point->second.x(), 3) + "," +
                             NumericFormatting::fixed(point->second.y(), 3) + ") degree=";
    const std::vector<VertexKey> neighbors = orderedNeighborsOf(v);
    if (neighbors.empty()) return head + "0";
    std::string entries;
    for (const VertexKey& n : neighbors) {
        if (!entries.empty()) entries += "; ";
        const BoundarySegment* s = segment(v, n);
        entries += "(" + integerText(n.x) + "," + integerText(n.y) + ") " + (s ? kindName(s->kind) : "missing") +
                   " ang=" + NumericFormatting::fixed(tangentAngle(v, n), 4) +
                   " curv=" + NumericFormatting::fixed(departureCurvature(v, n), 4);
    }
    return head + integerText(static_cast<std::int64_t>(neighbors.size())) + " neighbors=[" + entries + "]";
}

}  // namespace brenmoor
