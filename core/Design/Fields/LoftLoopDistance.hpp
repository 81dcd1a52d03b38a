#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include <Eigen/Core>

#include "Design/Fields/Float8.hpp"
#include "Design/Fields/LaneMath.hpp"
#include "Design/Fields/SDFPrimitives.hpp"

namespace brenmoor {

// What the two loft leaves share when they measure a point against a loop
// formed on the fly in its section plane: the polygon rule, written once
// over float and Float8 so the one-point and eight-lane forms agree, and the
// per-lane section frame; and the sweep of eight points over one loop
// that all of them share.
namespace LoftLoopDistance {

// A point in section coordinates, one lane or eight.
template <class T>
struct SectionPoint {
    T x;
    T y;
};

// A point or direction in world space, one lane or eight.
template <class T>
struct Lanes3 {
    T x;
    T y;
    T z;

    T dot(const Lanes3& o) const { return x * o.x + y * o.y + z * o.z; }
    Lanes3 cross(const Lanes3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
};

inline bool allOrNone(bool a, bool b, bool c) { return (a && b && c) || !(a || b || c); }
inline Mask8 allOrNone(Mask8 a, Mask8 b, Mask8 c) { return (a & b & c) | ~(a | b | c); }
inline float negatedWhere(bool flip, float value) { return flip ? -value : value; }
inline Float8 negatedWhere(Mask8 flip, Float8 value) { return negateWhere(flip, value); }

// The signed distance from q to the closed polygon of `count` vertices that
// `vertex(k)` gives in section coordinates (each vertex is formed once):
// negative inside, whatever the loop's orientation. Edge by edge, the
// squared distance to the nearest edge and a crossing parity; a zero-length
// edge measures to its vertex.
template <class T, class Vertex>
T polygonDistance(T qx, T qy, std::size_t count, Vertex vertex) {
    using lane::pickMax;
    using lane::pickMin;
    T best(greatestFloat);
    T sign(1.0f);
    SectionPoint<T> previous = vertex(count - 1);
    for (std::size_t i = 0; i < count; ++i) {
        const SectionPoint<T> current = vertex(i);
        const T ex = previous.x - current.x, ey = previous.y - current.y;
        const T wx = qx - current.x, wy = qy - current.y;
        // A 0/0 ratio of a zero-length edge becomes 1; the edge is its vertex either way.
        const T h = pickMax(pickMin((wx * ex + wy * ey) / (ex * ex + ey * ey), T(1.0f)), T(0.0f));
        const T dx = wx - ex * h, dy = wy - ey * h;
        best = pickMin(best, dx * dx + dy * dy);
        sign = negatedWhere(allOrNone(qy >= current.y, qy<previous.y, ex * wy> ey * wx), sign);
        previous = current;
    }
    return sign * lane::pickSqrt(best);
}

// A loop whose vertices run straight from one section to another: at the
// fraction t, vertex i lies at a[i] + t·b[i] from the section origin there.
// Each coordinate is an array of its own, padded to whole groups of eight,
// so the vertices are formed eight at a time.
struct LinearLoop {
    std::size_t count = 0;
    std::vector<float> ax, ay, az;
    std::vector<float> bx, by, bz;

    // The vertex paths from start to end, both measured from their own
    // section origins.
    template <class Point>
    static LinearLoop between(const std::vector<Point>& start, const std::vector<Point>& end, const Point& startOrigin,
                              const Point& endOrigin) {
        LinearLoop loop;
        loop.count = std::min(start.size(), end.size());
        const std::size_t padded = (loop.count + 7) / 8 * 8;
        for (auto* list : {&loop.ax, &loop.ay, &loop.az, &loop.bx, &loop.by, &loop.bz}) list->assign(padded, 0.0f);
        const Point travel = endOrigin - startOrigin;
        for (std::size_t i = 0; i < loop.count; ++i) {
            const Point a = start[i] - startOrigin;
            const Point b = end[i] - start[i] - travel;
            loop.ax[i] = a.x(), loop.ay[i] = a.y(), loop.az[i] = a.z();
            loop.bx[i] = b.x(), loop.by[i] = b.y(), loop.bz[i] = b.z();
        }
        return loop;
    }

    // Vertex i at the fraction t, in the section axes u and v; one lane or eight.
    template <class T>
    SectionPoint<T> at(std::size_t i, T t, const Lanes3<T>& u, const Lanes3<T>& v) const {
        const Lanes3<T> d{T(ax[i]) + t * T(bx[i]), T(ay[i]) + t * T(by[i]), T(az[i]) + t * T(bz[i])};
        return {d.dot(u), d.dot(v)};
    }
};

// One section for all eight lanes: its fraction and in-plane axes.
struct SharedSection {
    float t;
    Lanes3<float> u;
    Lanes3<float> v;
};

// The signed distance from eight points (section coordinates qx, qy) to a
// loop at one section they all share, negative inside. The loop is formed a
// block of edges at a time into arrays (eight vertices per step, each edge's
// direction scaled by its inverse squared length), then every edge is
// measured against all eight lanes with masks instead of branches: the
// squared distance to the nearest edge, and the parity of the edges a ray
// towards +x crosses (the rule of polygonDistance). No allocation.
class SharedSectionSweep {
public:
    SharedSectionSweep(Float8 qx, Float8 qy, const SharedSection& section) : qx_(qx), qy_(qy), section_(section) {}

    // 3.4028235e38 for a loop of fewer than three points.
    Float8 distance(const LinearLoop& loop) const {
        const std::size_t n = loop.count;
        if (n < 3) return Float8(greatestFloat);
        Edges edges;
        // The vertex before the first, by the formula the blocks use.
        const SectionPoint<float> last = loop.at(n - 1, section_.t, section_.u, section_.v);
        edges.x[0] = last.x;
        edges.y[0] = last.y;
        Float8 best(greatestFloat);
        Mask8 crossed(false);
        Mask8 abovePrevious = qy_ >= Float8(edges.y[0]);
        for (std::size_t first = 0; first < n; first += block) {
            const std::size_t count = std::min(block, n - first);
            edges.form(loop, section_, first, count);
            for (std::size_t k = 0; k < count; ++k) {
                const Float8 ex(edges.ex[k]), ey(edges.ey[k]);
                const Float8 wx = qx_ - Float8(edges.x[k + 1]), wy = qy_ - Float8(edges.y[k + 1]);
                const Float8 h =
                    max(min(wx * Float8(edges.sx[k]) + wy * Float8(edges.sy[k]), Float8(1.0f)), Float8(0.0f));
                const Float8 dx = wx - ex * h, dy = wy - ey * h;
                best = min(best, dx * dx + dy * dy);
                // polygonDistance's crossing: q at or above the current vertex
                // and below the previous one, left of the edge, or the reverse
                // of all three.
                const Mask8 above = qy_ >= Float8(edges.y[k + 1]);
                const Mask8 notLeft = ex * wy <= ey * wx;
                crossed ^= (above ^ abovePrevious) & (above ^ notLeft);
                abovePrevious = above;
            }
            edges.x[0] = edges.x[count];
            edges.y[0] = edges.y[count];
        }
        return negateWhere(crossed, sqrt(best));
    }

private:
    static constexpr std::size_t block = 64;

    // A block's vertices (entry 0: the vertex before the block) and edges.
    struct Edges {
        alignas(32) float x[block + 8];
        alignas(32) float y[block + 8];
        // Previous vertex minus current one, and that divided by its squared length.
        alignas(32) float ex[block];
        alignas(32) float ey[block];
        alignas(32) float sx[block];
        alignas(32) float sy[block];

        void form(const LinearLoop& loop, const SharedSection& s, std::size_t first, std::size_t count) {
            const Float8 t(s.t);
            for (std::size_t k = 0; k < count; k += 8) {
                const std::size_t i = first + k;
                const Float8 dx = Float8::load(&loop.ax[i]) + t * Float8::load(&loop.bx[i]);
                const Float8 dy = Float8::load(&loop.ay[i]) + t * Float8::load(&loop.by[i]);
                const Float8 dz = Float8::load(&loop.az[i]) + t * Float8::load(&loop.bz[i]);
                (dx * Float8(s.u.x) + dy * Float8(s.u.y) + dz * Float8(s.u.z)).store(&x[k + 1]);
                (dx * Float8(s.v.x) + dy * Float8(s.v.y) + dz * Float8(s.v.z)).store(&y[k + 1]);
            }
            for (std::size_t k = 0; k < count; k += 8) {
                const Float8 edgeX = Float8::load(&x[k]) - Float8::load(&x[k + 1]);
                const Float8 edgeY = Float8::load(&y[k]) - Float8::load(&y[k + 1]);
                // A zero-length edge scales to 0/0; the clamp then measures to its vertex.
                const Float8 lengthSquared = edgeX * edgeX + edgeY * edgeY;
                edgeX.store(&ex[k]);
                edgeY.store(&ey[k]);
                (edgeX / lengthSquared).store(&sx[k]);
                (edgeY / lengthSquared).store(&sy[k]);
            }
        }
    };

    Float8 qx_;
    Float8 qy_;
    SharedSection section_;
};

// The in-plane axes of a section with per-lane normal N: `firstU` carried
// from `firstNormal` onto N by Rodrigues' rotation written out per lane (the
// axis taken as zero where it is shorter than 1e-7, so U is firstU·c there),
// and V = N × U.
struct SectionAxes8 {
    Lanes3<Float8> u;
    Lanes3<Float8> v;
};

inline SectionAxes8 sectionAxes8(const Lanes3<Float8>& n, const Eigen::Vector3f& firstNormal,
                                 const Eigen::Vector3f& firstU) {
    const Lanes3<Float8> a{Float8(firstNormal.x()), Float8(firstNormal.y()), Float8(firstNormal.z())};
    const Lanes3<Float8> f{Float8(firstU.x()), Float8(firstU.y()), Float8(firstU.z())};
    const Float8 c = a.dot(n);
    const Lanes3<Float8> axis = a.cross(n);
    const Float8 s = sqrt(axis.dot(axis));
    const Mask8 turning = s >= Float8(1e-7f);
    const Float8 inverse = select(turning, Float8(1.0f) / s, Float8(0.0f));
    const Lanes3<Float8> k{axis.x * inverse, axis.y * inverse, axis.z * inverse};
    const Lanes3<Float8> kf = k.cross(f);
    const Float8 along = k.dot(f) * (Float8(1.0f) - c);
    const Lanes3<Float8> u{
        f.x * c + kf.x * s + k.x * along, f.y * c + kf.y * s + k.y * along, f.z * c + kf.z * s + k.z * along};
    return {u, n.cross(u)};
}

// N divided by its length, per lane; a lane shorter than 1e-8 is left as it is.
inline Lanes3<Float8> normalisedLanes(const Lanes3<Float8>& n) {
    const Float8 length = sqrt(n.dot(n));
    const Float8 divisor = select(length < Float8(1e-8f), Float8(1.0f), length);
    return {n.x / divisor, n.y / divisor, n.z / divisor};
}

// The caps and the side joined: rounded by r when r > 0, else the exact
// intersection.
inline float joinSideAndCaps(float d, float c, float r) {
    return r > 0 ? sdfSmoothMax(d, c, r) : sdfExactIntersect(d, c);
}
inline Float8 joinSideAndCaps(Float8 d, Float8 c, float r) {
    return r > 0 ? sdfSmoothMax(d, c, Float8(r)) : sdfExactIntersect(d, c);
}

}  // namespace LoftLoopDistance

}  // namespace brenmoor
