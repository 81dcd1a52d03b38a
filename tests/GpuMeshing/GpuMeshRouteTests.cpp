/*
 * Each field is meshed twice through the same entry point, once with the device's mesher and once
 * without one, and the two meshes are compared index by index and vertex by vertex. The fields
 * range from single leaves to blended and offset booleans. The reported backend is checked as
 * well, since matching meshes alone would not show which route made them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "BlockMinusBore.hpp"
#include "Design/Fields/SDFBlendedBooleans.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFRevolvedPolygon.hpp"
#include "Design/Meshing/DualContouringBackend.hpp"
#include "GpuTestSupport.hpp"
#include "LogCapture.hpp"
#include "ProfileBodies.hpp"

using namespace brenmoor;
using namespace profilebodies;

// The device samples the grid and the processor does the rest, so a forced
// route gives the processor's mesh: the same triangles, each vertex within
// a millionth of the part's size (the kernels' and the processor's
// single-precision sums may round apart).
TEST(GpuMeshRouteTest, TheDeviceGivesTheProcessorsMesh) {
    const auto mesher = gputest::forcedMesher();
    BRENMOOR_REQUIRE_GPU(mesher);
    const auto design = Design::create();
    auto plate = extrusion(design, rectangle(0, 0, 10, 8), 5);
    plate->holes = std::vector<Outline>{square(1.5, 5, 4)};
    const auto plateLeaf = std::make_shared<SDFExtrudedPolygon>(*plate, *design, std::nullopt, 0);
    const auto post = extrusion(design, square(2, 3, 3), 4);
    const auto postLeaf = std::make_shared<SDFExtrudedPolygon>(*post, *design, std::nullopt, 0);
    const auto ring = revolution(design, rectangle(4, 0, 2, 3), {0, 0}, {0, 1}, 360);
    const auto ringLeaf = std::make_shared<SDFRevolvedPolygon>(*ring, *design, std::nullopt, 0);
    const struct {
        const char* what;
        std::shared_ptr<const SDFEvaluable> field;
        float cellSize;
    } cases[] = {
        {"a plate with a square hole", plateLeaf, 0.25f},
        {"a revolved ring", ringLeaf, 0.25f},
        {"block minus bore", blockminusbore::field(MeshQuality::standard), 1},
        {"smooth union", std::make_shared<SDFSmoothUnion>(plateLeaf, postLeaf, 1.0f), 0.25f},
        {"chamfered difference", std::make_shared<SDFChamferDifference>(plateLeaf, postLeaf, 0.5f), 0.25f},
        {"offset union", std::make_shared<SDFOffset>(std::make_shared<SDFUnion>(plateLeaf, postLeaf), 0.3f), 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The mesher argument is the only difference between the two calls. A null mesher selects
        // the processor's route, which reports itself as cpuFallback.
        const auto onDevice = DualContouring::meshWithBackend(*c.field, c.cellSize, 128, mesher.get());
        const auto onProcessor = DualContouring::meshWithBackend(*c.field, c.cellSize, 128, nullptr);
        // Without this check, a device route that fell back to the processor would be compared
        // with itself and pass.
        EXPECT_EQ(onDevice.backend, MeshExecutionBackend::gpuBooleanGrid);
        EXPECT_EQ(onProcessor.backend, MeshExecutionBackend::cpuFallback);
        // Two empty meshes would also be equal, so the reference must contain triangles.
        ASSERT_FALSE(onProcessor.mesh.indices.empty());
        EXPECT_EQ(onDevice.mesh.indices, onProcessor.mesh.indices);
        // Fatal, because the loop below reads both vertex lists with one index.
        ASSERT_EQ(onDevice.mesh.vertices.size(), onProcessor.mesh.vertices.size());
        const SDFBoundingBox box = c.field->boundingBox();
        // The scale is the longest side of the bounding box: for the plate that is 10, which
        // allows 0.00001.
        const float tolerance = 1e-6f * (box.max - box.min).maxCoeff();
        float farthest = 0;
        // The measure is the largest difference along a single axis, not the distance between the
        // two points.
        for (std::size_t i = 0; i < onDevice.mesh.vertices.size(); ++i)
            farthest =
                std::max(farthest, (onDevice.mesh.vertices[i] - onProcessor.mesh.vertices[i]).cwiseAbs().maxCoeff());
        EXPECT_LE(farthest, tolerance);
    }
}
