/*
 * Runs a one-time warm-up as a small state machine and decides per mesh job whether to wait for
 * it. The state moves from notStarted through compiling to ready or failed, and the last two are
 * final. Whichever caller finds notStarted does the work; callers arriving meanwhile sleep until
 * it ends. Jobs that must not block only read the state and leave the work to a background queue.
 * Here the warm-up ends in failed, since there is no instance to hand out.
 */
#include "Design/Meshing/MetalDualContouring.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/SerialQueue.hpp"

namespace brenmoor {

namespace {

// `state` is read and written only under `mutex`; `changed` signals that it has left compiling.
struct WarmupControl {
    std::mutex mutex;
    std::condition_variable changed;
    MetalDualContouring::WarmupState state = MetalDualContouring::WarmupState::notStarted;
};

WarmupControl& control() {
    static WarmupControl instance;
    return instance;
}

std::atomic<bool>& waitsFlag() {
    static std::atomic<bool> waits{true};
    return waits;
}

// Background queue for a warm-up started by a job that does not wait. Made
// after control(), so it is torn down (finishing its task) before control is.
SerialQueue& warmupQueue() {
    static SerialQueue queue("brenmoor.mesh.gpu-warmup");
    return queue;
}

}  // namespace

std::shared_ptr<MetalDualContouring> MetalDualContouring::shared() {
    // No graphics-processor device is available to this build; like a machine
    // without one, creation fails silently and stays failed.
    return nullptr;
}

void MetalDualContouring::warmUp() {
    WarmupControl& c = control();
    {
        std::unique_lock lock(c.mutex);
        if (c.state == WarmupState::ready || c.state == WarmupState::failed) return;
        if (c.state == WarmupState::compiling) {
            // The predicate is tested again after each wake-up, so a spurious one does not let the
            // caller through early.
            c.changed.wait(lock, [&] { return c.state != WarmupState::compiling; });
            return;
        }
        // Set under the same lock as the checks above, so only one thread gets past this block.
        c.state = WarmupState::compiling;
    }
    const auto start = std::chrono::steady_clock::now();

    // The expensive part runs outside the lock so non-waiting readers are
    // never held up.
    const bool available = shared() != nullptr;

    {
        // Stored under the mutex so that a waiter cannot test the old state and then go to sleep
        // after the notification.
        std::lock_guard lock(c.mutex);
        c.state = available ? WarmupState::ready : WarmupState::failed;
    }
    c.changed.notify_all();
    if (available) {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        AppLogger::log(
            AppLogLevel::info, AppLogCategory::mesh,
            "[MetalDualContouring] GPU pipelines ready (" + NumericFormatting::format(ms, 0) + "ms warmup).");
    }
}

std::shared_ptr<MetalDualContouring> MetalDualContouring::forMeshing() {
    if (meshingWaitsForWarmup()) {
        warmUp();
        return shared();
    }
    // Copied out so that the lock is released before logging or queueing.
    WarmupState state;
    {
        std::lock_guard lock(control().mutex);
        state = control().state;
    }
    switch (state) {
        case WarmupState::notStarted:
            // Two jobs may both read notStarted and queue a task each; the later task finds the
            // state already moved on and does not repeat the work.
            warmupQueue().async([] { warmUp(); });
            AppLogger::log(AppLogLevel::info, AppLogCategory::mesh,
                           "[MetalDualContouring] Warmup not started yet — meshing this job on CPU.");
            return nullptr;
        case WarmupState::compiling:
            AppLogger::log(AppLogLevel::info, AppLogCategory::mesh,
                           "[MetalDualContouring] GPU pipelines still compiling — meshing this job on CPU.");
            return nullptr;
        case WarmupState::failed: return nullptr;
        case WarmupState::ready: return shared();
    }
    return nullptr;
}

bool MetalDualContouring::meshingWaitsForWarmup() { return waitsFlag().load(); }

void MetalDualContouring::setMeshingWaitsForWarmup(bool waits) { waitsFlag().store(waits); }

MetalDualContouring::WarmupState MetalDualContouring::warmupState() {
    // A snapshot: another thread may change the state as soon as the lock is released.
    std::lock_guard lock(control().mutex);
    return control().state;
}

std::optional<std::vector<float>> MetalDualContouring::sampleProfileGrid2D(
    const std::optional<std::vector<CurveSegment2D>>& segments, const Polygon2f& polygon,
    const std::optional<std::vector<std::vector<CurveSegment2D>>>& holeSegments,
    const std::vector<Polygon2f>& holePolygons, float originX, float originY, float cellSize, int nx, int ny) const {
    return std::nullopt;
}

}  // namespace brenmoor
