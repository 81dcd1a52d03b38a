/*
 * Measures signed distances from points to a closed polygon, singly or in eight lanes, and
 * prepares the moved vertices that offsets need. Each scan keeps the smallest squared distance so
 * far, starting from one of the polygon's own vertices, and a crossing parity that decides the
 * sign once the root is taken at the end. The scalar scans share measureEdge, while the lane scans
 * carry the same half-open crossing test in their own arithmetic, so a change to that rule has to
 * reach all of them and edgeSpansHeight. Offset scans take one miter per vertex, and
 * firstEdgeCollapse tells how far such a move may go before an edge folds.
 */
#include "Design/Fields/PolygonDistance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Design/Fields/LaneMath.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

namespace {

// Point p against the edge that joins the previous vertex vj to vi.
struct EdgeHit {
    float t;            // parameter of the nearest point, from vi towards vj
    Eigen::Vector2f q;  // p minus that nearest point
    float distanceSq;
    bool crosses;  // the ray from p towards +x crosses the edge
};

// Projects p onto the line through the edge and clamps the parameter to the edge's ends. With vi =
// (0, 0), vj = (4, 0) and p = (6, 3), the ratio is 24 / 16 = 1.5, clamped to 1, so q = (2, 3) and
// the squared distance is 13.
EdgeHit measureEdge(const Eigen::Vector2f& p, const Eigen::Vector2f& vi, const Eigen::Vector2f& vj) {
    const Eigen::Vector2f e = vj - vi;
    const Eigen::Vector2f w = p - vi;
    // Clamped as fmax then fmin would (a NaN ratio of a zero-length edge
    // becomes 0, so it measures from its vertex; −0 stays), without their
    // library calls on this hot path.
    const float ratio = w.dot(e) / e.dot(e);
    const float low = ratio >= 0.0f ? ratio : 0.0f;
    const float t = low <= 1.0f ? low : 1.0f;
    const Eigen::Vector2f q = w - e * t;
    // Half-open in y (≥ at vi, < at vj), so a ray through a vertex counts once
    // and a horizontal edge never counts.
    const bool c1 = p.y() >= vi.y();
    const bool c2 = p.y() < vj.y();
    // Tells which side of the edge p is on. All three tests must agree, which covers both
    // directions of travel: for p = (0, 1), vi = (2, 0), vj = (2, 2) all are true, and with the
    // ends swapped all are false, a crossing either way. From p = (3, 1) only this one turns
    // false, so nothing crosses.
    const bool c3 = e.x() * w.y() > e.y() * w.x();
    return {t, q, q.squaredNorm(), c1 == c2 && c2 == c3};
}

// The running minimum and crossing parity of one point.
struct EdgeScan {
    Eigen::Vector2f p;
    // Must start at the squared distance to a point of the measured outline; a smaller start would
    // survive every edge and be returned.
    float distanceSq;
    bool inside = false;

    void add(const Eigen::Vector2f& vi, const Eigen::Vector2f& vj) {
        const EdgeHit hit = measureEdge(p, vi, vj);
        if (hit.distanceSq < distanceSq) distanceSq = hit.distanceSq;
        if (hit.crosses) inside = !inside;
    }
    // The root is taken once here, since comparing squares gives the same nearest edge.
    float result() const { return inside ? -std::sqrt(distanceSq) : std::sqrt(distanceSq); }
};

// The same for eight points; vertex coordinates may differ per lane (offset
// polygons with a step per lane).
struct LaneScan {
    Float8 xs, ys;
    Float8 distanceSq;
    Mask8 inside = Mask8(false);

    void add(Float8 vix, Float8 viy, Float8 vjx, Float8 vjy) {
        addDistance(vix, viy, vjx, vjy);
        addCrossing(vix, viy, vjx, vjy);
    }
    // Kept apart from addCrossing so that a scan can let an edge count for the sign without
    // measuring it, or feed each half from its own list of edges.
    void addDistance(Float8 vix, Float8 viy, Float8 vjx, Float8 vjy) {
        const Float8 ex = vjx - vix, ey = vjy - viy;
        const Float8 wx = xs - vix, wy = ys - viy;
        Float8 t = (wx * ex + wy * ey) / (ex * ex + ey * ey);
        // Constants first: a NaN parameter stays NaN, so a zero-length edge
        // never lowers the minimum (its vertex is covered by its neighbours).
        t = min(Float8(1.0f), max(Float8(0.0f), t));
        const Float8 qx = wx - ex * t, qy = wy - ey * t;
        // The running minimum stands second for the same reason: a NaN candidate must lose to it,
        // not replace it.
        distanceSq = min(qx * qx + qy * qy, distanceSq);
    }
    void addCrossing(Float8 vix, Float8 viy, Float8 vjx, Float8 vjy) {
        const Float8 ex = vjx - vix, ey = vjy - viy;
        const Float8 wx = xs - vix, wy = ys - viy;
        const Mask8 c1 = ys >= viy;
        const Mask8 c2 = ys < vjy;
        const Mask8 c3 = ex * wy > ey * wx;
        // Flips the lanes where c1, c2 and c3 are all equal, which is c1 == c2 && c2 == c3 written
        // in masks.
        inside ^= ~((c1 ^ c2) | (c2 ^ c3));
    }
    Float8 result() const { return negateWhere(inside, sqrt(distanceSq)); }
};

Float8 squaredDistance(Float8 xs, Float8 ys, Float8 vx, Float8 vy) {
    const Float8 dx = xs - vx, dy = ys - vy;
    return dx * dx + dy * dy;
}

// Outward unit normal of an edge direction, or zero for a vanishing edge.
Eigen::Vector2f outwardNormal(const Eigen::Vector2f& e, bool counterClockwise) {
    // A counter-clockwise polygon has its interior on the left of each edge, so the outward side
    // is the right: direction (1, 0) gives (0, −1).
    const Eigen::Vector2f n = counterClockwise ? Eigen::Vector2f(e.y(), -e.x()) : Eigen::Vector2f(-e.y(), e.x());
    const float length = n.norm();
    // The zero vector lets a miter at a repeated vertex rest on the normal of its other edge
    // alone.
    return length > 1e-12f ? Eigen::Vector2f(n / length) : Eigen::Vector2f::Zero();
}

// Which edges a scan measures: every one, or all but those lying on the x
// axis (both ends within a tolerance of it). Skipped edges still count for
// the sign.
struct EveryEdge {
    static bool skips(const Eigen::Vector2f&, const Eigen::Vector2f&) { return false; }
};
struct OffAxisEdges {
    float tolerance;
    bool skips(const Eigen::Vector2f& vi, const Eigen::Vector2f& vj) const {
        // The test is one-sided, so an edge wholly below the axis is skipped as well; one with a
        // single end above the tolerance is measured.
        return vi.y() <= tolerance && vj.y() <= tolerance;
    }
};

// The first measured edge (i, i − 1), whose vertex i starts a scan as its
// nearest candidate; n when every edge is skipped.
template <class Edges>
std::size_t firstMeasuredEdge(std::span<const Eigen::Vector2f> polygon, const Edges& edges) {
    const std::size_t n = polygon.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        if (!edges.skips(polygon[i], polygon[j])) return i;
    }
    return n;
}

template <class Edges>
float scanPolygon(const Eigen::Vector2f& p, std::span<const Eigen::Vector2f> polygon, const Edges& edges) {
    const std::size_t n = polygon.size();
    if (n < 3) return greatestFloat;
    const std::size_t first = firstMeasuredEdge(polygon, edges);
    if (first == n) return greatestFloat;
    // Starting at vertex 0 regardless could pick a point that touches only skipped edges. For (4,
    // 0), (4, 2), (0, 2), (0, 0) with tolerance 0, edge 0 lies on the axis and the scan starts at
    // (4, 2); the point (2, 0.5) then gets −1.5 from the top edge, not −0.5 from the axis.
    EdgeScan scan{p, (p - polygon[first]).squaredNorm()};
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        if (!edges.skips(polygon[i], polygon[j])) {
            scan.add(polygon[i], polygon[j]);
        } else if (measureEdge(p, polygon[i], polygon[j]).crosses) {
            // A skipped edge still closes the polygon; leaving out its crossing would turn the
            // sign over for points whose ray meets it.
            scan.inside = !scan.inside;
        }
    }
    return scan.result();
}

template <class Edges>
PolygonDistanceGradient scanPolygonWithGradient(const Eigen::Vector2f& p, std::span<const Eigen::Vector2f> polygon,
                                                const Edges& edges) {
    const std::size_t n = polygon.size();
    if (n < 3) return {greatestFloat, Eigen::Vector2f(0, 1)};
    const std::size_t first = firstMeasuredEdge(polygon, edges);
    if (first == n) return {greatestFloat, Eigen::Vector2f(0, 1)};
    // The nearest candidate starts as the first measured edge's vertex; only
    // a strictly nearer edge replaces it, so ties keep the earlier edge.
    float distanceSq = (p - polygon[first]).squaredNorm();
    // The edge that ends at the starting vertex, wrapping to the last vertex, stands as nearest
    // until another is strictly nearer, so the normal below has an edge to use.
    std::size_t nearestI = first, nearestJ = first == 0 ? n - 1 : first - 1;
    float nearestT = 0;
    Eigen::Vector2f nearestQ = p - polygon[first];
    bool inside = false;
    float orientation = 0;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const EdgeHit hit = measureEdge(p, polygon[i], polygon[j]);
        // Skipped edges are kept out of the minimum here, but their crossing and their share of
        // the orientation are still counted below.
        if (hit.distanceSq < distanceSq && !edges.skips(polygon[i], polygon[j])) {
            distanceSq = hit.distanceSq;
            nearestI = i;
            nearestJ = j;
            nearestT = hit.t;
            nearestQ = hit.q;
        }
        if (hit.crosses) inside = !inside;
        orientation += polygon[j].x() * polygon[i].y() - polygon[j].y() * polygon[i].x();
    }
    const float distance = inside ? -std::sqrt(distanceSq) : std::sqrt(distanceSq);
    // The vertex test is relative to the coordinates, because a short difference of large numbers
    // has a direction made mostly of rounding. At p = (500, 0) the point must be more than 0.05
    // from the vertex for that direction to be used.
    const float scale = std::max({1.0f, std::fabs(p.x()), std::fabs(p.y())});
    const float qLength = nearestQ.norm();
    const bool atVertex = nearestT <= 1e-6f || nearestT >= 0.999999f;
    if (atVertex && qLength > 1e-4f * scale) {
        const Eigen::Vector2f away = nearestQ / qLength;
        // The signed distance grows towards the outline from inside, so there the gradient points
        // at the vertex instead of away from it.
        return {distance, inside ? Eigen::Vector2f(-away) : away};
    }
    // On an edge's inside, or on a vertex itself: the nearest edge's outward
    // normal, the same inside and outside.
    const Eigen::Vector2f edge = polygon[nearestI] - polygon[nearestJ];
    const float edgeLength = edge.norm();
    if (edgeLength <= 1e-12f) return {distance, Eigen::Vector2f(0, 1)};
    const Eigen::Vector2f u = edge / edgeLength;
    // The edge runs from nearestJ to nearestI, the polygon's own order, so the sign of the area
    // picks the outward side. Using the normal instead of q keeps the gradient defined at distance
    // 0.
    return {distance, orientation > 0 ? Eigen::Vector2f(u.y(), -u.x()) : Eigen::Vector2f(-u.y(), u.x())};
}

template <class Edges>
Float8 scanPolygon8(Float8 xs, Float8 ys, std::span<const Eigen::Vector2f> polygon, const Edges& edges) {
    const std::size_t n = polygon.size();
    if (n < 3) return Float8(greatestFloat);
    const std::size_t first = firstMeasuredEdge(polygon, edges);
    if (first == n) return Float8(greatestFloat);
    LaneScan scan{xs, ys, squaredDistance(xs, ys, polygon[first].x(), polygon[first].y())};
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        if (!edges.skips(polygon[i], polygon[j])) {
            scan.addDistance(polygon[i].x(), polygon[i].y(), polygon[j].x(), polygon[j].y());
        }
        // Outside the condition on purpose: every edge takes part in the parity, measured or not.
        scan.addCrossing(polygon[i].x(), polygon[i].y(), polygon[j].x(), polygon[j].y());
    }
    return scan.result();
}

}  // namespace

// An empty polygon gives 0. Callers here test for > 0, so a polygon of zero area is treated as
// clockwise.
float polygonOrientationSum(std::span<const Eigen::Vector2f> polygon) {
    const std::size_t n = polygon.size();
    float sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Vector2f& a = polygon[i];
        const Eigen::Vector2f& b = polygon[(i + 1) % n];
        sum += a.x() * b.y() - a.y() * b.x();
    }
    return sum;
}

float signedDistanceToPolygon(const Eigen::Vector2f& p, std::span<const Eigen::Vector2f> polygon) {
    return scanPolygon(p, polygon, EveryEdge{});
}

PolygonDistanceGradient signedDistanceToPolygonWithGradient(const Eigen::Vector2f& p,
                                                            std::span<const Eigen::Vector2f> polygon) {
    return scanPolygonWithGradient(p, polygon, EveryEdge{});
}

float signedDistanceOffAxis(const Eigen::Vector2f& p, std::span<const Eigen::Vector2f> polygon, float axisTolerance) {
    return scanPolygon(p, polygon, OffAxisEdges{axisTolerance});
}

PolygonDistanceGradient signedDistanceOffAxisWithGradient(const Eigen::Vector2f& p,
                                                          std::span<const Eigen::Vector2f> polygon,
                                                          float axisTolerance) {
    return scanPolygonWithGradient(p, polygon, OffAxisEdges{axisTolerance});
}

Float8 signedDistanceOffAxis8(Float8 xs, Float8 ys, std::span<const Eigen::Vector2f> polygon, float axisTolerance) {
    return scanPolygon8(xs, ys, polygon, OffAxisEdges{axisTolerance});
}

Float8 signedDistanceToPolygonWithGradient8(Float8 xs, Float8 ys, std::span<const Eigen::Vector2f> polygon, Float8& gx,
                                            Float8& gy) {
    const std::size_t n = polygon.size();
    if (n < 3) {
        gx = Float8(0.0f);
        gy = Float8(1.0f);
        return Float8(greatestFloat);
    }
    float orientation = 0;
    // Adds the closing edge first, in the order of the scalar scan. polygonOrientationSum adds it
    // last and could round differently, which would break the bit-for-bit match when the area is
    // close to zero.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        orientation += polygon[j].x() * polygon[i].y() - polygon[j].y() * polygon[i].x();
    }
    // The outward normal of the edge from V(j) to V(i), as the scalar form
    // derives it for its nearest edge.
    const auto edgeNormal = [&](std::size_t i, std::size_t j) {
        const Eigen::Vector2f edge = polygon[i] - polygon[j];
        const float edgeLength = edge.norm();
        if (edgeLength <= 1e-12f) return Eigen::Vector2f(0, 1);
        const Eigen::Vector2f u = edge / edgeLength;
        return orientation > 0 ? Eigen::Vector2f(u.y(), -u.x()) : Eigen::Vector2f(-u.y(), u.x());
    };
    // The nearest candidate starts as V(0) on the closing edge; only a
    // strictly nearer edge replaces it.
    Float8 nearestQx = xs - Float8(polygon[0].x()), nearestQy = ys - Float8(polygon[0].y());
    Float8 distanceSq = nearestQx * nearestQx + nearestQy * nearestQy;
    Float8 nearestT(0.0f);
    // Matches the scalar start, where vertex 0 is nearest and its edge comes from the last vertex.
    const Eigen::Vector2f closing = edgeNormal(0, n - 1);
    Float8 normalX(closing.x()), normalY(closing.y());
    Mask8 inside(false);
    const Float8 zero(0.0f), one(1.0f);
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Float8 vix(polygon[i].x()), viy(polygon[i].y());
        const Float8 ex = Float8(polygon[j].x()) - vix, ey = Float8(polygon[j].y()) - viy;
        const Float8 wx = xs - vix, wy = ys - viy;
        const Float8 ratio = (wx * ex + wy * ey) / (ex * ex + ey * ey);
        // Comparisons are false for NaN, so a zero-length edge gets parameter 0 and is measured
        // from its vertex, as in measureEdge. The min and max of LaneScan would drop that edge
        // instead and could give another gradient.
        const Float8 low = select(ratio >= zero, ratio, zero);
        const Float8 t = select(low <= one, low, one);
        const Float8 qx = wx - ex * t, qy = wy - ey * t;
        const Float8 hitSq = qx * qx + qy * qy;
        const Mask8 nearer = hitSq < distanceSq;
        // The normal belongs to the edge, not to the point, so it is computed once and spread over
        // the lanes that found this edge nearer.
        const Eigen::Vector2f normal = edgeNormal(i, j);
        distanceSq = select(nearer, hitSq, distanceSq);
        nearestT = select(nearer, t, nearestT);
        nearestQx = select(nearer, qx, nearestQx);
        nearestQy = select(nearer, qy, nearestQy);
        normalX = select(nearer, Float8(normal.x()), normalX);
        normalY = select(nearer, Float8(normal.y()), normalY);
        const Mask8 c1 = ys >= Float8(polygon[i].y());
        const Mask8 c2 = ys < Float8(polygon[j].y());
        const Mask8 c3 = ex * wy > ey * wx;
        inside ^= ~((c1 ^ c2) | (c2 ^ c3));
    }
    const Float8 absX = abs(xs), absY = abs(ys);
    Float8 scale = one;
    scale = select(scale < absX, absX, scale);
    scale = select(scale < absY, absY, scale);
    const Float8 qLength = sqrt(nearestQx * nearestQx + nearestQy * nearestQy);
    const Mask8 atVertex = (nearestT <= Float8(1e-6f)) | (nearestT >= Float8(0.999999f));
    // Away from the nearest vertex, or the nearest edge's outward normal.
    const Mask8 away = atVertex & (qLength > Float8(1e-4f) * scale);
    // Lanes with qLength 0 divide by zero here, but away is false for them, so select takes the
    // edge normal and discards the quotient.
    gx = select(away, negateWhere(inside, nearestQx / qLength), normalX);
    gy = select(away, negateWhere(inside, nearestQy / qLength), normalY);
    return negateWhere(inside, sqrt(distanceSq));
}

Float8 signedDistanceToPolygon8(Float8 xs, Float8 ys, std::span<const Eigen::Vector2f> polygon) {
    return scanPolygon8(xs, ys, polygon, EveryEdge{});
}

Float8 signedDistanceToPolygonEdges8(Float8 xs, Float8 ys, std::span<const Eigen::Vector2f> polygon,
                                     std::span<const std::uint32_t> nearEdges,
                                     std::span<const std::uint32_t> spanningEdges) {
    const std::size_t n = polygon.size();
    if (n < 3) return Float8(greatestFloat);
    // Vertex 0 is the same start the full scan uses. It lies on the polygon, so it can never make
    // the distance too small, even when neither of its edges is in the list.
    LaneScan scan{xs, ys, squaredDistance(xs, ys, polygon[0].x(), polygon[0].y())};
    const auto ends = [&](std::uint32_t i) {
        // Edge 0 needs its own case because i − 1 would wrap around in unsigned arithmetic.
        const std::size_t j = i == 0 ? n - 1 : i - 1;
        return std::pair(polygon[i], polygon[j]);
    };
    for (const std::uint32_t i : nearEdges) {
        const auto [vi, vj] = ends(i);
        scan.addDistance(vi.x(), vi.y(), vj.x(), vj.y());
    }
    // The order of either list does not matter, but a repeated edge here would flip the parity
    // twice and cancel itself, while a repeat among the near edges only costs time.
    for (const std::uint32_t i : spanningEdges) {
        const auto [vi, vj] = ends(i);
        scan.addCrossing(vi.x(), vi.y(), vj.x(), vj.y());
    }
    return scan.result();
}

bool edgeSpansHeight(const Eigen::Vector2f& vi, const Eigen::Vector2f& vj, float y) {
    // This is c1 == c2 of measureEdge and must keep the same ≥ and <. At y = 1, an edge with vi at
    // 1 and vj at 0 does not span, its neighbour with vi at 2 and vj at 1 does, so their shared
    // vertex counts once; a horizontal edge gives true and false and never spans.
    return (y >= vi.y()) == (y < vj.y());
}

float signedDistanceToOffsetPolygon(const Eigen::Vector2f& p, std::span<const Eigen::Vector2f> polygon,
                                    std::span<const Eigen::Vector2f> miters, float t) {
    const std::size_t n = polygon.size();
    if (n < 3 || miters.size() != n) return greatestFloat;
    // Offset vertices are formed on the fly, starting from the last one.
    Eigen::Vector2f previous = polygon[n - 1] + t * miters[n - 1];
    // The first candidate is the moved last vertex, a point of the offset polygon and not of the
    // original one.
    EdgeScan scan{p, (p - previous).squaredNorm()};
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Vector2f current = polygon[i] + t * miters[i];
        scan.add(current, previous);
        // Each moved vertex serves two edges, so it is carried over instead of being computed
        // again.
        previous = current;
    }
    return scan.result();
}

Float8 signedDistanceToOffsetPolygon8(Float8 xs, Float8 ys, std::span<const Eigen::Vector2f> polygon,
                                      std::span<const Eigen::Vector2f> miters, Float8 steps) {
    const std::size_t n = polygon.size();
    if (n < 3 || miters.size() != n) return Float8(greatestFloat);
    Float8 previousX = Float8(polygon[n - 1].x()) + steps * Float8(miters[n - 1].x());
    Float8 previousY = Float8(polygon[n - 1].y()) + steps * Float8(miters[n - 1].y());
    // If a step shrinks the polygon to one point, every edge is zero-length and drops out, and
    // this starting candidate alone gives the distance. A square of side 2 with inward miters does
    // so at step 1.
    LaneScan scan{xs, ys, squaredDistance(xs, ys, previousX, previousY)};
    for (std::size_t i = 0; i < n; ++i) {
        const Float8 currentX = Float8(polygon[i].x()) + steps * Float8(miters[i].x());
        const Float8 currentY = Float8(polygon[i].y()) + steps * Float8(miters[i].y());
        scan.add(currentX, currentY, previousX, previousY);
        previousX = currentX;
        previousY = currentY;
    }
    return scan.result();
}

// Dividing n1 + n2 by 1 + n1·n2 gives a vector whose component along each normal is 1, so a step t
// moves both edges by t. For normals (1, 0) and (0, 1) the miter is (1, 1). Below three vertices
// the result is zeros, still one per vertex.
Polygon2f computeMiterVectors(std::span<const Eigen::Vector2f> polygon, bool expand) {
    const std::size_t n = polygon.size();
    if (n < 3) return Polygon2f(n, Eigen::Vector2f::Zero());
    const bool counterClockwise = polygonOrientationSum(polygon) > 0;
    const float direction = expand ? 1.0f : -1.0f;
    Polygon2f miters;
    miters.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        // Adding n before taking 1 away keeps the unsigned index from wrapping at k = 0.
        const Eigen::Vector2f& previous = polygon[(k + n - 1) % n];
        const Eigen::Vector2f& next = polygon[(k + 1) % n];
        const Eigen::Vector2f n1 = outwardNormal(polygon[k] - previous, counterClockwise);
        const Eigen::Vector2f n2 = outwardNormal(next - polygon[k], counterClockwise);
        // 1 + cos of the turning angle, floored so very sharp corners do not
        // shoot their miters far out; a hairpin's normals cancel to zero.
        const float c = std::max(n1.dot(n2) + 1.0f, 0.2f);
        // The floor takes over when n1·n2 falls below −0.8. There the sum is √0.4 ≈ 0.63 long, so
        // a miter is at most about 3.16 long, and beyond that point its edges move by less than
        // the step.
        miters.push_back(direction * (n1 + n2) / c);
    }
    return miters;
}

// For the counter-clockwise square (0, 0), (4, 0), (4, 4), (0, 4) and d = 1, the corner (4, 0) has
// interior normals (0, 1) and (−1, 0). Their unit bisector is about (−0.71, 0.71) with cosine
// 0.71, so the corner moves to (3, 1). Each vertex is computed from the input polygon, never from
// vertices already moved.
Polygon2f offsetPolygonInterior(std::span<const Eigen::Vector2f> polygon, float d) {
    const std::size_t n = polygon.size();
    if (n < 3) return Polygon2f(polygon.begin(), polygon.end());
    const bool counterClockwise = polygonOrientationSum(polygon) > 0;
    const auto interiorNormal = [&](const Eigen::Vector2f& u) {
        return counterClockwise ? Eigen::Vector2f(-u.y(), u.x()) : Eigen::Vector2f(u.y(), -u.x());
    };
    Polygon2f result;
    result.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const Eigen::Vector2f& vertex = polygon[k];
        const Eigen::Vector2f e1 = vertex - polygon[(k + n - 1) % n];
        const Eigen::Vector2f e2 = polygon[(k + 1) % n] - vertex;
        const float length1 = e1.norm(), length2 = e2.norm();
        // A vertex beside a vanishing edge stays where it is, since that edge has no usable
        // normal; the result still has one vertex for each of the input's.
        if (length1 < 1e-9f || length2 < 1e-9f) {
            result.push_back(vertex);
            continue;
        }
        const Eigen::Vector2f n1 = interiorNormal(e1 / length1);
        const Eigen::Vector2f n2 = interiorNormal(e2 / length2);
        const Eigen::Vector2f bisector = n1 + n2;
        const float bisectorLength = bisector.norm();
        // The two normals cancel when the outline turns straight back, and normalising their sum
        // would divide by almost nothing.
        if (bisectorLength < 1e-6f) {
            result.push_back(vertex + d * n2);  // a hairpin: along the next edge's normal
            continue;
        }
        const Eigen::Vector2f unit = bisector / bisectorLength;
        // Moving by d / cosHalfTurn along the bisector shifts both edges by d. The floor of 0.25
        // applies to turns beyond about 151 degrees, where the edges end up less than d further
        // in.
        const float cosHalfTurn = n2.dot(unit);
        result.push_back(vertex + unit * d / std::max(cosHalfTurn, 0.25f));
    }
    return result;
}

// Each edge is judged alone by how fast its ends approach along its present direction. A square of
// side 4 with inward miters has edges losing 2 per unit of t, so the answer is 4 / 2 = 2, when it
// reaches its centre.
float firstEdgeCollapse(std::span<const Eigen::Vector2f> polygon, std::span<const Eigen::Vector2f> velocities) {
    const std::size_t n = polygon.size();
    BRENMOOR_CHECK(velocities.size() == n, "one velocity per vertex");
    float first = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const Eigen::Vector2f edge = polygon[j] - polygon[i];
        const float length = edge.norm();
        // An edge without length has no direction to shrink along, so it sets no limit; written
        // this way the test passes over a NaN length too.
        if (!(length > 0)) continue;
        const float shortening = -(velocities[j] - velocities[i]).dot(edge) / length;
        // Edges that keep their length or grow never reach zero, and dividing by their rate would
        // give an infinite or negative step.
        if (shortening > 0) first = std::min(first, length / shortening);
    }
    return first;
}

}  // namespace brenmoor
