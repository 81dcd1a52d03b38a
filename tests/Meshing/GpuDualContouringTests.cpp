#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "Design/Meshing/GpuDualContouring.hpp"
#include "LogCapture.hpp"

using namespace brenmoor;

namespace {
using State = GpuDualContouring::WarmupState;
}  // namespace

// The warm-up state is process-wide and only moves forward, so the whole life
// cycle is one test.
TEST(GpuDualContouring, WithoutADeviceEveryJobMeshesOnTheProcessor) {
    LogCapture log;
    EXPECT_TRUE(GpuDualContouring::meshingWaitsForWarmup());

    if (GpuDualContouring::warmupState() == State::notStarted) {
        // The application's mode: the first job starts the warm-up and does
        // not wait for it.
        GpuDualContouring::setMeshingWaitsForWarmup(false);
        EXPECT_EQ(GpuDualContouring::forMeshing(), nullptr);
        const auto lines = log.take(AppLogCategory::mesh);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "[GpuDualContouring] Warmup not started yet — meshing this job on CPU.");

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (GpuDualContouring::warmupState() != State::failed && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Both modes now answer nothing at once, silently, from any thread.
    GpuDualContouring::warmUp();
    EXPECT_EQ(GpuDualContouring::warmupState(), State::failed);
    for (bool waits : {false, true}) {
        GpuDualContouring::setMeshingWaitsForWarmup(waits);
        std::vector<std::thread> jobs;
        for (int i = 0; i < 4; ++i) {
            jobs.emplace_back([] { EXPECT_EQ(GpuDualContouring::forMeshing(), nullptr); });
        }
        for (auto& j : jobs) j.join();
    }
    EXPECT_EQ(GpuDualContouring::shared(), nullptr);
    EXPECT_TRUE(log.take(AppLogCategory::mesh).empty());
}
