#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Design/Meshing/DualContouringBackend.hpp"
#include "Design/Meshing/GpuDualContouring.hpp"
#include "Design/Meshing/GpuRouteMode.hpp"
#include "Design/Meshing/OpenCLRuntime.hpp"
#include "GpuTestSupport.hpp"
#include "LogCapture.hpp"
#include "TestLeaves.hpp"

using namespace brenmoor;

namespace {

using State = GpuDualContouring::WarmupState;

struct WarmupCase {
    const char* name;
    const char* mode;          // BRENMOOR_GPU
    const char* kernelSource;  // in place of the program's library, or null
    bool needsDevice;          // the case means something only where a device exists
    State expected;
    int libraryBuilds;
    std::optional<std::string> logLine;  // the one mesh line the warm-up logs, up to its variable tail
    bool withoutDrivers = false;         // the OpenCL loader finds no driver
};

const std::vector<WarmupCase>& warmupCases() {
    static const std::vector<WarmupCase> cases = {
        {"forced on the machine's device", "force", nullptr, true, State::ready, 1,
         "[GpuDualContouring] GPU pipelines ready ("},
        {"disabled", "off", nullptr, false, State::failed, 0, std::nullopt},
        {"a library that does not compile", "force",
         "__kernel void sdf_sample_profile_2d(__global float* out) { out[0] = undeclaredName; }", true, State::failed,
         1, "[GpuDualContouring] Init failed; GPU meshing disabled: Kernel library build failed: "},
        {"a library without the kernel", "force", "__kernel void another(__global float* out) { out[0] = 1.0f; }", true,
         State::failed, 1,
         "[GpuDualContouring] Init failed; GPU meshing disabled: Missing kernel: sdf_sample_profile_2d"},
        {"forced where no driver is installed", "force", nullptr, false, State::failed, 0,
         "[GpuDualContouring] BRENMOOR_GPU=force, but no OpenCL device can be used: ", true},
    };
    return cases;
}

// Runs in a fresh process: three warm-ups (two at once), then the meshing
// entry in both modes and, when the route failed, a mesh on the processor.
// Answers what went wrong, or nothing.
std::string runWarmupScenario(const WarmupCase& c) {
    std::string problems;
    const auto check = [&](bool ok, const std::string& what) {
        if (!ok) problems += what + "; ";
    };
    if (c.kernelSource) GpuDualContouring::setKernelSourceForTesting(c.kernelSource);
    LogCapture log;
    check(GpuDualContouring::warmupState() == State::notStarted, "state before the warm-up");
    std::thread first(GpuDualContouring::warmUp), second(GpuDualContouring::warmUp);
    first.join();
    second.join();
    GpuDualContouring::warmUp();
    check(GpuDualContouring::warmupState() == c.expected, "state after the warm-up");
    check(GpuDualContouring::libraryBuildsForTesting() == c.libraryBuilds,
          "library built " + std::to_string(GpuDualContouring::libraryBuildsForTesting()) + " times");
    const auto lines = log.take(AppLogCategory::mesh);
    if (c.logLine) {
        check(lines.size() == 1 && lines[0].rfind(*c.logLine, 0) == 0,
              "log: " + (lines.empty() ? std::string("nothing") : lines[0]));
    } else {
        check(lines.empty(), "a line was logged");
    }
    for (bool waits : {true, false}) {
        GpuDualContouring::setMeshingWaitsForWarmup(waits);
        check((GpuDualContouring::forMeshing() != nullptr) == (c.expected == State::ready), "forMeshing");
    }
    GpuDualContouring::setMeshingWaitsForWarmup(true);
    if (c.expected == State::failed) {
        const SphereField ball({0, 0, 0}, 2);
        const auto result = DualContouring::meshWithBackend(ball, 0.5f, 64);
        check(result.backend == MeshExecutionBackend::cpuFallback && !result.mesh.indices.empty(),
              "the processor meshed nothing");
    }
    check(log.take(AppLogCategory::mesh).empty() || c.expected == State::failed, "forMeshing logged");
    return problems;
}

void exitWithScenario(const WarmupCase& c) {
    setenv("BRENMOOR_GPU", c.mode, 1);
    // An empty vendor folder: the loader lists no platform.
    char noDrivers[] = "/tmp/brenmoor-no-icd-XXXXXX";
    if (c.withoutDrivers) {
        if (!mkdtemp(noDrivers)) std::_Exit(2);
        setenv("OCL_ICD_VENDORS", noDrivers, 1);
        unsetenv("OCL_ICD_FILENAMES");
    }
    const std::string problems = runWarmupScenario(c);
    if (c.withoutDrivers) std::filesystem::remove(noDrivers);
    std::fputs(problems.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(problems.empty() ? 0 : 1);
}

}  // namespace

TEST(GpuWarmup, BuildsTheLibraryOnceAndFailsQuietlyToTheProcessor) {
    for (const WarmupCase& c : warmupCases()) {
        SCOPED_TRACE(c.name);
        if (c.needsDevice && !(GpuDualContouring::builtWithOpenCL() && gputest::poclInstalled())) continue;
        EXPECT_EXIT(exitWithScenario(c), testing::ExitedWithCode(0), "") << c.name;
    }
}

TEST(GpuRouteModes, NamesTheForcedAndTheDisabledRoute) {
    const struct {
        const char* text;
        std::optional<GpuRouteMode> mode;
    } cases[] = {{"force", GpuRouteMode::force},
                 {"off", GpuRouteMode::off},
                 {"", std::nullopt},
                 {"FORCE", std::nullopt},
                 {"on", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(GpuRouteModes::fromText(c.text), c.mode) << c.text;
}

// Without a graphics processor (PoCL offers only the processor itself) the
// automatic route takes no device; forced, it takes the processor's.
TEST(GpuRoute, TakesAProcessorDeviceOnlyWhenForced) {
    if (!GpuDualContouring::builtWithOpenCL()) {
        EXPECT_FALSE(gputest::poclInstalled()) << "PoCL is installed but the program was built without OpenCL";
        EXPECT_EQ(gputest::forcedMesher(), nullptr);
        return;
    }
    const auto mesher = gputest::forcedMesher();
    BRENMOOR_REQUIRE_GPU(mesher);
    EXPECT_EQ(GpuDualContouring::warmupState(), State::ready);
}

// The automatic mode does not start drivers that only drive the processor:
// starting PoCL took about a quarter of a second of every render.
TEST(GpuRoute, SkipsStartingDriversThatOnlyDriveTheProcessor) {
    char pattern[] = "/tmp/brenmoor-icd-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder(pattern);
    const auto write = [&](const char* name, const char* library) { std::ofstream(folder / name) << library << "\n"; };
    EXPECT_TRUE(OpenCLRuntime::onlyProcessorDriversIn(folder)) << "no driver";
    write("pocl.icd", "libpocl.so.2.10.0");
    write("notes.txt", "libRusticlOpenCL.so.1");
    EXPECT_TRUE(OpenCLRuntime::onlyProcessorDriversIn(folder)) << "PoCL alone";
    write("rusticl.icd", "libRusticlOpenCL.so.1");
    EXPECT_FALSE(OpenCLRuntime::onlyProcessorDriversIn(folder)) << "PoCL beside a graphics driver";

    // What a render asks before it loads any driver, through the loader's
    // own variables.
    const char* vendorsBefore = std::getenv("OCL_ICD_VENDORS");
    const std::string savedVendors = vendorsBefore ? vendorsBefore : "";
    setenv("OCL_ICD_VENDORS", folder.c_str(), 1);
    EXPECT_TRUE(OpenCLRuntime::mayChooseDevice(GpuRouteMode::automatic)) << "a graphics driver listed";
    EXPECT_FALSE(OpenCLRuntime::mayChooseDevice(GpuRouteMode::off));
    std::filesystem::remove(folder / "rusticl.icd");
    EXPECT_FALSE(OpenCLRuntime::mayChooseDevice(GpuRouteMode::automatic)) << "PoCL alone";
    EXPECT_TRUE(OpenCLRuntime::mayChooseDevice(GpuRouteMode::force));
    if (vendorsBefore) {
        setenv("OCL_ICD_VENDORS", savedVendors.c_str(), 1);
    } else {
        unsetenv("OCL_ICD_VENDORS");
    }
    std::filesystem::remove_all(folder);
}
