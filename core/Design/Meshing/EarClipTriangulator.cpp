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

// Whether the bridge from start to polygon[target] runs through another vertex
// of the polygon (an outline corner or a corner of a hole spliced earlier):
// such a bridge would cut the merged boundary where the crossing test, which
// ignores touching, does not see it.
bool bridgePassesThroughVertex(const Point& start, const Polygon& polygon, std::size_t target) {
    const Point& end = polygon[target];
    for (std::size_t k = 0; k < polygon.size(); ++k) {
        if (k == target || (polygon[k] - end).norm() <= 1e-12 || (polygon[k] - start).norm() <= 1e-12) {
            continue;
        }
        if (pointOnSegment(polygon[k], start, end)) return true;
    }
    return false;
}

// The outline with the hole spliced in through a bridge from the hole's
// rightmost point to the nearest visible outline vertex.
Polygon bridgeHole(const Polygon& outer, const Polygon& hole) {
    if (hole.empty()) return outer;

    std::size_t h = 0;
    for (std::size_t i = 1; i < hole.size(); ++i) {
        if (hole[i].x() > hole[h].x() || (hole[i].x() == hole[h].x() && hole[i].y() > hole[h].y())) {
            h = i;
        }
    }

    // The nearest visible outline vertex, ties going to the lower index. Trying
    // the vertices nearest first finds it without a visibility test per vertex.
    std::vector<std::pair<double, std::size_t>> candidates;
    candidates.reserve(outer.size());
    for (std::size_t j = 0; j < outer.size(); ++j) {
        const double d = (outer[j] - hole[h]).norm();
        candidates.emplace_back(std::isnan(d) ? std::numeric_limits<double>::infinity() : d, j);
    }
    std::sort(candidates.begin(), candidates.end());
    std::size_t best = 0;  // nothing visible: bridge to the first vertex
    for (const auto& [d, j] : candidates) {
        if (isVisibleFrom(hole[h], outer[j], outer, j) && bridgeLeavesHole(outer[j], hole, h) &&
            !bridgePassesThroughVertex(hole[h], outer, j)) {
            best = j;
            break;
        }
    }

    Polygon merged;
    merged.reserve(outer.size() + hole.size() + 2);
    merged.insert(merged.end(), outer.begin(), outer.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    for (std::size_t k = 0; k < hole.size(); ++k) merged.push_back(hole[(h + k) % hole.size()]);
    merged.push_back(hole[h]);
    merged.push_back(outer[best]);
    merged.insert(merged.end(), outer.begin() + static_cast<std::ptrdiff_t>(best) + 1, outer.end());
    return merged;
}

double maxX(const Polygon& polygon) {
    if (polygon.empty()) return 0;
    double m = polygon.front().x();
    for (const Point& p : polygon) m = std::max(m, p.x());
    return m;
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

std::vector<std::uint32_t> triangulate(const std::vector<Eigen::Vector2d>& input) {
    const std::size_t n = input.size();
    std::vector<std::uint32_t> output;
    if (n < 3) return output;

    const bool reversedInput = signedArea(input) < 0;
    Polygon working(input);
    if (reversedInput) std::reverse(working.begin(), working.end());

    std::vector<std::uint32_t> remaining(n);
    for (std::size_t i = 0; i < n; ++i) remaining[i] = static_cast<std::uint32_t>(i);
    output.reserve(3 * (n - 2));

    const double coincident2 = 1e-6 * 1e-6;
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

            // Bounding box of the candidate: a point outside it cannot be in
            // the triangle, which spares most of the exact tests.
            const double minX = std::min({a.x(), b.x(), c.x()});
            const double maxXc = std::max({a.x(), b.x(), c.x()});
            const double minY = std::min({a.y(), b.y(), c.y()});
            const double maxY = std::max({a.y(), b.y(), c.y()});

            bool isEar = true;
            for (std::uint32_t v : remaining) {
                if (v == prev || v == curr || v == next) continue;
                const Point& p = working[v];
                if (p.x() < minX || p.x() > maxXc || p.y() < minY || p.y() > maxY) continue;
                // Bridge ends repeat points; a point on a corner does not block.
                if ((p - a).squaredNorm() <= coincident2 || (p - b).squaredNorm() <= coincident2 ||
                    (p - c).squaredNorm() <= coincident2) {
                    continue;
                }
                if (pointInTriangle(p, a, b, c)) {
                    isEar = false;
                    break;
                }
            }
            if (!isEar) continue;

            output.push_back(prev);
            output.push_back(curr);
            output.push_back(next);
            remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
            clipped = true;
            break;
        }
        if (!clipped) break;  // no ear left: keep what was found
    }

    if (reversedInput) {
        const auto last = static_cast<std::uint32_t>(n - 1);
        for (auto& k : output) k = last - k;
    }
    return output;
}

Result triangulate(const std::vector<Eigen::Vector2d>& outer, const std::vector<std::vector<Eigen::Vector2d>>& holes) {
    if (holes.empty()) return {triangulate(outer), outer};
    if (outer.empty()) return {};

    Polygon merged(outer);
    if (signedArea(merged) < 0) std::reverse(merged.begin(), merged.end());

    std::vector<Polygon> oriented(holes);
    for (auto& hole : oriented) {
        if (signedArea(hole) > 0) std::reverse(hole.begin(), hole.end());
    }
    std::stable_sort(
        oriented.begin(), oriented.end(), [](const Polygon& a, const Polygon& b) { return maxX(a) > maxX(b); });

    for (const auto& hole : oriented) merged = bridgeHole(merged, hole);
    auto indices = triangulate(merged);
    return {std::move(indices), std::move(merged)};
}

}  // namespace EarClipTriangulator

}  // namespace brenmoor
