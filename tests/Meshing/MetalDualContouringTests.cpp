#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "Design/Meshing/MetalDualContouring.hpp"
#include "LogCapture.hpp"

using namespace brenmoor;

namespace {
using State = MetalDualContouring::WarmupState;
}  // namespace

// The warm-up state is process-wide and only moves forward, so the whole life
// cycle is one test.
TEST(MetalDualContouring, WithoutADeviceEveryJobMeshesOnTheProcessor) {
    LogCapture log;
    EXPECT_TRUE(MetalDualContouring::meshingWaitsForWarmup());

    if (MetalDualContouring::warmupState() == State::notStarted) {
        // The application's mode: the first job starts the warm-up and does
        // not wait for it.
        MetalDualContouring::setMeshingWaitsForWarmup(false);
        EXPECT_EQ(MetalDualContouring::forMeshing(), nullptr);
        const auto lines = log.take(AppLogCategory::mesh);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "[MetalDualContouring] Warmup not started yet — meshing this job on CPU.");

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (MetalDualContouring::warmupState() != State::failed && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Both modes now answer nothing at once, silently, from any thread.
    MetalDualContouring::warmUp();
    EXPECT_EQ(MetalDualContouring::warmupState(), State::failed);
    for (bool waits : {false, true}) {
        MetalDualContouring::setMeshingWaitsForWarmup(waits);
        std::vector<std::thread> jobs;
        for (int i = 0; i < 4; ++i) {
            jobs.emplace_back([] { EXPECT_EQ(MetalDualContouring::forMeshing(), nullptr); });
        }
        for (auto& j : jobs) j.join();
    }
    EXPECT_EQ(MetalDualContouring::shared(), nullptr);
    EXPECT_TRUE(log.take(AppLogCategory::mesh).empty());
}
