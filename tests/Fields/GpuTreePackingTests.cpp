/*
 * Builds small trees of shape fields and checks how SDFDataPacker flattens them for the GPU.
 * packCSG turns a tree with at least one operation into postfix records, one parameter block per
 * leaf and a shared vertex buffer, while packForGpu handles a single leaf; both give a refusal
 * with a reason when they cannot pack. Transforms leave no record of their own: they end up in the
 * tail of the leaf blocks and in the scaled blend values. The last test runs the records on a
 * stack and compares the result with the tree's own evaluate.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <Eigen/Geometry>

#include "Design/Fields/SDFBlendedBooleans.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFDataPacker.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Design/Fields/SDFLoftedPolygon.hpp"
#include "Design/Fields/SDFMultiLoftedPolygon.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFPrimitives.hpp"
#include "Design/Fields/SDFRevolvedPolygon.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "LogCapture.hpp"
#include "ProfileBodies.hpp"
#include "TestLeaves.hpp"

using namespace brenmoor;
using namespace profilebodies;
using Eigen::Vector3f;

namespace {

using Field = std::shared_ptr<const SDFEvaluable>;

Eigen::Matrix4d translation(double x, double y, double z) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.block<3, 1>(0, 3) = Eigen::Vector3d(x, y, z);
    return m;
}

// Only the 3×3 block is scaled. The bottom right entry stays 1, so a mapped point keeps w = 1,
// which expectTail checks.
Eigen::Matrix4d uniformScale(double s) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topLeftCorner<3, 3>() *= s;
    return m;
}

Eigen::Matrix4d rotationZ(double radians) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topLeftCorner<3, 3>() = Eigen::AngleAxisd(radians, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    return m;
}

// The caller keeps minScale in step with the matrix: uniformScale(2) goes with 2, and the default
// of 1 suits translations and rotations, which leave distances unchanged.
Field transformed(Field child, const Eigen::Matrix4d& m, double minScale = 1) {
    return std::make_shared<SDFTransformed>(std::move(child), m, minScale);
}

Field unite(Field a, Field b) { return std::make_shared<SDFUnion>(std::move(a), std::move(b)); }

// The fourth field is 0 in each expected record, because the tests compare whole records and not
// just the operation, leaf and blend.
std::vector<CSGNodeGPU> records(std::initializer_list<std::tuple<CSGNodeOp, std::uint32_t, float>> list) {
    std::vector<CSGNodeGPU> out;
    for (const auto& [op, leaf, blend] : list) out.push_back({op, leaf, blend, 0});
    return out;
}

// GoogleTest makes a new fixture for each test, so the design and the captured log are not shared
// between tests. Leaves are built against this one design, and the planes a test adds must go into
// it too.
class GpuTreePackingTest : public ::testing::Test {
protected:
    // An extruded box [x, x + w] × [0, 2] × [0, 3].
    Field box(double x, double w = 1, float edgeRadius = 0) {
        return std::make_shared<SDFExtrudedPolygon>(
            *extrusion(design, rectangle(x, 0, w, 2), 3), *design, std::nullopt, edgeRadius);
    }
    // Three corners of 8 bytes make 24 bytes, which is not a multiple of 16. This leaf therefore
    // exposes the padding that a box with its 32 bytes would not.
    Field triangle() {
        return std::make_shared<SDFExtrudedPolygon>(
            *extrusion(design, {{0, 0}, {2, 0}, {0, 2}}, 1), *design, std::nullopt, 0);
    }
    // Unions of `count` boxes: leaning left ((b0 ∪ b1) ∪ b2 …) or right.
    Field chain(int count, bool leansLeft) {
        // The lean decides the stack depth. Leaning left, each box is united as soon as it is
        // pushed, so two entries are enough for any length. Leaning right, the newest box becomes
        // the first operand, so all leaves are pushed before the first union runs: 12 boxes need
        // 12 entries.
        Field tree = box(0);
        for (int k = 1; k < count; ++k) tree = leansLeft ? unite(tree, box(2 * k)) : unite(box(-2 * k), tree);
        return tree;
    }

    std::shared_ptr<Design> design = Design::create();
    LogCapture log;
};

// Checks the tail by its effect: the stored matrix must take the world point to the child point,
// and distanceScale must bring child distances back to world units.
void expectTail(const GpuLeafBlock& block, const Eigen::Vector3f& world, const Eigen::Vector3f& child,
                float distanceScale, const char* what) {
    Eigen::Matrix4f m;
    for (int c = 0; c < 4; ++c) {
        const GpuFloat4& column = block.tail.worldToChild.columns[c];
        m.col(c) = Eigen::Vector4f(column.x, column.y, column.z, column.w);
    }
    const Eigen::Vector4f mapped = m * world.homogeneous();
    // isApprox measures the error relative to the length of the vectors, so the expected child
    // point should not be the origin, where nothing but an exact match would pass.
    EXPECT_TRUE(mapped.head<3>().isApprox(child, 1e-5f)) << what << ": " << mapped.transpose();
    EXPECT_NEAR(mapped.w(), 1, 1e-6f) << what;
    EXPECT_FLOAT_EQ(block.tail.distanceScale, distanceScale) << what;
    EXPECT_EQ(block.tail.enabled, 1.0f) << what;
}

}  // namespace

// ---- Leaves and transforms ----

TEST_F(GpuTreePackingTest, ALoneLeafPacksAsOneLeafOnly) {
    const Field leaf = box(0);
    // A transform is not an operation, so wrapping the leaf changes nothing here: packCSG still
    // refuses with noOperation, and packForGpu takes both forms.
    for (const Field& field : {leaf, transformed(leaf, translation(1, 0, 0))}) {
        const auto tree = SDFDataPacker::packCSG(*field);
        ASSERT_FALSE(tree);
        EXPECT_EQ(tree.refusal().reason, GpuPackReason::noOperation);
        EXPECT_TRUE(SDFDataPacker::packForGpu(*field));
    }
    // Without a transform the tail is switched off, yet its distance scale is still 1, so
    // multiplying by it does no harm.
    const auto packed = SDFDataPacker::packForGpu(*leaf);
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->params.tail.enabled, 0.0f);
    EXPECT_EQ(packed->params.tail.distanceScale, 1.0f);
}

TEST_F(GpuTreePackingTest, NestedTransformsFoldIntoOneTailOuterFirst) {
    // Outer: scale by 3 then move 10 along x; inner: scale by 2. The child
    // point (1, 2, 3) sits at world (16, 12, 18), and child distances grow 6×.
    const Field inner = transformed(box(0), uniformScale(2), 2);
    // The product applies the scale first and the move second. With the inner scale, x = 1 becomes
    // 2, then 6, then 16; swapping the factors would scale the move as well and give 36.
    const Field outer = transformed(inner, translation(10, 0, 0) * uniformScale(3), 3);
    const auto leaf = SDFDataPacker::packForGpu(*outer);
    ASSERT_TRUE(leaf);
    expectTail(leaf->params, {16, 12, 18}, {1, 2, 3}, 6, "one leaf");

    // The outer transform now sits above the union and has to reach both leaves. The second leaf
    // has no inner scale, so (1, 2, 3) goes to (3, 6, 9) and then to (13, 6, 9), with distances
    // growing 3× instead of 6×.
    const auto tree =
        SDFDataPacker::packCSG(*transformed(unite(inner, box(5)), translation(10, 0, 0) * uniformScale(3), 3));
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->leafParams.size(), 2u);
    expectTail(tree->leafParams[0], {16, 12, 18}, {1, 2, 3}, 6, "leaf under both");
    expectTail(tree->leafParams[1], {13, 6, 9}, {1, 2, 3}, 3, "leaf under the outer only");
}

// ---- Records ----

TEST_F(GpuTreePackingTest, OffsetsAndBooleansEmitPostfixRecordsInWorldUnits) {
    const Field a = triangle(), b = box(5);
    // Leaf indices follow the order of visit, not the order of creation: in the differences the
    // box b comes first and is leaf 0. Blends are lengths and grow with the transforms above them,
    // so 0.5 under a scale of 2 is recorded as 1.0.
    const struct {
        const char* what;
        Field tree;
        std::vector<CSGNodeGPU> nodes;
        std::vector<std::uint32_t> vertexOffsets;
        std::vector<float> distanceScales;
    } cases[] = {
        {"offset",
         std::make_shared<SDFOffset>(b, 0.5f),
         records({{CSGNodeOp::leaf, 0, 0}, {CSGNodeOp::offset, 0, 0.5f}}),
         {0},
         {1}},
        // The triangle's 24 bytes of points are padded to 32: the box's start at 4 × 8.
        {"union",
         unite(a, b),
         records({{CSGNodeOp::leaf, 0, 0}, {CSGNodeOp::leaf, 1, 0}, {CSGNodeOp::sharpUnion, 0, 0}}),
         {0, 4},
         {1, 1}},
        {"smooth union scaled 2",
         transformed(std::make_shared<SDFSmoothUnion>(a, b, 0.5f), uniformScale(2), 2),
         records({{CSGNodeOp::leaf, 0, 0}, {CSGNodeOp::leaf, 1, 0}, {CSGNodeOp::smoothUnion, 0, 1.0f}}),
         {0, 4},
         {2, 2}},
        {"chamfer difference of an offset",
         std::make_shared<SDFChamferDifference>(b, std::make_shared<SDFOffset>(a, -0.25f), 0.3f),
         records({{CSGNodeOp::leaf, 0, 0},
                  {CSGNodeOp::leaf, 1, 0},
                  {CSGNodeOp::offset, 0, -0.25f},
                  {CSGNodeOp::chamferDifference, 0, 0.3f}}),
         {0, 4},
         {1, 1}},
        {"sharp difference keeps blend 0",
         std::make_shared<SDFDifference>(b, a),
         records({{CSGNodeOp::leaf, 0, 0}, {CSGNodeOp::leaf, 1, 0}, {CSGNodeOp::sharpDifference, 0, 0}}),
         {0, 4},
         {1, 1}},
    };
    for (const auto& c : cases) {
        const auto packed = SDFDataPacker::packCSG(*c.tree);
        // An assertion that ends the test, since the lines below read through the packed result.
        // The refusal is only asked for its description when packing failed.
        ASSERT_TRUE(packed) << c.what << ": " << packed.refusal().description();
        EXPECT_EQ(packed->nodes, c.nodes) << c.what;
        EXPECT_EQ(packed->vertexOffsets, c.vertexOffsets) << c.what;
        ASSERT_EQ(packed->leafParams.size(), c.distanceScales.size()) << c.what;
        for (std::size_t i = 0; i < c.distanceScales.size(); ++i) {
            EXPECT_EQ(packed->leafParams[i].tail.distanceScale, c.distanceScales[i]) << c.what << ", leaf " << i;
        }
        // The buffer is counted in bytes and a point takes 8, so the size must be a whole number
        // of points.
        EXPECT_EQ(packed->vertices.size() % 8, 0u) << c.what;
    }
}

TEST_F(GpuTreePackingTest, LeafDataStartsOnSixteenByteBoundaries) {
    // Triangles (24 bytes each) alternate with a box (32 bytes).
    const auto packed = SDFDataPacker::packCSG(*unite(unite(triangle(), triangle()), unite(box(4), triangle())));
    ASSERT_TRUE(packed);
    // Offsets count points of 8 bytes. Each of the first two triangles is padded from 24 to 32
    // bytes and the box fills 32 by itself, so the leaves start at bytes 0, 32, 64 and 96.
    EXPECT_EQ(packed->vertexOffsets, (std::vector<std::uint32_t>{0, 4, 8, 12}));
    // Padding goes between leaves and not after the last one: three slots of 32 bytes, then the
    // bare 24 bytes of the final triangle.
    EXPECT_EQ(packed->vertices.size(), 96u + 24u);
    // Pins the block size at 608 bytes, the stride from one leaf's parameters to the next. Adding
    // a field to GpuLeafBlock that changes its size fails here.
    EXPECT_EQ(packed->leafParams.size() * sizeof(GpuLeafBlock), 4u * 608u);
}

// ---- Limits and refusals ----

TEST_F(GpuTreePackingTest, ChainsPackUpToTheLeafAndStackLimits) {
    // Each lean isolates one limit. The left chain never needs more than two stack entries, so 17
    // leaves fail on the leaf count; the right chain of 13 is below 16 leaves and can fail only on
    // depth.
    const struct {
        const char* what;
        int leaves;
        bool leansLeft;
        bool packs;
    } cases[] = {
        {"16 leaves leaning left", 16, true, true},
        {"17 leaves leaning left", 17, true, false},
        {"12 leaves leaning right", 12, false, true},
        {"13 leaves leaning right", 13, false, false},
    };
    for (const auto& c : cases) {
        const auto packed = SDFDataPacker::packCSG(*chain(c.leaves, c.leansLeft));
        ASSERT_EQ(static_cast<bool>(packed), c.packs) << c.what;
        if (c.packs) {
            EXPECT_EQ(packed->leafParams.size(), static_cast<std::size_t>(c.leaves)) << c.what;
        }
    }
}

TEST_F(GpuTreePackingTest, EachRefusalNamesItsReasonAndNode) {
    auto twisted = extrusion(design, rectangle(0, 0, 1, 1), 2);
    twisted->twistDegrees = 30;
    auto drafted = extrusion(design, rectangle(0, 0, 1, 1), 2);
    drafted->draftDegrees = 5;
    const int top = horizontalPlane(design, 5);
    std::vector<Outline> holes;
    // The same 33 outlines serve as bottom and top holes, so the loft gets matching pairs and is
    // refused for their number, not for an unpaired hole.
    for (int k = 0; k < 33; ++k) holes.push_back(square(0.5, -80 + 5 * k, 0));
    const Field manyHoles = std::make_shared<SDFLoftedPolygon>(
        *loft(0, square(100), top, square(100), holes, holes), *design, std::nullopt, 0);
    const Field emptyLoft = std::make_shared<SDFLoftedPolygon>(*loft(0, {}, top, {}), *design, std::nullopt, 0);
    const Field oneSection =
        std::make_shared<SDFMultiLoftedPolygon>(*multiLoft({0}, {square(1)}), *design, std::nullopt, 0);
    auto holed = extrusion(design, rectangle(0, 0, 200, 4), 2);
    std::vector<Outline> smallHoles;
    for (int k = 0; k < 33; ++k) smallHoles.push_back(square(0.5, 3 + 6 * k, 2));
    holed->holes = smallHoles;
    // Nested offsets add a record each but no leaf and no stack depth, so the record limit is the
    // one that this tree meets.
    Field offsets = box(0);
    for (int k = 0; k < 70; ++k) offsets = std::make_shared<SDFOffset>(offsets, 0.01f);

    // nodeType names the node being visited when packing stopped. For the leaf and stack limits
    // that is the box that no longer fits, not the union above it; for the lone leaf it is the
    // root, here the transform.
    const struct {
        const char* what;
        Field tree;
        GpuPackReason reason;
        const char* nodeType;
    } cases[] = {
        {"twisted extrusion", unite(box(5), std::make_shared<SDFExtrudedPolygon>(*twisted, *design, std::nullopt, 0)),
         GpuPackReason::twistedExtrusion, "SDFExtrudedPolygon"},
        {"drafted extrusion", unite(std::make_shared<SDFExtrudedPolygon>(*drafted, *design, std::nullopt, 0), box(5)),
         GpuPackReason::draftedExtrusion, "SDFExtrudedPolygon"},
        {"rounded extrusion", unite(box(5), box(0, 1, 0.2f)), GpuPackReason::roundedExtrusion, "SDFExtrudedPolygon"},
        {"extrusion with 33 holes",
         unite(box(-5), std::make_shared<SDFExtrudedPolygon>(*holed, *design, std::nullopt, 0)),
         GpuPackReason::tooManyHoles, "SDFExtrudedPolygon"},
        {"unknown leaf", unite(box(5), sphere({0, 0, 0}, 1)), GpuPackReason::notALeaf, "SphereField"},
        {"loft with 33 hole pairs", unite(box(500), manyHoles), GpuPackReason::loftTooManyHoles, "SDFLoftedPolygon"},
        {"empty loft", unite(box(5), emptyLoft), GpuPackReason::loftOuterLoop, "SDFLoftedPolygon"},
        {"multi-section loft of one section", unite(box(5), oneSection), GpuPackReason::multiLoftSections,
         "SDFMultiLoftedPolygon"},
        {"17 leaves", chain(17, true), GpuPackReason::tooManyLeaves, "SDFExtrudedPolygon"},
        {"13 leaves leaning right", chain(13, false), GpuPackReason::stackTooDeep, "SDFExtrudedPolygon"},
        // The 71 records of the offsets are out before the second box's visit.
        {"70 offsets", unite(offsets, box(5)), GpuPackReason::tooManyNodes, "SDFExtrudedPolygon"},
        {"lone leaf", transformed(box(0), translation(0, 0, 1)), GpuPackReason::noOperation, "SDFTransformed"},
    };
    for (const auto& c : cases) {
        const auto packed = SDFDataPacker::packCSG(*c.tree);
        ASSERT_FALSE(packed) << c.what;
        EXPECT_EQ(packed.refusal().reason, c.reason) << c.what;
        EXPECT_EQ(packed.refusal().nodeType, c.nodeType) << c.what;
    }
    // front() is evaluated only when the expectation fails, so it is not called on an empty list.
    EXPECT_TRUE(log.entries().empty()) << "refusals log nothing: " << log.messages().front();

    // The reverse of the lone leaf case: packForGpu takes no operations, and the description joins
    // the node type and the reason.
    const auto union2 = SDFDataPacker::packForGpu(*unite(box(0), box(5)));
    ASSERT_FALSE(union2);
    EXPECT_EQ(union2.refusal().description(), "SDFUnion: not a profile leaf");
}

// ---- How a kernel reads a packed tree ----
//
// The reading rule, run on the processor: each leaf record evaluates its leaf
// at the tail's child point and scales the distance; the other records
// combine the stack's top values as the boolean nodes do. Given the original
// leaves in packing order for the leaf distances, the program must give the
// tree's own value everywhere.

namespace {

// Needs a well-formed postfix program, because pop reads the top without checking for an empty
// stack. The entry of leaves at position i must be the bare leaf for leafIndex i, without its
// transforms, as the tail already applies them.
float runPackedProgram(const PackedCSG& packed, const std::vector<const SDFEvaluable*>& leaves, const Vector3f& p) {
    std::vector<float> stack;
    const auto pop = [&] {
        const float v = stack.back();
        stack.pop_back();
        return v;
    };
    for (const CSGNodeGPU& node : packed.nodes) {
        if (node.op == CSGNodeOp::leaf) {
            const GpuPreTransformTail& tail = packed.leafParams[node.leafIndex].tail;
            Vector3f q = Vector3f::Zero();
            // Multiplies the matrix by (p, 1) column by column: the first three are weighted by
            // the coordinates, and the fourth adds the translation with weight 1.
            for (int c = 0; c < 4; ++c) {
                const GpuFloat4& column = tail.worldToChild.columns[c];
                q += Vector3f(column.x, column.y, column.z) * (c < 3 ? p[c] : 1.0f);
            }
            stack.push_back(tail.distanceScale * leaves.at(node.leafIndex)->evaluate(q));
            // Checking here is enough, since only leaf records make the stack grow. An offset
            // replaces one value and a boolean turns two into one.
            EXPECT_LE(stack.size(), PackedCSG::maxStackDepth);
            continue;
        }
        if (node.op == CSGNodeOp::offset) {
            // Subtracting grows the body for a positive offset: a point 2 away from the surface is
            // 1.5 away after an offset of 0.5.
            stack.push_back(pop() - node.blend);
            continue;
        }
        // The second operand was pushed last and so comes off first. The declarators run from left
        // to right; swapping them would turn the differences around.
        const float b = pop(), a = pop(), k = node.blend;
        switch (node.op) {
            case CSGNodeOp::sharpUnion: stack.push_back(std::min(a, b)); break;
            case CSGNodeOp::sharpIntersection: stack.push_back(std::max(a, b)); break;
            // Negating b swaps its inside and outside. A point with a = -1 and b = -0.5 lies in
            // both bodies and gets max(-1, 0.5) = 0.5, outside the result.
            case CSGNodeOp::sharpDifference: stack.push_back(std::max(a, -b)); break;
            case CSGNodeOp::smoothUnion: stack.push_back(sdfSmoothMin(a, b, k)); break;
            case CSGNodeOp::smoothIntersection: stack.push_back(sdfSmoothMax(a, b, k)); break;
            case CSGNodeOp::smoothDifference: stack.push_back(sdfSmoothMax(a, -b, k)); break;
            case CSGNodeOp::chamferUnion: stack.push_back(sdfChamferMin(a, b, k)); break;
            case CSGNodeOp::chamferIntersection: stack.push_back(sdfChamferMax(a, b, k)); break;
            case CSGNodeOp::chamferDifference: stack.push_back(sdfChamferMax(a, -b, k)); break;
            default: ADD_FAILURE() << "unknown op"; return 0;
        }
    }
    // A complete program leaves exactly one value, the distance of the root.
    EXPECT_EQ(stack.size(), 1u);
    return stack.back();
}

}  // namespace

TEST_F(GpuTreePackingTest, RunningThePackedProgramGivesTheTreesValue) {
    const Field a = box(0, 2), b = box(1, 2), c = triangle();
    const Field revolved = std::make_shared<SDFRevolvedPolygon>(
        *revolution(design, rectangle(1, 0, 1, 1), {0, 0}, {0, 1}, 270), *design, std::nullopt, 0);
    // Leaf b collects the rotation and the outer scale and move, while a gets only the outer ones.
    // The blend of 0.5 lies under the scale of 1.5 and has to act as 0.75 in world units.
    const Field blended = transformed(std::make_shared<SDFSmoothUnion>(a, transformed(b, rotationZ(0.4)), 0.5f),
                                      translation(1, -1, 0.5) * uniformScale(1.5), 1.5);
    // The offset of -0.2 under the scale of 0.5 acts as -0.1, whereas the blends 0.4 and 0.25 have
    // no transform above them and stay as they are.
    const Field tree = std::make_shared<SDFChamferDifference>(
        std::make_shared<SDFSmoothIntersection>(blended, std::make_shared<SDFOffset>(revolved, 0.3f), 0.4f),
        transformed(std::make_shared<SDFOffset>(c, -0.2f), uniformScale(0.5), 0.5), 0.25f);
    const auto packed = SDFDataPacker::packCSG(*tree);
    ASSERT_TRUE(packed) << packed.refusal().description();
    // Leaves in postfix order.
    const std::vector<const SDFEvaluable*> leaves{a.get(), b.get(), revolved.get(), c.get()};
    ASSERT_EQ(packed->leafParams.size(), leaves.size());
    // The fixed seed repeats the same points on each run, so a failure can be reproduced.
    std::mt19937 random(76);
    std::uniform_real_distribution<float> coordinate(-4, 6);
    for (int i = 0; i < 500; ++i) {
        const Vector3f p(coordinate(random), coordinate(random), coordinate(random));
        const float expected = tree->evaluate(p);
        // The tolerance is absolute up to a distance of 1 and relative beyond it: at a distance of
        // 5 it is 5e-4.
        ASSERT_NEAR(runPackedProgram(*packed, leaves, p), expected, 1e-4f * std::max(1.0f, std::fabs(expected)))
            << "at " << p.transpose();
    }
}
