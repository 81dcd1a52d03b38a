/*
 * Writes the blend and intersection formulas once as templates and exposes them for one float and
 * for eight lanes. Choices go through the compare-and-select helpers, because lanes can't branch
 * separately. The box distance and the sampled gradient are scalar, and the gradient calls back
 * into the field.
 */
#include "Design/Fields/SDFPrimitives.hpp"

#include <algorithm>
#include <cmath>

#include "Design/Fields/LaneMath.hpp"
#include "Design/Fields/SDFEvaluable.hpp"

namespace brenmoor {

namespace {

using lane::choose;
using lane::pickMax;
using lane::pickMin;
using lane::pickSqrt;

// h weighs a against b. With a = b = 0 and k = 1, h is 0.5 and the result is −0.25, the deepest
// dip.
template <class T>
T smoothMin(T a, T b, T k) {
    const T ratio = ((b - a) * T(0.5f)) / k + T(0.5f);
    // Two comparisons of the unclamped ratio: a NaN ratio (a = b, k = 0) ends at 1.
    const T h = choose(ratio < T(1.0f), choose(ratio >= T(0.0f), ratio, T(0.0f)), T(1.0f));
    return (a * h + b * (T(1.0f) - h)) - (k * h) * (T(1.0f) - h);
}

template <class T>
T cornerLength(T u, T v) {
    return pickSqrt(u * u + v * v);
}

// With a = b = 0 and k = 1 this is −1 + √2, about 0.41, so the sharp edge itself falls outside the
// rounded solid.
template <class T>
T smoothMax(T a, T b, T k) {
    return pickMin(pickMax(a, b), -k) + cornerLength(pickMax(a + k, T(0.0f)), pickMax(b + k, T(0.0f)));
}

// The bevel term is zero where a + b = k, the line through (k, 0) and (0, k).
template <class T>
T chamferMin(T a, T b, T k) {
    return pickMin(pickMin(a, b), ((a + b) - k) * T(halfRootTwo));
}

template <class T>
T chamferMax(T a, T b, T k) {
    return pickMax(pickMax(a, b), ((a + b) + k) * T(halfRootTwo));
}

// Outside both fields the distance runs to the edge: 3 and 4 give 5. Inside both, the larger value
// remains.
template <class T>
T exactIntersect(T a, T b) {
    return pickMin(pickMax(a, b), T(0.0f)) + cornerLength(pickMax(a, T(0.0f)), pickMax(b, T(0.0f)));
}

}  // namespace

float sdfSmoothMin(float a, float b, float k) { return smoothMin(a, b, k); }
Float8 sdfSmoothMin(Float8 a, Float8 b, Float8 k) { return smoothMin(a, b, k); }
float sdfSmoothMax(float a, float b, float k) { return smoothMax(a, b, k); }
Float8 sdfSmoothMax(Float8 a, Float8 b, Float8 k) { return smoothMax(a, b, k); }
float sdfChamferMin(float a, float b, float k) { return chamferMin(a, b, k); }
Float8 sdfChamferMin(Float8 a, Float8 b, Float8 k) { return chamferMin(a, b, k); }
float sdfChamferMax(float a, float b, float k) { return chamferMax(a, b, k); }
Float8 sdfChamferMax(Float8 a, Float8 b, Float8 k) { return chamferMax(a, b, k); }
float sdfExactIntersect(float a, float b) { return exactIntersect(a, b); }
Float8 sdfExactIntersect(Float8 a, Float8 b) { return exactIntersect(a, b); }
float roundedIntersect(float a, float b, float r) { return exactIntersect(a, b) - r; }
Float8 roundedIntersect(Float8 a, Float8 b, Float8 r) { return exactIntersect(a, b) - r; }

float sdfBoxDistance(const Eigen::Vector3f& p, const Eigen::Vector3f& min, const Eigen::Vector3f& max) {
    float sum = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const float outside = pickMax(pickMax(min[axis] - p[axis], p[axis] - max[axis]), 0.0f);
        sum += outside * outside;
    }
    return std::sqrt(sum);
}

Eigen::Matrix4f toFloat4x4(const Eigen::Matrix4d& m) { return m.cast<float>(); }

Eigen::Vector3f sdfGradient(const SDFEvaluable& field, const Eigen::Vector3f& p, float eps) {
    // Float spacing grows with the coordinates, so a fixed step would drown in rounding far out.
    // At coordinate 1000 the step is at least 0.5.
    const float h = std::max(eps, 0.0005f * std::max({std::fabs(p.x()), std::fabs(p.y()), std::fabs(p.z())}));
    const Eigen::Vector3f dx(h, 0, 0), dy(0, h, 0), dz(0, 0, h);
    const float e1 = field.evaluate(p + dx), e2 = field.evaluate(p - dx);
    const float e3 = field.evaluate(p + dy), e4 = field.evaluate(p - dy);
    const float e5 = field.evaluate(p + dz), e6 = field.evaluate(p - dz);
    const Eigen::Vector3f g(e1 - e2, e3 - e4, e5 - e6);
    const float length = g.norm();
    return length > 1e-10f ? Eigen::Vector3f(g / length) : Eigen::Vector3f(0, 1, 0);
}

}  // namespace brenmoor
