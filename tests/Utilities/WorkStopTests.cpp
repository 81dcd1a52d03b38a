/*
 * Cancels work through a stop that a scope makes current on a thread. One holder of the shared
 * stop requests it, a check on the working thread turns that request into a WorkStopped exception,
 * and a WorkerPool loop has to carry the caller's stop to its workers and end with the same
 * exception.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "Utilities/WorkStop.hpp"
#include "Utilities/WorkerPool.hpp"

using namespace brenmoor;

namespace {

// WorkStopped alone counts as a stop; another exception passes through and fails the calling test.
bool checkThrows() {
    try {
        WorkStop::check();
    } catch (const WorkStopped&) {
        return true;
    }
    return false;
}

}  // namespace

TEST(WorkStopTest, ACheckThrowsOnlyUnderAStopThatWasAskedFor) {
    struct Case {
        const char* name;
        bool scoped;
        bool requested;
        bool parentRequested;
        bool throws;
    } cases[] = {
        {"no scope", false, false, false, false},
        {"scope, not asked", true, false, false, false},
        {"scope, asked", true, true, false, true},
        {"the work it is part of asked", true, false, true, true},
    };
    for (const auto& c : cases) {
        auto parent = std::make_shared<WorkStop>();
        // The stop is made as part of `parent`, so in the fourth case a request on the parent
        // alone has to make the check under `stop` throw.
        auto stop = std::make_shared<WorkStop>(parent);
        if (c.requested) stop->request();
        if (c.parentRequested) parent->request();
        if (c.scoped) {
            const WorkStop::Scope scope(stop);
            EXPECT_EQ(checkThrows(), c.throws) << c.name;
            EXPECT_EQ(WorkStop::current(), stop) << c.name;
        } else {
            EXPECT_EQ(checkThrows(), c.throws) << c.name;
        }
        // Outside the scope the thread is back to no stop at all.
        EXPECT_FALSE(checkThrows()) << c.name;
        EXPECT_EQ(WorkStop::current(), nullptr) << c.name;
    }
}

TEST(WorkStopTest, TheWorkersOfALoopWorkUnderTheCallersStop) {
    WorkerPool pool(2);
    const auto stop = std::make_shared<WorkStop>();
    const WorkStop::Scope scope(stop);
    const auto caller = std::this_thread::get_id();
    std::atomic<int> onWorkers{0};
    std::atomic<int> underOtherStop{0};
    // Long iterations, which the workers join.
    pool.parallelFor(64, [&](std::size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (std::this_thread::get_id() != caller) onWorkers.fetch_add(1);
        if (WorkStop::current() != stop) underOtherStop.fetch_add(1);
    });
    // Without a worker taking part, the next expectation would hold trivially, since the caller
    // would have run all 64 iterations under its own stop.
    EXPECT_GT(onWorkers.load(), 0);
    EXPECT_EQ(underOtherStop.load(), 0);
}

TEST(WorkStopTest, AStopAskedForDuringALoopEndsItAtTheNextIterations) {
    WorkerPool pool(2);
    const auto stop = std::make_shared<WorkStop>();
    const WorkStop::Scope scope(stop);
    // Large enough that the few iterations running on after the request at index 10 stay far below
    // half of it.
    constexpr std::size_t count = 1000000;
    std::atomic<std::size_t> ran{0};
    EXPECT_THROW(pool.parallelFor(count,
                                  [&](std::size_t i) {
                                      if (i == 10) stop->request();
                                      ran.fetch_add(1);
                                  }),
                 WorkStopped);
    // Only the iterations already under way on other threads ran on.
    EXPECT_LT(ran.load(), count / 2);
    // The pool serves other work as before.
    const WorkStop::Scope none(nullptr);
    std::atomic<std::size_t> after{0};
    pool.parallelFor(100, [&](std::size_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 100u);
}
