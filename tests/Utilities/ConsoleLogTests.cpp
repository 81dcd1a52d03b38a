#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "SettingsFixture.hpp"
#include "Utilities/AppLogSource.hpp"
#include "Utilities/ConsoleLog.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/MainTimerSource.hpp"
#include "Utilities/OwnedThreads.hpp"
#include "Utilities/SerialQueue.hpp"
#include "Utilities/WorkerPool.hpp"

using namespace brenmoor;

namespace {
class ConsoleLogTest : public SettingsFixture {
protected:
    void TearDown() override {
        AppLogger::setSink(nullptr);
        MainQueue::drain();
        SettingsFixture::TearDown();
    }
};
}  // namespace

TEST_F(ConsoleLogTest, EntriesArriveOnALaterTurnOfTheMainQueue) {
    auto console = ConsoleLog::create();
    AppLogger::info(AppLogCategory::ui, "before connecting");
    console->connectToAppLogger();
    AppLogger::info(AppLogCategory::script, "hello");
    AppLogger::debug(AppLogCategory::script, "below the threshold");
    EXPECT_TRUE(console->entries().empty());
    MainQueue::drain();
    ASSERT_EQ(console->entries().size(), 1u);
    EXPECT_EQ(console->entries()[0].message, "hello");
    EXPECT_EQ(console->entries()[0].category, AppLogCategory::script);
}

TEST_F(ConsoleLogTest, TrimsToTheNewestTwelveHundredAndNeverReusesIds) {
    auto console = ConsoleLog::create();
    auto now = std::chrono::system_clock::now();
    for (int i = 1; i <= 1500; ++i) console->record(AppLogLevel::info, AppLogCategory::ui, std::to_string(i), now);
    MainQueue::drain();
    EXPECT_EQ(console->entries().size(), 1500u);
    console->record(AppLogLevel::info, AppLogCategory::ui, "1501", now);
    MainQueue::drain();
    const auto& entries = console->entries();
    ASSERT_EQ(entries.size(), 1200u);
    EXPECT_EQ(entries.front().message, "302");
    EXPECT_EQ(entries.back().message, "1501");
    for (size_t i = 1; i < entries.size(); ++i) EXPECT_EQ(entries[i].id, entries[i - 1].id + 1);

    std::uint64_t last = entries.back().id;
    console->clear();
    console->record(AppLogLevel::info, AppLogCategory::ui, "after clear", now);
    MainQueue::drain();
    ASSERT_EQ(console->entries().size(), 1u);
    EXPECT_EQ(console->entries()[0].id, last + 1);
}

// A script printing thousands of lines: they reach the main queue as one
// task, and the log keeps what recording them one at a time would have kept.
TEST_F(ConsoleLogTest, ABurstArrivesAsOneBatchKeepingWhatSingleEntriesWould) {
    const auto now = std::chrono::system_clock::now();
    const auto levelOf = [](int i) { return i % 7 == 0 ? AppLogLevel::error : AppLogLevel::info; };
    auto single = ConsoleLog::create();
    auto batched = ConsoleLog::create();
    int changes = 0;
    batched->entriesChanged.connect([&changes] { ++changes; });
    // Bursts of sizes around the bound and its trim cycle, one task each.
    int recorded = 0;
    for (const int burst : {1, 1499, 1, 300, 302, 2, 4000}) {
        for (int i = 1; i <= burst; ++i) {
            single->record(levelOf(recorded + i), AppLogCategory::script, std::to_string(recorded + i), now);
            MainQueue::drain();
        }
        for (int i = 1; i <= burst; ++i) {
            batched->record(levelOf(recorded + i), AppLogCategory::script, std::to_string(recorded + i), now);
        }
        recorded += burst;
        changes = 0;
        EXPECT_EQ(MainQueue::drain(), 1u) << "burst of " << burst;
        EXPECT_EQ(changes, 1);
        ASSERT_EQ(batched->entries().size(), single->entries().size()) << "after " << recorded;
        for (std::size_t i = 0; i < single->entries().size(); ++i) {
            ASSERT_EQ(batched->entries()[i].message, single->entries()[i].message);
            ASSERT_EQ(batched->entries()[i].id, single->entries()[i].id);
        }
        // What is kept and what was left out make up everything recorded.
        EXPECT_EQ(batched->leftOutCount(AppLogLevel::debug) + batched->entries().size(),
                  static_cast<std::uint64_t>(recorded));
    }
    // 6105 recorded: past 1500 the list is cut to 1200 at each 301st entry,
    // (6105 - 1501) % 301 = 89 beyond the 1200 remain, from the 4817th on.
    ASSERT_EQ(recorded, 6105);
    EXPECT_EQ(batched->entries().size(), 1289u);
    EXPECT_EQ(batched->entries().front().message, "4817");
    // Of the first 4816 messages every seventh is an error: 688.
    EXPECT_EQ(batched->leftOutCount(AppLogLevel::error), 688u);
    EXPECT_EQ(batched->leftOutCount(AppLogLevel::info), 4816u);

    batched->clear();
    EXPECT_EQ(batched->leftOutCount(AppLogLevel::debug), 0u);
}

// A main thread busy elsewhere while another thread logs without end: the
// waiting messages stay bounded, and the ids run on as if each had arrived.
TEST_F(ConsoleLogTest, MessagesWaitingForABusyMainThreadStayBounded) {
    auto console = ConsoleLog::create();
    const auto now = std::chrono::system_clock::now();
    std::thread logging([&] {
        for (int i = 1; i <= 100000; ++i)
            console->record(AppLogLevel::info, AppLogCategory::script, std::to_string(i), now);
    });
    logging.join();
    EXPECT_EQ(MainQueue::drain(), 1u);
    const auto& entries = console->entries();
    // (100000 - 1501) % 301 = 72: 1272 kept, the newest.
    ASSERT_EQ(entries.size(), 1272u);
    EXPECT_EQ(entries.front().message, "98729");
    EXPECT_EQ(entries.front().id, 98728u);
    EXPECT_EQ(entries.back().message, "100000");
    EXPECT_EQ(entries.back().id, 99999u);
    EXPECT_EQ(console->leftOutCount(AppLogLevel::debug), 98728u);
}

TEST_F(ConsoleLogTest, AConsoleThatIsGoneIgnoresLateMessages) {
    auto console = ConsoleLog::create();
    console->connectToAppLogger();
    AppLogger::info(AppLogCategory::ui, "queued");
    console.reset();
    EXPECT_NO_THROW(MainQueue::drain());
    AppLogger::info(AppLogCategory::ui, "after release");
    EXPECT_NO_THROW(MainQueue::drain());
}

// The library browser's lines stay out of the console on whatever thread
// its work goes on to run, while the program's lines handed over the same
// ways arrive.
TEST_F(ConsoleLogTest, TheLibraryBrowsersLinesStayOutWhereverItsWorkRuns) {
    using Log = std::function<void(const std::string&)>;
    SerialQueue queue("console.test");
    WorkerPool pool(2);
    std::atomic<int> finished = 0;
    const std::vector<std::pair<std::string, std::function<void(const Log&)>>> handovers = {
        {"main queue", [](const Log& log) { MainQueue::post([log] { log("main queue"); }); }},
        {"serial queue", [&](const Log& log) { queue.async([log] { log("serial queue"); }); }},
        {"serial queue, then main queue",
         [&](const Log& log) {
             queue.async([log] { MainQueue::post([log] { log("serial queue, then main queue"); }); });
         }},
        {"worker pool", [&](const Log& log) { pool.async([log] { log("worker pool"); }); }},
        {"parallel loop",
         [&](const Log& log) {
             pool.async([log, &pool] {
                 std::atomic<int> iterations = 0;
                 pool.parallelFor(64, [&](std::size_t) {
                     if (iterations.fetch_add(1) == 63) log("parallel loop");
                 });
             });
         }},
        {"owned thread", [](const Log& log) { OwnedThreads::start([log] { log("owned thread"); }); }},
        {"timer",
         [](const Log& log) {
             MainTimerSource::shared()->schedule(std::chrono::milliseconds(1), [log] { log("timer"); });
         }},
    };
    auto console = ConsoleLog::create();
    console->connectToAppLogger();
    // A line counts once logged, often on another thread after the last task
    // it posted: the count wakes the main queue, whose wait below looks again
    // only when a task arrives.
    const auto count = [&finished] {
        ++finished;
        MainQueue::post([] {});
    };
    for (const auto& [name, handOver] : handovers) {
        handOver([count](const std::string& text) {
            AppLogger::info(AppLogCategory::ui, "program: " + text);
            count();
        });
        const AppLogSources::Scope browser(AppLogSource::libraryBrowser);
        handOver([count](const std::string& text) {
            AppLogger::info(AppLogCategory::mesh, "browser: " + text);
            count();
        });
    }
    const int expected = static_cast<int>(handovers.size()) * 2;
    ASSERT_TRUE(MainQueue::runUntil([&] { return finished == expected; }, std::chrono::seconds(10)));
    MainQueue::drain();
    std::vector<std::string> shown;
    for (const auto& entry : console->entries()) shown.push_back(entry.message);
    std::vector<std::string> wanted;
    for (const auto& [name, handOver] : handovers) wanted.push_back("program: " + name);
    std::sort(shown.begin(), shown.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(shown, wanted);
    EXPECT_EQ(AppLogSources::current(), AppLogSource::program);
}
