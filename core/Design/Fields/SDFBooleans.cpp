#include "Design/Fields/SDFBooleans.hpp"

#include "Design/Fields/SDFPrimitives.hpp"

namespace brenmoor {

namespace {

float valueOf(float v) { return v; }
float valueOf(const SDFValueGradient& v) { return v.value; }

// The smaller pair, a's on equal values.
float smaller(float a, float b) { return b < a ? b : a; }
SDFValueGradient smaller(const SDFValueGradient& a, const SDFValueGradient& b) { return b.value < a.value ? b : a; }

}  // namespace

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
        if (distanceB > 0 && valueOf(va) <= distanceB) return va;
        return smaller(va, eval(*b));
    }
    const Result vb = eval(*b);
    if (distanceA > 0 && valueOf(vb) <= distanceA) return vb;
    return smaller(eval(*a), vb);
}

float SDFUnion::evaluate(const Eigen::Vector3f& p) const {
    return culled<float>(p, [&](const SDFEvaluable& child) { return child.evaluate(p); });
}

SDFValueGradient SDFUnion::evaluateWithGradient(const Eigen::Vector3f& p) const {
    return culled<SDFValueGradient>(p, [&](const SDFEvaluable& child) { return child.evaluateWithGradient(p); });
}

Float8 SDFUnion::evaluate8(Float8 xs, Float8 ys, Float8 zs) const {
    const Float8 va = a->evaluate8(xs, ys, zs);
    const Float8 vb = b->evaluate8(xs, ys, zs);
    return select(vb < va, vb, va);
}

float SDFDifference::evaluate(const Eigen::Vector3f& p) const {
    const float va = a->evaluate(p);
    const float removed = -b->evaluate(p);
    return va >= removed ? va : removed;
}

SDFValueGradient SDFDifference::evaluateWithGradient(const Eigen::Vector3f& p) const {
    const SDFValueGradient ga = a->evaluateWithGradient(p);
    const SDFValueGradient gb = b->evaluateWithGradient(p);
    if (ga.value >= -gb.value) return ga;
    return {-gb.value, -gb.gradient};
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

Float8 SDFIntersection::evaluate8(Float8 xs, Float8 ys, Float8 zs) const {
    const Float8 va = a->evaluate8(xs, ys, zs);
    const Float8 vb = b->evaluate8(xs, ys, zs);
    return select(vb > va, vb, va);
}

SDFBoundingBox SDFIntersection::boundingBox() const {
    const SDFBoundingBox boxA = a->boundingBox();
    const SDFBoundingBox boxB = b->boundingBox();
    return {boxA.min.cwiseMax(boxB.min), boxA.max.cwiseMin(boxB.max)};
}

}  // namespace brenmoor
