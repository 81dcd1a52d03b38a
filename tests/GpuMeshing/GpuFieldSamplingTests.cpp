/*
 * Signed distance fields are packed for the OpenCL device, sampled there over a grid and compared
 * with the processor's own evaluation of the same field. A field travels either as one packed leaf
 * or as a packed CSG tree, and the grid that drives the device also drives the comparison, so
 * sample and expectation refer to the same point. The layout probe underpins the rest, because
 * host structures reach the kernels as raw bytes. Later tests carry packed fields on to triangle
 * meshes and check closure, volume and repeatability; the last one checks triangle ordering
 * without a device.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "BlockMinusBore.hpp"
#include "Design/Fields/SDFBlendedBooleans.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFDataPacker.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Design/Fields/SDFLoftedPolygon.hpp"
#include "Design/Fields/SDFMultiLoftedPolygon.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFRevolvedPolygon.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Design/Meshing/DCGridParams.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/GpuKernelLibrary.hpp"
#include "Design/Meshing/GpuLeafMeshing.hpp"
#include "Design/Meshing/GpuRouteMode.hpp"
#include "Design/Meshing/GpuSetupError.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Design/Meshing/OpenCLRuntime.hpp"
#include "GpuTestSupport.hpp"
#include "LogCapture.hpp"
#include "ProfileBodies.hpp"

using namespace brenmoor;
using namespace profilebodies;
using Eigen::Vector3f;

namespace {

using Field = std::shared_ptr<const SDFEvaluable>;

// The runtime pointer comes from the base fixture. GoogleTest builds a new fixture object for each
// test, so bodies made in one test do not share a Design with those of another.
class GpuFieldSamplingTest : public gputest::KernelTest {
protected:
    // A failed run is recorded with EXPECT, since GoogleTest's ASSERT macros need a function
    // returning void. The caller then receives an empty vector instead of samples.
    std::vector<float> sampleLeaf(const SDFDataPacker::PackedLeaf& leaf, const DCGridParams& g) const {
        auto values = GpuLeafMeshing::sampleLeafGrid(*runtime, leaf, g);
        EXPECT_TRUE(values);
        return values.value_or(std::vector<float>{});
    }

    std::vector<float> sampleTree(const PackedCSG& tree, const DCGridParams& g) const {
        auto values = GpuLeafMeshing::sampleTreeGrid(*runtime, tree, g);
        EXPECT_TRUE(values);
        return values.value_or(std::vector<float>{});
    }

    // The trailing 0 is the argument that the rounded cases below set to a positive value, so
    // extrusions made here keep sharp edges.
    Field extruded(const std::shared_ptr<ExtrudedBody>& body) {
        return std::make_shared<SDFExtrudedPolygon>(*body, *design, std::nullopt, 0);
    }

    std::shared_ptr<Design> design = Design::create();
    LogCapture log;
};

// Callers pass the same uniform scale that went into the matrix as minScale; the two must be
// changed together.
Field transformed(Field child, const Eigen::Matrix4d& m, double minScale) {
    return std::make_shared<SDFTransformed>(std::move(child), m, minScale);
}

// Maps a point x to scale * R * x + move, so the translation itself is not scaled. The axis is
// normalised because AngleAxisd expects a unit vector and callers pass axes such as (1, 1, 0).
Eigen::Matrix4d turnedMovedScaled(double radians, Eigen::Vector3d axis, Eigen::Vector3d move, double scale) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topLeftCorner<3, 3>() = scale * Eigen::AngleAxisd(radians, axis.normalized()).toRotationMatrix();
    m.block<3, 1>(0, 3) = move;
    return m;
}

}  // namespace

// The probe kernel reports sizes and offsets as the device's compiler lays them out. A difference
// in padding would shift the fields behind it and make the other kernels read wrong values without
// any error, so this is the first test to consult when many others fail.
TEST_F(GpuFieldSamplingTest, TheKernelsReadTheLayoutsTheHostWrites) {
    const GpuLeafBlock block;
    const CSGNodeGPU node;
    const GpuCurveSegment segment;
    const DCGridParams grid;
    // One slot for each entry of the host list below. Vector equality compares lengths too, so a
    // new probe value needs a larger buffer here, an entry in the list and a matching write in the
    // kernel, all in the same position.
    std::vector<std::uint32_t> out(12);
    // An entry is the host memory to send, the host memory to read back into, and the size in
    // bytes. A null pointer leaves out that direction, so the four structures are input and the
    // last buffer is output.
    const GpuBuffer buffers[] = {{&block, nullptr, sizeof block},
                                 {&node, nullptr, sizeof node},
                                 {&segment, nullptr, sizeof segment},
                                 {&grid, nullptr, sizeof grid},
                                 {nullptr, out.data(), out.size() * 4}};
    const std::size_t one[] = {1};
    ASSERT_TRUE(runtime->run("field_layout_probe", buffers, one));
    // Offsets that point past the start of an array check the element stride as well: the matrices
    // entry is where the second matrix begins and the kindParams entry is where the sixth vector
    // begins. Nested structures add the inner offset to the outer one. The size_t values may be
    // braced into 32-bit integers because they are constants that fit.
    const std::vector<std::uint32_t> host{sizeof(GpuLeafBlock),
                                          sizeof(CSGNodeGPU),
                                          sizeof(GpuCurveSegment),
                                          sizeof(DCGridParams),
                                          offsetof(GpuLeafBlock, bboxMin),
                                          offsetof(GpuLeafBlock, matrices) + sizeof(GpuFloat4x4),
                                          offsetof(GpuLeafBlock, kindParams) + 5 * sizeof(GpuFloat4),
                                          offsetof(GpuLeafBlock, holes) + offsetof(GpuHoleTables, counts),
                                          offsetof(GpuLeafBlock, tail) + offsetof(GpuPreTransformTail, distanceScale),
                                          offsetof(CSGNodeGPU, blend),
                                          offsetof(GpuCurveSegment, params2),
                                          offsetof(DCGridParams, vx)};
    EXPECT_EQ(out, host);
}

TEST_F(GpuFieldSamplingTest, EachLeafKindSamplesAsTheProcessorEvaluatesIt) {
    // The rectangle's arguments are corner and extent, so the outline spans 0 to 6 by 0 to 4. The
    // holes have four and five corners, which makes the packed hole tables hold loops of different
    // lengths.
    auto holed = extrusion(design, rectangle(0, 0, 6, 4), 3);
    holed->holes = std::vector<Outline>{square(0.8, 1.5, 2), regularPolygon(5, 0.9, {4.2, 2})};
    auto curved = extrusion(design, regularPolygon(6, 3), 2, ExtrusionDirection::positive, 2);
    curved->curvedBoundary = circleArcs({0, 0}, 3, 3);
    for (auto& arc : *curved->curvedBoundary) arc.sourceElementID = nextObjectId();
    curved->holes = std::vector<Outline>{square(0.5, 1, 0)};
    const int top = horizontalPlane(design, 4), middle = horizontalPlane(design, 1.5);
    // The same outline serves as the hole at the bottom and at the top of the loft, so the hole
    // keeps its section while the outer boundary changes from a square to a heptagon.
    const std::vector<Outline> loftHoles{regularPolygon(6, 0.6, {0.5, 0})};
    auto holedRing = revolution(design, rectangle(1, 0, 2, 2), {0, 0}, {0, 1}, 360);
    holedRing->holes = std::vector<Outline>{square(0.3, 2, 1)};
    const struct {
        const char* what;
        Field field;
    } cases[] = {
        {"extrusion with two holes", extruded(holed)},
        {"curved extrusion on ZX with a polygon hole", extruded(curved)},
        {"full revolution with a hole", std::make_shared<SDFRevolvedPolygon>(*holedRing, *design, std::nullopt, 0)},
        {"rounded quarter turn",
         std::make_shared<SDFRevolvedPolygon>(
             *revolution(design, rectangle(1, 0, 1, 1), {0, 0}, {0, 1}, 90), *design, std::nullopt, 0.2f)},
        {"cylinder turned about its own edge",
         std::make_shared<SDFRevolvedPolygon>(
             *revolution(design, rectangle(0, 0, 2, 3), {0, 0}, {0, 1}, 360), *design, std::nullopt, 0)},
        {"wedge past a half turn",
         std::make_shared<SDFRevolvedPolygon>(
             *revolution(design, rectangle(1, 0, 1, 1), {0, 0}, {0, 1}, 250), *design, std::nullopt, 0)},
        {"loft with a hole pair",
         std::make_shared<SDFLoftedPolygon>(
             *loft(0, square(2), top, regularPolygon(7, 1.5), loftHoles, loftHoles), *design, std::nullopt, 0)},
        {"rounded loft",
         std::make_shared<SDFLoftedPolygon>(*loft(0, square(2), top, square(1)), *design, std::nullopt, 0.3f)},
        {"multi-section loft", std::make_shared<SDFMultiLoftedPolygon>(
                                   *multiLoft({0, middle, top}, {square(1), regularPolygon(4, 2.5), square(1)}),
                                   *design, std::nullopt, 0.1f)},
        {"turned, moved and scaled extrusion",
         transformed(extruded(holed), turnedMovedScaled(0.7, {1, 1, 0}, {2, -1, 3}, 1.5), 1.5)},
    };
    for (const auto& c : cases) {
        const auto packed = SDFDataPacker::packForGpu(*c.field);
        // The refusal's text is read only when packing failed. ASSERT leaves the whole test, so
        // the cases after a refused one do not run.
        ASSERT_TRUE(packed) << c.what << ": " << packed.refusal().description();
        const DCGridParams g = gputest::gridOver(*c.field, 14);
        gputest::expectGridMatches(*c.field, g, sampleLeaf(*packed, g), c.what);
    }
}

// Unlike the leaf test, these fields go through packCSG and the tree sampler. The cases place
// transforms both below and above a blend, offsets of either sign, and a boolean nested inside
// another.
TEST_F(GpuFieldSamplingTest, PackedTreesSampleAsTheProcessorEvaluatesThem) {
    auto plate = extrusion(design, rectangle(-3, -3, 6, 6), 1);
    plate->holes = std::vector<Outline>{regularPolygon(8, 0.7, {1.5, 1.5})};
    const Field base = extruded(plate);
    // The bore is extruded by 3 against the plate's 1. Base, bore and spire are shared pointers
    // that appear in several trees, so a change to one of them alters more than one case.
    const Field bore = extruded(extrusion(design, regularPolygon(12, 1), 3));
    const Field ring = std::make_shared<SDFRevolvedPolygon>(
        *revolution(design, rectangle(1.5, 0, 0.5, 1), {0, 0}, {0, 1}, 360), *design, std::nullopt, 0);
    const int top = horizontalPlane(design, 3);
    const Field spire =
        std::make_shared<SDFLoftedPolygon>(*loft(0, square(1), top, square(0.3)), *design, std::nullopt, 0);
    // In the chamfered case the offset of 0.2 and the chamfer of 0.3 lie below the transform, so
    // they apply in the child's coordinates, before the scale of 2. Applying them after it would
    // give a different surface.
    const struct {
        const char* what;
        Field tree;
    } cases[] = {
        {"plate minus a bore", std::make_shared<SDFDifference>(base, bore)},
        {"smooth union of a plate and a turned ring",
         std::make_shared<SDFSmoothUnion>(
             base, transformed(ring, turnedMovedScaled(1.57, {1, 0, 0}, {0, 0, 1}, 1), 1), 0.4f)},
        {"scaled chamfered intersection with an offset spire",
         transformed(std::make_shared<SDFChamferIntersection>(base, std::make_shared<SDFOffset>(spire, 0.2f), 0.3f),
                     turnedMovedScaled(0.3, {0, 0, 1}, {1, 0, 0}, 2), 2)},
        {"inset of a cylinder turned about its own edge",
         std::make_shared<SDFOffset>(
             std::make_shared<SDFRevolvedPolygon>(
                 *revolution(design, rectangle(0, 0, 2, 3), {0, 0}, {0, 1}, 360), *design, std::nullopt, 0),
             -0.5f)},
        {"smooth difference of a union",
         std::make_shared<SDFSmoothDifference>(std::make_shared<SDFUnion>(base, spire), bore, 0.25f)},
    };
    for (const auto& c : cases) {
        const auto packed = SDFDataPacker::packCSG(*c.tree);
        ASSERT_TRUE(packed) << c.what << ": " << packed.refusal().description();
        const DCGridParams g = gputest::gridOver(*c.tree, 14);
        gputest::expectGridMatches(*c.tree, g, sampleTree(*packed, g), c.what);
    }
}

// ---- Meshing on the device ----

TEST_F(GpuFieldSamplingTest, LeavesAndTreesMeshClosedWithTheirTrueVolumes) {
    // The plate's volume is 10 × 8 × 5 = 400 less the hole's 3 × 3 × 5 = 45, giving 355. The first
    // argument of square is therefore half of the side.
    auto plate = extrusion(design, rectangle(0, 0, 10, 8), 5);
    plate->holes = std::vector<Outline>{square(1.5, 5, 4)};
    // The section spans radii 2 to 4 and a height of 3, so the ring's volume is π(16 − 4) × 3,
    // about 113.1.
    const Field ring = std::make_shared<SDFRevolvedPolygon>(
        *revolution(design, rectangle(2, 0, 2, 3), {0, 0}, {0, 1}, 360), *design, std::nullopt, 0);
    const double pi = 3.14159265358979323846;
    const struct {
        const char* what;
        Field field;
        double volume;
        float cellSize;
    } cases[] = {
        {"plate with a square hole", extruded(plate), 400.0 - 9.0 * 5, 0.5f},
        {"ring", ring, pi * (16.0 - 4.0) * 3, 0.25f},
        {"block minus bore", blockminusbore::field(MeshQuality::standard), blockminusbore::volume, 1.0f},
    };
    for (const auto& c : cases) {
        const DCGridParams g = GpuLeafMeshing::gridFor(*c.field, c.cellSize, 256);
        std::optional<ExtrudedMesh> mesh;
        // A field that the leaf packer refuses is packed as a tree instead. The test stops only if
        // both refuse.
        if (const auto leaf = SDFDataPacker::packForGpu(*c.field)) {
            mesh = GpuLeafMeshing::meshLeaf(*runtime, *leaf, g);
        } else {
            const auto tree = SDFDataPacker::packCSG(*c.field);
            ASSERT_TRUE(tree) << c.what << ": " << tree.refusal().description();
            mesh = GpuLeafMeshing::meshTree(*runtime, *tree, g);
        }
        ASSERT_TRUE(mesh) << c.what;
        // Fatal, so that the edge counts and the volume are not computed from a malformed mesh.
        ASSERT_TRUE(mesh->isWellFormed()) << c.what;
        const MeshValidationReport report = MeshValidation::validate(*mesh);
        // No boundary edges and no edges shared by more than two triangles together mean a closed
        // surface, which the signed volume needs to be meaningful.
        EXPECT_EQ(report.boundaryEdgeCount, 0) << c.what;
        EXPECT_EQ(report.nonManifoldEdgeCount, 0) << c.what;
        // The allowance is one percent, 3.55 for the plate. Because the volume is signed, a mesh
        // whose triangles all face the wrong way would give about −355 and fail too.
        EXPECT_NEAR(ExactBodyMesher::signedVolume(*mesh), c.volume, 0.01 * c.volume) << c.what;
        // The same grid twice gives the same triangles in the same order.
        const auto again = SDFDataPacker::packForGpu(*c.field)
                               ? GpuLeafMeshing::meshLeaf(*runtime, *SDFDataPacker::packForGpu(*c.field), g)
                               : GpuLeafMeshing::meshTree(*runtime, *SDFDataPacker::packCSG(*c.field), g);
        ASSERT_TRUE(again) << c.what;
        // The comparison covers the index list in its exact order; vertex positions are not
        // compared.
        EXPECT_EQ(again->indices, mesh->indices) << c.what;
    }
}

// The triangle (0, 9, 3) moves ahead of (5, 1, 2) because 0 is less than 5, while the order of the
// indices inside each triangle stays as it was.
TEST(GpuLeafMeshingOrder, TrianglesAreSortedByTheirIndicesKeepingTheirWinding) {
    EXPECT_EQ(
        GpuLeafMeshing::canonicalTriangleOrder({5, 1, 2, 0, 9, 3}), (std::vector<std::uint32_t>{0, 9, 3, 5, 1, 2}));
    // The triangle is not rotated to start at its smallest index, although (0, 1, 2) would have
    // the same winding.
    EXPECT_EQ(GpuLeafMeshing::canonicalTriangleOrder({2, 0, 1}), (std::vector<std::uint32_t>{2, 0, 1}));
    // Seven indices hold two whole triangles. The leftover 9 is dropped, so the result has six
    // entries.
    EXPECT_EQ(
        GpuLeafMeshing::canonicalTriangleOrder({4, 5, 6, 1, 2, 3, 9}), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
}
