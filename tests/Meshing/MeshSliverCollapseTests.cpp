#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/MeshSliverCollapse.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "MeshTestSupport.hpp"

using namespace brenmoor;

namespace {

// The tetrahedron A (0,0,0), B (10,0,0), C (0,10,0), D (0,0,10), volume
// 1000/6, with its face ABC cut into three at E, which lies `offset` above
// the edge AB at `along` of its length: the triangle A B E has an area of
// 5·offset and sits on AB's side, so a slicer welding at a tolerance above
// `along`·10 or finding no area sees folded edges.
ExtrudedMesh tetrahedronWithSplitFace(float along, float offset) {
    ExtrudedMesh mesh;
    mesh.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}, {10 * along, offset, 0}};
    enum : std::uint32_t { A, B, C, D, E };
    mesh.indices = {A, E, B, A, C, E, E, C, B,  // face ABC (seen from below), split at E
                    A, B, D, B, C, D, C, A, D};
    return mesh;
}

double smallestArea(const ExtrudedMesh& mesh) {
    double smallest = INFINITY;
    for (std::size_t t = 0; t < mesh.triangleCount(); ++t) {
        const Eigen::Vector3d a = mesh.vertices[mesh.indices[3 * t]].cast<double>();
        const Eigen::Vector3d b = mesh.vertices[mesh.indices[3 * t + 1]].cast<double>();
        const Eigen::Vector3d c = mesh.vertices[mesh.indices[3 * t + 2]].cast<double>();
        smallest = std::min(smallest, 0.5 * (b - a).cross(c - a).norm());
    }
    return smallest;
}

double closestPair(const ExtrudedMesh& mesh) {
    double closest = INFINITY;
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        for (std::size_t j = i + 1; j < mesh.vertices.size(); ++j) {
            closest = std::min(closest, static_cast<double>((mesh.vertices[i] - mesh.vertices[j]).norm()));
        }
    }
    return closest;
}

}  // namespace

TEST(MeshSliverCollapseTests, SliversGoAndTheSolidStaysClosedAtItsVolume) {
    const double tolerance = 1e-4;
    struct Case {
        std::string what;
        float along, offset;
    };
    const Case cases[] = {
        {"a cap: E in the middle of AB, a hair off it", 0.5f, 1e-9f},
        {"a short edge: E a hair from A", 2e-6f, 1e-6f},
        {"a needle: E a hair from A, beside AB", 1e-6f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ExtrudedMesh drawn = tetrahedronWithSplitFace(c.along, c.offset);
        ASSERT_EQ(MeshValidation::validate(drawn.indices), closedSolid());
        const ExtrudedMesh mended = MeshSliverCollapse::collapsed(drawn, tolerance);
        EXPECT_EQ(MeshValidation::validate(mended.indices), closedSolid());
        EXPECT_EQ(MeshValidation::validate(MeshValidation::weldedIndices(mended)), closedSolid());
        EXPECT_GE(smallestArea(mended), MeshSliverCollapse::zeroArea(tolerance));
        EXPECT_GE(closestPair(mended), tolerance);
        EXPECT_NEAR(ExactBodyMesher::signedVolume(mended), 1000.0 / 6, 1e-3);
    }
}

TEST(MeshSliverCollapseTests, AMeshWithoutSliversComesBackUnchanged) {
    const ExtrudedMesh drawn = tetrahedronWithSplitFace(0.5f, 1.0f);
    const ExtrudedMesh mended = MeshSliverCollapse::collapsed(drawn, 1e-4);
    EXPECT_EQ(mended.vertices, drawn.vertices);
    EXPECT_EQ(mended.indices, drawn.indices);
}

TEST(MeshSliverCollapseTests, ASlicersWeldFoldsVerticesWithinItsTolerance) {
    // E a millionth of a millimetre from A: one vertex to a slicer welding
    // at 1e-5, whose triangle A E C then folds onto A C; two to one welding
    // at 1e-7.
    const ExtrudedMesh mesh = tetrahedronWithSplitFace(1e-7f, 1e-6f);
    ASSERT_TRUE(sealedForSlicers(tetrahedronWithSplitFace(0.5f, 1)));
    const struct {
        double tolerance;
        bool folds;
    } cases[] = {{1e-5, true}, {1e-7, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(MeshSliverCollapse::foldsWhenWelded(mesh, c.tolerance), c.folds) << c.tolerance;
    }
    const std::vector<std::uint32_t> welded = MeshSliverCollapse::indicesWeldedWithin(mesh, 1e-5);
    EXPECT_EQ(welded[1], 0u) << "E takes A, the first vertex within the tolerance";
    EXPECT_FALSE(sealedForSlicers(mesh));
    EXPECT_TRUE(sealedForSlicers(MeshSliverCollapse::collapsed(mesh, 1e-5)));
}

// 50 m from the origin a weld cell 1e-5 wide has an index past 32 bits;
// the weld still finds each vertex's neighbours there. Out there E, 1e-6
// from A, rounds onto A.
TEST(MeshSliverCollapseTests, WeldingFiftyMetresOutFindsTheSameNeighbours) {
    const Eigen::Vector3f away(50000, -30000, 25000);
    ExtrudedMesh apart = tetrahedronWithSplitFace(0.5f, 1.0f);
    ExtrudedMesh touching = tetrahedronWithSplitFace(1e-7f, 1e-6f);
    for (ExtrudedMesh* mesh : {&apart, &touching}) {
        for (Eigen::Vector3f& vertex : mesh->vertices) vertex += away;
    }
    ASSERT_EQ(touching.vertices[4], touching.vertices[0]);
    EXPECT_EQ(MeshSliverCollapse::indicesWeldedWithin(apart, 1e-5), apart.indices);
    EXPECT_FALSE(MeshSliverCollapse::foldsWhenWelded(apart, 1e-5));
    EXPECT_EQ(MeshSliverCollapse::indicesWeldedWithin(touching, 1e-5)[1], 0u) << "E takes A";
    EXPECT_TRUE(MeshSliverCollapse::foldsWhenWelded(touching, 1e-5));
}

// Each vertex takes the first vertex within the tolerance that is itself
// kept: on a row of points 0.4 tolerances apart every third is kept and the
// two after it take it; and a crowd of copies at one point, too many for
// the pairs to be listed, all take the first.
TEST(MeshSliverCollapseTests, AWeldKeepsTheFirstVertexOfEachRunAndOfACrowd) {
    ExtrudedMesh row, crowd;
    for (std::uint32_t i = 0; i < 300; ++i) {
        row.vertices.emplace_back(3 + 4e-6f * static_cast<float>(i), 2, 1);
        row.indices.push_back(i);
    }
    for (std::uint32_t i = 0; i < 3000; ++i) {
        crowd.vertices.emplace_back(3, 2, 1);
        crowd.indices.push_back(i);
    }
    const std::vector<std::uint32_t> rowWelded = MeshSliverCollapse::indicesWeldedWithin(row, 1e-5);
    for (std::uint32_t i = 0; i < rowWelded.size(); ++i) EXPECT_EQ(rowWelded[i], i / 3 * 3) << i;
    const std::vector<std::uint32_t> crowdWelded = MeshSliverCollapse::indicesWeldedWithin(crowd, 1e-5);
    EXPECT_EQ(std::count(crowdWelded.begin(), crowdWelded.end(), 0u), 3000);
}

TEST(MeshSliverCollapseTests, TwoSolidsTouchingAlongAnEdgeARoundingStepApartAreSealed) {
    // The tetrahedron above and its copy turned half a turn about the x axis,
    // moved 4e-6 down and back: the two touch along AB, 5.7e-6 apart, with no
    // short edge and no sliver. Welded at 1e-5, AB has four triangles.
    ExtrudedMesh mesh = tetrahedronWithSplitFace(0.5f, 1.0f);
    const std::size_t count = mesh.vertices.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Eigen::Vector3f& p = mesh.vertices[i];
        mesh.vertices.emplace_back(p.x(), -p.y() - 4e-6f, -p.z() - 4e-6f);
    }
    const std::size_t triangles = mesh.indices.size();
    for (std::size_t k = 0; k < triangles; ++k)
        mesh.indices.push_back(mesh.indices[k] + static_cast<std::uint32_t>(count));
    ASSERT_EQ(MeshValidation::validate(mesh.indices), (MeshValidationReport{2, 0, 0}));
    ASSERT_FALSE(sealedForSlicers(mesh));
    const ExtrudedMesh mended = MeshSliverCollapse::collapsed(mesh, 1e-4);
    EXPECT_TRUE(sealedForSlicers(mended));
    EXPECT_NEAR(ExactBodyMesher::signedVolume(mended), 2 * 1000.0 / 6, 1e-3);
}
