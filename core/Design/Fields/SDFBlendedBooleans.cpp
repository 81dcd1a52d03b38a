#include "Design/Fields/SDFBlendedBooleans.hpp"

#include <cmath>

#include "Design/Fields/LaneMath.hpp"
#include "Design/Fields/SDFPrimitives.hpp"

namespace brenmoor {

namespace {

// The removed operand of a difference: its value and gradient negated.
SDFValueGradient negated(const SDFValueGradient& v) { return {-v.value, -v.gradient}; }

// The sharp maximum's pair, a's on equal values.
const SDFValueGradient& sharpMax(const SDFValueGradient& a, const SDFValueGradient& b) {
    return b.value > a.value ? b : a;
}

// Rounded maximum of a and b (b already negated for a difference).
SDFValueGradient smoothMaxPair(const SDFValueGradient& a, const SDFValueGradient& b, float k) {
    const float wa = std::fmax(a.value + k, 0.0f), wb = std::fmax(b.value + k, 0.0f);
    const float length = std::sqrt(wa * wa + wb * wb);
    const Eigen::Vector3f g = length > 1e-10f ? Eigen::Vector3f((wa * a.gradient + wb * b.gradient) / length)
                                              : sharpMax(a, b).gradient;
    return {sdfSmoothMax(a.value, b.value, k), unitGradient(g)};
}

// Chamfered maximum of a and b (b already negated for a difference).
SDFValueGradient chamferMaxPair(const SDFValueGradient& a, const SDFValueGradient& b, float k) {
    const SDFValueGradient& sharp = sharpMax(a, b);
    const float chamfer = ((a.value + b.value) + k) * halfRootTwo;
    if (sharp.value < chamfer) return {chamfer, unitGradient((a.gradient + b.gradient) * halfRootTwo)};
    return {sharp.value, unitGradient(sharp.gradient)};
}

SDFBoundingBox grown(const Eigen::Vector3f& min, const Eigen::Vector3f& max, float by) {
    const Eigen::Vector3f grow = Eigen::Vector3f::Constant(by);
    return {min - grow, max + grow};
}

SDFBoundingBox joinedBox(const SDFEvaluable& a, const SDFEvaluable& b, float by) {
    const SDFBoundingBox boxA = a.boundingBox(), boxB = b.boundingBox();
    return grown(boxA.min.cwiseMin(boxB.min), boxA.max.cwiseMax(boxB.max), by);
}

SDFBoundingBox overlapBox(const SDFEvaluable& a, const SDFEvaluable& b, float by) {
    const SDFBoundingBox boxA = a.boundingBox(), boxB = b.boundingBox();
    return grown(boxA.min.cwiseMax(boxB.min), boxA.max.cwiseMin(boxB.max), by);
}

SDFBoundingBox keptBox(const SDFEvaluable& a, float by) {
    const SDFBoundingBox box = a.boundingBox();
    return grown(box.min, box.max, by);
}

// The children's values at p, a first, combined by `blend`; b's value
// negated for a difference.
float blendValues(const SDFBlendedBoolean& node, const Eigen::Vector3f& p, bool removeB,
                  float (*blend)(float, float, float)) {
    const float va = node.a->evaluate(p);
    const float vb = node.b->evaluate(p);
    return blend(va, removeB ? -vb : vb, node.k);
}

Float8 blendLanes(const SDFBlendedBoolean& node, Float8 xs, Float8 ys, Float8 zs, bool removeB,
                  Float8 (*blend)(Float8, Float8, Float8)) {
    const Float8 va = node.a->evaluate8(xs, ys, zs);
    const Float8 vb = node.b->evaluate8(xs, ys, zs);
    return blend(va, removeB ? -vb : vb, Float8(node.k));
}

SDFValueGradient blendPairs(const SDFBlendedBoolean& node, const Eigen::Vector3f& p, bool removeB,
                            SDFValueGradient (*blend)(const SDFValueGradient&, const SDFValueGradient&, float)) {
    const SDFValueGradient ga = node.a->evaluateWithGradient(p);
    const SDFValueGradient gb = node.b->evaluateWithGradient(p);
    return blend(ga, removeB ? negated(gb) : gb, node.k);
}

// a's weight in the smooth union, clamped as the value's (a NaN ratio ends at 1).
SDFValueGradient smoothMinPair(const SDFValueGradient& a, const SDFValueGradient& b, float k) {
    const float ratio = ((b.value - a.value) * 0.5f) / k + 0.5f;
    const float h = ratio < 1.0f ? (ratio >= 0.0f ? ratio : 0.0f) : 1.0f;
    return {sdfSmoothMin(a.value, b.value, k), unitGradient(h * a.gradient + (1.0f - h) * b.gradient)};
}

// Chamfered minimum: the sharp pair is b's only when strictly smaller.
SDFValueGradient chamferMinPair(const SDFValueGradient& a, const SDFValueGradient& b, float k) {
    const SDFValueGradient& sharp = b.value < a.value ? b : a;
    const float chamfer = ((a.value + b.value) - k) * halfRootTwo;
    if (chamfer < sharp.value) return {chamfer, unitGradient((a.gradient + b.gradient) * halfRootTwo)};
    return {sharp.value, unitGradient(sharp.gradient)};
}

}  // namespace

float SDFSmoothUnion::evaluate(const Eigen::Vector3f& p) const { return blendValues(*this, p, false, sdfSmoothMin); }
SDFValueGradient SDFSmoothUnion::evaluateWithGradient(const Eigen::Vector3f& p) const {
    return blendPairs(*this, p, false, smoothMinPair);
}
SDFValueGradient8 SDFSmoothUnion::evaluateWithGradient8(Float8 xs, Float8 ys, Float8 zs) const {
    const SDFValueGradient8 ga = a->evaluateWithGradient8(xs, ys, zs);
    const SDFValueGradient8 gb = b->evaluateWithGradient8(xs, ys, zs);
    // a's weight as `smoothMinPair` clamps it.
    const Float8 ratio = ((gb.value - ga.value) * Float8(0.5f)) / Float8(k) + Float8(0.5f);
    const Float8 h = select(ratio < Float8(1.0f), select(ratio >= Float8(0.0f), ratio, Float8(0.0f)), Float8(1.0f));
    const Float8 rest = Float8(1.0f) - h;
    SDFValueGradient8 result{sdfSmoothMin(ga.value, gb.value, Float8(k)), h * ga.gx + rest * gb.gx,
                             h * ga.gy + rest * gb.gy, h * ga.gz + rest * gb.gz};
    normalizeLanes(result.gx, result.gy, result.gz);
    return result;
}

Float8 SDFSmoothUnion::evaluate8(Float8 xs, Float8 ys, Float8 zs) const {
    return blendLanes(*this, xs, ys, zs, false, sdfSmoothMin);
}
SDFBoundingBox SDFSmoothUnion::boundingBox() const { return joinedBox(*a, *b, 0.5f * k); }

float SDFSmoothDifference::evaluate(const Eigen::Vector3f& p) const {
    return blendValues(*this, p, true, sdfSmoothMax);
}
SDFValueGradient SDFSmoothDifference::evaluateWithGradient(const Eigen::Vector3f& p) const {
    return blendPairs(*this, p, true, smoothMaxPair);
}
Float8 SDFSmoothDifference::evaluate8(Float8 xs, Float8 ys, Float8 zs) const {
    return blendLanes(*this, xs, ys, zs, true, sdfSmoothMax);
}
SDFBoundingBox SDFSmoothDifference::boundingBox() const { return keptBox(*a, k); }

float SDFSmoothIntersection::evaluate(const Eigen::Vector3f& p) const {
    return blendValues(*this, p, false, sdfSmoothMax);
}
SDFValueGradient SDFSmoothIntersection::evaluateWithGradient(const Eigen::Vector3f& p) const {
    return blendPairs(*this, p, false, smoothMaxPair);
}
Float8 SDFSmoothIntersection::evaluate8(Float8 xs, Float8 ys, Float8 zs) const {
    return blendLanes(*this, xs, ys, zs, false, sdfSmoothMax);
}
SDFBoundingBox SDFSmoothIntersection::boundingBox() const { return overlapBox(*a, *b, k); }

float SDFChamferUnion::evaluate(const Eigen::Vector3f& p) const { return blendValues(*this, p, false, sdfChamferMin); }
SDFValueGradient SDFChamferUnion::evaluateWithGradient(const Eigen::Vector3f& p) const {
    return blendPairs(*this, p, false, chamferMinPair);
}
Float8 SDFChamferUnion::evaluate8(Float8 xs, Float8 ys, Float8 zs) const {
    return blendLanes(*this, xs, ys, zs, false, sdfChamferMin);
}
SDFBoundingBox SDFChamferUnion::boundingBox() const { return joinedBox(*a, *b, k); }

float SDFChamferDifference::evaluate(const Eigen::Vector3f& p) const {
    return blendValues(*this, p, true, sdfChamferMax);
}
SDFValueGradient SDFChamferDifference::evaluateWithGradient(const Eigen::Vector3f& p) const {
    return blendPairs(*this, p, true, chamferMaxPair);
}
Float8 SDFChamferDifference::evaluate8(Float8 xs, Float8 ys, Float8 zs) const {
    return blendLanes(*this, xs, ys, zs, true, sdfChamferMax);
}
SDFBoundingBox SDFChamferDifference::boundingBox() const { return keptBox(*a, k); }

float SDFChamferIntersection::evaluate(const Eigen::Vector3f& p) const {
    return blendValues(*this, p, false, sdfChamferMax);
}
SDFValueGradient SDFChamferIntersection::evaluateWithGradient(const Eigen::Vector3f& p) const {
    return blendPairs(*this, p, false, chamferMaxPair);
}
Float8 SDFChamferIntersection::evaluate8(Float8 xs, Float8 ys, Float8 zs) const {
    return blendLanes(*this, xs, ys, zs, false, sdfChamferMax);
}
SDFBoundingBox SDFChamferIntersection::boundingBox() const { return overlapBox(*a, *b, k); }

}  // namespace brenmoor
