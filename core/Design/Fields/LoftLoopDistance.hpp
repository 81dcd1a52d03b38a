#pragma once

#include <cstddef>
#include <limits>

#include <Eigen/Core>

#include "Design/Fields/Float8.hpp"
#include "Design/Fields/LaneMath.hpp"
#include "Design/Fields/SDFPrimitives.hpp"

namespace brenmoor {

// What the two loft leaves share when they measure a point against a loop
// formed on the fly in its section plane: the polygon rule, written once
// over float and Float8 so the one-point and eight-lane forms agree, and the
// per-lane section frame.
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
    T best(std::numeric_limits<float>::max());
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
