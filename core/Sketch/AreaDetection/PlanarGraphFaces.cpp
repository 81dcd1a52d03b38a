#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <tuple>
#include <type_traits>

#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Sketch/AreaDetection/PlanarGraph.hpp"
#include "Sketch/AreaDetection/RayCrossing.hpp"
#include "Utilities/ClampedInteger.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/WorkStop.hpp"

namespace brenmoor {

namespace {

double direction(const Point2& v) { return std::atan2(v.y(), v.x()); }

// Back into (−π, π] through sine and cosine.
double wrapped(double angle) { return std::atan2(std::sin(angle), std::cos(angle)); }

// value × scale to the nearest integer, halves away from zero, clamped to 64
// bits; not a number orders as 0. A scaled curvature can leave the integer
// range (a cubic whose first control point almost sits on its start).
std::int64_t orderingKey(double value, double scale) {
    return ClampedInteger::from<std::int64_t>(std::round(value * scale));
}

// How the neighbours of a vertex are ordered: by the direction in which the
// edge leaves, then by its departure curvature, then by the neighbour's key.
using NeighborOrder = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>;
// Directions lie in (−π, π]: a westward edge can come out as −π (a clockwise
// arc's tangent, a y of −0), which is the same direction as +π and must tie
// with it so that the curvature decides. The key one step above −π, the
// lowest an angle can round to, is that of +π.
NeighborOrder neighborOrder(double angle, double curvature, const VertexKey& neighbor) {
    static const std::int64_t westward = orderingKey(std::numbers::pi, 1e8);
    std::int64_t direction = orderingKey(angle, 1e8);
    if (direction <= -westward) direction = westward;
    return {direction, orderingKey(curvature, 1e6), neighbor.x, neighbor.y};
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
    if (const BoundarySegment* s = segment(from, to)) return tangentAngleOf(*s);
    const auto a = pointByVertex.find(from), b = pointByVertex.find(to);
    if (a == pointByVertex.end() || b == pointByVertex.end()) return 0;
    return direction(b->second - a->second);
}

double PlanarGraph::tangentAngleOf(const BoundarySegment& segment) {
    const BoundarySegment* s = &segment;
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
    return s ? departureCurvatureOf(*s) : 0;
}

double PlanarGraph::departureCurvatureOf(const BoundarySegment& segment) {
    const BoundarySegment* s = &segment;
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
    std::vector<std::pair<NeighborOrder, VertexKey>> keyed;
    keyed.reserve(it->second.size());
    for (const VertexKey& w : it->second) {
        keyed.push_back({neighborOrder(tangentAngle(v, w), departureCurvature(v, w), w), w});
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
// successor on the face to its left: face walks, the turn overrides and the
// connected pieces then work on arrays instead of hash lookups.
struct HalfEdgeIndex {
    static constexpr int none = -1;
    // A successor that is no stored half-edge (an override to a missing
    // edge): the walk stops there.
    static constexpr int missing = -2;

    std::vector<VertexKey> vertices;
    // Each vertex's point, when it has one.
    std::vector<const Point2*> points;
    std::vector<std::size_t> firstEdge;  // per vertex, then the total
    std::vector<int> from;               // vertex numbers
    std::vector<int> to;                 // none for a neighbour that is no vertex
    std::vector<VertexKey> toKeys;
    std::vector<const BoundarySegment*> segments;
    std::vector<int> next;

    // The half-edge from the numbered vertex to the key; none when absent.
    int edge(int vertex, const VertexKey& target) const {
        if (vertex < 0) return none;
        const auto v = static_cast<std::size_t>(vertex);
        for (std::size_t e = firstEdge[v]; e < firstEdge[v + 1]; ++e) {
            if (toKeys[e] == target) return static_cast<int>(e);
        }
        return none;
    }
};

// Where the edge leaves its first vertex, as the ordering of neighbours
// reads it; an edge without a segment goes by its end points.
double departureAngle(const BoundarySegment* segment, const Point2* from, const Point2* to) {
    if (segment) return PlanarGraph::tangentAngleOf(*segment);
    return from && to ? direction(*to - *from) : 0;
}

// Numbers the vertices, orders each one's half-edges as
// computeOrderedNeighbors does, and links every half-edge to its successor.
HalfEdgeIndex indexHalfEdges(const PlanarGraph& graph) {
    HalfEdgeIndex index;
    std::vector<std::pair<VertexKey, const std::vector<VertexKey>*>> byKey;
    byKey.reserve(graph.adjacency.size());
    for (const auto& [vertex, neighbors] : graph.adjacency) byKey.emplace_back(vertex, &neighbors);
    std::sort(byKey.begin(), byKey.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first.x, a.first.y) < std::tie(b.first.x, b.first.y);
    });
    index.vertices.reserve(byKey.size());
    index.points.reserve(byKey.size());
    std::size_t total = 0;
    for (const auto& [vertex, neighbors] : byKey) {
        index.vertices.push_back(vertex);
        const auto point = graph.pointByVertex.find(vertex);
        index.points.push_back(point == graph.pointByVertex.end() ? nullptr : &point->second);
        total += neighbors->size();
    }
    // Vertex numbers by key.
    FlatHashMap<VertexKey, int> numbers;
    numbers.reserve(index.vertices.size());
    for (std::size_t v = 0; v < index.vertices.size(); ++v) numbers.emplace(index.vertices[v], static_cast<int>(v));
    auto numberOf = [&numbers](const VertexKey& key) {
        const auto it = numbers.find(key);
        return it == numbers.end() ? HalfEdgeIndex::none : it->second;
    };

    index.firstEdge.reserve(byKey.size() + 1);
    index.from.reserve(total);
    index.to.reserve(total);
    index.toKeys.reserve(total);
    index.segments.reserve(total);
    struct Entry {
        NeighborOrder order;
        VertexKey to;
        int toNumber;
        const BoundarySegment* segment;
    };
    std::vector<Entry> run;
    for (std::size_t v = 0; v < byKey.size(); ++v) {
        const VertexKey& vertex = index.vertices[v];
        run.clear();
        for (const VertexKey& w : *byKey[v].second) {
            const auto stored = graph.segmentInfo.find({vertex, w});
            const BoundarySegment* segment = stored == graph.segmentInfo.end() ? nullptr : &stored->second;
            const int toNumber = numberOf(w);
            const Point2* toPoint = toNumber < 0 ? nullptr : index.points[static_cast<std::size_t>(toNumber)];
            const double angle = departureAngle(segment, index.points[v], toPoint);
            const double curvature = segment ? PlanarGraph::departureCurvatureOf(*segment) : 0;
            run.push_back({neighborOrder(angle, curvature, w), w, toNumber, segment});
        }
        std::sort(run.begin(), run.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
        index.firstEdge.push_back(index.to.size());
        for (const Entry& entry : run) {
            index.from.push_back(static_cast<int>(v));
            index.to.push_back(entry.toNumber);
            index.toKeys.push_back(entry.to);
            index.segments.push_back(entry.segment);
        }
    }
    index.firstEdge.push_back(index.to.size());

    // The neighbour just before the way back in increasing angle around the
    // end: the first edge met turning clockwise, which keeps the face on the left.
    index.next.assign(total, HalfEdgeIndex::none);
    for (std::size_t e = 0; e < total; ++e) {
        const int end = index.to[e];
        if (end < 0) continue;
        const auto w = static_cast<std::size_t>(end);
        const std::size_t first = index.firstEdge[w], n = index.firstEdge[w + 1] - first;
        for (std::size_t i = 0; i < n; ++i) {
            if (index.to[first + i] == index.from[e]) {
                index.next[e] = static_cast<int>(first + (i + n - 1) % n);
                break;
            }
        }
    }

    // Fixed turns, only where a tangent piece leaves the vertex.
    PlanarGraph::TangentOverrides overrides;
    std::vector<VertexKey> ordered;
    for (std::size_t v = 0; v < index.vertices.size(); ++v) {
        const auto edges =
            std::span(index.segments).subspan(index.firstEdge[v], index.firstEdge[v + 1] - index.firstEdge[v]);
        if (std::none_of(edges.begin(), edges.end(), [](const auto* s) { return s && s->fromIsTangentVertex; }))
            continue;
        ordered.assign(index.toKeys.begin() + static_cast<std::ptrdiff_t>(index.firstEdge[v]),
                       index.toKeys.begin() + static_cast<std::ptrdiff_t>(index.firstEdge[v + 1]));
        graph.addTangentOverridesAt(index.vertices[v], ordered, overrides);
    }
    for (const auto& [arriving, leaving] : overrides) {
        const int e = index.edge(numberOf(arriving.from), arriving.to);
        if (e < 0) continue;
        const int target = index.edge(numberOf(leaving.from), leaving.to);
        index.next[static_cast<std::size_t>(e)] = target < 0 ? HalfEdgeIndex::missing : target;
    }
    return index;
}

// The vertex numbers of each connected piece, and each vertex's piece.
struct VertexPieces {
    std::vector<std::vector<int>> lists;
    std::vector<int> pieceOf;
};

VertexPieces connectedPieces(const HalfEdgeIndex& index) {
    VertexPieces pieces;
    pieces.pieceOf.assign(index.vertices.size(), -1);
    std::vector<int> stack;
    for (std::size_t start = 0; start < index.vertices.size(); ++start) {
        if (pieces.pieceOf[start] >= 0) continue;
        const int piece = static_cast<int>(pieces.lists.size());
        auto& list = pieces.lists.emplace_back();
        pieces.pieceOf[start] = piece;
        stack.push_back(static_cast<int>(start));
        while (!stack.empty()) {
            const auto u = static_cast<std::size_t>(stack.back());
            stack.pop_back();
            list.push_back(static_cast<int>(u));
            for (std::size_t e = index.firstEdge[u]; e < index.firstEdge[u + 1]; ++e) {
                const int w = index.to[e];
                if (w >= 0 && pieces.pieceOf[static_cast<std::size_t>(w)] < 0) {
                    pieces.pieceOf[static_cast<std::size_t>(w)] = piece;
                    stack.push_back(w);
                }
            }
        }
    }
    return pieces;
}

// A polygon's edges bucketed in horizontal strips, each edge in every strip
// its height (grown by a margin) reaches, so that testing many points against
// one polygon looks only at the edges near each point's height. Gives exactly
// PlanarGraph::pointLiesInsideOrOnBoundary: the tests run on the same edges.
class PolygonStrips {
public:
    explicit PolygonStrips(const std::vector<Point2>& polygon) : polygon_(polygon) {
        const std::size_t n = polygon.size();
        double low = polygon.front().y(), high = low;
        for (const Point2& point : polygon) {
            low = std::min(low, point.y());
            high = std::max(high, point.y());
        }
        low_ = low - kMargin;
        const double span = high + kMargin - low_;
        stripCount_ = std::clamp<std::size_t>(n / 4, 1, 4096);
        stripHeight_ = span / static_cast<double>(stripCount_);
        if (!(stripHeight_ > 0) || !std::isfinite(stripHeight_)) {
            stripCount_ = 1;
            stripHeight_ = std::numeric_limits<double>::infinity();
        }
        firstMember_.assign(stripCount_ + 1, 0);
        forEachStrip([&](std::size_t, std::size_t strip) { ++firstMember_[strip + 1]; });
        for (std::size_t s = 0; s < stripCount_; ++s) firstMember_[s + 1] += firstMember_[s];
        members_.resize(firstMember_[stripCount_]);
        std::vector<std::size_t> fill(firstMember_.begin(), firstMember_.end() - 1);
        forEachStrip([&](std::size_t edge, std::size_t strip) { members_[fill[strip]++] = edge; });
    }

    bool holdsOrTouches(const Point2& p) const {
        const double row = std::floor((p.y() - low_) / stripHeight_);
        if (!(row >= 0 && row < static_cast<double>(stripCount_))) return false;
        const auto strip = static_cast<std::size_t>(row);
        const std::size_t n = polygon_.size();
        bool inside = false;
        for (std::size_t k = firstMember_[strip]; k < firstMember_[strip + 1]; ++k) {
            const std::size_t e = members_[k];
            if (rayCrossesEdge(p, polygon_[(e + 1) % n], polygon_[e])) inside = !inside;
        }
        if (inside) return true;
        for (std::size_t k = firstMember_[strip]; k < firstMember_[strip + 1]; ++k) {
            const std::size_t e = members_[k];
            if (distanceToEdge(p, polygon_[e], polygon_[(e + 1) % n]) <= kTouching) return true;
        }
        return false;
    }

private:
    static constexpr double kTouching = 0.0002;
    // Well above kTouching, so rounding never drops an edge within it.
    static constexpr double kMargin = 0.001;

    // Calls body(edge, strip) for every strip the edge from vertex `edge` to
    // the next reaches.
    template <class Body>
    void forEachStrip(Body&& body) const {
        const std::size_t n = polygon_.size();
        for (std::size_t e = 0; e < n; ++e) {
            const double a = polygon_[e].y(), b = polygon_[(e + 1) % n].y();
            const std::size_t first = stripOf(std::min(a, b) - kMargin), last = stripOf(std::max(a, b) + kMargin);
            for (std::size_t strip = first; strip <= last; ++strip) body(e, strip);
        }
    }
    std::size_t stripOf(double y) const {
        const double row = std::floor((y - low_) / stripHeight_);
        if (!(row > 0)) return 0;
        return std::min(stripCount_ - 1, static_cast<std::size_t>(std::min(row, 1e18)));
    }

    const std::vector<Point2>& polygon_;
    double low_ = 0;
    double stripHeight_ = 1;
    std::size_t stripCount_ = 1;
    std::vector<std::size_t> firstMember_;
    std::vector<std::size_t> members_;
};

}  // namespace

std::vector<std::vector<BoundarySegment>> PlanarGraph::traceFaces() const {
    const HalfEdgeIndex index = indexHalfEdges(*this);
    const VertexPieces pieces = connectedPieces(index);

    // The outer boundary of a piece holds every vertex of the piece inside or
    // on it. Many vertices against a long outline go through strips.
    auto isOuterBoundary = [&](int vertex, const std::vector<Point2>& polygon) {
        const auto& members = pieces.lists[static_cast<std::size_t>(pieces.pieceOf[static_cast<std::size_t>(vertex)])];
        auto allInside = [&](auto&& holds) {
            for (const int u : members) {
                const Point2* point = index.points[static_cast<std::size_t>(u)];
                if (point && !holds(*point)) return false;
            }
            return true;
        };
        if (polygon.size() < 16 || members.size() < 16) {
            return allInside([&](const Point2& p) { return pointLiesInsideOrOnBoundary(p, polygon); });
        }
        const PolygonStrips strips(polygon);
        return allInside([&](const Point2& p) { return strips.holdsOrTouches(p); });
    };

    const std::size_t edgeCount = index.to.size();
    std::vector<char> used(edgeCount, 0);
    // The walk that last visited each half-edge, so no set is cleared per walk.
    std::vector<std::size_t> visitedBy(edgeCount, 0);
    std::vector<int> walk;
    std::vector<BoundarySegment> loop;
    std::vector<std::vector<BoundarySegment>> faces;
    for (std::size_t start = 0; start < edgeCount; ++start) {
        WorkStop::check();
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
                } else if (area < -1e-6 && !isOuterBoundary(index.from[start], polygon)) {
                    std::vector<BoundarySegment> reversed;
                    reversed.reserve(loop.size());
                    for (auto it = loop.rbegin(); it != loop.rend(); ++it) reversed.push_back(it->reversed());
                    faces.push_back(std::move(reversed));
                }
                break;
            }
            // The walk ends: it meets no half-edge twice.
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
        // The opening bracket on its own: GCC 12 takes a literal added to a temporary string for an overlapping copy
        // (-Wrestrict) at -O3.
        entries += '(';
        entries += integerText(n.x) + "," + integerText(n.y) + ") " + (s ? kindName(s->kind) : "missing") +
                   " ang=" + NumericFormatting::fixed(tangentAngle(v, n), 4) +
                   " curv=" + NumericFormatting::fixed(departureCurvature(v, n), 4);
    }
    return head + integerText(static_cast<std::int64_t>(neighbors.size())) + " neighbors=[" + entries + "]";
}

}  // namespace brenmoor
