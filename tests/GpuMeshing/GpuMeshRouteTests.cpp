#include <gtest/gtest.h>

#include <memory>

#include "BlockMinusBore.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Design/Meshing/DualContouringBackend.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "GpuTestSupport.hpp"
#include "LogCapture.hpp"
#include "ProfileBodies.hpp"

using namespace brenmoor;
using namespace profilebodies;

namespace {

void expectClosedWithVolume(const ExtrudedMesh& mesh, double volume, const char* what) {
    const MeshValidationReport report = MeshValidation::validate(mesh);
    EXPECT_EQ(report.boundaryEdgeCount, 0) << what;
    EXPECT_EQ(report.nonManifoldEdgeCount, 0) << what;
    EXPECT_NEAR(ExactBodyMesher::signedVolume(mesh), volume, 0.005 * volume) << what;
}

}  // namespace

TEST(GpuMeshRouteTest, ALeafMeshesOnTheDeviceAndATreeFromItsGridThere) {
    const auto mesher = gputest::forcedMesher();
    BRENMOOR_REQUIRE_GPU(mesher);
    LogCapture log;
    DebugLogging debug;
    const auto design = Design::create();
    auto plate = extrusion(design, rectangle(0, 0, 10, 8), 5);
    plate->holes = std::vector<Outline>{square(1.5, 5, 4)};
    const SDFExtrudedPolygon leaf(*plate, *design, std::nullopt, 0);

    const DualContouring::BackendMesh direct = DualContouring::meshWithBackend(leaf, 0.25f, 128);
    EXPECT_EQ(direct.backend, MeshExecutionBackend::gpuDirect);
    expectClosedWithVolume(direct.mesh, 400.0 - 9.0 * 5, "plate");

    // A tree is sampled and meshed from its grid on the device.
    log.clear();
    const DualContouring::BackendMesh sampled =
        DualContouring::meshWithBackend(*blockminusbore::field(MeshQuality::standard), 1, 128);
    EXPECT_FALSE(log.contains("[DC] CPU grid sampling (SIMD8, 36 z-slices)..."));
    EXPECT_EQ(sampled.backend, MeshExecutionBackend::gpuBooleanGrid);
    expectClosedWithVolume(sampled.mesh, blockminusbore::volume, "block minus bore");
}
