/*
 * Checks which messages the logger hands to its sink, the callback that setSink installs and that
 * receives the level, category, text and one further argument. The threshold comes from the stored
 * setting "appLogMinimumLevel" or from an override on top of it, and a test reads it by logging
 * and looking at what arrived. The sink is shared by the whole process, so a test that installs
 * one has to have it removed before the next test runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "LogCapture.hpp"
#include "SettingsFixture.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;

namespace {
class AppLoggerTest : public SettingsFixture {
protected:
    void TearDown() override {
        // Some tests end with a sink installed that refers to their own locals, which are gone by
        // now, so it is removed before the base fixture tears down.
        AppLogger::setSink(nullptr);
        SettingsFixture::TearDown();
    }

    // Which of the four levels reach the sink under the current setting.
    std::vector<AppLogLevel> passingLevels() {
        std::vector<AppLogLevel> seen;
        // The sink writes into a local by reference, so it has to be taken out again before this
        // method returns.
        AppLogger::setSink([&](AppLogLevel level, AppLogCategory, const std::string&, auto) { seen.push_back(level); });
        for (auto level : allAppLogLevels()) AppLogger::log(level, AppLogCategory::design, "message");
        AppLogger::setSink(nullptr);
        return seen;
    }
};

using L = AppLogLevel;
}  // namespace

TEST_F(AppLoggerTest, ThresholdFromTheStoredSetting) {
    const std::vector<L> standard{L::error, L::warning, L::info};
    EXPECT_EQ(passingLevels(), standard) << "unset";

    struct Case {
        nlohmann::json stored;
        std::vector<L> expected;
    } cases[] = {
        {9, standard},
        {-1, standard},
        {"3", standard},
        {2.0, standard},
        {true, standard},
        {3, {L::error, L::warning, L::info, L::debug}},
        {1, {L::error, L::warning}},
        {0, {L::error}},
    };
    for (const auto& c : cases) {
        // A stored value counts only if it is an integer naming a level. 9 and -1 are out of range
        // and the string "3" is the wrong type, so debug stays out. Reading true as 1 would have
        // dropped info, but the standard levels remain.
        UserDefaults::standard().set("appLogMinimumLevel", c.stored);
        EXPECT_EQ(passingLevels(), c.expected) << c.stored.dump();
    }
}

TEST_F(AppLoggerTest, SinkGetsCategoryAndTextAndOverrideNeverStores) {
    std::string text;
    AppLogCategory category = AppLogCategory::ui;
    AppLogger::setSink([&](AppLogLevel, AppLogCategory c, const std::string& m, auto) {
        category = c;
        text = m;
    });
    AppLogger::warning(AppLogCategory::solver, "Solver stalled");
    EXPECT_EQ(category, AppLogCategory::solver);
    EXPECT_EQ(text, "Solver stalled");

    AppLogSettings::setOverride(AppLogLevel::debug);
    // Cleared so that the earlier text cannot pass for a new delivery.
    text.clear();
    AppLogger::debug(AppLogCategory::mesh, "detail");
    EXPECT_EQ(text, "detail");
    EXPECT_FALSE(UserDefaults::standard().object("appLogMinimumLevel").has_value());
    // Without the override the unset setting applies again, and it stops debug, so the text stays
    // empty.
    AppLogSettings::setOverride(std::nullopt);
    text.clear();
    AppLogger::debug(AppLogCategory::mesh, "detail");
    EXPECT_EQ(text, "");
}

TEST_F(AppLoggerTest, SwappingTheSinkWhileOthersLogIsSafe) {
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 4; ++t) {
        loggers.emplace_back([&] {
            while (!stop) AppLogger::info(AppLogCategory::design, "tick");
        });
    }
    // Keep swapping until the loggers have gone through many sinks (bounded in time).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // At least 2000 swaps, then more until 1000 messages have arrived or five seconds have passed,
    // so a slow machine cannot hang the test.
    for (int i = 0; i < 2000 || (calls.load() < 1000 && std::chrono::steady_clock::now() < deadline); ++i) {
        // The sink's closure owns the counter, so a sink destroyed while a logger is still inside
        // it would show up as a use of freed memory, for instance under a sanitizer.
        auto counter = std::make_shared<long>(0);
        AppLogger::setSink([counter, &calls](AppLogLevel, AppLogCategory, const std::string& m, auto) {
            ++*counter;  // touches state owned by this very sink
            if (m == "tick") ++calls;
        });
    }
    // The loggers loop until this is set, so joining them first would never return.
    stop = true;
    for (auto& t : loggers) t.join();
    AppLogger::setSink(nullptr);
    EXPECT_GT(calls.load(), 0);
}

TEST_F(AppLoggerTest, ACaptureGivesTheLogBackToTheSinkItReplaced) {
    std::vector<std::string> console;
    AppLogger::setSink([&](AppLogLevel, AppLogCategory, const std::string& m, auto) { console.push_back(m); });
    {
        LogCapture outer;
        {
            // The inner capture takes the log from the outer one and hands it back when its scope
            // ends, so each message reaches exactly one receiver.
            LogCapture inner;
            AppLogger::info(AppLogCategory::ui, "inner");
            EXPECT_EQ(inner.messages(), std::vector<std::string>{"inner"});
        }
        AppLogger::info(AppLogCategory::ui, "outer");
        EXPECT_EQ(outer.messages(), std::vector<std::string>{"outer"});
    }
    AppLogger::info(AppLogCategory::ui, "after");
    EXPECT_EQ(console, std::vector<std::string>{"after"});

    EXPECT_TRUE(AppLogger::setSink(nullptr)) << "the replaced sink is returned";
    EXPECT_FALSE(AppLogger::setSink(nullptr)) << "none was installed";
}

// Raw levels end at 3, so 4 gives no value, and category names must match in case.
TEST(AppLogVocabulary, RawValuesAndNames) {
    EXPECT_EQ(appLogLevelFromRaw(3), AppLogLevel::debug);
    EXPECT_FALSE(appLogLevelFromRaw(4).has_value());
    EXPECT_EQ(displayName(AppLogLevel::warning), "Warning");
    EXPECT_EQ(fromRaw<AppLogCategory>("constraint"), AppLogCategory::constraint);
    EXPECT_FALSE(fromRaw<AppLogCategory>("Constraint").has_value());
    EXPECT_EQ(allCases<AppLogCategory>().size(), 9u);
    EXPECT_EQ(rawValue(allCases<AppLogCategory>().back()), "ui");
}
