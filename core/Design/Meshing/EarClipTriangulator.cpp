#include "Design/Meshing/EarClipTriangulator.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>

#include "Utilities/ClampedInteger.hpp"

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
    return !EarClipTriangulator::isPointInPolygon(0.5 * (start + target), hole);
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

constexpr double kCoincident2 = 1e-6 * 1e-6;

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

// Counter-clockwise angle from direction u to direction v, in [0, 2π).
double turnAngle(const Point& u, const Point& v) {
    const double angle = std::atan2(u.x() * v.y() - u.y() * v.x(), u.dot(v));
    return angle < 0 ? angle + 2 * std::numbers::pi : angle;
}

// Whether a bridge from `start` to `at`, a corner of the counter-clockwise
// polygon between `before` and `after`, enters the material's side of it.
bool bridgeEntersCorner(const Point& before, const Point& at, const Point& after, const Point& start) {
    const Point toNext = after - at;
    const Point toPrev = before - at;
    const Point toStart = start - at;
    if (toNext.squaredNorm() == 0 || toPrev.squaredNorm() == 0 || toStart.squaredNorm() == 0) return false;
    const double turn = turnAngle(toNext, toStart);
    return turn > 0 && turn < turnAngle(toNext, toPrev);
}

// Whether the clockwise hole's corner at hole[k] fits into the material's
// corner at polygon[j] of the counter-clockwise polygon, edges along edges
// allowed: then the hole can be spliced in right there, without a bridge.
bool holeCornerFits(const Polygon& polygon, std::size_t j, const Polygon& hole, std::size_t k) {
    const std::size_t n = polygon.size();
    const std::size_t m = hole.size();
    const Point& at = polygon[j];
    const Point toNext = polygon[(j + 1) % n] - at;
    const double opening = turnAngle(toNext, polygon[(j + n - 1) % n] - at);
    const double first = turnAngle(toNext, hole[(k + m - 1) % m] - hole[k]);
    const double second = turnAngle(toNext, hole[(k + 1) % m] - hole[k]);
    return first <= second && second <= opening;
}

// A hole touching the polygon (an earlier hole sharing a corner or an edge
// with it) is spliced in at the shared point, the first of the hole's points
// in order that fits into a corner of the polygon at the same place (the
// polygon's first such corner): a bridge from its rightmost point would cut
// through the pinch where they touch. (polygon index, hole index), or nothing.
std::optional<std::pair<std::size_t, std::size_t>> touchingPoint(const Polygon& polygon, const Polygon& hole) {
    if (hole.size() < 3 || polygon.size() < 3) return std::nullopt;
    for (std::size_t k = 0; k < hole.size(); ++k) {
        for (std::size_t j = 0; j < polygon.size(); ++j) {
            if ((polygon[j] - hole[k]).squaredNorm() <= kCoincident2 && holeCornerFits(polygon, j, hole, k)) {
                return std::pair{j, k};
            }
        }
    }
    return std::nullopt;
}

// Where earlier bridges end at the target's point, the merged polygon passes
// that point once per bridge, each pass with its own corner of material. A
// new bridge spliced in at a pass whose corner it does not enter crosses the
// bridges there, and the clipper stalls on the tangle. The first pass in
// order whose corner the bridge enters; none: the target itself.
std::size_t passEnteredByBridge(const Polygon& polygon, std::size_t target, const Point& start) {
    const std::size_t n = polygon.size();
    for (std::size_t j = 0; j < n; ++j) {
        if (polygon[j] == polygon[target] &&
            bridgeEntersCorner(polygon[(j + n - 1) % n], polygon[j], polygon[(j + 1) % n], start)) {
            return j;
        }
    }
    return target;
}

// The outline with the hole spliced in through a bridge from the hole's
// rightmost point to the nearest visible outline vertex, ties going to the
// lower index; nothing visible: bridge to the first vertex. The direct
// search: every vertex in order of distance, each tested against every edge.
Polygon bridgeHoleByPlainScan(const Polygon& outer, const Polygon& hole) {
    if (hole.empty()) return outer;
    if (const auto touch = touchingPoint(outer, hole)) return splice(outer, hole, touch->second, touch->first);
    const std::size_t h = bridgePoint(hole);
    std::vector<std::pair<double, std::size_t>> candidates;
    candidates.reserve(outer.size());
    for (std::size_t j = 0; j < outer.size(); ++j) candidates.emplace_back(bridgeLength(hole[h], outer[j]), j);
    std::sort(candidates.begin(), candidates.end());
    std::size_t best = 0;
    for (const auto& [d, j] : candidates) {
        if (isVisibleFrom(hole[h], outer[j], outer, j) && bridgeLeavesHole(outer[j], hole, h) &&
            !bridgePassesThroughVertex(hole[h], outer, j)) {
            best = passEnteredByBridge(outer, j, hole[h]);
            break;
        }
    }
    return splice(outer, hole, h, best);
}

double maxX(const Polygon& polygon) {
    if (polygon.empty()) return 0;
    double m = polygon.front().x();
    for (const Point& p : polygon) m = std::max(m, p.x());
    return m;
}

struct Box {
    double minX, maxX, minY, maxY;

    static Box of(const Point& a, const Point& b, const Point& c) {
        return {std::min({a.x(), b.x(), c.x()}), std::max({a.x(), b.x(), c.x()}), std::min({a.y(), b.y(), c.y()}),
                std::max({a.y(), b.y(), c.y()})};
    }
    bool contains(const Point& p) const { return !(p.x() < minX || p.x() > maxX || p.y() < minY || p.y() > maxY); }
};

// Whether the boundary leaving a copy of the ear's corner `at` towards q
// runs into the ear, whose angle at that corner opens counter-clockwise from
// the ray towards `first` to the ray towards `second`.
bool runsIntoCorner(const Point& at, const Point& first, const Point& second, const Point& q) {
    return cross2D(at, first, q) > 0 && cross2D(at, q, second) > 0;
}

// Whether another remaining vertex at p, between the remaining vertices at
// pPrev and pNext, keeps the corner a–b–c from being an ear. Outside the
// corner's box it cannot be in the triangle, which spares most exact tests.
// Bridge ends and holes that touch each other put copies of a point in the
// polygon: a copy of a corner blocks only when one of its edges runs into
// the ear, as the boundary of a hole touching the ear at that corner does.
bool blocksEar(const Point& p, const Point& pPrev, const Point& pNext, const Point& a, const Point& b, const Point& c,
               const Box& box) {
    if (!box.contains(p)) return false;
    const auto entering = [&](const Point& at, const Point& first, const Point& second) {
        return runsIntoCorner(at, first, second, pPrev) || runsIntoCorner(at, first, second, pNext);
    };
    if ((p - a).squaredNorm() <= kCoincident2) return entering(a, b, c);
    if ((p - b).squaredNorm() <= kCoincident2) return entering(b, c, a);
    if ((p - c).squaredNorm() <= kCoincident2) return entering(c, a, b);
    return pointInTriangle(p, a, b, c);
}

// A corner of no area that turns back on itself (a spike, such as the slit
// left between two holes sharing an edge) or that repeats its neighbour's
// point: it encloses nothing, and leaving it out joins its neighbours.
bool isEmptyCorner(const Point& a, const Point& b, const Point& c) {
    if ((a - b).squaredNorm() <= kCoincident2 || (b - c).squaredNorm() <= kCoincident2) return true;
    return cross2D(a, b, c) == 0 && (b - a).dot(c - b) < 0;
}

bool isFinite(const Point& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The remaining vertices in a bounding-volume tree: sorted along a z-order
// curve over the polygon's box, eight to a leaf, four children to a node.
// The tree works in a frame where the polygon's box spans at most one unit,
// in single precision: a leaf holds its vertices' coordinates and numbers in
// one cache line, a node its four children's boxes. Rounding to the nearest
// float keeps the order of coordinates, so box tests in the frame never
// drop a point inside the ear's box; tests against the ear's edges keep a
// margin well above the rounding. A query enters only children whose box
// meets the ear's box and does not lie wholly outside one of its edges, and
// tests the exact predicate only on a leaf's vertices that pass the same
// tests, four lanes at a time. Removing a vertex shrinks the boxes above
// it; a child with no vertex left gets an empty box that no query enters.
// Points with a coordinate that is not finite stay outside the tree and are
// checked by every query; a polygon without a usable frame (all points on
// one spot, or an extent far outside double's range) is searched point by
// point.
class VertexTree {
public:
    explicit VertexTree(const Polygon& points) : points_(points), slotOf_(points.size(), kNone) {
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
        if (!order.empty()) chooseFrame(bounds);
        if (!framed_) {
            for (const auto& [key, v] : order) unframed_.push_back(v);
            return;
        }
        const double scaleX = quantizer(bounds.minX, bounds.maxX);
        const double scaleY = quantizer(bounds.minY, bounds.maxY);
        for (auto& [key, v] : order) {
            key = interleave(static_cast<std::uint32_t>((points[v].x() - bounds.minX) * scaleX),
                             static_cast<std::uint32_t>((points[v].y() - bounds.minY) * scaleY));
        }
        sortByKey(order);

        leaves_.assign(std::max<std::size_t>(1, (order.size() + kLeafSize - 1) / kLeafSize), Leaf{});
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::uint32_t v = order[i].second;
            const Point p = inFrame(points[v]);
            leaves_[i / kLeafSize].put(i % kLeafSize, static_cast<float>(p.x()), static_cast<float>(p.y()), v);
            slotOf_[v] = static_cast<std::uint32_t>(i);
        }
        build();
    }

    void remove(std::uint32_t v) {
        const std::uint32_t slot = slotOf_[v];
        if (slot == kNone) {
            for (auto* list : {&loose_, &unframed_}) {
                const auto it = std::find(list->begin(), list->end(), v);
                if (it != list->end()) {
                    list->erase(it);
                    return;
                }
            }
        }
        std::size_t child = slot / kLeafSize;
        leaves_[child].clear(slot % kLeafSize);
        // Shrink the boxes above the leaf until one stays as it was.
        BoxF box = leaves_[child].bounds();
        for (std::size_t level = 1; level < levelStart_.size(); ++level) {
            Node& node = nodes_[levelStart_[level] + child / kFanout];
            const std::size_t k = child % kFanout;
            if (node.get(k) == box) break;
            node.set(k, box);
            box = node.bounds();
            child /= kFanout;
        }
    }

    // Some remaining vertex other than the corner's three that blocks the
    // ear, or kNone; neighbours(v) gives v's remaining neighbours.
    template <class Neighbours>
    std::uint32_t findBlocker(std::uint32_t prev, std::uint32_t curr, std::uint32_t next,
                              const Neighbours& neighbours) const {
        const Point& a = points_[prev];
        const Point& b = points_[curr];
        const Point& c = points_[next];
        const Box box = Box::of(a, b, c);
        const auto blocks = [&](std::uint32_t v) {
            if (v == prev || v == curr || v == next) return false;
            const auto [before, after] = neighbours(v);
            return blocksEar(points_[v], points_[before], points_[after], a, b, c, box);
        };
        for (std::uint32_t v : loose_) {
            if (blocks(v)) return v;
        }
        for (std::uint32_t v : unframed_) {
            if (blocks(v)) return v;
        }
        if (!framed_) return kNone;
        if (!(isFinite(a) && isFinite(b) && isFinite(c))) {
            for (const Leaf& leaf : leaves_) {
                for (std::uint32_t v : leaf.id) {
                    if (v != kNone && blocks(v)) return v;
                }
            }
            return kNone;
        }
        const Point fa = inFrame(a), fb = inFrame(b), fc = inFrame(c);
        const BoxF query{
            static_cast<float>(inFrame(box.minX, originX_)), static_cast<float>(inFrame(box.maxX, originX_)),
            static_cast<float>(inFrame(box.minY, originY_)), static_cast<float>(inFrame(box.maxY, originY_))};
        const EdgeTest edges[3] = {EdgeTest(fa, fb, margin_), EdgeTest(fb, fc, margin_), EdgeTest(fc, fa, margin_)};
        // Entries: node number times 32 plus level, one word each.
        std::uint64_t stack[kMaxStack];
        int depth = 0;
        stack[depth++] = levelStart_.size() - 1;
        while (depth > 0) {
            const std::uint64_t entry = stack[--depth];
            const std::size_t level = entry & 31;
            const std::size_t node = entry >> 5;
            unsigned enter = nodes_[levelStart_[level] + node].childrenMeeting(query, edges);
            if (level == 1) {
                for (; enter != 0; enter &= enter - 1) {
                    const Leaf& leaf = leaves_[node * kFanout + static_cast<std::size_t>(std::countr_zero(enter))];
                    for (unsigned near = leaf.near(query, edges); near != 0; near &= near - 1) {
                        const std::uint32_t v = leaf.id[std::countr_zero(near)];
                        if (blocks(v)) return v;
                    }
                }
                continue;
            }
            // The last child goes on the stack first, so the first is taken next.
            while (enter != 0) {
                const auto k = static_cast<unsigned>(std::bit_width(enter) - 1);
                enter &= ~(1u << k);
                stack[depth++] = ((node * kFanout + k) << 5) | (level - 1);
            }
        }
        return kNone;
    }

private:
    static constexpr std::size_t kFanout = 4;
    static constexpr std::size_t kLeafSize = 2 * kFanout;
    static constexpr int kMaxStack = 64;

    // Four floats, or four comparison results, in one vector register.
    using Lanes = float __attribute__((vector_size(16)));
    using LaneMask = std::int32_t __attribute__((vector_size(16)));

    static Lanes lower(Lanes a, Lanes b) { return b < a ? b : a; }
    static Lanes higher(Lanes a, Lanes b) { return a < b ? b : a; }
    static float lowest(Lanes v) { return std::min(std::min(v[0], v[1]), std::min(v[2], v[3])); }
    static float highest(Lanes v) { return std::max(std::max(v[0], v[1]), std::max(v[2], v[3])); }

    static unsigned bitsOf(LaneMask lanes) {
        const LaneMask bits = lanes & LaneMask{1, 2, 4, 8};
        return static_cast<unsigned>(bits[0] | bits[1] | bits[2] | bits[3]);
    }

    // A box in single precision; empty when min exceeds max.
    struct BoxF {
        float minX, maxX, minY, maxY;

        static BoxF empty() {
            constexpr float inf = std::numeric_limits<float>::infinity();
            return {inf, -inf, inf, -inf};
        }
        bool operator==(const BoxF&) const = default;
    };

    // One edge p→q of the counter-clockwise ear: a point or box lies wholly
    // on its outer side when even the corner farthest to the inner (left)
    // side is outside by more than the margin. The direction is taken in
    // double precision, so its rounding stays in proportion to the edge.
    struct EdgeTest {
        float px, py, dx, dy, threshold;
        // The box rows of the corner's coordinates, chosen once per query.
        int xRow, yRow;

        EdgeTest(const Point& p, const Point& q, double margin)
            : px(static_cast<float>(p.x())), py(static_cast<float>(p.y())), dx(static_cast<float>(q.x() - p.x())),
              dy(static_cast<float>(q.y() - p.y())),
              threshold(static_cast<float>(-margin * (std::abs(q.x() - p.x()) + std::abs(q.y() - p.y())))),
              xRow(q.y() - p.y() > 0 ? 0 : 1), yRow(q.x() - p.x() > 0 ? 3 : 2) {}

        LaneMask outside(Lanes x, Lanes y) const { return dx * (y - py) - dy * (x - px) < threshold; }
    };

    // The boxes of four children, one row per side.
    struct alignas(64) Node {
        Lanes side[4];  // rows: min x, max x, min y, max y

        BoxF get(std::size_t k) const { return {side[0][k], side[1][k], side[2][k], side[3][k]}; }
        void set(std::size_t k, const BoxF& box) {
            side[0][k] = box.minX;
            side[1][k] = box.maxX;
            side[2][k] = box.minY;
            side[3][k] = box.maxY;
        }
        // The children's boxes are never NaN: each side's extreme is that of its row.
        BoxF bounds() const { return {lowest(side[0]), highest(side[1]), lowest(side[2]), highest(side[3])}; }
        // A bit per child the query must enter: every test evaluated for
        // the four children at once, joined without branches.
        unsigned childrenMeeting(const BoxF& query, const EdgeTest (&edges)[3]) const {
            LaneMask apart = (side[0] > query.maxX) | (side[1] < query.minX) | (side[2] > query.maxY) |
                             (side[3] < query.minY);
            for (const EdgeTest& e : edges) apart |= e.outside(side[e.xRow], side[e.yRow]);
            return bitsOf(~apart);
        }
    };

    // Eight vertices in curve order; a removed one holds NaN, which fails
    // every comparison, and kNone.
    struct alignas(64) Leaf {
        Lanes x[2], y[2];
        std::uint32_t id[kLeafSize];

        Leaf() {
            for (auto& lanes : x) lanes = Lanes{} + std::numeric_limits<float>::quiet_NaN();
            for (auto& lanes : y) lanes = Lanes{} + std::numeric_limits<float>::quiet_NaN();
            std::fill(std::begin(id), std::end(id), kNone);
        }
        void put(std::size_t k, float px, float py, std::uint32_t v) {
            x[k / kFanout][k % kFanout] = px;
            y[k / kFanout][k % kFanout] = py;
            id[k] = v;
        }
        void clear(std::size_t k) {
            put(k, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), kNone);
        }
        // A removed vertex's NaN leaves the box as it was.
        BoxF bounds() const {
            const Lanes none = Lanes{} + std::numeric_limits<float>::infinity();
            const auto kept = [&](Lanes values, Lanes instead) { return values == values ? values : instead; };
            return {lowest(lower(kept(x[0], none), kept(x[1], none))),
                    highest(higher(kept(x[0], -none), kept(x[1], -none))),
                    lowest(lower(kept(y[0], none), kept(y[1], none))),
                    highest(higher(kept(y[0], -none), kept(y[1], -none)))};
        }
        // A bit per vertex in the ear's box and not outside one of its edges.
        unsigned near(const BoxF& query, const EdgeTest (&edges)[3]) const {
            unsigned bits = 0;
            for (std::size_t half = 0; half < 2; ++half) {
                LaneMask in = (x[half] >= query.minX) & (x[half] <= query.maxX) & (y[half] >= query.minY) &
                              (y[half] <= query.maxY);
                for (const EdgeTest& e : edges) in &= ~e.outside(x[half], y[half]);
                bits |= bitsOf(in) << (kFanout * half);
            }
            return bits;
        }
    };

    // The frame: the polygon's lower left corner at the origin, scaled by a
    // power of two (exact) so that its box spans at most one unit. The
    // margin covers single precision on that scale, and the rounding of
    // moving coordinates far from the origin into the frame.
    void chooseFrame(const Box& bounds) {
        const double extent = std::max(bounds.maxX - bounds.minX, bounds.maxY - bounds.minY);
        int exponent = 0;
        std::frexp(extent, &exponent);
        if (!(extent > 0) || !std::isfinite(extent) || exponent < -1000 || exponent > 1000) return;
        framed_ = true;
        originX_ = bounds.minX;
        originY_ = bounds.minY;
        scale_ = std::ldexp(1.0, -exponent);
        const double largest =
            std::max({std::abs(bounds.minX), std::abs(bounds.maxX), std::abs(bounds.minY), std::abs(bounds.maxY)});
        margin_ = 4e-6 + 1e-9 * largest * scale_;
    }

    double inFrame(double value, double origin) const { return (value - origin) * scale_; }
    Point inFrame(const Point& p) const { return {inFrame(p.x(), originX_), inFrame(p.y(), originY_)}; }

    // Levels from the leaves up to one root node, each node boxing four
    // children of the level below; children past a level's end stay empty.
    void build() {
        std::vector<BoxF> below(leaves_.size());
        for (std::size_t leaf = 0; leaf < leaves_.size(); ++leaf) below[leaf] = leaves_[leaf].bounds();
        levelStart_.assign(1, 0);  // the leaves are not nodes
        std::size_t total = 0;
        for (std::size_t count = leaves_.size(); count > 1 || levelStart_.size() == 1;) {
            count = (count + kFanout - 1) / kFanout;
            levelStart_.push_back(total);
            total += count;
        }
        nodes_.resize(total);
        std::vector<BoxF> boxes;
        for (std::size_t level = 1; level < levelStart_.size(); ++level) {
            boxes.resize((below.size() + kFanout - 1) / kFanout);
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                Node& node = nodes_[levelStart_[level] + i];
                for (std::size_t k = 0; k < kFanout; ++k) {
                    const std::size_t child = i * kFanout + k;
                    node.set(k, child < below.size() ? below[child] : BoxF::empty());
                }
                boxes[i] = node.bounds();
            }
            below.swap(boxes);
        }
    }

    // Sorts by key, equal keys keeping their order (here: by vertex, so the
    // result is the order of the pairs), a byte at a time.
    static void sortByKey(std::vector<std::pair<std::uint32_t, std::uint32_t>>& order) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> other(order.size());
        for (int shift = 0; shift < 32; shift += 8) {
            std::size_t start[257] = {};
            for (const auto& entry : order) ++start[((entry.first >> shift) & 0xFFu) + 1];
            for (std::size_t k = 1; k < 257; ++k) start[k] += start[k - 1];
            for (const auto& entry : order) other[start[(entry.first >> shift) & 0xFFu]++] = entry;
            order.swap(other);
        }
    }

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

    const Polygon& points_;
    std::vector<std::uint32_t> slotOf_;    // vertex → place in curve order
    std::vector<std::uint32_t> loose_;     // not finite
    std::vector<std::uint32_t> unframed_;  // finite, in a polygon without a frame
    std::vector<Leaf> leaves_;
    std::vector<Node> nodes_;
    std::vector<std::size_t> levelStart_;  // per level above the leaves, its first node
    bool framed_ = false;
    double originX_ = 0, originY_ = 0, scale_ = 1, margin_ = 0;
};

// Vertex numbers in two levels of bit words, the smallest taken first. No
// number below the hint is in the set, so the search for the smallest
// starts there; an insertion below it moves it down.
class OpenSet {
public:
    // Holds 0 … count − 1 at first.
    explicit OpenSet(std::size_t count) : words_((count + 63) / 64), summary_((words_.size() + 63) / 64) {
        for (std::size_t v = 0; v < count; ++v) insert(static_cast<std::uint32_t>(v));
    }

    void insert(std::uint32_t v) {
        words_[v >> 6] |= bit(v);
        summary_[v >> 12] |= bit(v >> 6);
        hint_ = std::min(hint_, v);
    }

    // Removes and returns the smallest member; kNone when empty.
    std::uint32_t takeFirst() {
        for (std::size_t s = hint_ >> 12; s < summary_.size(); ++s) {
            if (summary_[s] == 0) continue;
            const std::size_t w = (s << 6) + static_cast<std::size_t>(std::countr_zero(summary_[s]));
            const auto v = static_cast<std::uint32_t>((w << 6) + static_cast<std::size_t>(std::countr_zero(words_[w])));
            words_[w] &= words_[w] - 1;
            if (words_[w] == 0) summary_[s] &= summary_[s] - 1;
            hint_ = v;
            return v;
        }
        hint_ = static_cast<std::uint32_t>(summary_.size() << 12);
        return kNone;
    }

private:
    static std::uint64_t bit(std::uint32_t k) { return std::uint64_t{1} << (k & 63); }

    std::vector<std::uint64_t> words_;
    std::vector<std::uint64_t> summary_;
    std::uint32_t hint_ = std::numeric_limits<std::uint32_t>::max();
};

// The ears of a counter-clockwise polygon in the order of the plain scan:
// each step clips the remaining vertex of smallest index that is an ear, or
// drops it without a triangle when its corner is empty. Instead of
// rescanning from the start, every vertex found not to be an ear keeps its
// reason (reflex, or one blocking vertex) and is tested again only when that
// reason may have gone: its neighbours changed, or its blocker was clipped,
// or (for a blocker that is a copy of a corner, which blocks through its
// edges) the blocker's neighbours changed. The vertices whose verdict is
// open wait in an OpenSet.
std::vector<std::uint32_t> clipEarsIndexed(const Polygon& working) {
    const std::size_t n = working.size();
    std::vector<std::uint32_t> output;
    output.reserve(3 * (n - 2));
    // What the search keeps per vertex, together, as it is read together.
    struct Vertex {
        std::uint32_t prev, next;
        // The vertex that keeps this one from being an ear; kNone while its
        // verdict is open, or once it is reflex or clipped.
        std::uint32_t blocker;
        // The first of the vertices this one blocks, in the pool below: as
        // a point inside their ear, and as a copy of one of its corners.
        std::uint32_t firstWaiting, firstWaitingOnEdges;
        // The vertex that last kept this one from being an ear, or kNone.
        // Tested first when this one is tested again: once a neighbour
        // is clipped, the point that blocked the narrower ear mostly lies
        // in the wider one too, and one test spares a search of the tree.
        std::uint32_t lastBlocker;
        bool clipped;
    };
    std::vector<Vertex> vertex(n);
    for (std::size_t i = 0; i < n; ++i) {
        vertex[i] = {static_cast<std::uint32_t>((i + n - 1) % n),
                     static_cast<std::uint32_t>((i + 1) % n),
                     kNone,
                     kNone,
                     kNone,
                     kNone,
                     false};
    }
    // Vertices waiting on a blocker, as linked lists in one pool.
    std::vector<std::uint32_t> waitingVertex, nextWaiting;

    OpenSet open(n);
    const auto reopen = [&](std::uint32_t v) {
        vertex[v].blocker = kNone;
        open.insert(v);
    };
    // Reopens the vertices on one waiting list that still wait on `by`.
    const auto reopenWaiting = [&](std::uint32_t& first, std::uint32_t by) {
        for (std::uint32_t k = first; k != kNone; k = nextWaiting[k]) {
            const std::uint32_t v = waitingVertex[k];
            if (vertex[v].blocker == by) reopen(v);  // not reopened since, nor blocked by another
        }
        first = kNone;
    };
    const auto neighbours = [&](std::uint32_t v) { return std::pair{vertex[v].prev, vertex[v].next}; };

    VertexTree tree(working);
    std::size_t remaining = n;
    while (remaining >= 3) {
        const std::uint32_t curr = open.takeFirst();
        if (curr == kNone) break;
        const std::uint32_t prev = vertex[curr].prev;
        const std::uint32_t next = vertex[curr].next;
        const Point& a = working[prev];
        const Point& b = working[curr];
        const Point& c = working[next];
        const bool empty = isEmptyCorner(a, b, c);
        if (!empty && !(cross2D(a, b, c) > 0)) continue;  // reflex
        if (!empty) {
            // Any remaining vertex that blocks the ear is as good a reason
            // as the one the tree would find: the verdict is the same.
            const std::uint32_t hint = vertex[curr].lastBlocker;
            const bool hintBlocks = hint != kNone && !vertex[hint].clipped && hint != prev && hint != next &&
                                    blocksEar(working[hint], working[vertex[hint].prev], working[vertex[hint].next], a,
                                              b, c, Box::of(a, b, c));
            const std::uint32_t by = hintBlocks ? hint : tree.findBlocker(prev, curr, next, neighbours);
            if (by != kNone) {
                vertex[curr].lastBlocker = by;
                const Point& p = working[by];
                const bool copy = (p - a).squaredNorm() <= kCoincident2 || (p - b).squaredNorm() <= kCoincident2 ||
                                  (p - c).squaredNorm() <= kCoincident2;
                std::uint32_t& first = copy ? vertex[by].firstWaitingOnEdges : vertex[by].firstWaiting;
                vertex[curr].blocker = by;
                waitingVertex.push_back(curr);
                nextWaiting.push_back(first);
                first = static_cast<std::uint32_t>(waitingVertex.size() - 1);
                continue;
            }
            output.insert(output.end(), {prev, curr, next});
        }
        vertex[prev].next = next;
        vertex[next].prev = prev;
        vertex[curr].clipped = true;
        tree.remove(curr);
        --remaining;
        reopen(prev);
        reopen(next);
        reopenWaiting(vertex[curr].firstWaiting, curr);
        reopenWaiting(vertex[curr].firstWaitingOnEdges, curr);
        reopenWaiting(vertex[prev].firstWaitingOnEdges, prev);
        reopenWaiting(vertex[next].firstWaitingOnEdges, next);
    }
    return output;
}

// The plain scan: each pass tests the remaining vertices from the first on
// and clips the first ear (or drops the first empty corner), testing every
// other remaining vertex against it.
std::vector<std::uint32_t> clipEarsByPlainScan(const Polygon& working) {
    const std::size_t n = working.size();
    std::vector<std::uint32_t> output;
    output.reserve(3 * (n - 2));
    std::vector<std::uint32_t> remaining(n), prevOf(n), nextOf(n);
    for (std::size_t i = 0; i < n; ++i) {
        remaining[i] = static_cast<std::uint32_t>(i);
        prevOf[i] = static_cast<std::uint32_t>((i + n - 1) % n);
        nextOf[i] = static_cast<std::uint32_t>((i + 1) % n);
    }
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
            const bool empty = isEmptyCorner(a, b, c);
            if (!empty && !(cross2D(a, b, c) > 0)) continue;  // reflex or collinear: never an ear
            if (!empty) {
                const Box box = Box::of(a, b, c);
                bool isEar = true;
                for (std::uint32_t v : remaining) {
                    if (v != prev && v != curr && v != next &&
                        blocksEar(working[v], working[prevOf[v]], working[nextOf[v]], a, b, c, box)) {
                        isEar = false;
                        break;
                    }
                }
                if (!isEar) continue;
                output.insert(output.end(), {prev, curr, next});
            }
            nextOf[prev] = next;
            prevOf[next] = prev;
            remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
            clipped = true;
            break;
        }
        if (!clipped) break;  // no ear left: keep what was found
    }
    return output;
}

// The holes spliced in one after another, each bridge the one the plain scan
// picks, without copying the merged polygon for every hole or testing all
// of it for every bridge. The merged polygon is a linked list of nodes whose
// labels grow along it, so list order (which decides ties) is a comparison.
// A uniform grid over all points holds the merged polygon's vertices and
// edges: candidates come nearest first from rings of cells around the
// bridge point, and a bridge is tested only against the edges and vertices
// in the cells its box (with a margin far above rounding) meets.
// The copies a splice adds at the bridge's ends are not in the grid: a copy
// sits exactly on its original, which comes first in the list, and every
// test gives both the same answer.
// Only for finite points of moderate size (see fits); other input takes the
// plain scan.
class HoleMerger {
public:
    // The outline counter-clockwise, the holes clockwise in splicing order.
    HoleMerger(const Polygon& outer, const std::vector<Polygon>& holes) : holes_(holes), outer_(outer) {
        std::size_t total = outer.size();
        for (const auto& hole : holes) total += hole.size();
        holePoints_.reserve(total - outer.size());
        for (const auto& hole : holes) holePoints_.insert(holePoints_.end(), hole.begin(), hole.end());
        buildGrid(total);

        // Every hole adds its points and two bridge ends to the list, and
        // its edges and one bridge edge to the grid; most edges lie in one
        // or two cells.
        const std::size_t nodes = total + 2 * holes.size();
        const std::size_t edges = total + holes.size();
        nodePoint_.reserve(nodes);
        next_.reserve(nodes);
        prev_.reserve(nodes);
        nextCopy_.reserve(nodes);
        copyHead_.assign(total, kNone);
        label_.reserve(nodes);
        vertices_.reserve(total);
        edges_.reserve(edges);
        edgeEntries_.reserve(2 * edges);

        const std::size_t n = outer.size();
        for (std::size_t i = 0; i < n; ++i) {
            nodePoint_.push_back(static_cast<std::uint32_t>(i));
            next_.push_back(static_cast<std::uint32_t>(i + 1 == n ? 0 : i + 1));
            prev_.push_back(static_cast<std::uint32_t>(i == 0 ? n - 1 : i - 1));
            nextCopy_.push_back(kNone);
        }
        relabel();
        for (std::uint32_t i = 0; i < n; ++i) {
            addVertex(i);
            addEdge(i, next_[i]);
        }
    }

    // Whether the fast search gives the plain scan's bridges for these
    // points: finite, and small enough that squared distances stay finite.
    static bool fits(const Polygon& outer, const std::vector<Polygon>& holes) {
        const auto moderate = [](const Point& p) { return std::abs(p.x()) <= 1e100 && std::abs(p.y()) <= 1e100; };
        if (!std::all_of(outer.begin(), outer.end(), moderate)) return false;
        return std::all_of(holes.begin(), holes.end(),
                           [&](const Polygon& hole) { return std::all_of(hole.begin(), hole.end(), moderate); });
    }

    Polygon merge() {
        auto holeBase = static_cast<std::uint32_t>(outer_.size());
        for (const auto& hole : holes_) {
            if (!hole.empty()) {
                const std::size_t h = bridgePoint(hole);
                splice(holeBase, hole, h, findBridge(hole, h));
            }
            holeBase += static_cast<std::uint32_t>(hole.size());
        }
        Polygon merged;
        merged.reserve(nodePoint_.size());
        std::uint32_t node = 0;
        do {
            merged.push_back(point(nodePoint_[node]));
            node = next_[node];
        } while (node != 0);
        return merged;
    }

private:
    static constexpr std::uint64_t kLabelEnd = std::uint64_t{1} << 62;
    // An edge whose box spans more cells than this is tested by every query.
    static constexpr std::size_t kMaxEdgeCells = 16;

    struct Entry {
        std::uint32_t item;
        std::uint32_t next;
    };

    struct CellRange {
        int x0, x1, y0, y1;
    };

    struct Candidate {
        double length;
        std::uint64_t label;
        std::uint32_t node;
        bool operator>(const Candidate& o) const { return length != o.length ? length > o.length : label > o.label; }
    };

    // The outline's points, then each hole's.
    const Point& point(std::uint32_t i) const { return i < outer_.size() ? outer_[i] : holePoints_[i - outer_.size()]; }

    void buildGrid(std::size_t total) {
        double minX = outer_[0].x(), maxX = minX, minY = outer_[0].y(), maxY = minY;
        for (const Polygon* polygon : {&outer_, static_cast<const Polygon*>(&holePoints_)}) {
            for (const Point& p : *polygon) {
                minX = std::min(minX, p.x());
                maxX = std::max(maxX, p.x());
                minY = std::min(minY, p.y());
                maxY = std::max(maxY, p.y());
            }
        }
        // About two points to a cell, the cells as square as the box allows.
        const double cells = std::max<double>(1, static_cast<double>(total) / 2);
        const double width = maxX - minX;
        const double height = maxY - minY;
        // Clamped as integers: a box wider than the largest double gives an
        // infinite or NaN ratio.
        if (width > 0 && height > 0) {
            const int most = ClampedInteger::from<int>(cells);
            nx_ = std::clamp(ClampedInteger::from<int>(std::round(std::sqrt(cells * width / height))), 1, most);
            ny_ = std::clamp(ClampedInteger::from<int>(std::round(cells / nx_)), 1, most);
        } else {
            nx_ = width > 0 ? static_cast<int>(cells) : 1;
            ny_ = height > 0 ? static_cast<int>(cells) : 1;
        }
        minX_ = minX;
        minY_ = minY;
        cellWidth_ = width / nx_;
        cellHeight_ = height / ny_;
        scaleX_ = width > 0 ? nx_ / width : 0;
        scaleY_ = height > 0 ? ny_ / height : 0;
        // Points of a farther ring are at least this much farther per ring
        // (along an axis with one cell, no ring ever steps).
        ringStep_ = std::min(nx_ > 1 ? cellWidth_ : std::numeric_limits<double>::infinity(),
                             ny_ > 1 ? cellHeight_ : std::numeric_limits<double>::infinity());
        const std::size_t count = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
        vertexHead_.assign(count, kNone);
        edgeHead_.assign(count, kNone);
    }

    int cellX(double x) const { return std::clamp(ClampedInteger::from<int>((x - minX_) * scaleX_), 0, nx_ - 1); }
    int cellY(double y) const { return std::clamp(ClampedInteger::from<int>((y - minY_) * scaleY_), 0, ny_ - 1); }
    std::size_t cell(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(nx_) + static_cast<std::size_t>(x);
    }

    CellRange cellsAround(const Point& a, const Point& b, double margin) const {
        return {cellX(std::min(a.x(), b.x()) - margin), cellX(std::max(a.x(), b.x()) + margin),
                cellY(std::min(a.y(), b.y()) - margin), cellY(std::max(a.y(), b.y()) + margin)};
    }

    static void push(std::vector<std::uint32_t>& heads, std::vector<Entry>& pool, std::size_t cell,
                     std::uint32_t item) {
        pool.push_back({item, heads[cell]});
        heads[cell] = static_cast<std::uint32_t>(pool.size() - 1);
    }

    void addVertex(std::uint32_t node) {
        const Point& p = point(nodePoint_[node]);
        push(vertexHead_, vertices_, cell(cellX(p.x()), cellY(p.y())), node);
    }

    void addEdge(std::uint32_t fromNode, std::uint32_t toNode) {
        const auto edge = static_cast<std::uint32_t>(edges_.size());
        edges_.push_back({nodePoint_[fromNode], nodePoint_[toNode]});
        const CellRange r = cellsAround(point(edges_.back().first), point(edges_.back().second), 0);
        const auto span = static_cast<std::size_t>(r.x1 - r.x0 + 1) * static_cast<std::size_t>(r.y1 - r.y0 + 1);
        if (span > kMaxEdgeCells) {
            longEdges_.push_back(edge);
            return;
        }
        for (int y = r.y0; y <= r.y1; ++y) {
            for (int x = r.x0; x <= r.x1; ++x) push(edgeHead_, edgeEntries_, cell(x, y), edge);
        }
    }

    // Even labels along the list from node 0, leaving wide gaps.
    void relabel() {
        label_.resize(nodePoint_.size());
        const std::uint64_t step = kLabelEnd / (nodePoint_.size() + 1);
        std::uint64_t label = step;
        std::uint32_t node = 0;
        do {
            label_[node] = label;
            label += step;
            node = next_[node];
        } while (node != 0);
    }

    // The plain scan's bridge: candidates by (length, list order), the first
    // one accepted; none: node 0, the outline's first point.
    std::uint32_t findBridge(const Polygon& hole, std::size_t h) {
        const Point& start = hole[h];
        const int cx = cellX(start.x());
        const int cy = cellY(start.y());
        const int lastRing = std::max({cx, nx_ - 1 - cx, cy, ny_ - 1 - cy});
        std::vector<Candidate>& heap = heap_;
        heap.clear();
        for (int ring = 0;; ++ring) {
            collectRing(start, cx, cy, ring);
            const bool exhausted = ring >= lastRing;
            // Unvisited points lie more than ring cells away, by their cells;
            // two cells less covers the start and a point rounded into a
            // neighbouring cell.
            const double reached = (ring - 2) * ringStep_;
            while (!heap.empty() && (exhausted || heap.front().length < reached)) {
                std::pop_heap(heap.begin(), heap.end(), std::greater<>());
                const std::uint32_t node = heap.back().node;
                heap.pop_back();
                if (accepts(hole, h, node)) return passEnteredBy(start, node);
            }
            if (exhausted) return 0;
        }
    }

    // The plain scan's choice among the passes through the target's point:
    // the point's vertices in the grid and their copies, in list order.
    std::uint32_t passEnteredBy(const Point& start, std::uint32_t target) const {
        const Point& at = point(nodePoint_[target]);
        std::vector<std::uint32_t> passes;
        for (std::uint32_t e = vertexHead_[cell(cellX(at.x()), cellY(at.y()))]; e != kNone; e = vertices_[e].next) {
            const std::uint32_t node = vertices_[e].item;
            if (point(nodePoint_[node]) != at) continue;
            passes.push_back(node);
            for (std::uint32_t copy = copyHead_[nodePoint_[node]]; copy != kNone; copy = nextCopy_[copy]) {
                passes.push_back(copy);
            }
        }
        std::sort(
            passes.begin(), passes.end(), [&](std::uint32_t a, std::uint32_t b) { return label_[a] < label_[b]; });
        for (const std::uint32_t node : passes) {
            if (bridgeEntersCorner(point(nodePoint_[prev_[node]]), at, point(nodePoint_[next_[node]]), start)) {
                return node;
            }
        }
        return target;
    }

    void collectRing(const Point& start, int cx, int cy, int ring) {
        const auto collect = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= nx_ || y >= ny_) return;
            for (std::uint32_t e = vertexHead_[cell(x, y)]; e != kNone; e = vertices_[e].next) {
                const std::uint32_t node = vertices_[e].item;
                heap_.push_back({bridgeLength(start, point(nodePoint_[node])), label_[node], node});
                std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
            }
        };
        if (ring == 0) {
            collect(cx, cy);
            return;
        }
        for (int x = cx - ring; x <= cx + ring; ++x) {
            collect(x, cy - ring);
            collect(x, cy + ring);
        }
        for (int y = cy - ring + 1; y < cy + ring; ++y) {
            collect(cx - ring, y);
            collect(cx + ring, y);
        }
    }

    bool accepts(const Polygon& hole, std::size_t h, std::uint32_t node) const {
        const Point& start = hole[h];
        const Point& end = point(nodePoint_[node]);
        return isVisible(start, end) && bridgeLeavesHole(end, hole, h) && !passesThroughVertex(start, end, node);
    }

    // No edge of the merged polygon crosses the bridge properly. The edges
    // at the target need not be skipped: an edge ending exactly at the
    // target's position has a zero cross product there and never crosses.
    bool isVisible(const Point& from, const Point& to) const {
        const auto crosses = [&](std::uint32_t edge) {
            return segmentsIntersect(from, to, point(edges_[edge].first), point(edges_[edge].second));
        };
        for (std::uint32_t edge : longEdges_) {
            if (crosses(edge)) return false;
        }
        const CellRange r = cellsAround(from, to, 1e-9 * scaleOf(from, to));
        for (int y = r.y0; y <= r.y1; ++y) {
            for (int x = r.x0; x <= r.x1; ++x) {
                for (std::uint32_t e = edgeHead_[cell(x, y)]; e != kNone; e = edgeEntries_[e].next) {
                    if (crosses(edgeEntries_[e].item)) return false;
                }
            }
        }
        return true;
    }

    bool passesThroughVertex(const Point& start, const Point& end, std::uint32_t target) const {
        const CellRange r = cellsAround(start, end, 2e-9 * scaleOf(start, end));
        for (int y = r.y0; y <= r.y1; ++y) {
            for (int x = r.x0; x <= r.x1; ++x) {
                for (std::uint32_t e = vertexHead_[cell(x, y)]; e != kNone; e = vertices_[e].next) {
                    const std::uint32_t node = vertices_[e].item;
                    const Point& p = point(nodePoint_[node]);
                    if (node == target || (p - end).norm() <= 1e-12 || (p - start).norm() <= 1e-12) continue;
                    if (pointOnSegment(p, start, end)) return true;
                }
            }
        }
        return false;
    }

    static double scaleOf(const Point& a, const Point& b) {
        return std::max({1.0, std::abs(a.x()), std::abs(a.y()), std::abs(b.x()), std::abs(b.y())});
    }

    // After node b: the hole from its point h around and back to h, then b
    // again; the hole's points are point(base …).
    void splice(std::uint32_t base, const Polygon& hole, std::size_t h, std::uint32_t b) {
        const std::size_t m = hole.size();
        const std::uint32_t after = next_[b];
        const auto firstNew = static_cast<std::uint32_t>(nodePoint_.size());
        for (std::size_t k = 0; k < m; ++k) nodePoint_.push_back(base + static_cast<std::uint32_t>((h + k) % m));
        nodePoint_.push_back(base + static_cast<std::uint32_t>(h));
        nodePoint_.push_back(nodePoint_[b]);
        const auto lastNew = static_cast<std::uint32_t>(nodePoint_.size() - 1);
        next_[b] = firstNew;
        for (std::uint32_t node = firstNew; node < lastNew; ++node) next_.push_back(node + 1);
        next_.push_back(after);
        prev_.push_back(b);
        for (std::uint32_t node = firstNew; node < lastNew; ++node) prev_.push_back(node);
        prev_[after] = lastNew;
        // The bridge's two ends repeat points already in the list.
        nextCopy_.resize(nodePoint_.size(), kNone);
        for (const std::uint32_t copy : {lastNew - 1, lastNew}) {
            nextCopy_[copy] = copyHead_[nodePoint_[copy]];
            copyHead_[nodePoint_[copy]] = copy;
        }

        const std::uint64_t upper = after == 0 ? kLabelEnd : label_[after];
        const std::uint64_t count = lastNew - firstNew + 1;
        if (upper - label_[b] <= count) {
            relabel();
        } else {
            const std::uint64_t step = (upper - label_[b]) / (count + 1);
            label_.resize(nodePoint_.size());
            for (std::uint32_t node = firstNew; node <= lastNew; ++node) {
                label_[node] = label_[b] + step * (node - firstNew + 1);
            }
        }

        for (std::uint32_t node = firstNew; node < firstNew + m; ++node) {
            addVertex(node);
            addEdge(node, node + 1 == firstNew + m ? firstNew : node + 1);
        }
        addEdge(b, firstNew);
    }

    const std::vector<Polygon>& holes_;
    const Polygon& outer_;
    Polygon holePoints_;  // each hole's, one after another
    std::vector<std::uint32_t> nodePoint_;
    std::vector<std::uint32_t> next_, prev_;
    // Per point, the list nodes that repeat it as a bridge's end, linked.
    std::vector<std::uint32_t> copyHead_, nextCopy_;
    std::vector<std::uint64_t> label_;

    int nx_ = 1, ny_ = 1;
    double minX_ = 0, minY_ = 0, cellWidth_ = 0, cellHeight_ = 0, scaleX_ = 0, scaleY_ = 0, ringStep_ = 0;
    std::vector<std::uint32_t> vertexHead_, edgeHead_;
    std::vector<Entry> vertices_, edgeEntries_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges_;  // point numbers
    std::vector<std::uint32_t> longEdges_;
    std::vector<Candidate> heap_;
};

using EarClipper = std::vector<std::uint32_t> (*)(const Polygon&);
using HoleMerging = Polygon (*)(const Polygon&, const std::vector<Polygon>&);

// The holes spliced in one at a time by the plain scan.
Polygon mergeHolesByPlainScan(const Polygon& outer, const std::vector<Polygon>& holes) {
    Polygon merged(outer);
    for (const auto& hole : holes) merged = bridgeHoleByPlainScan(merged, hole);
    return merged;
}

// Whether a point of one loop lies on a point of another (holes touching
// each other or the outline), by a sweep along x.
bool loopsTouch(const Polygon& outer, const std::vector<Polygon>& holes) {
    std::vector<std::pair<Point, std::size_t>> points;  // (point, loop)
    for (const Point& p : outer) points.emplace_back(p, 0);
    for (std::size_t k = 0; k < holes.size(); ++k) {
        for (const Point& p : holes[k]) points.emplace_back(p, k + 1);
    }
    std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first.x() < b.first.x(); });
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (std::size_t j = i + 1; j < points.size() && points[j].first.x() - points[i].first.x() <= 1e-6; ++j) {
            if (points[j].second != points[i].second &&
                (points[j].first - points[i].first).squaredNorm() <= kCoincident2) {
                return true;
            }
        }
    }
    return false;
}

Polygon mergeHolesIndexed(const Polygon& outer, const std::vector<Polygon>& holes) {
    // Touching loops are rare; the plain scan splices them at their shared points.
    if (outer.empty() || !HoleMerger::fits(outer, holes) || loopsTouch(outer, holes)) {
        return mergeHolesByPlainScan(outer, holes);
    }
    return HoleMerger(outer, holes).merge();
}

// The counter-clockwise outline with the clockwise holes spliced in, holes
// with the largest x first (stable for equal keys).
Polygon mergeHoles(const Polygon& outer, const std::vector<Polygon>& holes, HoleMerging merge) {
    std::vector<Polygon> orientedHoles(holes);
    for (auto& hole : orientedHoles) {
        if (EarClipTriangulator::signedArea(hole) > 0) std::reverse(hole.begin(), hole.end());
    }
    std::stable_sort(orientedHoles.begin(), orientedHoles.end(),
                     [](const Polygon& a, const Polygon& b) { return maxX(a) > maxX(b); });
    if (EarClipTriangulator::signedArea(outer) >= 0) return merge(outer, orientedHoles);
    return merge(Polygon(outer.rbegin(), outer.rend()), orientedHoles);
}

std::vector<std::uint32_t> triangulateWith(const Polygon& input, EarClipper clip) {
    const std::size_t n = input.size();
    if (n < 3) return {};
    if (EarClipTriangulator::signedArea(input) >= 0) return clip(input);
    std::vector<std::uint32_t> output = clip(Polygon(input.rbegin(), input.rend()));
    const auto last = static_cast<std::uint32_t>(n - 1);
    for (auto& k : output) k = last - k;
    return output;
}

// Groups of points closer than the coincidence distance, by a sweep along x:
// the group of each point, as the smallest index in it.
std::vector<std::size_t> coincidentGroups(const Polygon& points) {
    std::vector<std::size_t> group(points.size()), order(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) group[i] = order[i] = i;
    const auto root = [&](std::size_t i) {
        while (group[i] != i) i = group[i] = group[group[i]];
        return i;
    };
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return points[a].x() < points[b].x(); });
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Point& p = points[order[i]];
        for (std::size_t j = i + 1; j < order.size() && points[order[j]].x() - p.x() <= 1e-6; ++j) {
            if ((points[order[j]] - p).squaredNorm() > kCoincident2) continue;
            const std::size_t a = root(order[i]), b = root(order[j]);
            group[std::max(a, b)] = std::min(a, b);
        }
    }
    for (std::size_t i = 0; i < points.size(); ++i) group[i] = root(i);
    return group;
}

// The loop without the points in `joints` where it runs straight on (where
// two joined holes' sides meet in one line): they would only split a side.
Polygon withoutStraightJoints(const Polygon& loop, const Polygon& joints) {
    const auto isJoint = [&](const Point& p) {
        return std::any_of(
            joints.begin(), joints.end(), [&](const Point& q) { return (p - q).squaredNorm() <= kCoincident2; });
    };
    Polygon kept;
    const std::size_t n = loop.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point& before = kept.empty() ? loop[n - 1] : kept.back();
        const Point& after = loop[(i + 1) % n];
        const Point& p = loop[i];
        const bool straight = cross2D(before, p, after) == 0 && (p - before).dot(after - p) > 0;
        if (!(straight && isJoint(p))) kept.push_back(p);
    }
    return kept;
}

EarClipTriangulator::Result triangulateWithHoles(const Polygon& outer, const std::vector<Polygon>& holes,
                                                 HoleMerging merge, EarClipper clip) {
    if (holes.empty()) return {triangulateWith(outer, clip), outer};
    if (outer.empty()) return {};
    if (auto joined = EarClipTriangulator::joinTouchingLoops(outer, holes)) {
        Polygon merged = mergeHoles(joined->outer, joined->holes, merge);
        auto indices = triangulateWith(merged, clip);
        return {std::move(indices), std::move(merged)};
    }
    Polygon merged = mergeHoles(outer, holes, merge);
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

bool isPointInPolygon(const Eigen::Vector2d& p, const std::vector<Eigen::Vector2d>& polygon) {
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

std::optional<Loops> joinTouchingLoops(const std::vector<Eigen::Vector2d>& outer,
                                       const std::vector<std::vector<Eigen::Vector2d>>& holes) {
    // Every loop's points in one list, the outline counter-clockwise and
    // the holes clockwise; loop k spans [start[k], start[k + 1]).
    Polygon points;
    std::vector<std::size_t> start;
    const auto add = [&](const Polygon& loop, bool counterClockwise) {
        start.push_back(points.size());
        if ((signedArea(loop) >= 0) == counterClockwise) {
            points.insert(points.end(), loop.begin(), loop.end());
        } else {
            points.insert(points.end(), loop.rbegin(), loop.rend());
        }
    };
    add(outer, true);
    for (const Polygon& hole : holes) add(hole, false);
    start.push_back(points.size());
    if (!std::all_of(points.begin(), points.end(), isFinite)) return std::nullopt;
    const std::vector<std::size_t> group = coincidentGroups(points);
    // Without two points at one place, only a loop of two points runs an
    // edge back along itself: the common case (a plate's many holes, apart)
    // ends here without the edge map.
    bool anyShared = false;
    for (std::size_t i = 0; i < points.size() && !anyShared; ++i) anyShared = group[i] != i;
    const bool anyPair = std::adjacent_find(start.begin(), start.end(),
                                            [](std::size_t a, std::size_t b) { return b - a == 2; }) != start.end();
    if (!anyShared && !anyPair) return std::nullopt;

    // The edges between groups; an edge and one running the other way
    // between the same groups cancel.
    struct Edge {
        std::size_t from, to;  // point indices
        bool removed = false;
    };
    std::vector<Edge> edges;
    for (std::size_t k = 0; k + 1 < start.size(); ++k) {
        const std::size_t count = start[k + 1] - start[k];
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t from = start[k] + i, to = start[k] + (i + 1) % count;
            if (group[from] != group[to]) edges.push_back({from, to});
        }
    }
    std::map<std::pair<std::size_t, std::size_t>, std::vector<std::size_t>> unmatched;
    bool cancelled = false;
    Polygon joints;  // the ends of cancelled edges
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const std::size_t u = group[edges[e].from], v = group[edges[e].to];
        auto reverse = unmatched.find({v, u});
        if (reverse != unmatched.end() && !reverse->second.empty()) {
            const std::size_t other = reverse->second.back();
            edges[other].removed = edges[e].removed = cancelled = true;
            for (std::size_t end : {edges[e].from, edges[e].to, edges[other].from, edges[other].to}) {
                joints.push_back(points[end]);
            }
            reverse->second.pop_back();
        } else {
            unmatched[{u, v}].push_back(e);
        }
    }
    if (!cancelled) return std::nullopt;

    // Chain what is left into loops. Where several edges leave a point, the
    // loop takes the first one clockwise from the way it came, so it keeps
    // to its own side of a pinch.
    std::map<std::size_t, std::vector<std::size_t>> leaving;
    for (std::size_t e = 0; e < edges.size(); ++e) {
        if (!edges[e].removed) leaving[group[edges[e].from]].push_back(e);
    }
    Loops result;
    std::size_t outlines = 0;
    for (std::size_t first = 0; first < edges.size(); ++first) {
        if (edges[first].removed) continue;
        Polygon loop;
        for (std::size_t e = first; e != edges.size();) {
            edges[e].removed = true;
            loop.push_back(points[edges[e].from]);
            const Point& at = points[edges[e].to];
            const Point back = points[edges[e].from] - at;
            std::size_t best = edges.size();
            double bestTurn = 0;
            for (std::size_t candidate : leaving[group[edges[e].to]]) {
                if (edges[candidate].removed) continue;
                double turn = turnAngle(points[edges[candidate].to] - at, back);
                if (turn == 0) turn = 2 * std::numbers::pi;
                if (best == edges.size() || turn < bestTurn) {
                    best = candidate;
                    bestTurn = turn;
                }
            }
            e = best;
        }
        loop = withoutStraightJoints(loop, joints);
        const double area = signedArea(loop);
        if (area > 0) {
            result.outer = std::move(loop);
            ++outlines;
        } else if (area < 0) {
            result.holes.push_back(std::move(loop));
        }
    }
    // A joined hole that cuts the outline in two is no longer one polygon
    // with holes: it is left as it was.
    if (outlines != 1) return std::nullopt;
    return result;
}

std::vector<std::uint32_t> triangulate(const std::vector<Eigen::Vector2d>& polygon) {
    return triangulateWith(polygon, clipEarsIndexed);
}

Result triangulate(const std::vector<Eigen::Vector2d>& outer, const std::vector<std::vector<Eigen::Vector2d>>& holes) {
    return triangulateWithHoles(outer, holes, mergeHolesIndexed, clipEarsIndexed);
}

namespace reference {

std::vector<std::uint32_t> triangulate(const std::vector<Eigen::Vector2d>& polygon) {
    return triangulateWith(polygon, clipEarsByPlainScan);
}

Result triangulate(const std::vector<Eigen::Vector2d>& outer, const std::vector<std::vector<Eigen::Vector2d>>& holes) {
    return triangulateWithHoles(outer, holes, mergeHolesByPlainScan, clipEarsByPlainScan);
}

}  // namespace reference

}  // namespace EarClipTriangulator

}  // namespace brenmoor
