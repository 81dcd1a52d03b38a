// The questions the meshers ask of a field tree's shape: which nodes combine
// fields, whether a subtree holds a blend or an offset, and whether a sharp
// boolean over such a subtree needs exact gradients or adaptive refinement.
// Node kinds are told apart by exact type tests on the final node classes.
#include "Design/Meshing/AdaptiveBooleanRoot.hpp"

#include <algorithm>
#include <cmath>

#include "Design/Fields/SDFBlendedBooleans.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Design/Meshing/DualContouring.hpp"

namespace brenmoor::DualContouring {

namespace {

enum class NodeKind { sharpUnion, sharpDifference, sharpIntersection, blended, offset, transformed, other };

// A node's kind and its operands (a only for the offset and the transform).
struct TreeNode {
    // The defaults describe a leaf: kind other with both operands null.
    NodeKind kind = NodeKind::other;
    // Points at the shared pointer inside the classified node and owns nothing, so a TreeNode must
    // not outlive the field it came from.
    const std::shared_ptr<const SDFEvaluable>* a = nullptr;
    const std::shared_ptr<const SDFEvaluable>* b = nullptr;
};

template <class Node>
const Node* as(const SDFEvaluable& field) {
    return sdfAs<Node>(field);
}

// Gathers the six smooth and chamfer classes under their common base, through which classify
// reaches a and b without a case for each class.
const SDFBlendedBoolean* asBlended(const SDFEvaluable& field) {
    if (as<SDFSmoothUnion>(field) || as<SDFSmoothDifference>(field) || as<SDFSmoothIntersection>(field) ||
        as<SDFChamferUnion>(field) || as<SDFChamferDifference>(field) || as<SDFChamferIntersection>(field)) {
        return static_cast<const SDFBlendedBoolean*>(&field);
    }
    return nullptr;
}

// A field that matches none of the tests comes back as other with null operands, so callers check
// the kind before they touch an operand.
TreeNode classify(const SDFEvaluable& field) {
    if (const auto* node = as<SDFUnion>(field)) return {NodeKind::sharpUnion, &node->a, &node->b};
    if (const auto* node = as<SDFDifference>(field)) return {NodeKind::sharpDifference, &node->a, &node->b};
    if (const auto* node = as<SDFIntersection>(field)) return {NodeKind::sharpIntersection, &node->a, &node->b};
    if (const auto* node = asBlended(field)) return {NodeKind::blended, &node->a, &node->b};
    if (const auto* node = as<SDFOffset>(field)) return {NodeKind::offset, &node->inner, nullptr};
    if (const auto* node = as<SDFTransformed>(field)) return {NodeKind::transformed, &node->child, nullptr};
    return {};
}

bool isSharpSeam(NodeKind kind) { return kind == NodeKind::sharpDifference || kind == NodeKind::sharpIntersection; }

// Dereferences a unchecked, so the node must not be of kind other. A null b marks a node with one
// operand, and b is not tested once a has passed.
bool eitherOperand(const TreeNode& node, bool (*test)(const SDFEvaluable&)) {
    return test(**node.a) || (node.b != nullptr && test(**node.b));
}

}  // namespace

// An offset counts as a combinator here although it has a single operand; a transform does not,
// whatever it wraps.
bool isBooleanCombinator(const SDFEvaluable& sdf) {
    const NodeKind kind = classify(sdf).kind;
    return kind != NodeKind::transformed && kind != NodeKind::other;
}

// Descends through sharp booleans only and stops at the first blend or offset. A transform ends
// the search like a leaf, so a smooth union below one is not reported.
bool containsAdvancedBooleanFeature(const SDFEvaluable& sdf) {
    const TreeNode node = classify(sdf);
    switch (node.kind) {
        case NodeKind::sharpUnion:
        case NodeKind::sharpDifference:
        case NodeKind::sharpIntersection: return eitherOperand(node, containsAdvancedBooleanFeature);
        case NodeKind::blended:
        case NodeKind::offset: return true;
        case NodeKind::transformed:
        case NodeKind::other: return false;
    }
    return false;
}

// Searches the whole tree for a sharp difference or intersection with a blend or offset below it,
// passing through transforms too. For a union of a sphere and a difference that cuts an offset
// body, the union itself does not qualify, but the recursion into the difference answers true.
bool shouldPreferExactGradientBooleanMeshing(const SDFEvaluable& sdf) {
    const TreeNode node = classify(sdf);
    // Has to come before the calls below, which dereference the first operand.
    if (node.kind == NodeKind::other) return false;
    if (isSharpSeam(node.kind) && eitherOperand(node, containsAdvancedBooleanFeature)) return true;
    return eitherOperand(node, shouldPreferExactGradientBooleanMeshing);
}

// Applies the same seam test as shouldPreferExactGradientBooleanMeshing, but to the root alone: a
// qualifying difference beneath a union or a transform gives nullopt.
std::optional<AdaptiveBooleanRoot> adaptiveBooleanRoot(const SDFEvaluable& sdf) {
    const TreeNode node = classify(sdf);
    if (!isSharpSeam(node.kind) || !eitherOperand(node, containsAdvancedBooleanFeature)) return std::nullopt;
    const auto operation = node.kind == NodeKind::sharpDifference ? AdaptiveBooleanOperation::difference
                                                                  : AdaptiveBooleanOperation::intersection;
    return AdaptiveBooleanRoot{operation, *node.a, *node.b};
}

AdaptiveBooleanRoot::SampledValues AdaptiveBooleanRoot::sampledValues(const Eigen::Vector3f& p) const {
    const float va = a->evaluate(p);
    // The max changes branch where its two arguments are equal: a + b = 0 for the difference, a -
    // b = 0 for the intersection. A positive switchValue means a decides the result. For a
    // difference with a = 0.3 and b = -0.1 it is 0.2, and max(0.3, 0.1) is indeed a; branchMetric
    // is then 0.1, the smaller magnitude.
    const float vb = b->evaluate(p);
    // The difference is max(a, −b), the intersection max(a, b).
    const float switchValue = operation == AdaptiveBooleanOperation::difference ? va + vb : va - vb;
    return {.switchMetric = std::fabs(switchValue),
            .switchValue = switchValue,
            .branchMetric = std::min(std::fabs(va), std::fabs(vb))};
}

std::optional<SDFBoundingBox> AdaptiveBooleanRoot::overlapBounds() const {
    const SDFBoundingBox boxA = a->boundingBox();
    const SDFBoundingBox boxB = b->boundingBox();
    SDFBoundingBox overlap;
    for (int i = 0; i < 3; ++i) {
        // fmax and fmin take the other component where one is NaN.
        overlap.min[i] = std::fmax(boxA.min[i], boxB.min[i]);
        overlap.max[i] = std::fmin(boxA.max[i], boxB.max[i]);
    }
    // The comparison is strict on each axis, so boxes that merely touch give nullopt: [0, 1] and
    // [1, 2] leave no extent, while [0, 2] and [1, 3] leave [1, 2]. A bound that is NaN in both
    // boxes stays NaN, fails the comparison and also gives nullopt.
    if ((overlap.max.array() > overlap.min.array()).all()) return overlap;
    return std::nullopt;
}

}  // namespace brenmoor::DualContouring
