#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Design/Design.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Design/Fields/SDFLoftedPolygon.hpp"
#include "Design/Fields/SDFRevolvedPolygon.hpp"
#include "Design/Meshing/GpuDualContouring.hpp"
#include "Design/Meshing/SurfaceProjection.hpp"
#include "GpuTestSupport.hpp"
#include "LogCapture.hpp"
#include "ProfileBodies.hpp"
#include "TestLeaves.hpp"

using namespace brenmoor;
using Eigen::Vector3f;

namespace {

// An L-shaped outline extruded 5: flat walls and caps whose points lie away
// from every edge, so the processor's closed-form gradient and the kernel's
// differences agree.
struct ExtrudedLFixture {
    std::shared_ptr<Design> design = Design::create();
    SDFExtrudedPolygon leaf{*profilebodies::extrusion(design, {{0, 0}, {6, 0}, {6, 2}, {2, 2}, {2, 4}, {0, 4}}, 5),
                            *design, std::nullopt, 0};
};

// Points off the walls and caps by up to a third of a unit, in and out.
std::vector<Vector3f> nearSurfacePoints() {
    std::vector<Vector3f> points;
    for (float off : {-0.3f, -0.05f, 0.12f, 0.33f}) {
        for (float t : {0.7f, 1.5f, 2.9f, 4.1f}) {
            points.emplace_back(3 + t / 4, -off, 1 + t / 2);     // the wall y = 0
            points.emplace_back(6 + off, 1, 0.5f + t);           // the wall x = 6
            points.emplace_back(1 + t / 5, 3, 5 + off);          // the top cap
            points.emplace_back(0.5f + t, 1, -off);              // the bottom cap
            points.emplace_back(1 + t / 5, 4 + off, 1 + t / 2);  // the wall y = 4
        }
    }
    return points;
}

// A ring (radii 2 to 4, 3 high, about the y axis) and points off its outer
// and inner walls and its two faces.
std::vector<Vector3f> nearRingPoints() {
    std::vector<Vector3f> points;
    for (float off : {-0.3f, -0.05f, 0.12f, 0.33f}) {
        for (float turn : {0.4f, 1.9f, 3.5f, 5.2f}) {
            const Vector3f radial(std::cos(turn), 0, std::sin(turn)), up(0, 1, 0);
            points.push_back((4 + off) * radial + (0.7f + turn / 4) * up);
            points.push_back((2 - off) * radial + (2.3f - turn / 4) * up);
            points.push_back((2.6f + turn / 8) * radial + (3 + off) * up);
            points.push_back((3.4f - turn / 8) * radial - off * up);
        }
    }
    return points;
}

// A loft from a 4 × 4 square at z = 0 to a 2 × 2 one at z = 4, and points
// off its slanted walls (along x or y) and its caps.
std::vector<Vector3f> nearLoftPoints() {
    std::vector<Vector3f> points;
    for (float off : {-0.3f, -0.05f, 0.12f, 0.33f}) {
        for (float z : {1.0f, 1.8f, 2.5f, 3.1f}) {
            const float wall = 2 - z / 4;
            points.emplace_back(wall + off, z / 5 - 0.3f, z);
            points.emplace_back(z / 6 - 0.2f, -wall - off, z);
            points.emplace_back(z / 4 - 0.5f, 0.3f - z / 5, 4 + off);
            points.emplace_back(0.6f - z / 3, z / 4 - 0.4f, -off);
        }
    }
    return points;
}

}  // namespace

// The kernel lands where the processor's two Newton steps land, with the
// field's normal there, for each kind of leaf it evaluates.
TEST(GpuProjection, MovesVerticesOntoTheLeafAsTheProcessorDoes) {
    const auto mesher = gputest::forcedMesher();
    BRENMOOR_REQUIRE_GPU(mesher);
    const ExtrudedLFixture f;
    const auto design = Design::create();
    const SDFRevolvedPolygon ring(
        *profilebodies::revolution(design, profilebodies::rectangle(2, 0, 2, 3), {0, 0}, {0, 1}, 360), *design,
        std::nullopt, 0);
    const int top = profilebodies::horizontalPlane(design, 4);
    const SDFLoftedPolygon loft(
        *profilebodies::loft(0, profilebodies::square(2), top, profilebodies::square(1)), *design, std::nullopt, 0);
    const struct {
        const char* what;
        const SDFEvaluable& leaf;
        std::vector<Vector3f> points;
    } cases[] = {
        {"extrusion", f.leaf, nearSurfacePoints()},
        {"revolution", ring, nearRingPoints()},
        {"loft", loft, nearLoftPoints()},
    };
    for (const auto& c : cases) {
        ExtrudedMesh mesh;
        mesh.vertices = c.points;
        mesh.normals.assign(mesh.vertices.size(), Vector3f(1, 0, 0));
        mesh.indices = {0, 1, 2, 2, 3, 0};
        const auto projected = mesher->projectVerticesGPU(mesh, c.leaf, 0.5f);
        ASSERT_TRUE(projected) << c.what;
        EXPECT_EQ(projected->indices, mesh.indices) << c.what;
        ASSERT_EQ(projected->vertices.size(), mesh.vertices.size()) << c.what;
        ASSERT_EQ(projected->normals.size(), mesh.vertices.size()) << c.what;
        for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
            const auto expected = DualContouring::projectedVertexWithGradient(mesh.vertices[i], c.leaf, 0.5f);
            EXPECT_LT((projected->vertices[i] - expected.position).norm(), 5e-4f) << c.what << " " << i;
            EXPECT_LT(std::fabs(c.leaf.evaluate(projected->vertices[i])), 1e-4f) << c.what << " " << i;
            EXPECT_GT(projected->normals[i].dot(expected.gradient.normalized()), 0.9999f) << c.what << " " << i;
        }
    }
}

TEST(GpuProjection, RefusesWhatItCannotServeAndLongMoves) {
    const auto mesher = gputest::forcedMesher();
    BRENMOOR_REQUIRE_GPU(mesher);
    const ExtrudedLFixture f;
    const SphereField ball({0, 0, 0}, 1);
    const ExtrudedMesh empty;
    ASSERT_TRUE(mesher->projectVerticesGPU(empty, ball, 0.5f));
    EXPECT_TRUE(mesher->projectVerticesGPU(empty, ball, 0.5f)->vertices.empty());

    ExtrudedMesh mesh;
    mesh.vertices = nearSurfacePoints();
    DebugLogging debug;
    LogCapture log;
    EXPECT_FALSE(mesher->projectVerticesGPU(mesh, ball, 0.5f)) << "a field the kernels do not evaluate";
    EXPECT_TRUE(log.take(AppLogCategory::mesh).empty());
    // A cell size of 0 allows moves of 0.0008; the first vertex moves 0.3.
    EXPECT_FALSE(mesher->projectVerticesGPU(mesh, f.leaf, 0));
    EXPECT_EQ(log.take(AppLogCategory::mesh),
              std::vector<std::string>{"[GpuDC] project_vertices sanity check failed (move/finite); CPU fallback"});
}
