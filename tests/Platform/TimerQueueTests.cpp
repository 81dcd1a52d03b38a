#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Platform/TimerQueue.hpp"

using namespace brenmoor;
using namespace std::chrono_literals;

TEST(TimerQueue, FiresByDeadlineAndNeverAfterCancel) {
    TimerQueue queue;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> fired;
    const auto record = [&](int value) {
        return [&, value] {
            std::lock_guard lock(mutex);
            fired.push_back(value);
            changed.notify_all();
        };
    };
    // The first two deadlines lie far beyond the others: the later timers'
    // must come before them, and the cancel before its timer is due, however
    // long scheduling takes on a loaded or instrumented machine (microseconds,
    // normally).
    queue.schedule(500ms, record(3));
    const auto cancelled = queue.schedule(300ms, record(99));
    queue.schedule(10ms, record(1));
    queue.schedule(40ms, record(2));
    queue.schedule(40ms, record(22));  // same deadline: scheduling order
    queue.cancel(cancelled);
    queue.cancel(12345);  // unknown: nothing happens

    std::unique_lock lock(mutex);
    // Twenty times the last deadline: a timer that never fires is the fault.
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return fired.size() == 4; }));
    EXPECT_EQ(fired, (std::vector<int>{1, 2, 22, 3}));
}

TEST(TimerQueue, DestroyingDropsPendingTimers) {
    bool ran = false;
    {
        TimerQueue queue;
        queue.schedule(10s, [&] { ran = true; });
    }
    EXPECT_FALSE(ran);
}
