#include <gtest/gtest.h>

#include "SettingsFixture.hpp"
#include "Utilities/ConsoleLog.hpp"
#include "Utilities/MainQueue.hpp"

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

TEST_F(ConsoleLogTest, AConsoleThatIsGoneIgnoresLateMessages) {
    auto console = ConsoleLog::create();
    console->connectToAppLogger();
    AppLogger::info(AppLogCategory::ui, "queued");
    console.reset();
    EXPECT_NO_THROW(MainQueue::drain());
    AppLogger::info(AppLogCategory::ui, "after release");
    EXPECT_NO_THROW(MainQueue::drain());
}
