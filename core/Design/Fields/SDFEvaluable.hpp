#pragma once

#include <memory>
#include <string_view>

#include <Eigen/Core>

#include "Design/Fields/Float8.hpp"
#include "Utilities/KindCast.hpp"

namespace brenmoor {

// A value of a field together with its unit direction of steepest increase.
struct SDFValueGradient {
    float value = 0;
    Eigen::Vector3f gradient = Eigen::Vector3f(0, 1, 0);
};

// Eight values with their gradients, lane i as `evaluateWithGradient` gives
// them at the i-th point.
struct SDFValueGradient8 {
    Float8 value;
    Float8 gx, gy, gz;
};

// Lanes of (x, y, z) / |(x, y, z)|, or (0, 1, 0) where the length is not
// above 1e-10: the lane form of normalising an Eigen vector, whose length
// sums x² + (y² + z²).
inline void normalizeLanes(Float8& x, Float8& y, Float8& z) {
    const Float8 length = sqrt(x * x + (y * y + z * z));
    const Mask8 usable = length > Float8(1e-10f);
    x = select(usable, x / length, Float8(0.0f));
    y = select(usable, y / length, Float8(1.0f));
    z = select(usable, z / length, Float8(0.0f));
}

// An axis-aligned box enclosing a field's solid.
struct SDFBoundingBox {
    Eigen::Vector3f min = Eigen::Vector3f::Zero();
    Eigen::Vector3f max = Eigen::Vector3f::Zero();
};

// The closed set of field node kinds, one per concrete class (each names its
// own as `sdfKind`). Packers and meshers that treat kinds differently visit
// the node (visitSDF, SDFKinds.hpp) or ask sdfAs for one kind; no cast
// decides a kind. `opaque` is a field known only through its values, such as
// one a caller writes for itself: it is evaluated, never taken apart.
enum class SDFKind {
    extrudedPolygon,
    revolvedPolygon,
    loftedPolygon,
    multiLoftedPolygon,
    sharpUnion,
    sharpDifference,
    sharpIntersection,
    smoothUnion,
    smoothDifference,
    smoothIntersection,
    chamferUnion,
    chamferDifference,
    chamferIntersection,
    transformed,
    offset,
    opaque
};

// A signed distance field in single precision: negative inside the solid,
// positive outside, zero on its surface. Nodes are immutable once built and
// are shared as std::shared_ptr<const SDFEvaluable>; any number of threads
// may evaluate one tree at the same time.
class SDFEvaluable {
public:
    virtual ~SDFEvaluable() = default;

    virtual float evaluate(const Eigen::Vector3f& p) const = 0;

    // The value and the unit gradient, (0, 1, 0) where no direction can be
    // formed. The default differentiates the node's own eight-lane evaluation
    // numerically (seven samples in one call).
    virtual SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const;

    // `evaluateWithGradient` at eight points, bit for bit. The default asks
    // the lanes one by one; nodes on the projection's hot path answer all
    // eight together.
    virtual SDFValueGradient8 evaluateWithGradient8(Float8 xs, Float8 ys, Float8 zs) const;

    // Lane i is the distance at (xs[i], ys[i], zs[i]). The default evaluates
    // the eight points one by one; the meshers' hot path wants every node to
    // supply its own.
    virtual Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const;

    // The same evaluations, except that where the value is surely at least
    // `enough` it may be any from `enough` up to it, with any finite
    // gradient: a blend that leaves an operand out wherever it is that far
    // asks no more. Nodes that can tell so for less than their value
    // (`boundsCheaply`) answer thus; by default the exact evaluations.
    virtual float evaluateAtLeast(const Eigen::Vector3f& p, float enough) const;
    virtual SDFValueGradient evaluateWithGradientAtLeast(const Eigen::Vector3f& p, float enough) const;
    virtual Float8 evaluateAtLeast8(Float8 xs, Float8 ys, Float8 zs, Float8 enough) const;
    virtual SDFValueGradient8 evaluateWithGradientAtLeast8(Float8 xs, Float8 ys, Float8 zs, Float8 enough) const;
    virtual bool boundsCheaply() const { return false; }

    // Encloses the solid; outside it a node's value is at least the distance
    // to the box (the union's culling relies on that).
    virtual SDFBoundingBox boundingBox() const = 0;

    // The node's type name for log lines, such as "SDFExtrudedPolygon".
    virtual std::string_view typeName() const = 0;
    virtual SDFKind kind() const = 0;

protected:
    // Eight points' pairs, `pair(point, lane)` for one point at a time.
    template <class Pair>
    static SDFValueGradient8 pairsByLane(Float8 xs, Float8 ys, Float8 zs, Pair pair) {
        alignas(32) float x[8], y[8], z[8], value[8], gx[8], gy[8], gz[8];
        xs.store(x);
        ys.store(y);
        zs.store(z);
        for (int i = 0; i < 8; ++i) {
            const SDFValueGradient f = pair(Eigen::Vector3f(x[i], y[i], z[i]), i);
            value[i] = f.value;
            gx[i] = f.gradient.x();
            gy[i] = f.gradient.y();
            gz[i] = f.gradient.z();
        }
        return {Float8::load(value), Float8::load(gx), Float8::load(gy), Float8::load(gz)};
    }

    SDFEvaluable() = default;
    SDFEvaluable(const SDFEvaluable&) = default;
    SDFEvaluable& operator=(const SDFEvaluable&) = default;
};

// The node as kind T when it is one, else none.
template <class T>
const T* sdfAs(const SDFEvaluable* node) {
    return kindAs<T>(node, [](SDFKind kind) { return kind == T::sdfKind; });
}
template <class T>
const T* sdfAs(const SDFEvaluable& node) {
    return sdfAs<T>(&node);
}
template <class T>
std::shared_ptr<const T> sdfAs(const std::shared_ptr<const SDFEvaluable>& node) {
    return kindAs<T>(node, [](SDFKind kind) { return kind == T::sdfKind; });
}

}  // namespace brenmoor
