#include "Design/Fields/SDFBlendedBooleans.hpp"

#include <cmath>
#include <utility>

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

// a's weight in the smooth minimum before `sdfSmoothMin` clamps it to 0…1.
template <class Lanes>
Lanes smoothMinRatio(Lanes a, Lanes b, Lanes k) {
    return ((b - a) * Lanes(0.5f)) / k + Lanes(0.5f);
}

// a's weight in the smooth union, clamped as the value's (a NaN ratio ends at 1).
SDFValueGradient smoothMinPair(const SDFValueGradient& a, const SDFValueGradient& b, float k) {
    const float ratio = smoothMinRatio(a.value, b.value, k);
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

// `smoothMinPair` for eight lanes.
SDFValueGradient8 smoothMinPairs(const SDFValueGradient8& ga, const SDFValueGradient8& gb, float k) {
    const Float8 ratio = smoothMinRatio(ga.value, gb.value, Float8(k));
    const Float8 h = select(ratio < Float8(1.0f), select(ratio >= Float8(0.0f), ratio, Float8(0.0f)), Float8(1.0f));
    const Float8 rest = Float8(1.0f) - h;
    SDFValueGradient8 result{sdfSmoothMin(ga.value, gb.value, Float8(k)), h * ga.gx + rest * gb.gx,
                             h * ga.gy + rest * gb.gy, h * ga.gz + rest * gb.gz};
    normalizeLanes(result.gx, result.gy, result.gz);
    return result;
}

float valuesOf(float v) { return v; }
Float8 valuesOf(Float8 v) { return v; }
float valuesOf(const SDFValueGradient& v) { return v.value; }
Float8 valuesOf(const SDFValueGradient8& v) { return v.value; }

bool anyLaneOf(bool m) { return m; }
bool anyLaneOf(Mask8 m) { return m.any(); }
bool lanesNot(bool m) { return !m; }
Mask8 lanesNot(Mask8 m) { return ~m; }

// Whether a gradient has a component of −0, which adding 0 times another
// gradient may turn into +0.
bool isNegativeZero(float g) { return g == 0 && std::signbit(g); }
Mask8 isNegativeZero(Float8 g) { return (g == Float8(0.0f)) & (Float8(1.0f) / g < Float8(0.0f)); }
bool negativeZeroLanes(float) { return false; }
Mask8 negativeZeroLanes(Float8) { return Mask8(false); }
bool negativeZeroLanes(const SDFValueGradient& v) {
    return isNegativeZero(v.gradient.x()) || isNegativeZero(v.gradient.y()) || isNegativeZero(v.gradient.z());
}
Mask8 negativeZeroLanes(const SDFValueGradient8& v) {
    return isNegativeZero(v.gx) | isNegativeZero(v.gy) | isNegativeZero(v.gz);
}

// Where one operand is farther than the other by k or more, the smooth union
// is the nearer one's value and gradient whatever the farther one's: the
// farther one's weight is 0, its value and gradient only added times 0. An
// operand that can bound its value for less than measuring it is read after
// the other and asked only whether it is that far; a bound leaves the weight
// as the exact value would (the ratio grows with b, shrinks with a). A
// thousandth of the reach more leaves room for rounding; a lane that falls
// short of it after all, or whose nearer gradient holds a −0 that the
// farther gradient's sign decides, is measured.
template <class Result, class Eval, class EvalAtLeast, class Blend>
Result smoothUnion(const SDFSmoothUnion& node, Eval eval, EvalAtLeast evalAtLeast, Blend blend) {
    using Lanes = decltype(valuesOf(std::declval<Result>()));
    const bool boundA = node.aBoundsCheaply, boundB = node.bBoundsCheaply;
    if (!(node.k > 0) || !(boundA || boundB)) return blend(eval(*node.a), eval(*node.b));
    const Lanes reach(node.k), beyond(1.001f * node.k);
    if (boundB) {
        const Result va = eval(*node.a);
        const Lanes enough = valuesOf(va) + beyond;
        Result vb = evalAtLeast(*node.b, enough);
        // a's weight 1 needs a ratio of 1 or more (or NaN).
        const auto shortOfIt = smoothMinRatio(valuesOf(va), valuesOf(vb), reach) < Lanes(1.0f);
        if (anyLaneOf((valuesOf(vb) >= enough) & (shortOfIt | negativeZeroLanes(va)))) vb = eval(*node.b);
        return blend(va, vb);
    }
    const Result vb = eval(*node.b);
    const Lanes enough = valuesOf(vb) + beyond;
    Result va = evalAtLeast(*node.a, enough);
    // a's weight 0 needs a ratio below 0.
    const auto shortOfIt = lanesNot(smoothMinRatio(valuesOf(va), valuesOf(vb), reach) < Lanes(0.0f));
    if (anyLaneOf((valuesOf(va) >= enough) & (shortOfIt | negativeZeroLanes(vb)))) va = eval(*node.a);
    return blend(va, vb);
}

}  // namespace

float SDFSmoothUnion::evaluate(const Eigen::Vector3f& p) const {
    return smoothUnion<float>(
        *this, [&](const SDFEvaluable& child) { return child.evaluate(p); },
        [&](const SDFEvaluable& child, float enough) { return child.evaluateAtLeast(p, enough); },
        [&](float va, float vb) { return sdfSmoothMin(va, vb, k); });
}
SDFValueGradient SDFSmoothUnion::evaluateWithGradient(const Eigen::Vector3f& p) const {
    return smoothUnion<SDFValueGradient>(
        *this, [&](const SDFEvaluable& child) { return child.evaluateWithGradient(p); },
        [&](const SDFEvaluable& child, float enough) { return child.evaluateWithGradientAtLeast(p, enough); },
        [&](const SDFValueGradient& ga, const SDFValueGradient& gb) { return smoothMinPair(ga, gb, k); });
}
SDFValueGradient8 SDFSmoothUnion::evaluateWithGradient8(Float8 xs, Float8 ys, Float8 zs) const {
    return smoothUnion<SDFValueGradient8>(
        *this, [&](const SDFEvaluable& child) { return child.evaluateWithGradient8(xs, ys, zs); },
        [&](const SDFEvaluable& child, Float8 enough) {
            return child.evaluateWithGradientAtLeast8(xs, ys, zs, enough);
        },
        [&](const SDFValueGradient8& ga, const SDFValueGradient8& gb) { return smoothMinPairs(ga, gb, k); });
}

Float8 SDFSmoothUnion::evaluate8(Float8 xs, Float8 ys, Float8 zs) const {
    return smoothUnion<Float8>(
        *this, [&](const SDFEvaluable& child) { return child.evaluate8(xs, ys, zs); },
        [&](const SDFEvaluable& child, Float8 enough) { return child.evaluateAtLeast8(xs, ys, zs, enough); },
        [&](Float8 va, Float8 vb) { return sdfSmoothMin(va, vb, Float8(k)); });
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
