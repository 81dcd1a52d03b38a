/*
 * Checks how a service runs solves on a design, either on the calling thread or on its own
 * background queue, by looking at its reports, its count of pending solves and the log. Several
 * tests take the design's state lock to freeze background work at a known point, release it, then
 * poll until a callback has set an atomic. Callbacks run away from the test thread, so what they
 * share with it is atomic, guarded by a mutex or handed over through a promise. Draining the main
 * queue at the end keeps announcements left by one test from running in the next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Design.hpp"
#include "Design/OptimizationService.hpp"
#include "DesignTestSupport.hpp"
#include "LogCapture.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;
using designtest::Unfinished;
using Reason = LevenbergMarquardtSolver::TerminationReason;

namespace {

const OptimizationSettings kSettings{200, 1e-8, false, SolveScope::wholeDesign, nullptr};

// Compared as a whole string, so it must match the service's wording exactly, dash included.
const std::string kWarning =
    "Synchronous solve (drag) while a background solve is in flight — caller blocks on the design lock until it "
    "finishes.";

// A free sketch point on "XY" that must move to distance 5 from the origin.
std::shared_ptr<Design> sketchDesign() {
    // The point starts at (1, 1, 0), about 1.41 from the origin, so a solve has a real error to
    // remove before it can converge.
    auto design = Design::create();
    auto point = Point3D::create(design, 1, 1, 0);
    design->ensurePointOnPlane(point, design->referenceSystem().xy());
    VarRef distance = design->variables().makeVarRef(5);
    design->variables().markVarDriving(distance);
    PointPointDistance::create(design, design->referenceSystem().origin(), point, distance);
    return design;
}

// Counts whole-message matches: a message with a context put in front of it does not count as the
// bare one.
std::size_t countOf(const LogCapture& log, const std::string& message) {
    std::size_t n = 0;
    for (const auto& m : log.messages()) n += m == message;
    return n;
}

// Polls, pumping the main queue (solves announce their changes there).
bool waitFor(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the deadline, so one that already holds succeeds without
    // pumping the queue. A timeout returns false instead of failing here, which is why callers
    // wrap the call in ASSERT_TRUE.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MainQueue::drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

TEST(OptimizationService, SynchronousSolveWarnsOnceWhileABackgroundSolveIsInFlight) {
    auto design = sketchDesign();
    auto service = OptimizationService::create(design);
    LogCapture log;
    std::atomic<bool> finished{false};
    {
        // Holding the design's lock keeps the background solve from finishing.
        std::lock_guard lock(design->stateLock());
        service->optimizeInBackground(kSettings, "background", nullptr, [&](const auto&) { finished = true; });
        EXPECT_TRUE(service->isBackgroundSolveInFlight());
        // This solve runs on the thread that already holds the design's lock and must still
        // return, so the lock has to let its owner enter again.
        auto report = service->optimize(kSettings, "drag", true);
        EXPECT_EQ(report.termination, Reason::converged);
    }
    ASSERT_TRUE(waitFor([&] { return finished.load(); }));
    EXPECT_EQ(countOf(log, kWarning), 1u);
    // With no match this loop would check nothing; the count of 1 above ensures that it does.
    for (const auto& e : log.entries()) {
        if (e.message == kWarning) {
            EXPECT_EQ(e.level, AppLogLevel::warning);
            EXPECT_EQ(e.category, AppLogCategory::solver);
        }
    }
    // Read right after the callback set the flag, so the service has to lower its count before it
    // calls back.
    EXPECT_FALSE(service->isBackgroundSolveInFlight());

    // Without a background solve there is nothing to warn about.
    log.clear();
    service->optimize(kSettings, "drag", true);
    EXPECT_EQ(countOf(log, kWarning), 0u);
    MainQueue::drain();
}

TEST(OptimizationService, BackgroundSolvesRunInOrderAndNeverWarnFromTheirOwnQueue) {
    auto design = sketchDesign();
    auto service = OptimizationService::create(design);
    LogCapture log;
    std::mutex mutex;
    std::vector<int> counts;
    std::vector<std::string> order;
    std::atomic<int> completions{0};
    auto record = [&](const std::string& name) {
        // The name is copied because the parameter refers to a temporary that is gone by the time
        // the callback runs; the other captures are locals that the test keeps alive by waiting.
        return [&, name](const OptimizationService::Report& report) {
            {
                std::lock_guard lock(mutex);
                order.push_back(name);
                counts.push_back(service->backgroundSolveCount());
            }
            if (name == "first") {
                // The second solve is still queued, yet a solve from the
                // service's own queue does not warn.
                EXPECT_TRUE(service->isBackgroundSolveInFlight());
                service->optimize(kSettings, "inside", true);
            }
            EXPECT_EQ(report.termination, Reason::converged);
            // Raised last, so once the test reads 2, both callbacks have finished writing the
            // vectors and it can read them without the mutex.
            ++completions;
        };
    };
    {
        // While this lock is held neither solve can finish, so the second surely queues behind a
        // pending first, and the counts can be appended here without the mutex.
        std::lock_guard lock(design->stateLock());
        service->optimizeInBackground(kSettings, "first", nullptr, record("first"));
        counts.push_back(service->backgroundSolveCount());
        service->optimizeInBackground(kSettings, "second", nullptr, record("second"));
        counts.push_back(service->backgroundSolveCount());
    }
    ASSERT_TRUE(waitFor([&] { return completions == 2; }));
    // 1 and 2 are read after each enqueue; 1 in the first callback, whose own solve is already off
    // the count while the second waits; 0 in the second callback.
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 1, 0}));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    for (const auto& m : log.messages()) EXPECT_EQ(m.find("Synchronous solve"), std::string::npos) << m;
    MainQueue::drain();
}

// A solve replaced while queued is told to stop before its turn: it is
// skipped without waiting for the design, which the test holds meanwhile.
TEST(OptimizationService, ASolveStoppedBeforeItsTurnIsSkipped) {
    auto design = sketchDesign();
    auto service = OptimizationService::create(design);
    auto settings = kSettings;
    settings.shouldStop = [] { return true; };
    // Waiting on a future does not pump the main queue, so the report has to arrive without its
    // help. A promise takes one value, so a second callback would throw.
    std::promise<OptimizationService::Report> finished;
    auto report = finished.get_future();
    {
        std::lock_guard lock(design->stateLock());
        service->optimizeInBackground(
            settings, "replaced", nullptr, [&](const OptimizationService::Report& r) { finished.set_value(r); });
        ASSERT_EQ(report.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    EXPECT_EQ(report.get().termination, Reason::stopped);
    EXPECT_EQ(service->backgroundSolveCount(), 0);
}

TEST(OptimizationService, UpdateFailuresAreTaggedWithTheContextWhenAsked) {
    auto design = Design::create();
    Unfinished::create(design, design->variables().makeVarRef(1));
    auto service = OptimizationService::create(design);
    const std::string solverMessage = "Constraint Unfinished update failed: notImplemented(\"update()\")";
    LogCapture log;

    auto report = service->optimize(kSettings, "Quiet solve", false);
    EXPECT_EQ(report.termination, Reason::updateFailed);
    EXPECT_EQ(report.message, solverMessage);
    EXPECT_EQ(countOf(log, solverMessage), 2u);  // the solver's warning and the design's error
    // The two entries are both the bare message, so nothing tagged with "Quiet solve" was logged.
    EXPECT_EQ(log.entries().size(), 2u);

    log.clear();
    service->optimize(kSettings, "Loud solve", true);
    EXPECT_EQ(countOf(log, "Loud solve failed: " + solverMessage), 1u);

    // Background solves always tag their failures.
    log.clear();
    std::atomic<bool> finished{false};
    service->optimizeInBackground(kSettings, "Background solve", nullptr, [&](const auto& r) {
        EXPECT_EQ(r.termination, Reason::updateFailed);
        finished = true;
    });
    ASSERT_TRUE(waitFor([&] { return finished.load(); }));
    // Checked as soon as the callback has run, so the tagged error must be logged before the
    // service calls back.
    EXPECT_EQ(countOf(log, "Background solve failed: " + solverMessage), 1u);
    MainQueue::drain();
}

TEST(OptimizationService, ASolveOutlivingItsServiceEndsCleanly) {
    auto design = sketchDesign();
    auto service = OptimizationService::create(design);
    std::weak_ptr<OptimizationService> weak = service;
    std::atomic<bool> started{false}, go{false};
    std::atomic<int> completions{0};
    // Parks the first solve inside iteration 0 until the test sets the go flag; later iterations
    // pass straight through.
    auto holdFirstIteration = [&](int iteration, double) {
        if (iteration != 0) return;
        started = true;
        while (!go) std::this_thread::yield();
    };
    service->optimizeInBackground(kSettings, "first", holdFirstIteration, [&](const auto&) { ++completions; });
    service->optimizeInBackground(kSettings, "second", nullptr, [&](const auto&) { ++completions; });
    // The service may be released only once the first solve is running; still queued, it too could
    // find the service gone, and no completion would be counted.
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    // The running solve is now the last owner: the service ends on its own
    // queue, and the queued solve finds it gone and does nothing.
    service.reset();
    EXPECT_FALSE(weak.expired());
    go = true;
    ASSERT_TRUE(waitFor([&] { return weak.expired(); }));
    // That something does not happen cannot be polled for, so the second solve gets a short time
    // in which a wrongly run callback would raise the count to 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(completions, 1);
    MainQueue::drain();
}
