#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "BenchSupport.hpp"
#include "BlockMinusBore.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Meshing/BodyMeshPipeline.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/MeshSimplification.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "MeshTestSupport.hpp"
#include "RefinementBodies.hpp"
#include "TestLeaves.hpp"
#include "Utilities/WorkerPool.hpp"

using namespace brenmoor;

namespace {

// The pipeline's mesh of a field before simplification.
ExtrudedMesh unsimplifiedMesh(const SDFEvaluable& field, MeshQuality quality) {
    const SimplificationSwitch off(false);
    const DualContouredBooleans dualContoured;
    return sealedGenerate(field, quality, std::nullopt).mesh;
}

// The largest distance from the surface, as the field measures it, over
// the vertices and the centres and side middles of the triangles.
double largestDistance(const ExtrudedMesh& mesh, const SDFEvaluable& field) {
    const auto distance = [&](const Eigen::Vector3f& p) {
        const SDFValueGradient f = field.evaluateWithGradient(p);
        return std::abs(static_cast<double>(f.value)) / static_cast<double>(f.gradient.norm());
    };
    double largest = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const Eigen::Vector3f& a = mesh.vertices[mesh.indices[t]];
        const Eigen::Vector3f& b = mesh.vertices[mesh.indices[t + 1]];
        const Eigen::Vector3f& c = mesh.vertices[mesh.indices[t + 2]];
        const Eigen::Vector3f points[] = {a, (a + b + c) / 3, (a + b) / 2, (b + c) / 2, (c + a) / 2};
        for (const Eigen::Vector3f& p : points) {
            largest = std::max(largest, distance(p));
        }
    }
    return largest;
}

}  // namespace

TEST(MeshSimplification, FewerTrianglesAndTheSurfaceStaysWithinTolerance) {
    struct Case {
        const char* name;
        std::shared_ptr<const SDFEvaluable> field;
        double volume;
        MeshQuality quality;
        // Of the triangles before, at most this share stays.
        double kept;
    };
    const Case cases[] = {
        {"block minus bore", blockminusbore::field(MeshQuality::standard), blockminusbore::volume,
         MeshQuality::standard, 0.2},
        // A small ball bends too fast for any chord longer than a cell to
        // stay within 0.005 mm: it keeps its triangles, and its surface.
        {"sphere", std::make_shared<SphereField>(Eigen::Vector3f(1, 2, 3), 5), 4.0 / 3.0 * M_PI * 125,
         MeshQuality::standard, 1.0},
        // Flat faces, sharp edges and a fillet blended between them.
        {"plate with post", refinementbodies::plateWithPost(), refinementbodies::plateWithPostVolume,
         MeshQuality::standard, 0.3},
    };
    for (const Case& c : cases) {
        const ExtrudedMesh before = unsimplifiedMesh(*c.field, c.quality);
        const float tolerance =
            BodyMeshPipeline::simplificationTolerance(c.quality, BodyMeshPipeline::gridChoice(*c.field, c.quality, {}));
        const ExtrudedMesh after = MeshSimplification::simplified(before, *c.field, tolerance);

        const MeshValidation::Topology topology = MeshValidation::inspect(after);
        EXPECT_EQ(topology.report, (MeshValidationReport{1, 0, 0})) << c.name;
        EXPECT_EQ(topology.orientedFaults, 0u) << c.name;
        EXPECT_LE(after.triangleCount(), c.kept * static_cast<double>(before.triangleCount())) << c.name;
        EXPECT_EQ(after.normals.size(), after.vertices.size()) << c.name;
        // Within the tolerance, or no farther than the unsimplified mesh strays.
        EXPECT_LE(largestDistance(after, *c.field), std::max(largestDistance(before, *c.field), double(tolerance)))
            << c.name;
        EXPECT_NEAR(ExactBodyMesher::signedVolume(after), c.volume, 0.005 * c.volume) << c.name;
    }
}

TEST(MeshSimplification, BlockFacesKeepOnlyTheirOutlines) {
    // The block minus bore's four outer faces are flat squares with nothing
    // on them: all that stays there is what the crease vertices along their
    // edges need, far below the cell's tiling.
    const auto field = blockminusbore::field(MeshQuality::standard);
    const ExtrudedMesh before = unsimplifiedMesh(*field, MeshQuality::standard);
    const ExtrudedMesh after = MeshSimplification::simplified(before, *field, 0.005f);
    std::size_t onOuterFaces = 0;
    for (std::size_t t = 0; t + 2 < after.indices.size(); t += 3) {
        const Eigen::Vector3f centre = (after.vertices[after.indices[t]] + after.vertices[after.indices[t + 1]] +
                                        after.vertices[after.indices[t + 2]]) /
                                       3;
        if (std::abs(centre.x()) < 1e-3f || std::abs(centre.x() - 30) < 1e-3f) ++onOuterFaces;
    }
    // A face 30 mm wide at 0.5 mm cells has 60 vertices along each edge
    // (and 2 · 60² triangles before).
    EXPECT_LT(onOuterFaces, 2u * 4 * 60 * 3);
    EXPECT_LT(after.triangleCount(), before.triangleCount() / 3);
}

TEST(MeshSimplification, SameResultOnEveryThreadCount) {
    // Flat faces go without asking the field; the fillet asks it. Candidates
    // are looked for and collapses made on the worker pool.
    const std::shared_ptr<const SDFEvaluable> fields[] = {
        blockminusbore::field(MeshQuality::standard), refinementbodies::plateWithPost()};
    for (const auto& field : fields) {
        const ExtrudedMesh before = unsimplifiedMesh(*field, MeshQuality::standard);
        std::vector<ExtrudedMesh> results;
        for (const std::size_t threads : {1u, 3u, 8u}) {
            WorkerPool pool(threads);
            benchsupport::onThreads(
                pool, [&] { results.push_back(MeshSimplification::simplified(before, *field, 0.005f)); });
        }
        EXPECT_LT(results[0].triangleCount(), before.triangleCount() / 2);
        for (std::size_t i = 1; i < results.size(); ++i) {
            EXPECT_TRUE(results[0].vertices == results[i].vertices) << i;
            EXPECT_TRUE(results[0].normals == results[i].normals) << i;
            EXPECT_TRUE(results[0].indices == results[i].indices) << i;
        }
    }
}

TEST(MeshSimplification, TheCallersWeldGivesTheSameMesh) {
    // The pipeline hands over the weld its check made; the simplification
    // then does not weld the mesh again, and must come to the same mesh.
    const auto field = blockminusbore::field(MeshQuality::standard);
    const ExtrudedMesh before = unsimplifiedMesh(*field, MeshQuality::standard);
    const MeshValidation::WeldedTopology welded = MeshValidation::weldedTopology(before);
    ASSERT_EQ(welded.topology.orientedFaults, 0u);
    // Crease copies share positions: the weld matters.
    ASSERT_TRUE(welded.joinsVertices);
    const ExtrudedMesh own = MeshSimplification::simplifiedClosed(before, welded.topology, *field, 0.005f).mesh;
    const ExtrudedMesh given =
        MeshSimplification::simplifiedClosed(before, welded.topology, *field, 0.005f, welded.firstAtPosition).mesh;
    EXPECT_LT(given.triangleCount(), before.triangleCount() / 2);
    EXPECT_TRUE(own.vertices == given.vertices);
    EXPECT_TRUE(own.indices == given.indices);
}

TEST(MeshSimplification, OpenMeshesAndNoToleranceLeaveTheMeshAlone) {
    const SphereField ball({0, 0, 0}, 5);
    ExtrudedMesh open = unsimplifiedMesh(ball, MeshQuality::standard);
    const ExtrudedMesh closed = open;
    open.indices.resize(open.indices.size() - 3);
    const ExtrudedMesh kept = MeshSimplification::simplified(open, ball, 0.01f);
    EXPECT_TRUE(kept.vertices == open.vertices);
    EXPECT_TRUE(kept.indices == open.indices);
    EXPECT_TRUE(MeshSimplification::simplified(closed, ball, 0).indices == closed.indices);
}

TEST(MeshSimplification, ThePipelineSimplifiesUnlessSwitchedOff) {
    const DualContouredBooleans dualContoured;
    const auto field = blockminusbore::field(MeshQuality::standard);
    EXPECT_TRUE(BodyMeshPipeline::simplifies());
    const GeneratedBodyMesh simplified = sealedGenerate(*field, MeshQuality::standard, std::nullopt);
    const SimplificationSwitch unsimplified(false);
    const ExtrudedMesh off = sealedGenerate(*field, MeshQuality::standard, std::nullopt).mesh;
    EXPECT_LT(simplified.mesh.triangleCount(), off.triangleCount() / 2);
    EXPECT_EQ(simplified.validation, (MeshValidationReport{1, 0, 0}));
    // The report is the simplified mesh's own.
    EXPECT_EQ(MeshValidation::inspect(simplified.mesh).report, simplified.validation);
}

// An octahedron on a ball, every face with corners of its own (as crease
// copies are): the faces that cut inside the ball are split until their
// centres and side middles are on it within the tolerance, both copies of a
// side at once, so the mesh stays closed by position and keeps its turn.
TEST(MeshSimplification, RefinementSplitsStrayFacesAndKeepsTheMeshClosed) {
    const SphereField ball(Eigen::Vector3f::Zero(), 5.0f);
    const Eigen::Vector3f tips[] = {{5, 0, 0}, {-5, 0, 0}, {0, 5, 0}, {0, -5, 0}, {0, 0, 5}, {0, 0, -5}};
    ExtrudedMesh octahedron;
    for (const int x : {0, 1}) {
        for (const int y : {2, 3}) {
            for (const int z : {4, 5}) {
                const bool outward = ((x == 0) == (y == 2)) == (z == 4);
                const std::array<int, 3> corners = outward ? std::array{x, y, z} : std::array{x, z, y};
                for (const int corner : corners) {
                    octahedron.indices.push_back(static_cast<std::uint32_t>(octahedron.vertices.size()));
                    octahedron.vertices.push_back(tips[corner]);
                    octahedron.normals.push_back(tips[corner].normalized());
                }
            }
        }
    }
    ASSERT_GT(ExactBodyMesher::signedVolume(octahedron), 0);
    ASSERT_GT(largestDistance(octahedron, ball), 1);

    const ExtrudedMesh refined = MeshSimplification::refined(octahedron, ball, 0.05f);
    EXPECT_LE(largestDistance(refined, ball), 0.05);
    EXPECT_EQ(MeshValidation::weldedTopology(refined).topology.orientedFaults, 0u);
    EXPECT_EQ(refined.normals.size(), refined.vertices.size());
    const double ballVolume = 4 * M_PI * 125 / 3;
    EXPECT_NEAR(ExactBodyMesher::signedVolume(refined), ballVolume, 0.02 * ballVolume);

    // Faces within the tolerance are left as they are.
    EXPECT_TRUE(sameMesh(MeshSimplification::refined(octahedron, ball, 2.5f), octahedron));
}

// A right-angled valley, whose walls meet in a sharp concave crease, and two
// triangles across it at different depths: the middle of each side across
// it steps down the valley's axis onto the crease, the deeper one from where
// the other's first step lands, and both would end at one point. Two
// vertices there are one once a slicer welds them, and the triangles between
// them fold: the side whose middle would land there is kept whole.
TEST(MeshSimplification, RefinementLandsNoMiddleOnAnotherVertex) {
    const Eigen::Vector3f left = Eigen::Vector3f(1, 0, 1).normalized();
    const Eigen::Vector3f right = Eigen::Vector3f(-1, 0, 1).normalized();
    const SDFBoundingBox box{{-2, -2, -1}, {2, 2, 3}};
    const SDFUnion valley(
        std::make_shared<const PlaneField>(left, 0.0f, box), std::make_shared<const PlaneField>(right, 0.0f, box));
    const auto onWalls = [](float x, float y) { return Eigen::Vector3f(x, y, std::abs(x)); };
    const float high = 0.5f, deep = high * (1 - 1 / std::sqrt(2.0f));
    ExtrudedMesh across;
    across.vertices = {
        onWalls(-high, 0), onWalls(high, 0), onWalls(0, 1), onWalls(deep, 0), onWalls(-deep, 0), onWalls(0, -1)};
    across.indices = {0, 1, 2, 3, 4, 5};
    const float tolerance = 0.01f;
    ASSERT_GT(largestDistance(across, valley), 0.1);

    const ExtrudedMesh refined = MeshSimplification::refined(across, valley, tolerance);
    ASSERT_GT(refined.triangleCount(), across.triangleCount());
    for (std::size_t v = 0; v < refined.vertices.size(); ++v) {
        for (std::size_t w = v + 1; w < refined.vertices.size(); ++w) {
            EXPECT_GT((refined.vertices[v] - refined.vertices[w]).norm(), tolerance / 100)
                << "vertices " << v << " and " << w << " at " << refined.vertices[v].transpose();
        }
    }
}
