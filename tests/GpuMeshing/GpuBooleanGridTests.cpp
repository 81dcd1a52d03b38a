#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BlockMinusBore.hpp"
#include "Design/Fields/SDFBlendedBooleans.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFDataPacker.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/DualContouringBackend.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "GpuTestSupport.hpp"
#include "LogCapture.hpp"
#include "ProfileBodies.hpp"

using namespace brenmoor;
using namespace profilebodies;

namespace {

using Field = std::shared_ptr<const SDFEvaluable>;

constexpr double pi = 3.14159265358979323846;

// A 10 × 8 × 2 plate and `count` round pins (radius 0.8, 12 sides) standing
// through it, 2 out on either side, in rows of five; as many leaves as pins,
// joined left to right.
struct PlateAndPins {
    std::shared_ptr<Design> design = Design::create();
    Field plate = leaf(extrusion(design, rectangle(0, 0, 10, 8), 2));

    Field leaf(const std::shared_ptr<ExtrudedBody>& body) const {
        return std::make_shared<SDFExtrudedPolygon>(*body, *design, std::nullopt, 0);
    }

    // Symmetric about the plate's bottom face; a flush pin is as tall as the
    // plate and shares both its faces.
    Field pins(int count, double height = 6, bool flush = false) const {
        Field joined;
        for (int n = 0; n < count; ++n) {
            const Field pin =
                leaf(extrusion(design, regularPolygon(12, 0.8, {1 + 2 * (n % 5), 1 + 2 * (n / 5)}), flush ? 2 : height,
                               flush ? ExtrusionDirection::positive : ExtrusionDirection::symmetric));
            joined = joined ? std::make_shared<SDFUnion>(joined, pin) : pin;
        }
        return joined;
    }
};

int linesStartingWith(const std::vector<std::string>& lines, const std::string& start) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

void expectClosedWithin(const ExtrudedMesh& mesh, double volume, double tolerance, const std::string& what) {
    const MeshValidationReport report = MeshValidation::validate(mesh);
    EXPECT_EQ(report.boundaryEdgeCount, 0) << what;
    EXPECT_EQ(report.nonManifoldEdgeCount, 0) << what;
    EXPECT_NEAR(ExactBodyMesher::signedVolume(mesh), volume, tolerance * volume) << what;
}

}  // namespace

// A tree of seventeen leaves is past what packs whole: its top node's
// operands (a packed tree of sixteen pins and a leaf) are sampled on the
// device and combined here, as each node combines its operands' values.
TEST(GpuBooleanGrid, NodesThatDoNotPackCombineTheirOperandsAsTheProcessorDoes) {
    const auto mesher = gputest::forcedMesher();
    BRENMOOR_REQUIRE_GPU(mesher);
    const PlateAndPins f;
    const Field pins = f.pins(16), plate = f.plate;
    const struct {
        const char* node;
        Field field;
    } cases[] = {
        {"SDFUnion", std::make_shared<SDFUnion>(pins, plate)},
        {"SDFDifference", std::make_shared<SDFDifference>(plate, pins)},
        {"SDFIntersection", std::make_shared<SDFIntersection>(pins, plate)},
        {"SDFSmoothUnion", std::make_shared<SDFSmoothUnion>(pins, plate, 0.4f)},
        {"SDFSmoothDifference", std::make_shared<SDFSmoothDifference>(plate, pins, 0.3f)},
        {"SDFSmoothIntersection", std::make_shared<SDFSmoothIntersection>(pins, plate, 0.3f)},
        {"SDFChamferUnion", std::make_shared<SDFChamferUnion>(pins, plate, 0.4f)},
        {"SDFChamferDifference", std::make_shared<SDFChamferDifference>(plate, pins, 0.3f)},
        {"SDFChamferIntersection", std::make_shared<SDFChamferIntersection>(pins, plate, 0.3f)},
        {"SDFOffset", std::make_shared<SDFOffset>(std::make_shared<SDFUnion>(pins, plate), 0.25f)},
    };
    DebugLogging debug;
    LogCapture log;
    for (const auto& c : cases) {
        ASSERT_FALSE(SDFDataPacker::packCSG(*c.field)) << c.node;
        const DCGridParams g = gputest::gridOver(*c.field, 24);
        log.clear();
        const auto values = mesher->sampleBooleanGrid(*c.field, g);
        ASSERT_TRUE(values) << c.node;
        // Outside, the processor's union skips an operand whose box lies
        // beyond the other's value, which leaves a larger value where the
        // skipped leaf's is a bound below its box distance (an extrusion's
        // edges): the two may differ there, never in side.
        gputest::expectGridMatches(*c.field, g, *values, c.node, true);
        const auto lines = log.take(AppLogCategory::mesh);
        EXPECT_EQ(lines.front(), std::string("[GpuDC] Boolean grid combine: ") + c.node);
    }
}

TEST(GpuBooleanGrid, ANodeGivesNothingWhenAnOperandCannotBeSampled) {
    const auto mesher = gputest::forcedMesher();
    BRENMOOR_REQUIRE_GPU(mesher);
    const PlateAndPins f;
    const auto twistedBody = extrusion(f.design, square(1, 5, 4), 3);
    twistedBody->twistDegrees = 45;
    const Field twisted = f.leaf(twistedBody);
    ASSERT_FALSE(SDFDataPacker::packForGpu(*twisted));
    // The second operand, seventeen leaves, would log a combine of its own
    // if it were sampled.
    const Field first = std::make_shared<SDFUnion>(twisted, f.pins(17));
    Eigen::Matrix4d moved = Eigen::Matrix4d::Identity();
    moved(0, 3) = 2;
    const struct {
        const char* what;
        Field field;
        std::vector<std::string> lines;
    } cases[] = {
        {"an unsampled first operand ends the node",
         first,
         {"[GpuDC] Boolean grid combine: SDFUnion", "[GpuDC] Boolean grid combine: SDFExtrudedPolygon"}},
        {"a transform over a tree that does not pack",
         std::make_shared<SDFTransformed>(std::make_shared<SDFUnion>(f.pins(16), f.plate), moved, 1.0),
         {"[GpuDC] Boolean grid combine: SDFTransformed"}},
    };
    DebugLogging debug;
    LogCapture log;
    for (const auto& c : cases) {
        const DCGridParams g = gputest::gridOver(*c.field, 8);
        log.clear();
        EXPECT_FALSE(mesher->sampleBooleanGrid(*c.field, g)) << c.what;
        EXPECT_EQ(log.take(AppLogCategory::mesh), c.lines) << c.what;
    }
}

// Boolean bodies are sampled on the device (packed whole or combined here)
// and meshed here from those values, then pulled onto the surface; closed,
// within the quality's volume tolerance.
TEST(GpuBooleanGrid, BooleanBodiesMeshFromTheirGridSampledOnTheDevice) {
    const auto mesher = gputest::forcedMesher();
    BRENMOOR_REQUIRE_GPU(mesher);
    const PlateAndPins f;
    const double pinArea = 6 * 0.64 * std::sin(pi / 6);  // a regular 12-gon of radius 0.8
    const Field holes = f.pins(4);
    const Field pins = f.pins(17);
    // The holes, 3.2 cells in radius, come out up to 5 % small in the
    // processor's dual contouring (0.8 % of the plate); the others within 0.5 %.
    const struct {
        const char* what;
        Field field;
        double volume;
        float cellSize;
        double tolerance;
    } cases[] = {
        {"plate with four holes", std::make_shared<SDFDifference>(f.plate, holes), 160.0 - 4 * pinArea * 2, 0.25f,
         0.01},
        // The cutters' ends lie on the plate's faces, and so do grid planes.
        {"plate with four flush holes", std::make_shared<SDFDifference>(f.plate, f.pins(4, 2, true)),
         160.0 - 4 * pinArea * 2, 0.25f, 0.01},
        {"block minus bore", blockminusbore::field(MeshQuality::standard), blockminusbore::volume, 0.5f, 0.005},
        {"plate and seventeen pins", std::make_shared<SDFUnion>(f.plate, pins), 160.0 + 17 * pinArea * 4, 0.2f, 0.005},
    };
    DebugLogging debug;
    LogCapture log;
    for (const auto& c : cases) {
        log.clear();
        const DualContouring::BackendMesh result = DualContouring::meshWithBackend(*c.field, c.cellSize, 128);
        EXPECT_EQ(result.backend, MeshExecutionBackend::gpuBooleanGrid) << c.what;
        ASSERT_TRUE(result.mesh.isWellFormed()) << c.what;
        expectClosedWithin(result.mesh, c.volume, c.tolerance, c.what);
        const auto lines = log.take(AppLogCategory::mesh);
        EXPECT_EQ(linesStartingWith(lines, "[DC] GPU-sampled grid for "), 1) << c.what;
        EXPECT_EQ(linesStartingWith(lines, "[DC] CPU grid sampling"), 0) << c.what;
        const auto onProcessor = DualContouring::meshWithBackend(*c.field, c.cellSize, 128, nullptr);
        EXPECT_EQ(result.mesh.indices, onProcessor.mesh.indices) << c.what;
        EXPECT_EQ(result.mesh.vertices, onProcessor.mesh.vertices) << c.what;
    }
}

// A union over a difference with an offset operand, sampled on the device:
// cutters flush with the plate's faces leave their holes open, as on the
// processor.
TEST(GpuBooleanGrid, TreesMeshedWithExactGradientsKeepFlushHolesOpen) {
    const auto mesher = gputest::forcedMesher();
    BRENMOOR_REQUIRE_GPU(mesher);
    const PlateAndPins f;
    const double pinArea = 6 * 0.64 * std::sin(pi / 6);
    const Field offsetPlate = std::make_shared<SDFOffset>(f.plate, 0.0f);
    const Field tab = f.leaf(extrusion(f.design, rectangle(9, 0, 3, 8), 2));
    const Field field =
        std::make_shared<SDFUnion>(std::make_shared<SDFDifference>(offsetPlate, f.pins(4, 2, true)), tab);
    const DualContouring::BackendMesh result = DualContouring::meshWithBackend(*field, 0.25f, 128);
    EXPECT_EQ(result.backend, MeshExecutionBackend::gpuBooleanGrid);
    ASSERT_TRUE(result.mesh.isWellFormed());
    expectClosedWithin(result.mesh, 192.0 - 4 * pinArea * 2, 0.005, "plate and tab with four flush holes");
    // A skin over a hole is thin enough to hide in the volume: look into each hole.
    for (const Eigen::Vector3f& v : result.mesh.vertices) {
        for (int n = 0; n < 4; ++n) {
            EXPECT_GT(std::hypot(v.x() - float(1 + 2 * n), v.y() - 1.0f), 0.6f)
                << "vertex (" << v.x() << ", " << v.y() << ", " << v.z() << ") inside hole " << n;
        }
    }
}

TEST(GpuBooleanGrid, ValuesOfAnotherGridAreRefusedBeforeTheDeviceIsAsked) {
    const auto mesher = gputest::forcedMesher();
    BRENMOOR_REQUIRE_GPU(mesher);
    const Field field = blockminusbore::field(MeshQuality::preview);
    const auto axes = DualContouring::uniformGridAxes(*field, 2, 64);
    ASSERT_TRUE(axes);
    const std::vector<float> values(static_cast<std::size_t>(axes->vertexCount()) - 1, 1.0f);
    DebugLogging debug;
    LogCapture log;
    EXPECT_FALSE(mesher->meshFromGrid(values, *field, 2, 64));
    EXPECT_EQ(log.take(AppLogCategory::mesh),
              (std::vector<std::string>{"[GpuDC] GPU mesh from grid started \u2014 cellSize: 2.0, maxCells: 64",
                                        "[GpuDC] Grid values count mismatch: " + std::to_string(values.size()) +
                                            " vs expected " + std::to_string(axes->vertexCount())}));
}
