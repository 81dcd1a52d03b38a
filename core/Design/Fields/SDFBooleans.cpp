/*
 * Combines two child distance fields into a sharp union, difference or intersection by picking one
 * child's value, with its gradient where asked, and never mixing the two. The one-point union can
 * skip a child by comparing the value found with distances to the boxes stored at construction.
 * The eight-lane paths evaluate both children and then select per lane. Value, gradient and lane
 * versions must agree on which child wins a tie, because the gradients can differ where the values
 * are equal.
 */
#include "Design/Fields/SDFBooleans.hpp"

#include "Design/Fields/LaneMath.hpp"
#include "Design/Fields/SDFPrimitives.hpp"

namespace brenmoor {

namespace {

// These overloads let SDFUnion::culled compare plain values and value-gradient pairs with the same
// code.
float valueOf(float v) { return v; }
float valueOf(const SDFValueGradient& v) { return v.value; }

// The smaller pair, a's on equal values.
float smaller(float a, float b) { return b < a ? b : a; }
SDFValueGradient smaller(const SDFValueGradient& a, const SDFValueGradient& b) { return b.value < a.value ? b : a; }

// Lane by lane `whenTrue` or `whenFalse`.
SDFValueGradient8 chosen(Mask8 m, const SDFValueGradient8& whenTrue, const SDFValueGradient8& whenFalse) {
    return {select(m, whenTrue.value, whenFalse.value), select(m, whenTrue.gx, whenFalse.gx),
            select(m, whenTrue.gy, whenFalse.gy), select(m, whenTrue.gz, whenFalse.gz)};
}

// sdfBoxDistance for eight points, in its order of operations.
Float8 boxDistance8(Float8 xs, Float8 ys, Float8 zs, const Eigen::Vector3f& min, const Eigen::Vector3f& max) {
    const auto outside = [](Float8 p, float lo, float hi) {
        // At most one of the two differences is positive for a proper box, and the clamp to 0
        // covers points inside: with lo 0 and hi 2, p = 5 gives max(-5, 3) = 3, and p = 1 gives 0.
        const Float8 o = lane::pickMax(lane::pickMax(Float8(lo) - p, p - Float8(hi)), Float8(0.0f));
        return o * o;
    };
    // The grouping matters because float addition is not associative, and the union's lane masks
    // compare this result exactly.
    return sqrt((outside(xs, min.x(), max.x()) + outside(ys, min.y(), max.y())) + outside(zs, min.z(), max.z()));
}

}  // namespace

// The pointers are copied, not moved, since the same argument list also dereferences them and
// argument order is unspecified. Both must be non-null.
SDFUnion::SDFUnion(std::shared_ptr<const SDFEvaluable> a, std::shared_ptr<const SDFEvaluable> b)
    : SDFUnion(a, b, a->boundingBox(), b->boundingBox()) {}

SDFUnion::SDFUnion(std::shared_ptr<const SDFEvaluable> first, std::shared_ptr<const SDFEvaluable> second,
                   const SDFBoundingBox& boxA, const SDFBoundingBox& boxB)
    : a(std::move(first)), b(std::move(second)), aMin(boxA.min), aMax(boxA.max), bMin(boxB.min), bMax(boxB.max),
      unionMin(boxA.min.cwiseMin(boxB.min)), unionMax(boxA.max.cwiseMax(boxB.max)) {}

template <class Result, class Eval>
Result SDFUnion::culled(const Eigen::Vector3f& p, Eval eval) const {
    const float distanceA = sdfBoxDistance(p, aMin, aMax);
    const float distanceB = sdfBoxDistance(p, bMin, bMax);
    if (distanceA <= distanceB) {
        const Result va = eval(*a);
        // With distanceB = 5 and a's value 2, b is at least 5 here and cannot win. At distance 0
        // the point is in or on b's box, where b may be negative, so a's value proves nothing and
        // b must be read.
        if (distanceB > 0 && valueOf(va) <= distanceB) return va;
        return smaller(va, eval(*b));
    }
    const Result vb = eval(*b);
    if (distanceA > 0 && valueOf(vb) <= distanceA) return vb;
    // b was evaluated first, but a stays the first argument so that it still wins a tie.
    return smaller(eval(*a), vb);
}

float SDFUnion::evaluate(const Eigen::Vector3f& p) const {
    return culled<float>(p, [&](const SDFEvaluable& child) { return child.evaluate(p); });
}

SDFValueGradient SDFUnion::evaluateWithGradient(const Eigen::Vector3f& p) const {
    return culled<SDFValueGradient>(p, [&](const SDFEvaluable& child) { return child.evaluateWithGradient(p); });
}

SDFValueGradient8 SDFUnion::evaluateWithGradient8(Float8 xs, Float8 ys, Float8 zs) const {
    const SDFValueGradient8 va = a->evaluateWithGradient8(xs, ys, zs);
    const SDFValueGradient8 vb = b->evaluateWithGradient8(xs, ys, zs);
    const Float8 distanceA = boxDistance8(xs, ys, zs, aMin, aMax);
    const Float8 distanceB = boxDistance8(xs, ys, zs, bMin, bMax);
    const Float8 zero(0.0f);
    // Where the scalar path would skip the farther child, it keeps the nearer
    // one's pair even on equal values.
    const Mask8 aFirst = distanceA <= distanceB;
    const Mask8 onlyA = aFirst & (distanceB > zero) & (va.value <= distanceB);
    // With distanceA = 4, distanceB = 1 and both values 4, the scalar path returns b without
    // reading a, so b must win here although 4 < 4 is false.
    const Mask8 onlyB = ~aFirst & (distanceA > zero) & (vb.value <= distanceA);
    const Mask8 takeB = ~onlyA & (onlyB | (vb.value < va.value));
    return chosen(takeB, vb, va);
}

Float8 SDFUnion::evaluate8(Float8 xs, Float8 ys, Float8 zs) const {
    const Float8 va = a->evaluate8(xs, ys, zs);
    const Float8 vb = b->evaluate8(xs, ys, zs);
    // A tie gives an equal number from either child, so no box masks are needed without a
    // gradient.
    return select(vb < va, vb, va);
}

float SDFDifference::evaluate(const Eigen::Vector3f& p) const {
    const float va = a->evaluate(p);
    // Negation turns b inside out: at a = -3, b = -1 the point lies in both bodies, and max(-3, 1)
    // = 1 puts it outside the result.
    const float removed = -b->evaluate(p);
    return va >= removed ? va : removed;
}

SDFValueGradient SDFDifference::evaluateWithGradient(const Eigen::Vector3f& p) const {
    const SDFValueGradient ga = a->evaluateWithGradient(p);
    const SDFValueGradient gb = b->evaluateWithGradient(p);
    if (ga.value >= -gb.value) return ga;
    // The gradient flips with the value, as it must still point towards increasing distance.
    return {-gb.value, -gb.gradient};
}

SDFValueGradient8 SDFDifference::evaluateWithGradient8(Float8 xs, Float8 ys, Float8 zs) const {
    const SDFValueGradient8 ga = a->evaluateWithGradient8(xs, ys, zs);
    const SDFValueGradient8 gb = b->evaluateWithGradient8(xs, ys, zs);
    const SDFValueGradient8 removed{-gb.value, -gb.gx, -gb.gy, -gb.gz};
    return chosen(ga.value >= removed.value, ga, removed);
}

Float8 SDFDifference::evaluate8(Float8 xs, Float8 ys, Float8 zs) const {
    const Float8 va = a->evaluate8(xs, ys, zs);
    const Float8 removed = -b->evaluate8(xs, ys, zs);
    return select(va >= removed, va, removed);
}

float SDFIntersection::evaluate(const Eigen::Vector3f& p) const {
    const float va = a->evaluate(p);
    const float vb = b->evaluate(p);
    return vb > va ? vb : va;
}

SDFValueGradient SDFIntersection::evaluateWithGradient(const Eigen::Vector3f& p) const {
    const SDFValueGradient ga = a->evaluateWithGradient(p);
    const SDFValueGradient gb = b->evaluateWithGradient(p);
    return gb.value > ga.value ? gb : ga;
}

SDFValueGradient8 SDFIntersection::evaluateWithGradient8(Float8 xs, Float8 ys, Float8 zs) const {
    const SDFValueGradient8 ga = a->evaluateWithGradient8(xs, ys, zs);
    const SDFValueGradient8 gb = b->evaluateWithGradient8(xs, ys, zs);
    return chosen(gb.value > ga.value, gb, ga);
}

Float8 SDFIntersection::evaluate8(Float8 xs, Float8 ys, Float8 zs) const {
    const Float8 va = a->evaluate8(xs, ys, zs);
    const Float8 vb = b->evaluate8(xs, ys, zs);
    return select(vb > va, vb, va);
}

SDFBoundingBox SDFIntersection::boundingBox() const {
    const SDFBoundingBox boxA = a->boundingBox();
    const SDFBoundingBox boxB = b->boundingBox();
    // On one axis, 0 to 2 with 1 to 5 gives 1 to 2, while 0 to 2 with 5 to 7 gives min 5 and max
    // 2.
    return {boxA.min.cwiseMax(boxB.min), boxA.max.cwiseMin(boxB.max)};
}

}  // namespace brenmoor
