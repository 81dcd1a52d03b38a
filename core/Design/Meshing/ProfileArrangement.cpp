/*
 * Turns the boundary loops of several planar profiles into shared points and undirected edges,
 * each edge carrying bit masks of the profiles on its left and right. The constructor does all of
 * it in a fixed order: choose the tolerance, snap corners through a point pool, sweep along x to
 * record where segments split each other, then cut them into edges and fill the masks. A caller's
 * choice of directed edges goes through chainedLoops to become loops of point indices, and
 * groupedLoops pairs outer loops with holes once they are coordinates. Points are only ever
 * appended, so an index stays valid throughout.
 */
#include "Design/Meshing/ProfileArrangement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include <Eigen/Geometry>

#include "Design/Meshing/EarClipTriangulator.hpp"
#include "Utilities/ClampedInteger.hpp"

namespace brenmoor {

namespace {

// Positive when v turns left from u. Divided by the length of u it is the signed distance of v
// from the line along u, which is how the splitting code uses it.
double crossOf(const Eigen::Vector2d& u, const Eigen::Vector2d& v) { return u.x() * v.y() - u.y() * v.x(); }

// Points closer than the tolerance become one: a point is looked up in its
// grid cell and the eight around it.
class SnappedPointPool {
public:
    // Holds a reference to the caller's vector and starts with an empty grid, so points already in
    // the vector would not be found.
    SnappedPointPool(std::vector<Eigen::Vector2d>& points, double tolerance) : points_(points), cell_(tolerance) {}

    std::uint32_t add(const Eigen::Vector2d& p) {
        const std::int64_t ix = ClampedInteger::cellIndex(p.x(), cell_);
        const std::int64_t iy = ClampedInteger::cellIndex(p.y(), cell_);
        std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
        // Starting at the tolerance makes it the cut-off as well; a point exactly that far away
        // still matches.
        double bestDistance = cell_;
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                const auto found = grid_.find(key(ix + dx, iy + dy));
                if (found == grid_.end()) continue;
                for (const std::uint32_t index : found->second) {
                    const double distance = (points_[index] - p).norm();
                    if (distance <= bestDistance) {
                        bestDistance = distance;
                        best = index;
                    }
                }
            }
        }
        if (best != std::numeric_limits<std::uint32_t>::max()) return best;
        // The first point of a cluster keeps its coordinates and later ones do not shift it. With
        // a tolerance of 1, points at 0, 0.8 and 1.6 on a line give two entries: 0.8 joins 0, but
        // 1.6 is too far from 0.
        const auto index = static_cast<std::uint32_t>(points_.size());
        points_.push_back(p);
        grid_[key(ix, iy)].push_back(index);
        return index;
    }

private:
    static std::uint64_t key(std::int64_t ix, std::int64_t iy) {
        // Keeps the low 32 bits of each cell index; the inner cast stops a negative iy from
        // filling the upper half with ones. Far-apart cells that share a key only cost extra
        // distance tests in add.
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(ix)) << 32) | static_cast<std::uint32_t>(iy);
    }

    std::vector<Eigen::Vector2d>& points_;
    double cell_;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> grid_;
};

// One side of a profile loop, directed as the loop runs. Its ends must be different points, since
// the splitting code divides by its length. The splits stay unsorted, possibly with repeats, until
// the constructor cuts the segment.
struct BoundarySegmentPiece {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::size_t profile = 0;
    // (parameter along a → b, point) where the segment is split.
    std::vector<std::pair<double, std::uint32_t>> splits;
};

// Splits s at point `id` when the point lies on s away from its ends.
void splitAtPoint(BoundarySegmentPiece& s, const std::vector<Eigen::Vector2d>& points, std::uint32_t id,
                  double tolerance) {
    if (id == s.a || id == s.b) return;
    const Eigen::Vector2d& p = points[s.a];
    const Eigen::Vector2d d = points[s.b] - p;
    const double length = d.norm();
    const Eigen::Vector2d x = points[id] - p;
    const double t = x.dot(d) / (length * length);
    // The first test is the distance from the line, the other two the distance from each end along
    // it. For a segment from (0, 0) to (10, 0), the point (4, 0) has t = 0.4 and lies 4 and 6 from
    // the ends, so it splits; (4, 3) is 3 off the line.
    if (std::abs(crossOf(d, x)) / length <= tolerance && t * length > tolerance && (1 - t) * length > tolerance) {
        s.splits.emplace_back(t, id);
    }
}

bool strictlyApart(double u, double v, double tolerance) {
    // An end within the tolerance of the other line counts as touching, not crossing, and is left
    // to splitAtPoint.
    return (u > tolerance && v < -tolerance) || (u < -tolerance && v > tolerance);
}

void splitPair(BoundarySegmentPiece& s, BoundarySegmentPiece& r, std::vector<Eigen::Vector2d>& points,
               SnappedPointPool& pool, double tolerance) {
    // These four calls handle ends that touch the other segment, and collinear overlaps, which the
    // crossing test below refuses because the distances there are near zero.
    splitAtPoint(s, points, r.a, tolerance);
    splitAtPoint(s, points, r.b, tolerance);
    splitAtPoint(r, points, s.a, tolerance);
    splitAtPoint(r, points, s.b, tolerance);
    // Copies, not references: pool.add below may grow the vector and move its storage.
    const Eigen::Vector2d p = points[s.a], q = points[s.b], a = points[r.a], b = points[r.b];
    const Eigen::Vector2d ds = q - p, dr = b - a;
    const double ls = ds.norm(), lr = dr.norm();
    const double o1 = crossOf(ds, a - p) / ls, o2 = crossOf(ds, b - p) / ls;
    const double o3 = crossOf(dr, p - a) / lr, o4 = crossOf(dr, q - a) / lr;
    if (!strictlyApart(o1, o2, tolerance) || !strictlyApart(o3, o4, tolerance)) return;
    // The signed distances of r's ends from the line of s place the crossing: with o1 = 3 and o2 =
    // -1 it lies 3 / 4 of the way from a to b.
    const std::uint32_t id = pool.add(a + dr * (o1 / (o1 - o2)));
    const Eigen::Vector2d& x = points[id];
    // The parameter comes from the pooled point, which may differ slightly from the computed
    // crossing, so the sorting later follows the points really used.
    if (id != s.a && id != s.b) s.splits.emplace_back((x - p).dot(ds) / (ls * ls), id);
    if (id != r.a && id != r.b) r.splits.emplace_back((x - a).dot(dr) / (lr * lr), id);
}

// Crossing-number test of a point against all loops of a profile.
bool insideProfile(const ProfileArrangement::Profile& profile, const Eigen::Vector2d& p) {
    bool inside = false;
    // Each loop that holds the point flips the answer, so a point in an outer loop and in its hole
    // ends up outside, whatever the order or direction of the loops.
    for (const auto& loop : profile) inside = inside != EarClipTriangulator::isPointInPolygon(p, loop);
    return inside;
}

struct ProfileBox {
    Eigen::Vector2d min;
    Eigen::Vector2d max;
    bool contains(const Eigen::Vector2d& p) const {
        return (p.array() >= min.array()).all() && (p.array() <= max.array()).all();
    }
};

}  // namespace

ProfileArrangement::ProfileArrangement(const std::vector<Profile>& profiles) {
    // Starting at 1 keeps the tolerance from falling below 2e-6 for tiny or empty input; a largest
    // coordinate of 250 gives 5e-4.
    double extent = 1;
    for (const Profile& profile : profiles) {
        for (const auto& loop : profile) {
            for (const Eigen::Vector2d& p : loop) extent = std::max(extent, p.cwiseAbs().maxCoeff());
        }
    }
    // Profiles drawn from the same points in different sketches meet
    // within single-precision rounding of their coordinates.
    tolerance_ = 2e-6 * extent;
    SnappedPointPool pool(points_, tolerance_);

    std::vector<BoundarySegmentPiece> segments;
    std::vector<ProfileBox> boxes;
    for (std::size_t k = 0; k < profiles.size(); ++k) {
        // An inverted box, so a profile without points contains nothing.
        ProfileBox box{Eigen::Vector2d::Constant(std::numeric_limits<double>::infinity()),
                       Eigen::Vector2d::Constant(-std::numeric_limits<double>::infinity())};
        for (const auto& loop : profiles[k]) {
            for (std::size_t i = 0; i < loop.size(); ++i) {
                box.min = box.min.cwiseMin(loop[i]);
                box.max = box.max.cwiseMax(loop[i]);
                const std::uint32_t a = pool.add(loop[i]);
                const std::uint32_t b = pool.add(loop[(i + 1) % loop.size()]);
                // A side whose ends snapped together disappears, and its neighbours still meet
                // because they share that point's index.
                if (a != b) segments.push_back({a, b, k, {}});
            }
        }
        boxes.push_back(box);
    }

    // Sweep along x: each segment meets those whose x range it overlaps.
    std::vector<std::size_t> order(segments.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Read through point indices on each call, as the sweep appends crossings to points_. The
    // corners themselves do not move, so the order stays right.
    const auto lowX = [&](std::size_t i) { return std::min(points_[segments[i].a].x(), points_[segments[i].b].x()); };
    const auto highX = [&](std::size_t i) { return std::max(points_[segments[i].a].x(), points_[segments[i].b].x()); };
    std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return lowX(i) < lowX(j); });
    std::vector<std::size_t> active;
    for (const std::size_t i : order) {
        const double x = lowX(i);
        // A segment dropped here is not needed again, because x only grows along the order.
        std::erase_if(active, [&](std::size_t j) { return highX(j) < x - tolerance_; });
        const double lowY = std::min(points_[segments[i].a].y(), points_[segments[i].b].y());
        const double highY = std::max(points_[segments[i].a].y(), points_[segments[i].b].y());
        for (const std::size_t j : active) {
            const double otherLow = std::min(points_[segments[j].a].y(), points_[segments[j].b].y());
            const double otherHigh = std::max(points_[segments[j].a].y(), points_[segments[j].b].y());
            if (otherLow > highY + tolerance_ || otherHigh < lowY - tolerance_) continue;
            splitPair(segments[i], segments[j], points_, pool, tolerance_);
        }
        // Added after its own tests, so a segment does not meet itself and a pair is tested at
        // most once.
        active.push_back(i);
    }

    // The pieces, one edge per pair of points, with the profiles whose
    // boundary runs along it each way.
    std::unordered_map<std::uint64_t, std::uint32_t> edgeOf;
    // Parallel to edges_: entry e has bit k set when profile k runs along edge e from its lower to
    // its higher index, or back.
    std::vector<std::uint64_t> forward, backward;
    for (BoundarySegmentPiece& s : segments) {
        s.splits.emplace_back(0.0, s.a);
        s.splits.emplace_back(1.0, s.b);
        // With both ends added, sorting by parameter gives the chain from a to b: splits at 0.7
        // and 0.25 yield three pieces, cut at 0.25 first.
        std::sort(s.splits.begin(), s.splits.end());
        for (std::size_t i = 0; i + 1 < s.splits.size(); ++i) {
            const std::uint32_t u = s.splits[i].second, v = s.splits[i + 1].second;
            // Several pairs may have recorded the same point on this segment.
            if (u == v) continue;
            // Ordering the ends gives pieces that run opposite ways the same key; the direction
            // survives in the two masks.
            const std::uint32_t from = std::min(u, v), to = std::max(u, v);
            const std::uint64_t key = (static_cast<std::uint64_t>(from) << 32) | to;
            auto [found, added] = edgeOf.try_emplace(key, static_cast<std::uint32_t>(edges_.size()));
            if (added) {
                edges_.push_back({from, to, 0, 0});
                forward.push_back(0);
                backward.push_back(0);
            }
            // The shift is defined only for profile indices below 64.
            const std::uint64_t bit = std::uint64_t{1} << s.profile;
            (u == from ? forward : backward)[found->second] |= bit;
        }
    }
    for (std::size_t e = 0; e < edges_.size(); ++e) {
        Edge& edge = edges_[e];
        // A profile running along the edge both ways covers neither side.
        edge.left = forward[e] & ~backward[e];
        // Material lies left of a boundary's direction, so running backwards means covering the
        // right side. If profile 0 runs forward and profile 1 backward, left is 1 and right is 2.
        edge.right = backward[e] & ~forward[e];
        const std::uint64_t along = forward[e] | backward[e];
        // Boundaries that cross an edge have split it, so its middle can answer for its whole
        // length.
        const Eigen::Vector2d middle = (points_[edge.from] + points_[edge.to]) / 2;
        for (std::size_t k = 0; k < profiles.size(); ++k) {
            const std::uint64_t bit = std::uint64_t{1} << k;
            // Profiles running along the edge are settled above, and the middle lies on their
            // boundary, where an inside test is unreliable. The box test comes first because it is
            // cheaper than walking the loops.
            if ((along & bit) != 0 || !boxes[k].contains(middle) || !insideProfile(profiles[k], middle)) continue;
            edge.left |= bit;
            edge.right |= bit;
        }
    }
}

// Takes each directed edge once, so the walk ends; one dead end discards all the loops. The first
// point is not repeated at a loop's end.
std::optional<std::vector<std::vector<std::uint32_t>>> ProfileArrangement::chainedLoops(
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& directed) const {
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> leaving;
    for (std::size_t i = 0; i < directed.size(); ++i) leaving[directed[i].first].push_back(i);
    std::vector<bool> used(directed.size(), false);
    std::vector<std::vector<std::uint32_t>> loops;
    for (std::size_t start = 0; start < directed.size(); ++start) {
        if (used[start]) continue;
        std::vector<std::uint32_t> loop;
        std::size_t current = start;
        while (true) {
            used[current] = true;
            const auto [from, to] = directed[current];
            loop.push_back(from);
            const Eigen::Vector2d incoming = points_[to] - points_[from];
            std::size_t next = directed.size();
            double bestTurn = -std::numeric_limits<double>::infinity();
            const auto consider = [&](std::size_t candidate) {
                const Eigen::Vector2d outgoing = points_[directed[candidate].second] - points_[to];
                // The signed angle from the incoming direction: a left turn from (1, 0) to (0, 1)
                // gives π/2, straight on 0, a right turn -π/2.
                const double turn = std::atan2(crossOf(incoming, outgoing), incoming.dot(outgoing));
                if (turn > bestTurn) {
                    bestTurn = turn;
                    next = candidate;
                }
            };
            if (const auto ways = leaving.find(to); ways != leaving.end()) {
                for (const std::size_t candidate : ways->second) {
                    if (!used[candidate]) consider(candidate);
                }
            }
            // The starting edge is already marked used, so it is offered separately. Closing the
            // loop competes with the other ways on, and the walk passes through the starting point
            // if one of them turns further left.
            if (to == directed[start].first) consider(start);
            if (next == directed.size()) return std::nullopt;
            if (next == start) break;
            current = next;
        }
        loops.push_back(std::move(loop));
    }
    return loops;
}

std::optional<std::vector<ProfileLoopGroup>> groupedLoops(const std::vector<std::vector<Eigen::Vector2d>>& loops) {
    std::vector<ProfileLoopGroup> groups;
    std::vector<double> outerAreas;
    std::vector<const std::vector<Eigen::Vector2d>*> holes;
    for (const auto& loop : loops) {
        const double area = EarClipTriangulator::signedArea(loop);
        // Written as a negation so that a NaN area is refused too.
        if (!(std::abs(area) > 1e-12)) return std::nullopt;
        if (area > 0) {
            groups.push_back({loop, {}});
            outerAreas.push_back(area);
        } else {
            holes.push_back(&loop);
        }
    }
    for (const auto* hole : holes) {
        // A point just beside the hole's longest edge, in the material.
        std::size_t longest = 0;
        const std::size_t n = hole->size();
        for (std::size_t i = 1; i < n; ++i) {
            if (((*hole)[(i + 1) % n] - (*hole)[i]).squaredNorm() >
                ((*hole)[(longest + 1) % n] - (*hole)[longest]).squaredNorm()) {
                longest = i;
            }
        }
        const Eigen::Vector2d d = (*hole)[(longest + 1) % n] - (*hole)[longest];
        // A hole runs clockwise, so the left of its edge is outside it. For an edge from (0, 0) to
        // (0, 10) the probe is (-0.001, 5), a ten-thousandth of the edge length away.
        const Eigen::Vector2d probe = (*hole)[longest] + d / 2 + Eigen::Vector2d(-d.y(), d.x()) * 1e-4;
        std::size_t owner = groups.size();
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (!insideProfile({groups[g].outer}, probe)) continue;
            // Where outer loops are nested, the smallest one around the probe is the direct owner:
            // of areas 100 and 9, the one with 9.
            if (owner == groups.size() || outerAreas[g] < outerAreas[owner]) owner = g;
        }
        if (owner == groups.size()) return std::nullopt;
        groups[owner].holes.push_back(*hole);
    }
    return groups;
}

}  // namespace brenmoor
