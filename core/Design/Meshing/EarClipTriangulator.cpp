#include "Design/Meshing/EarClipTriangulator.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brenmoor {

namespace {

using Point = Eigen::Vector2d;
using Polygon = std::vector<Point>;

double cross2D(const Point& o, const Point& a, const Point& b) {
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

// Points on an edge count as inside.
bool pointInTriangle(const Point& p, const Point& a, const Point& b, const Point& c) {
    const double d1 = cross2D(a, b, p);
    const double d2 = cross2D(b, c, p);
    const double d3 = cross2D(c, a, p);
    const bool hasNegative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool hasPositive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(hasNegative && hasPositive);
}

// Proper crossing only: touching, a shared end point or collinear overlap is
// not an intersection.
bool segmentsIntersect(const Point& p1, const Point& p2, const Point& p3, const Point& p4) {
    const double d1 = cross2D(p3, p4, p1);
    const double d2 = cross2D(p3, p4, p2);
    const double d3 = cross2D(p1, p2, p3);
    const double d4 = cross2D(p1, p2, p4);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

bool isVisibleFrom(const Point& from, const Point& to, const Polygon& polygon, std::size_t skipIndex) {
    const std::size_t n = polygon.size();
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t next = (k + 1) % n;
        if (k == skipIndex || next == skipIndex) continue;
        if (segmentsIntersect(from, to, polygon[k], polygon[next])) return false;
    }
    return true;
}

bool isPointInPolygon(const Point& p, const Polygon& polygon) {
    bool inside = false;
    const std::size_t n = polygon.size();
    if (n < 3) return false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point& a = polygon[i];
        const Point& b = polygon[j];
        if ((a.y() > p.y()) != (b.y() > p.y()) && p.x() < a.x() + (b.x() - a.x()) * (p.y() - a.y()) / (b.y() - a.y())) {
            inside = !inside;
        }
    }
    return inside;
}

// Whether p lies on the closed segment a–b (within a small relative tolerance).
bool pointOnSegment(const Point& p, const Point& a, const Point& b) {
    const Point ab = b - a;
    const double length2 = ab.squaredNorm();
    const double scale = std::max({1.0, std::abs(a.x()), std::abs(a.y()), std::abs(b.x()), std::abs(b.y())});
    const double tolerance = 1e-9 * scale;
    if (length2 == 0) return (p - a).norm() <= tolerance;
    const double t = (p - a).dot(ab) / length2;
    if (t < 0 || t > 1) return false;
    return (a + t * ab - p).norm() <= tolerance;
}

// A bridge from the hole's point h must stay outside the hole it starts from:
// it may not pass through another of the hole's vertices, cross one of its
// edges, or run through its interior (tested at the midpoint).
bool bridgeLeavesHole(const Point& target, const Polygon& hole, std::size_t h) {
    const Point& start = hole[h];
    const std::size_t m = hole.size();
    for (std::size_t k = 0; k < m; ++k) {
        if (k != h && (hole[k] - start).norm() > 1e-12 && pointOnSegment(hole[k], start, target)) {
            return false;
        }
        const std::size_t next = (k + 1) % m;
        if (segmentsIntersect(start, target, hole[k], hole[next])) return false;
    }
    return !isPointInPolygon(0.5 * (start + target), hole);
}

// Whether the bridge from start to polygon[target] runs through polygon[k],
// another vertex of the polygon (an outline corner or a corner of a hole
// spliced earlier): such a bridge would cut the merged boundary where the
// crossing test, which ignores touching, does not see it.
bool bridgePassesThrough(const Point& start, const Polygon& polygon, std::size_t target, std::size_t k) {
    const Point& end = polygon[target];
    if (k == target || (polygon[k] - end).norm() <= 1e-12 || (polygon[k] - start).norm() <= 1e-12) return false;
    return pointOnSegment(polygon[k], start, end);
}

bool bridgePassesThroughVertex(const Point& start, const Polygon& polygon, std::size_t target) {
    for (std::size_t k = 0; k < polygon.size(); ++k) {
        if (bridgePassesThrough(start, polygon, target, k)) return true;
    }
    return false;
}

// The hole's bridge point: the largest x, then the largest y, then the first.
std::size_t bridgePoint(const Polygon& hole) {
    std::size_t h = 0;
    for (std::size_t i = 1; i < hole.size(); ++i) {
        if (hole[i].x() > hole[h].x() || (hole[i].x() == hole[h].x() && hole[i].y() > hole[h].y())) {
            h = i;
        }
    }
    return h;
}

double bridgeLength(const Point& from, const Point& to) {
    const double d = (to - from).norm();
    return std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
}

Polygon splice(const Polygon& outer, const Polygon& hole, std::size_t h, std::size_t best) {
    Polygon merged;
    merged.reserve(outer.size() + hole.size() + 2);
    merged.insert(merged.end(), outer.begin(), outer.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    for (std::size_t k = 0; k < hole.size(); ++k) merged.push_back(hole[(h + k) % hole.size()]);
    merged.push_back(hole[h]);
    merged.push_back(outer[best]);
    merged.insert(merged.end(), outer.begin() + static_cast<std::ptrdiff_t>(best) + 1, outer.end());
    return merged;
}

// The outline with the hole spliced in through a bridge from the hole's
// rightmost point to the nearest visible outline vertex, ties going to the
// lower index; nothing visible: bridge to the first vertex. The direct
// search: every vertex in order of distance, each tested against every edge.
Polygon bridgeHoleByPlainScan(const Polygon& outer, const Polygon& hole) {
    if (hole.empty()) return outer;
    const std::size_t h = bridgePoint(hole);
    std::vector<std::pair<double, std::size_t>> candidates;
    candidates.reserve(outer.size());
    for (std::size_t j = 0; j < outer.size(); ++j) candidates.emplace_back(bridgeLength(hole[h], outer[j]), j);
    std::sort(candidates.begin(), candidates.end());
    std::size_t best = 0;
    for (const auto& [d, j] : candidates) {
        if (isVisibleFrom(hole[h], outer[j], outer, j) && bridgeLeavesHole(outer[j], hole, h) &&
            !bridgePassesThroughVertex(hole[h], outer, j)) {
            best = j;
            break;
        }
    }
    return splice(outer, hole, h, best);
}

// The same bridge found with less work per vertex. Visibility: an edge can
// cross the bridge properly only when its ends lie strictly on both sides of
// the bridge's line, so that side is computed once per vertex (the very
// product the crossing test starts with) and only edges that change side
// get the full test. A vertex farther from the bridge's box than twice the
// on-segment tolerance cannot lie on the bridge. Usually the nearest vertex
// is taken, so candidates are sorted only when it is not.
class BridgeSearch {
public:
    BridgeSearch(const Polygon& outer, const Polygon& hole, std::size_t h) : outer_(outer), hole_(hole), h_(h) {}

    std::size_t find() const {
        const Point& start = hole_[h_];
        const std::size_t n = outer_.size();
        // The nearest by squared length first; the lengths themselves (which
        // decide ties) only for the few whose square is that close to it.
        double nearestSquare = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < n; ++j) {
            const double square = (outer_[j] - start).squaredNorm();
            nearestSquare = square < nearestSquare ? square : nearestSquare;
        }
        const double nearestLength = std::sqrt(nearestSquare);
        const double near = nearestSquare * (1 + 1e-14);
        for (std::size_t j = 0; j < n; ++j) {
            if (!((outer_[j] - start).squaredNorm() > near) && bridgeLength(start, outer_[j]) == nearestLength) {
                if (accepts(j)) return j;
                break;
            }
        }
        // Rare: the nearest vertex is hidden. Candidates by (length, index).
        std::vector<std::pair<double, std::size_t>> candidates(n);
        for (std::size_t j = 0; j < n; ++j) candidates[j] = {bridgeLength(start, outer_[j]), j};
        std::make_heap(candidates.begin(), candidates.end(), std::greater<>());
        while (!candidates.empty()) {
            std::pop_heap(candidates.begin(), candidates.end(), std::greater<>());
            const std::size_t j = candidates.back().second;
            candidates.pop_back();
            if (accepts(j)) return j;
        }
        return 0;
    }

private:
    bool accepts(std::size_t j) const {
        return isVisible(j) && bridgeLeavesHole(outer_[j], hole_, h_) && !passesThroughVertex(j);
    }

    bool isVisible(std::size_t j) const {
        const Point& from = hole_[h_];
        const Point& to = outer_[j];
        const std::size_t n = outer_.size();
        const double firstSide = cross2D(from, to, outer_[0]);
        double side = firstSide;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t next = k + 1 == n ? 0 : k + 1;
            const double nextSide = next == 0 ? firstSide : cross2D(from, to, outer_[next]);
            const bool changesSide = (side > 0 && nextSide < 0) || (side < 0 && nextSide > 0);
            side = nextSide;
            if (!changesSide || k == j || next == j) continue;
            if (segmentsIntersect(from, to, outer_[k], outer_[next])) return false;
        }
        return true;
    }

    bool passesThroughVertex(std::size_t j) const {
        const Point& start = hole_[h_];
        const Point& end = outer_[j];
        const double scale =
            std::max({1.0, std::abs(start.x()), std::abs(start.y()), std::abs(end.x()), std::abs(end.y())});
        const double margin = 2e-9 * scale;
        const double minX = std::min(start.x(), end.x()) - margin;
        const double maxX = std::max(start.x(), end.x()) + margin;
        const double minY = std::min(start.y(), end.y()) - margin;
        const double maxY = std::max(start.y(), end.y()) + margin;
        for (std::size_t k = 0; k < outer_.size(); ++k) {
            const Point& p = outer_[k];
            if (p.x() < minX || p.x() > maxX || p.y() < minY || p.y() > maxY) continue;
            if (bridgePassesThrough(start, outer_, j, k)) return true;
        }
        return false;
    }

    const Polygon& outer_;
    const Polygon& hole_;
    std::size_t h_;
};

Polygon bridgeHole(const Polygon& outer, const Polygon& hole) {
    if (hole.empty()) return outer;
    const std::size_t h = bridgePoint(hole);
    return splice(outer, hole, h, BridgeSearch(outer, hole, h).find());
}

double maxX(const Polygon& polygon) {
    if (polygon.empty()) return 0;
    double m = polygon.front().x();
    for (const Point& p : polygon) m = std::max(m, p.x());
    return m;
}

constexpr double kCoincident2 = 1e-6 * 1e-6;

struct Box {
    double minX, maxX, minY, maxY;

    static Box of(const Point& a, const Point& b, const Point& c) {
        return {std::min({a.x(), b.x(), c.x()}), std::max({a.x(), b.x(), c.x()}), std::min({a.y(), b.y(), c.y()}),
                std::max({a.y(), b.y(), c.y()})};
    }
    bool contains(const Point& p) const { return !(p.x() < minX || p.x() > maxX || p.y() < minY || p.y() > maxY); }
};

// Whether another remaining vertex at p keeps the corner a–b–c from being an
// ear. Outside the corner's box it cannot be in the triangle, which spares
// most exact tests; bridge ends repeat points, and a point on a corner does
// not block.
bool blocksEar(const Point& p, const Point& a, const Point& b, const Point& c, const Box& box) {
    if (!box.contains(p)) return false;
    if ((p - a).squaredNorm() <= kCoincident2 || (p - b).squaredNorm() <= kCoincident2 ||
        (p - c).squaredNorm() <= kCoincident2) {
        return false;
    }
    return pointInTriangle(p, a, b, c);
}

bool isFinite(const Point& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The remaining vertices in a bounding-volume tree: sorted along a z-order
// curve over the polygon's box, eight to a leaf, each node keeping the box of
// its points and how many of them remain. A query descends only into nodes
// whose box meets the ear's box and does not lie wholly outside one of the
// triangle's edges (with a margin far above rounding, so no point the exact
// test calls inside is ever skipped). Points with a coordinate that is not
// finite stay outside the tree and are checked by every query.
class VertexTree {
public:
    explicit VertexTree(const Polygon& points) : points_(points), leafOf_(points.size(), kNone) {
        Box bounds{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
        std::vector<std::pair<std::uint32_t, std::uint32_t>> order;  // (z-order key, vertex)
        order.reserve(points.size());
        for (std::size_t v = 0; v < points.size(); ++v) {
            const Point& p = points[v];
            if (!isFinite(p)) {
                loose_.push_back(static_cast<std::uint32_t>(v));
                continue;
            }
            bounds = {std::min(bounds.minX, p.x()), std::max(bounds.maxX, p.x()), std::min(bounds.minY, p.y()),
                      std::max(bounds.maxY, p.y())};
            order.emplace_back(0, static_cast<std::uint32_t>(v));
        }
        const double scaleX = quantizer(bounds.minX, bounds.maxX);
        const double scaleY = quantizer(bounds.minY, bounds.maxY);
        for (auto& [key, v] : order) {
            key = interleave(static_cast<std::uint32_t>((points[v].x() - bounds.minX) * scaleX),
                             static_cast<std::uint32_t>((points[v].y() - bounds.minY) * scaleY));
        }
        std::sort(order.begin(), order.end());

        std::size_t leaves = 1;
        while (leaves * kLeafSize < order.size()) leaves *= 2;
        firstLeaf_ = leaves - 1;
        nodes_.assign(2 * leaves - 1, Node{});
        items_.resize(leaves * kLeafSize, kNone);
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::uint32_t v = order[i].second;
            items_[i] = v;
            leafOf_[v] = static_cast<std::uint32_t>(firstLeaf_ + i / kLeafSize);
            nodes_[leafOf_[v]].add(points[v]);
        }
        for (std::size_t node = firstLeaf_; node-- > 0;) {
            nodes_[node].merge(nodes_[2 * node + 1]);
            nodes_[node].merge(nodes_[2 * node + 2]);
        }
    }

    void remove(std::uint32_t v) {
        std::uint32_t node = leafOf_[v];
        if (node == kNone) {
            loose_.erase(std::find(loose_.begin(), loose_.end(), v));
            return;
        }
        for (std::size_t k = (node - firstLeaf_) * kLeafSize;; ++k) {
            if (items_[k] == v) {
                items_[k] = kNone;
                break;
            }
        }
        while (true) {
            --nodes_[node].remaining;
            if (node == 0) break;
            node = (node - 1) / 2;
        }
    }

    // Some remaining vertex other than the corner's three that blocks the
    // ear, or kNone.
    std::uint32_t findBlocker(std::uint32_t prev, std::uint32_t curr, std::uint32_t next) const {
        const Point& a = points_[prev];
        const Point& b = points_[curr];
        const Point& c = points_[next];
        const Box box = Box::of(a, b, c);
        const auto blocks = [&](std::uint32_t v) {
            return v != prev && v != curr && v != next && blocksEar(points_[v], a, b, c, box);
        };
        for (std::uint32_t v : loose_) {
            if (blocks(v)) return v;
        }
        if (nodes_.empty()) return kNone;
        const bool finite = isFinite(a) && isFinite(b) && isFinite(c);
        const double margin = 1e-9 * std::max({std::abs(box.minX), std::abs(box.maxX), std::abs(box.minY),
                                               std::abs(box.maxY), box.maxX - box.minX, box.maxY - box.minY});
        const EdgeTest edges[3] = {EdgeTest(a, b, margin), EdgeTest(b, c, margin), EdgeTest(c, a, margin)};
        std::uint32_t stack[64];
        int depth = 0;
        stack[depth++] = 0;
        while (depth > 0) {
            const std::uint32_t node = stack[--depth];
            const Node& n = nodes_[node];
            if (n.remaining == 0) continue;
            if (finite &&
                (n.box.minX > box.maxX || n.box.maxX < box.minX || n.box.minY > box.maxY || n.box.maxY < box.minY ||
                 edges[0].excludes(n.box) || edges[1].excludes(n.box) || edges[2].excludes(n.box))) {
                continue;
            }
            if (node < firstLeaf_) {
                stack[depth++] = 2 * node + 2;
                stack[depth++] = 2 * node + 1;
                continue;
            }
            const std::uint32_t* item = items_.data() + (node - firstLeaf_) * kLeafSize;
            for (std::size_t k = 0; k < kLeafSize; ++k) {
                if (item[k] != kNone && blocks(item[k])) return item[k];
            }
        }
        return kNone;
    }

private:
    static constexpr std::size_t kLeafSize = 8;

    struct Node {
        Box box{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
        std::uint32_t remaining = 0;

        void add(const Point& p) {
            box = {std::min(box.minX, p.x()), std::max(box.maxX, p.x()), std::min(box.minY, p.y()),
                   std::max(box.maxY, p.y())};
            ++remaining;
        }
        void merge(const Node& o) {
            box = {std::min(box.minX, o.box.minX), std::max(box.maxX, o.box.maxX), std::min(box.minY, o.box.minY),
                   std::max(box.maxY, o.box.maxY)};
            remaining += o.remaining;
        }
    };

    // Quantization to 16 bits: monotone, so boxes map to key ranges.
    static double quantizer(double min, double max) {
        const double extent = max - min;
        return extent > 0 && std::isfinite(extent) ? 65535.0 / extent : 0.0;
    }

    static std::uint32_t spread(std::uint32_t x) {
        x = std::min<std::uint32_t>(x, 65535);
        x = (x | (x << 8)) & 0x00FF00FFu;
        x = (x | (x << 4)) & 0x0F0F0F0Fu;
        x = (x | (x << 2)) & 0x33333333u;
        x = (x | (x << 1)) & 0x55555555u;
        return x;
    }
    static std::uint32_t interleave(std::uint32_t x, std::uint32_t y) { return spread(x) | (spread(y) << 1); }

    // One edge p→q of the counter-clockwise ear: a box lies wholly on its
    // outer side when even its corner farthest to the inner (left) side is
    // outside by more than the margin.
    struct EdgeTest {
        double px, py, dx, dy, threshold;
        bool useMinX, useMaxY;

        EdgeTest(const Point& p, const Point& q, double margin)
            : px(p.x()), py(p.y()), dx(q.x() - p.x()), dy(q.y() - p.y()),
              threshold(-margin * (std::abs(q.x() - p.x()) + std::abs(q.y() - p.y()))), useMinX(q.y() - p.y() > 0),
              useMaxY(q.x() - p.x() > 0) {}

        bool excludes(const Box& box) const {
            const double x = useMinX ? box.minX : box.maxX;
            const double y = useMaxY ? box.maxY : box.minY;
            return dx * (y - py) - dy * (x - px) < threshold;
        }
    };

    const Polygon& points_;
    std::vector<std::uint32_t> leafOf_;
    std::vector<std::uint32_t> loose_;
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> items_;
    std::size_t firstLeaf_ = 0;
};

// The ears of a counter-clockwise polygon in the order of the plain scan:
// each step clips the remaining vertex of smallest index that is an ear.
// Instead of rescanning from the start, every vertex found not to be an ear
// keeps its reason (reflex, or one blocking vertex) and is tested again only
// when that reason may have gone: its neighbours changed, or its blocker was
// clipped. A min-heap holds the vertices whose verdict is open.
std::vector<std::uint32_t> clipEarsIndexed(const Polygon& working) {
    const std::size_t n = working.size();
    std::vector<std::uint32_t> output;
    output.reserve(3 * (n - 2));
    std::vector<std::uint32_t> prevOf(n), nextOf(n);
    for (std::size_t i = 0; i < n; ++i) {
        prevOf[i] = static_cast<std::uint32_t>((i + n - 1) % n);
        nextOf[i] = static_cast<std::uint32_t>((i + 1) % n);
    }
    enum class Verdict : std::uint8_t { open, reflex, blocked, clipped };
    std::vector<Verdict> verdict(n, Verdict::open);
    std::vector<std::uint32_t> blocker(n, kNone);
    // Vertices waiting on a blocker, as linked lists in one pool.
    std::vector<std::uint32_t> firstWaiting(n, kNone);
    std::vector<std::uint32_t> waitingVertex, nextWaiting;

    std::vector<std::uint32_t> open(n);
    for (std::size_t i = 0; i < n; ++i) open[i] = static_cast<std::uint32_t>(i);  // ascending: already a heap
    const auto reopen = [&](std::uint32_t v) {
        verdict[v] = Verdict::open;
        open.push_back(v);
        std::push_heap(open.begin(), open.end(), std::greater<>());
    };

    VertexTree tree(working);
    std::size_t remaining = n;
    while (remaining >= 3 && !open.empty()) {
        std::pop_heap(open.begin(), open.end(), std::greater<>());
        const std::uint32_t curr = open.back();
        open.pop_back();
        if (verdict[curr] != Verdict::open) continue;  // a stale entry
        const std::uint32_t prev = prevOf[curr];
        const std::uint32_t next = nextOf[curr];
        if (!(cross2D(working[prev], working[curr], working[next]) > 0)) {
            verdict[curr] = Verdict::reflex;
            continue;
        }
        const std::uint32_t by = tree.findBlocker(prev, curr, next);
        if (by != kNone) {
            verdict[curr] = Verdict::blocked;
            blocker[curr] = by;
            waitingVertex.push_back(curr);
            nextWaiting.push_back(firstWaiting[by]);
            firstWaiting[by] = static_cast<std::uint32_t>(waitingVertex.size() - 1);
            continue;
        }
        output.insert(output.end(), {prev, curr, next});
        verdict[curr] = Verdict::clipped;
        nextOf[prev] = next;
        prevOf[next] = prev;
        tree.remove(curr);
        --remaining;
        reopen(prev);
        reopen(next);
        for (std::uint32_t k = firstWaiting[curr]; k != kNone; k = nextWaiting[k]) {
            const std::uint32_t v = waitingVertex[k];
            if (verdict[v] == Verdict::blocked && blocker[v] == curr) reopen(v);
        }
    }
    return output;
}

// The plain scan: each pass tests the remaining vertices from the first on
// and clips the first ear, testing every other remaining vertex against it.
std::vector<std::uint32_t> clipEarsByPlainScan(const Polygon& working) {
    const std::size_t n = working.size();
    std::vector<std::uint32_t> output;
    output.reserve(3 * (n - 2));
    std::vector<std::uint32_t> remaining(n);
    for (std::size_t i = 0; i < n; ++i) remaining[i] = static_cast<std::uint32_t>(i);
    const std::size_t maxPasses = n * n;
    for (std::size_t pass = 0; pass < maxPasses && remaining.size() >= 3; ++pass) {
        const std::size_t m = remaining.size();
        bool clipped = false;
        for (std::size_t i = 0; i < m; ++i) {
            const std::uint32_t prev = remaining[(i + m - 1) % m];
            const std::uint32_t curr = remaining[i];
            const std::uint32_t next = remaining[(i + 1) % m];
            const Point& a = working[prev];
            const Point& b = working[curr];
            const Point& c = working[next];
            if (!(cross2D(a, b, c) > 0)) continue;  // reflex or collinear: never an ear
            const Box box = Box::of(a, b, c);
            bool isEar = true;
            for (std::uint32_t v : remaining) {
                if (v != prev && v != curr && v != next && blocksEar(working[v], a, b, c, box)) {
                    isEar = false;
                    break;
                }
            }
            if (!isEar) continue;
            output.insert(output.end(), {prev, curr, next});
            remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
            clipped = true;
            break;
        }
        if (!clipped) break;  // no ear left: keep what was found
    }
    return output;
}

using EarClipper = std::vector<std::uint32_t> (*)(const Polygon&);
using HoleBridger = Polygon (*)(const Polygon&, const Polygon&);

// The counter-clockwise outline with the clockwise holes spliced in, holes
// with the largest x first (stable for equal keys).
Polygon mergeHoles(const Polygon& outer, const std::vector<Polygon>& holes, HoleBridger bridge) {
    Polygon merged(outer);
    if (EarClipTriangulator::signedArea(merged) < 0) std::reverse(merged.begin(), merged.end());
    std::vector<Polygon> oriented(holes);
    for (auto& hole : oriented) {
        if (EarClipTriangulator::signedArea(hole) > 0) std::reverse(hole.begin(), hole.end());
    }
    std::stable_sort(
        oriented.begin(), oriented.end(), [](const Polygon& a, const Polygon& b) { return maxX(a) > maxX(b); });
    for (const auto& hole : oriented) merged = bridge(merged, hole);
    return merged;
}

std::vector<std::uint32_t> triangulateWith(const Polygon& input, EarClipper clip) {
    const std::size_t n = input.size();
    if (n < 3) return {};
    const bool reversedInput = EarClipTriangulator::signedArea(input) < 0;
    Polygon working(input);
    if (reversedInput) std::reverse(working.begin(), working.end());
    std::vector<std::uint32_t> output = clip(working);
    if (reversedInput) {
        const auto last = static_cast<std::uint32_t>(n - 1);
        for (auto& k : output) k = last - k;
    }
    return output;
}

EarClipTriangulator::Result triangulateWithHoles(const Polygon& outer, const std::vector<Polygon>& holes,
                                                 HoleBridger bridge, EarClipper clip) {
    if (holes.empty()) return {triangulateWith(outer, clip), outer};
    if (outer.empty()) return {};
    Polygon merged = mergeHoles(outer, holes, bridge);
    auto indices = triangulateWith(merged, clip);
    return {std::move(indices), std::move(merged)};
}
}  // namespace

namespace EarClipTriangulator {

double signedArea(const std::vector<Eigen::Vector2d>& polygon) {
    const std::size_t n = polygon.size();
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = polygon[i];
        const Point& b = polygon[(i + 1) % n];
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return 0.5 * sum;
}

std::vector<std::uint32_t> triangulate(const std::vector<Eigen::Vector2d>& polygon) {
    return triangulateWith(polygon, clipEarsIndexed);
}

Result triangulate(const std::vector<Eigen::Vector2d>& outer, const std::vector<std::vector<Eigen::Vector2d>>& holes) {
    return triangulateWithHoles(outer, holes, bridgeHole, clipEarsIndexed);
}

namespace reference {

std::vector<std::uint32_t> triangulate(const std::vector<Eigen::Vector2d>& polygon) {
    return triangulateWith(polygon, clipEarsByPlainScan);
}

Result triangulate(const std::vector<Eigen::Vector2d>& outer, const std::vector<std::vector<Eigen::Vector2d>>& holes) {
    return triangulateWithHoles(outer, holes, bridgeHoleByPlainScan, clipEarsByPlainScan);
}

}  // namespace reference

}  // namespace EarClipTriangulator

}  // namespace brenmoor
