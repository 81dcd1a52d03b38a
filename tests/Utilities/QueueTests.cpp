#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Utilities/MainQueue.hpp"
#include "Utilities/OwnedThreads.hpp"
#include "Utilities/SerialQueue.hpp"
#include "Utilities/Signal.hpp"
#include "Utilities/Uuid.hpp"

using namespace brenmoor;
using namespace std::chrono_literals;

TEST(MainQueueTest, TasksPostedFromWorkersRunOnTheMainThreadWhenPumped) {
    ASSERT_TRUE(MainQueue::isMainThread());
    std::atomic<bool> ranOnMain{false};
    std::atomic<int> count{0};
    std::thread worker([&] {
        EXPECT_FALSE(MainQueue::isMainThread());
        MainQueue::post([&] {
            ranOnMain = MainQueue::isMainThread();
            ++count;
        });
    });
    worker.join();
    EXPECT_EQ(count.load(), 0) << "nothing runs before the queue turns";
    EXPECT_TRUE(MainQueue::runUntil([&] { return count.load() == 1; }, 2000ms));
    EXPECT_TRUE(ranOnMain.load());
}

TEST(MainQueueTest, AStandInServesUntilStoppedAndTheRestGoesToTheEventLoopInOrder) {
    std::vector<int> order;
    std::atomic<bool> stop{false};
    std::thread standIn([&] {
        MainQueue::markCurrentThreadAsMain();
        MainQueue::serveUntil([&] { return stop.load(); });
    });
    // The second task asks for the stop: the stand-in ends after it, at a
    // task boundary, and leaves the ones queued behind it.
    MainQueue::post([&] { order.push_back(1); });
    MainQueue::post([&] {
        order.push_back(2);
        stop = true;
        MainQueue::post([&] { order.push_back(3); });
    });
    standIn.join();
    MainQueue::markCurrentThreadAsMain();
    MainQueue::post([&] { order.push_back(4); });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    std::vector<MainQueue::Task> loop;
    MainQueue::handOver([&loop](MainQueue::Task task) { loop.push_back(std::move(task)); });
    MainQueue::post([&] { order.push_back(5); });
    MainQueue::setPoster({});
    for (auto& task : loop) task();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(MainQueue::drain(), 0u);
}

TEST(SerialQueueTest, RunsInOrderOneAtATimeAndKnowsItsOwnThread) {
    SerialQueue queue("zaz.test.serial.queue.label");
    std::vector<int> order;
    std::atomic<int> concurrent{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            if (++concurrent > 1) overlapped = true;
            order.push_back(i);
            --concurrent;
        });
    }
    bool inside = false;
    queue.sync([&] {
        inside = queue.isCurrent() && SerialQueue::current() == &queue;
        queue.sync([] {});  // re-entrant sync on its own queue must not deadlock
    });
    EXPECT_TRUE(inside);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_FALSE(overlapped.load());
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
}

// A queue whose last owner is one of its own tasks: the tasks queued behind
// it still run, on a thread that outlives the queue and that the program
// joins before it ends (the sanitizer build reports any use of the freed queue).
TEST(SerialQueueTest, AQueueLetGoByItsOwnTaskFinishesItsTasksAndIsJoined) {
    std::atomic<int> ran{0};
    std::atomic<bool> threadEnded{false};
    auto queue = std::make_shared<std::unique_ptr<SerialQueue>>(std::make_unique<SerialQueue>("zaz.test.self"));
    std::atomic<bool> release{false};
    (*queue)->async([&] {
        while (!release.load()) std::this_thread::yield();
    });
    std::atomic<bool> gone{false};
    (*queue)->async([queue, &gone] {
        queue->reset();
        gone = true;
    });
    for (int i = 0; i < 3; ++i) (*queue)->async([&ran] { ++ran; });
    // Marks the thread's end: the thread-local is destroyed as the thread exits.
    (*queue)->async([&threadEnded] {
        struct AtThreadEnd {
            std::atomic<bool>* ended;
            ~AtThreadEnd() { ended->store(true); }
        };
        static thread_local AtThreadEnd mark{&threadEnded};
        (void)mark;
    });
    release = true;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!gone.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(gone.load());
    // joinAll returns once the thread, which had tasks left, has ended.
    OwnedThreads::joinAll();
    EXPECT_EQ(ran.load(), 3);
    EXPECT_TRUE(threadEnded.load());
}

TEST(SignalTest, ConnectSendDisconnect) {
    Signal<int> signal;
    int sum = 0;
    auto id = signal.connect([&](int v) { sum += v; });
    signal.connect([&](int v) { sum += 10 * v; });
    signal.send(2);
    EXPECT_EQ(sum, 22);
    signal.disconnect(id);
    signal.send(1);
    EXPECT_EQ(sum, 32);
}

TEST(UuidTest, VersionFourTextRoundTrips) {
    Uuid a, b;
    EXPECT_NE(a, b);
    std::string text = a.toString();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
    EXPECT_EQ(Uuid::parse(text), a);
    EXPECT_FALSE(Uuid::parse("not-a-uuid").has_value());
}
