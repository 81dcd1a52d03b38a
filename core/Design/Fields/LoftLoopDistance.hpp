#pragma once

#include <algorithm>
#include <array>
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

// A section plane in world space: its origin and in-plane axes.
struct SectionFrame {
    Eigen::Vector3f origin;
    Eigen::Vector3f u;
    Eigen::Vector3f v;
};

// One section for all eight lanes: its fraction and in-plane axes.
struct SharedSection {
    float t;
    Lanes3<float> u;
    Lanes3<float> v;
};

// A loop whose vertices follow polynomials in the section fraction t:
// vertex i lies at Σ tᵏ·coefficients[k][i] from the section origin at t,
// taken by Horner's rule. Each coordinate of each coefficient is an array
// of its own, padded to whole groups of eight, so vertices are formed eight
// at a time.
template <int Degree>
struct PolynomialLoop {
    std::size_t count = 0;
    // [power][axis][vertex]
    std::array<std::array<std::vector<float>, 3>, Degree + 1> coefficients;

    explicit PolynomialLoop(std::size_t vertexCount = 0) : count(vertexCount) {
        for (auto& power : coefficients) {
            for (auto& axis : power) axis.assign((vertexCount + 7) / 8 * 8, 0.0f);
        }
    }

    void set(int power, std::size_t i, const Eigen::Vector3f& c) {
        for (int axis = 0; axis < 3; ++axis) coefficients[power][axis][i] = c[axis];
    }

    // Vertex i at the fraction t, in the section axes u and v; one lane or
    // eight.
    template <class T>
    SectionPoint<T> at(std::size_t i, T t, const Lanes3<T>& u, const Lanes3<T>& v) const {
        const Lanes3<T> d = offset(t, [i](const std::vector<float>& values) { return T(values[i]); });
        return {d.dot(u), d.dot(v)};
    }

    // Vertices i … i + 7 of one section, lane k holding vertex i + k, by the
    // formula of `at`.
    SectionPoint<Float8> eightAt(std::size_t i, const SharedSection& section) const {
        const Lanes3<Float8> d =
            offset(Float8(section.t), [i](const std::vector<float>& values) { return Float8::load(&values[i]); });
        const Lanes3<Float8> u{Float8(section.u.x), Float8(section.u.y), Float8(section.u.z)};
        const Lanes3<Float8> v{Float8(section.v.x), Float8(section.v.y), Float8(section.v.z)};
        return {d.dot(u), d.dot(v)};
    }

private:
    template <class T, class Read>
    Lanes3<T> offset(T t, Read read) const {
        const auto& c = coefficients;
        Lanes3<T> d{read(c[Degree][0]), read(c[Degree][1]), read(c[Degree][2])};
        for (int k = Degree - 1; k >= 0; --k) {
            d = {d.x * t + read(c[k][0]), d.y * t + read(c[k][1]), d.z * t + read(c[k][2])};
        }
        return d;
    }
};

// Vertices running straight from one section to another.
using LinearLoop = PolynomialLoop<1>;

// Each start point's path to its end point, both measured from their own
// section origins: a + t·b from the origin at t.
template <class Point>
LinearLoop linearLoop(const std::vector<Point>& start, const std::vector<Point>& end, const Point& startOrigin,
                      const Point& endOrigin) {
    LinearLoop loop(std::min(start.size(), end.size()));
    const Point travel = endOrigin - startOrigin;
    for (std::size_t i = 0; i < loop.count; ++i) {
        loop.set(0, i, start[i] - startOrigin);
        loop.set(1, i, end[i] - start[i] - travel);
    }
    return loop;
}

// The signed distance from eight points (section coordinates qx, qy) to a
// loop at one section they all share, negative inside. The loop is formed a
// block of edges at a time into arrays (eight vertices per step, each edge's
// direction scaled by its inverse squared length), then every edge is
// measured against all eight lanes with masks instead of branches: the
// squared distance to the nearest edge, and the parity of the edges a ray
// towards +x crosses (the rule of polygonDistance). No allocation.
class SharedSectionSweep {
public:
    // The eight world points in the section at fraction t with that frame.
    SharedSectionSweep(Float8 xs, Float8 ys, Float8 zs, float t, const SectionFrame& frame)
        : section_{t, {frame.u.x(), frame.u.y(), frame.u.z()}, {frame.v.x(), frame.v.y(), frame.v.z()}} {
        const Lanes3<Float8> w{
            xs - Float8(frame.origin.x()), ys - Float8(frame.origin.y()), zs - Float8(frame.origin.z())};
        qx_ = w.dot({Float8(frame.u.x()), Float8(frame.u.y()), Float8(frame.u.z())});
        qy_ = w.dot({Float8(frame.v.x()), Float8(frame.v.y()), Float8(frame.v.z())});
    }

    // 3.4028235e38 for a loop of fewer than three points.
    template <class Loop>
    Float8 distance(const Loop& loop) const {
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

        template <class Loop>
        void form(const Loop& loop, const SharedSection& section, std::size_t first, std::size_t count) {
            for (std::size_t k = 0; k < count; k += 8) {
                const SectionPoint<Float8> vertices = loop.eightAt(first + k, section);
                vertices.x.store(&x[k + 1]);
                vertices.y.store(&y[k + 1]);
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

    SharedSection section_;
    Float8 qx_;
    Float8 qy_;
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
