/*
 * Turns loose contour segments into closed, simplified loops. chainSegments hashes both ends of
 * each segment into cells as wide as the joining tolerance, then walks from end to end and keeps
 * the chains that close. simplifyClosed cuts such a loop at its two farthest points and runs
 * Douglas–Peucker on both halves, since that method needs fixed ends. processContours runs the two
 * in that order and drops loops that collapse below three points.
 */
#include "Design/Bodies/ContourToSpline.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>

namespace brenmoor::ContourToSpline {

namespace {

double squaredDistanceBetween(const Eigen::Vector2d& a, const Eigen::Vector2d& b) { return (a - b).squaredNorm(); }

double perpendicularDistance(const Eigen::Vector2d& p, const Eigen::Vector2d& lineStart,
                             const Eigen::Vector2d& lineEnd) {
    const Eigen::Vector2d d = lineEnd - lineStart;
    const double length = std::sqrt(d.x() * d.x() + d.y() * d.y());
    // The cross product over the base length is the distance to the infinite line. When both ends
    // coincide there is no line, so the distance to that point is used instead of dividing by
    // almost zero.
    if (length > 1e-12) return std::abs(d.x() * (p.y() - lineStart.y()) - d.y() * (p.x() - lineStart.x())) / length;
    return std::sqrt(squaredDistanceBetween(p, lineStart));
}

// Open polyline; the ends always stay.
Polyline douglasPeucker(const Polyline& points, double tolerance) {
    if (points.size() < 3) return points;
    const Eigen::Vector2d& first = points.front();
    const Eigen::Vector2d& last = points.back();
    double farthest = 0;
    std::size_t split = 0;
    for (std::size_t k = 1; k + 1 < points.size(); ++k) {
        const double distance = perpendicularDistance(points[k], first, last);
        if (distance > farthest) {
            farthest = distance;
            split = k;
        }
    }
    // Everything between the ends lies close enough to the chord, so only the ends remain; exactly
    // collinear points go even at tolerance 0.
    if (farthest <= tolerance) return {first, last};
    // The split index is neither the first nor the last, so both halves are shorter than the input
    // and the recursion ends. Both contain the split point; the pop removes one copy before
    // joining.
    Polyline result = douglasPeucker(Polyline(points.begin(), points.begin() + std::ptrdiff_t(split) + 1), tolerance);
    result.pop_back();
    const Polyline rest = douglasPeucker(Polyline(points.begin() + std::ptrdiff_t(split), points.end()), tolerance);
    result.insert(result.end(), rest.begin(), rest.end());
    return result;
}

// A cell of the chaining hash; none when a coordinate's cell cannot be an
// integer.
std::optional<std::pair<std::int64_t, std::int64_t>> hashCell(const Eigen::Vector2d& p, double inverse) {
    const double cx = std::floor(p.x() * inverse), cy = std::floor(p.y() * inverse);
    constexpr double limit = 9.0e18;
    // Written as negated comparisons so that NaN is rejected too. The limit lies below 2^63 (about
    // 9.22e18), which leaves room for the neighbour search to add or subtract 1 without overflow.
    if (!(std::abs(cx) < limit) || !(std::abs(cy) < limit)) return std::nullopt;
    return std::pair{static_cast<std::int64_t>(cx), static_cast<std::int64_t>(cy)};
}

// Wrapping arithmetic: different cells may share a key, which only adds
// candidates that the distance test then rejects.
std::uint64_t hashKeyOf(std::int64_t cx, std::int64_t cy) {
    return static_cast<std::uint64_t>(cx) * 73856093u + static_cast<std::uint64_t>(cy) * 19349669u;
}

struct Endpoint {
    std::size_t segmentIndex = 0;
    bool isStart = true;
};

}  // namespace

std::vector<Polyline> processContours(const std::vector<Segment>& segments, double cellSize) {
    std::vector<Polyline> result;
    for (const auto& chain : chainSegments(segments, cellSize * 0.5)) {
        // With a cell size of 1, ends join when closer than 0.5 and points within 0.3 of a chord
        // may go. A sliver can shrink to two points here, hence the size test that follows.
        Polyline simplified = simplifyClosed(chain, cellSize * 0.3);
        if (simplified.size() >= 3) result.push_back(std::move(simplified));
    }
    return result;
}

std::vector<Polyline> chainSegments(const std::vector<Segment>& segments, double tolerance) {
    std::vector<Polyline> chains;
    if (segments.empty() || !(tolerance > 0) || !std::isfinite(tolerance)) return chains;
    // Cells are one tolerance wide, so two points closer than the tolerance are at most one cell
    // apart on each axis. That is why searching nine cells is enough.
    const double inverse = 1.0 / tolerance;

    std::unordered_map<std::uint64_t, std::vector<Endpoint>> buckets;
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const auto start = hashCell(segments[index].first, inverse);
        const auto end = hashCell(segments[index].second, inverse);
        if (!start || !end) return {};
        // Segments are added by rising index, start before end, so the order inside a bucket, and
        // with it the choice among several matches, depends on the input order.
        buckets[hashKeyOf(start->first, start->second)].push_back({index, true});
        buckets[hashKeyOf(end->first, end->second)].push_back({index, false});
    }

    std::vector<bool> used(segments.size(), false);
    const double tolerance2 = tolerance * tolerance;
    // The first unused end within the tolerance of p, scanning the nine
    // cells around it in order; the match's other end is what comes next.
    const auto findNeighbor = [&](const Eigen::Vector2d& p) -> std::optional<std::pair<std::size_t, Eigen::Vector2d>> {
        // The cell can be read unchecked: p is an end of some input segment, and all of those were
        // indexed above.
        const auto cell = hashCell(p, inverse);
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                const auto bucket = buckets.find(hashKeyOf(cell->first + dx, cell->second + dy));
                if (bucket == buckets.end()) continue;
                for (const Endpoint& e : bucket->second) {
                    if (used[e.segmentIndex]) continue;
                    const Segment& s = segments[e.segmentIndex];
                    if (squaredDistanceBetween(p, e.isStart ? s.first : s.second) >= tolerance2) continue;
                    // A segment may be met at either end, so input segments need no common
                    // direction; the far end is returned.
                    return std::pair{e.segmentIndex, e.isStart ? s.second : s.first};
                }
            }
        }
        return std::nullopt;
    };

    for (std::size_t index = 0; index < segments.size(); ++index) {
        if (used[index]) continue;
        used[index] = true;
        Polyline chain{segments[index].first, segments[index].second};
        // Each step uses up one segment, so the walk ends. The chain stores the matched segment's
        // far end only; the small gap at the joint is closed by keeping the earlier point.
        while (const auto next = findNeighbor(chain.back())) {
            used[next->first] = true;
            chain.push_back(next->second);
        }
        // Closure is tested once, after growth stops. A triangle gives four points, the last
        // repeating the first, and is stored as three; two segments give only three points and
        // fail the size test.
        if (squaredDistanceBetween(chain.back(), chain.front()) < tolerance2 && chain.size() > 3) {
            chain.pop_back();
            chains.push_back(std::move(chain));
        }
    }
    return chains;
}

Polyline simplifyClosed(const Polyline& points, double tolerance) {
    const std::size_t n = points.size();
    if (n < 5) return points;
    // The farthest pair, the first in (i, j) order on ties. Each row's
    // distances are formed as whole arrays, which vectorise; only a row whose
    // largest distance beats the best so far is searched for its first j.
    Eigen::ArrayXd xs(static_cast<Eigen::Index>(n)), ys(static_cast<Eigen::Index>(n));
    for (std::size_t k = 0; k < n; ++k) {
        xs[static_cast<Eigen::Index>(k)] = points[k].x();
        ys[static_cast<Eigen::Index>(k)] = points[k].y();
    }
    Eigen::ArrayXd row(static_cast<Eigen::Index>(n));
    std::size_t bestI = 0, bestJ = 0;
    double best = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const auto rest = static_cast<Eigen::Index>(n - i - 1);
        const auto at = static_cast<Eigen::Index>(i);
        // A view into row, not a copy: the assignment below writes into the buffer allocated once
        // before the loop.
        auto distances = row.head(rest);
        distances = (xs.tail(rest) - xs[at]).square() + (ys.tail(rest) - ys[at]).square();
        const double rowMax = distances.maxCoeff();
        // The strict comparison lets the earliest row win a tie.
        if (!(rowMax > best)) continue;
        best = rowMax;
        bestI = i;
        bestJ =
            i + 1 + static_cast<std::size_t>(std::find(distances.begin(), distances.end(), rowMax) - distances.begin());
    }
    // The halves share both cut points. With six points cut at 1 and 4, chainA is 1, 2, 3, 4 and
    // chainB wraps round as 4, 5, 0, 1.
    Polyline chainA(points.begin() + std::ptrdiff_t(bestI), points.begin() + std::ptrdiff_t(bestJ) + 1);
    Polyline chainB(points.begin() + std::ptrdiff_t(bestJ), points.end());
    chainB.insert(chainB.end(), points.begin(), points.begin() + std::ptrdiff_t(bestI) + 1);
    // No pair was farther apart than 0, as when all points coincide; the loop is then reduced to a
    // single point.
    if (bestI == bestJ) chainB = {points[bestI]};

    Polyline result = douglasPeucker(chainA, tolerance);
    const Polyline back = douglasPeucker(chainB, tolerance);
    // Both ends of the second half are already in the first, so only its inner points are
    // appended, which keeps the loop's order and leaves its first point unrepeated.
    if (back.size() > 2) result.insert(result.end(), back.begin() + 1, back.end() - 1);
    return result;
}

}  // namespace brenmoor::ContourToSpline
