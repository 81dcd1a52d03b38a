/*
 * Builds small trees of signed distance nodes by hand and checks what the boolean analysis says of
 * them. The first two tests look at tree shape alone: which node sits at the root, and whether a
 * blend or an offset can be found below it. The last two fill in an AdaptiveBooleanRoot directly,
 * without adaptiveBooleanRoot, and check its arithmetic on planes and boxes whose answers can be
 * worked out by hand.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "Design/Fields/SDFBlendedBooleans.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "MeshTestSupport.hpp"
#include "TestLeaves.hpp"

using namespace brenmoor;
using namespace brenmoor::DualContouring;

namespace {

using Field = std::shared_ptr<const SDFEvaluable>;

Field leaf(float x = 0) { return sphere({x, 0, 0}, 1); }

template <class Node>
Field node(Field a, Field b) {
    return std::make_shared<const Node>(std::move(a), std::move(b));
}

// The blended booleans take a third constructor argument besides their operands, so they can't be
// built through node.
template <class Node>
Field blended(Field a, Field b) {
    return std::make_shared<const Node>(std::move(a), std::move(b), 0.5f);
}

Field offset(Field inner) { return std::make_shared<const SDFOffset>(std::move(inner), 0.25f); }

// The matrix is the identity and the scale 1, so the wrapper leaves the shape where it was: a
// different answer for the wrapped tree comes from the extra node alone.
Field transformed(Field child) {
    return std::make_shared<const SDFTransformed>(std::move(child), Eigen::Matrix4d::Identity(), 1);
}

Field box(Eigen::Vector3f min, Eigen::Vector3f max) { return std::make_shared<const BoxOnlyField>(min, max); }

TEST(BooleanTreeAnalysisTests, PredicatesFollowTheTreeShape) {
    const Field plain = leaf();
    const Field smoothPair = blended<SDFSmoothUnion>(leaf(1), leaf(2));
    const Field differenceOverBlend = node<SDFDifference>(plain, smoothPair);
    struct Case {
        std::string name;
        Field field;
        // The columns follow the order of the four expectations in the loop below.
        bool combinator, advanced, prefersExact, adaptiveRoot;
    };
    // A transform counts differently by its place. Above the difference, exact meshing is still
    // preferred though the other three answers turn false; between the difference and its blend it
    // hides the blend, and the preference goes too. Blends under a plain union are advanced but
    // don't ask for exact meshing: that takes a sharp difference or intersection over one. An
    // adaptive root needs that sharp node at the very top, so a union or chamfer above it gives
    // none.
    const Case cases[] = {
        {"difference of a leaf minus a smooth union", differenceOverBlend, true, true, true, true},
        {"the same under a transform", transformed(differenceOverBlend), false, false, true, false},
        {"intersection of two leaves", node<SDFIntersection>(leaf(), leaf(1)), true, false, false, false},
        {"intersection over an offset", node<SDFIntersection>(leaf(), offset(leaf(1))), true, true, true, true},
        {"difference minus a transformed blend", node<SDFDifference>(plain, transformed(smoothPair)), true, false,
         false, false},
        {"union of a difference minus an offset and a leaf",
         node<SDFUnion>(node<SDFDifference>(plain, offset(leaf(1))), leaf(3)), true, true, true, false},
        {"union over blends alone", node<SDFUnion>(smoothPair, offset(leaf(4))), true, true, false, false},
        {"offset of a leaf", offset(plain), true, true, false, false},
        {"chamfer intersection over a sharp difference over a blend",
         blended<SDFChamferIntersection>(differenceOverBlend, leaf(5)), true, true, true, false},
        {"plain leaf", plain, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isBooleanCombinator(*c.field), c.combinator) << c.name;
        EXPECT_EQ(containsAdvancedBooleanFeature(*c.field), c.advanced) << c.name;
        EXPECT_EQ(shouldPreferExactGradientBooleanMeshing(*c.field), c.prefersExact) << c.name;
        EXPECT_EQ(adaptiveBooleanRoot(*c.field).has_value(), c.adaptiveRoot) << c.name;
    }

    const auto root = adaptiveBooleanRoot(*differenceOverBlend);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->operation, AdaptiveBooleanOperation::difference);
    // Shared pointers compare by address, so the root must hand back the tree's own operand nodes,
    // in their order, not equal copies.
    EXPECT_EQ(root->a, plain);
    EXPECT_EQ(root->b, smoothPair);
    // The intersection node is a temporary that dies with this statement; what is read from the
    // result below has to outlive it.
    const auto intersection = adaptiveBooleanRoot(*node<SDFIntersection>(smoothPair, plain));
    ASSERT_TRUE(intersection);
    EXPECT_EQ(intersection->operation, AdaptiveBooleanOperation::intersection);
    EXPECT_EQ(intersection->a, smoothPair);
}

TEST(BooleanTreeAnalysisTests, EveryBooleanAndTheOffsetCombine) {
    const Field a = leaf(), b = leaf(1);
    const Field combining[] = {
        node<SDFUnion>(a, b),
        node<SDFDifference>(a, b),
        node<SDFIntersection>(a, b),
        blended<SDFSmoothUnion>(a, b),
        blended<SDFSmoothDifference>(a, b),
        blended<SDFSmoothIntersection>(a, b),
        blended<SDFChamferUnion>(a, b),
        blended<SDFChamferDifference>(a, b),
        blended<SDFChamferIntersection>(a, b),
        offset(a),
    };
    for (const Field& field : combining) {
        EXPECT_TRUE(isBooleanCombinator(*field)) << field->typeName();
    }
}

TEST(BooleanTreeAnalysisTests, SampledValuesMeasureTheSeamAndTheNearerOperand) {
    // a = x − 1, b = x − 3.
    const Field a = std::make_shared<const PlaneField>(Eigen::Vector3f(1, 0, 0), 1);
    const Field b = std::make_shared<const PlaneField>(Eigen::Vector3f(1, 0, 0), 3);
    const AdaptiveBooleanRoot difference{AdaptiveBooleanOperation::difference, a, b};
    const AdaptiveBooleanRoot intersection{AdaptiveBooleanOperation::intersection, a, b};
    // At x = 2, va = 1 = −vb: the difference max(a, −b) switches operand there.
    EXPECT_EQ(difference.sampledValues({2, 5, 5}).switchMetric, 0.0f);
    // The intersection max(a, b) switches where va = vb, so its metric is |va − vb| = |1 + 1| = 2;
    // the difference's is |va + vb|, 6 at x = 5.
    EXPECT_EQ(intersection.sampledValues({2, 5, 5}).switchMetric, 2.0f);
    // At x = 5: va = 4, vb = 2.
    EXPECT_EQ(difference.sampledValues({5, 0, 0}).switchMetric, 6.0f);
    EXPECT_EQ(intersection.sampledValues({5, 0, 0}).switchMetric, 2.0f);
    // The smaller of |va| = 4 and |vb| = 2.
    EXPECT_EQ(difference.sampledValues({5, 0, 0}).branchMetric, 2.0f);
    // On b's surface the branch metric vanishes.
    EXPECT_EQ(intersection.sampledValues({3, 1, 2}).branchMetric, 0.0f);
}

TEST(BooleanTreeAnalysisTests, OverlapBoundsNeedVolume) {
    const Field outer = box({0, 0, 0}, {4, 4, 4});
    const auto overlap = [](Field a, Field b) {
        return AdaptiveBooleanRoot{AdaptiveBooleanOperation::difference, std::move(a), std::move(b)}.overlapBounds();
    };
    // Touching on a face: nothing.
    EXPECT_FALSE(overlap(outer, box({4, 0, 0}, {6, 4, 4})));
    // Apart on all three axes, where the larger minimum (5) exceeds the smaller maximum (4).
    EXPECT_FALSE(overlap(outer, box({5, 5, 5}, {6, 6, 6})));
    // Nested: the inner box.
    const auto nested = overlap(outer, box({1, 1, 1}, {2, 3, 2}));
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->min, Eigen::Vector3f(1, 1, 1));
    EXPECT_EQ(nested->max, Eigen::Vector3f(2, 3, 2));
    // A NaN corner component yields to the other box's.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // On x the minimum falls back to the outer box's 0, on z the maximum to its 4. A NaN let
    // through would fail the comparisons below, as it equals nothing.
    const auto partial = overlap(outer, box({nan, 1, 1}, {3, 3, nan}));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->min, Eigen::Vector3f(0, 1, 1));
    EXPECT_EQ(partial->max, Eigen::Vector3f(3, 3, 4));
}

}  // namespace
