#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Utilities/WorkerPool.hpp"

using namespace brenmoor;
using namespace std::chrono_literals;

namespace {

// Runs every index of `count` through the pool and reports how often each ran.
std::vector<int> timesEachIndexRan(WorkerPool& pool, std::size_t count) {
    std::vector<std::atomic<int>> hits(count);
    pool.parallelFor(count, [&](std::size_t i) { hits[i].fetch_add(1); });
    std::vector<int> result;
    for (auto& hit : hits) result.push_back(hit.load());
    return result;
}

// Nested loops two deep inside a task queued on the pool: the outer loop is
// the pool's own, the inner one is reached through the free function.
int nestedSumInsidePoolTask(WorkerPool& pool) {
    std::promise<int> result;
    auto future = result.get_future();
    pool.async([&] {
        std::atomic<int> sum{0};
        parallelFor(8, [&](std::size_t outer) {
            EXPECT_EQ(WorkerPool::current(), &pool) << "nested loops stay on the worker's pool";
            parallelFor(16, [&](std::size_t inner) { sum += static_cast<int>(outer * 16 + inner); });
        });
        result.set_value(sum.load());
    });
    if (future.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "nested parallelFor did not finish (deadlock)";
        std::abort();  // the pool cannot be torn down while its worker is stuck
    }
    return future.get();
}

}  // namespace

TEST(WorkerPoolTest, EveryIndexRunsExactlyOnceForEveryPoolSizeAndCount) {
    for (std::size_t threads : {1u, 2u, 5u}) {
        WorkerPool pool(threads);
        EXPECT_EQ(pool.threadCount(), threads);
        for (std::size_t count : {0u, 1u, 2u, 7u, 1000u}) {
            const auto hits = timesEachIndexRan(pool, count);
            EXPECT_EQ(hits, std::vector<int>(count, 1)) << threads << " threads, " << count << " iterations";
        }
    }
}

TEST(WorkerPoolTest, NestedLoopsInsideAPoolTaskFinishWithOneAndTwoThreads) {
    const int expected = (8 * 16 - 1) * 8 * 16 / 2;
    for (std::size_t threads : {1u, 2u}) {
        WorkerPool pool(threads);
        EXPECT_EQ(nestedSumInsidePoolTask(pool), expected) << threads << " threads";
    }
}

TEST(WorkerPoolTest, NestedLoopsFinishWhileEveryWorkerIsBusy) {
    WorkerPool pool(2);
    std::atomic<int> inner{0};
    // Each outer iteration blocks its thread in a nested loop; no queued
    // helper is needed for the loops to complete.
    pool.parallelFor(6, [&](std::size_t) { pool.parallelFor(50, [&](std::size_t) { ++inner; }); });
    EXPECT_EQ(inner.load(), 300);
}

TEST(WorkerPoolTest, LongIterationsSpreadOverTheWorkers) {
    WorkerPool pool(3);
    std::mutex mutex;
    std::condition_variable joined;
    std::set<std::thread::id> threads;
    // Iterations of milliseconds are worth waking the workers for. Past the
    // first, each waits for a second thread to join (ten seconds at most in
    // all), which a pool that wakes its workers does within milliseconds: a
    // busy machine cannot let the caller run them all before a woken worker
    // gets going.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    pool.parallelFor(6, [&](std::size_t index) {
        std::unique_lock lock(mutex);
        threads.insert(std::this_thread::get_id());
        joined.notify_all();
        if (index == 0) {
            lock.unlock();
            std::this_thread::sleep_for(20ms);
            return;
        }
        joined.wait_until(lock, deadline, [&] { return threads.size() >= 2; });
    });
    EXPECT_GE(threads.size(), 2u);
}

TEST(WorkerPoolTest, ShortLoopsStayOnTheCallingThread) {
    WorkerPool pool(4);
    // Loops of about 20 microseconds: waking a worker costs more than it
    // could take over. A caller preempted on a busy machine may share some;
    // waking the workers for each loop leaves hardly any alone.
    int alone = 0;
    for (int round = 0; round < 100; ++round) {
        std::atomic<int> elsewhere{0};
        const auto caller = std::this_thread::get_id();
        pool.parallelFor(64, [&](std::size_t) {
            const auto until = std::chrono::steady_clock::now() + 300ns;
            while (std::chrono::steady_clock::now() < until) {
            }
            if (std::this_thread::get_id() != caller) ++elsewhere;
        });
        if (elsewhere.load() == 0) ++alone;
    }
    EXPECT_GE(alone, 50);
}

TEST(WorkerPoolTest, RethrowsTheFirstFailureAfterStartedIterationsFinish) {
    WorkerPool pool(2);
    std::atomic<int> running{0};
    EXPECT_THROW(pool.parallelFor(200,
                                  [&](std::size_t i) {
                                      ++running;
                                      if (i == 3) throw std::runtime_error("iteration failed");
                                      std::this_thread::sleep_for(50us);
                                      --running;
                                  }),
                 std::runtime_error);
    EXPECT_EQ(running.load(), 1) << "only the failed iteration is left counted: no iteration outlives the call";
    // The pool still works afterwards.
    EXPECT_EQ(timesEachIndexRan(pool, 10), std::vector<int>(10, 1));
}

TEST(WorkerPoolTest, IterationsNotYetStartedAreSkippedAfterAFailure) {
    WorkerPool pool(1);
    // Hold the only worker, so the caller runs the loop alone and in order.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Held only once it runs: a worker still free when the loop starts can
    // take iterations of it beside the caller.
    auto holding = std::make_shared<std::promise<void>>();
    pool.async([released, holding] {
        holding->set_value();
        released.wait();
    });
    if (holding->get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        release.set_value();
        FAIL() << "the worker never took the task that holds it";
    }
    std::vector<std::size_t> ran;
    EXPECT_THROW(pool.parallelFor(100,
                                  [&](std::size_t i) {
                                      ran.push_back(i);
                                      if (i == 3) throw std::runtime_error("iteration failed");
                                  }),
                 std::runtime_error);
    release.set_value();
    EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(WorkerPoolTest, SharedPoolIsSizedToTheAffinityMaskAndCanBeOverridden) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    EXPECT_EQ(WorkerPool::availableProcessorCount(), static_cast<std::size_t>(CPU_COUNT(&set)));

    WorkerPool::setSharedThreadCount(1);
    EXPECT_EQ(WorkerPool::shared().threadCount(), 1u);
    EXPECT_EQ(WorkerPool::sharedThreadCount(), 1u) << "the pool that runs, not the processors";
    std::atomic<int> sum{0};
    parallelFor(100, [&](std::size_t i) { sum += static_cast<int>(i); });
    EXPECT_EQ(sum.load(), 4950);
    EXPECT_EQ(WorkerPool::current(), nullptr);

    WorkerPool::setSharedThreadCount(0);
    EXPECT_EQ(WorkerPool::shared().threadCount(), WorkerPool::availableProcessorCount());
    EXPECT_EQ(WorkerPool::sharedThreadCount(), WorkerPool::availableProcessorCount());
}
