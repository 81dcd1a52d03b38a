/*
 * Supplies the default evaluations, so that a node has only to implement evaluate. Gradients are
 * built from evaluate8, and evaluate8 calls evaluate once per lane. A node whose evaluate calls
 * evaluate8 must therefore override evaluate8, or the two recurse forever. The AtLeast forms
 * ignore their bound and return the exact result.
 */
#include "Design/Fields/SDFEvaluable.hpp"

#include <algorithm>
#include <cmath>

namespace brenmoor {

SDFValueGradient SDFEvaluable::evaluateWithGradient(const Eigen::Vector3f& p) const {
    const float largest = std::max({std::fabs(p.x()), std::fabs(p.y()), std::fabs(p.z())});
    // fmax: a NaN product falls back to the floor.
    const float h = std::fmax(0.0005f * largest, 0.001f);
    const float x = p.x(), y = p.y(), z = p.z();
    alignas(32) float d[8];
    // Lane 0 is the point itself, lanes 1 to 6 the pairs along x, y and z; lane 7 only fills up.
    evaluate8(Float8(x, x + h, x - h, x, x, x, x, x), Float8(y, y, y, y + h, y - h, y, y, y),
              Float8(z, z, z, z, z, z + h, z - h, z))
        .store(d);
    // Central differences, not divided by 2h: only the direction is kept.
    const Eigen::Vector3f g(d[1] - d[2], d[3] - d[4], d[5] - d[6]);
    const float length = g.norm();
    return {d[0], length > 1e-10f ? Eigen::Vector3f(g / length) : Eigen::Vector3f(0, 1, 0)};
}

SDFValueGradient8 SDFEvaluable::evaluateWithGradient8(Float8 xs, Float8 ys, Float8 zs) const {
    return pairsByLane(xs, ys, zs, [&](const Eigen::Vector3f& p, int) { return evaluateWithGradient(p); });
}

float SDFEvaluable::evaluateAtLeast(const Eigen::Vector3f& p, float) const { return evaluate(p); }

SDFValueGradient SDFEvaluable::evaluateWithGradientAtLeast(const Eigen::Vector3f& p, float) const {
    return evaluateWithGradient(p);
}

Float8 SDFEvaluable::evaluateAtLeast8(Float8 xs, Float8 ys, Float8 zs, Float8) const { return evaluate8(xs, ys, zs); }

SDFValueGradient8 SDFEvaluable::evaluateWithGradientAtLeast8(Float8 xs, Float8 ys, Float8 zs, Float8) const {
    return evaluateWithGradient8(xs, ys, zs);
}

Float8 SDFEvaluable::evaluate8(Float8 xs, Float8 ys, Float8 zs) const {
    alignas(32) float x[8], y[8], z[8], d[8];
    xs.store(x);
    ys.store(y);
    zs.store(z);
    for (int i = 0; i < 8; ++i) d[i] = evaluate(Eigen::Vector3f(x[i], y[i], z[i]));
    return Float8::load(d);
}

}  // namespace brenmoor
