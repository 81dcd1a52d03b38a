/*
 * Checks how the console turns log entries into what it shows: line prefixes, level filtering,
 * panel height and incremental text updates. The plain tests build entries by hand, while the
 * fixture tests record into a real ConsoleLog, drain the main queue and then ask nextTextUpdate()
 * what to change. That call is stateful: its answer depends on what the same presenter handed out
 * before, so the order of calls within a test matters. The later tests work close to the limits on
 * log entries, text characters and message bytes, so their numbers depend on one another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "Utilities/ConsoleLog.hpp"
#include "Utilities/MainQueue.hpp"
#include "Window/ConsolePresenter.hpp"

using namespace brenmoor;

namespace {

// Builds the moment through mktime, which reads the fields in the machine's own zone, so a prefix
// showing local time reads the same wherever the test runs. tm_year counts from 1900 and tm_mon
// from 0, so 2 is March.
std::chrono::system_clock::time_point localTimeOfDay(int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 14;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies; a fixed 0 or 1 could
    // shift the hour by one in some zones.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// The date is fixed at 14:03:27, so the expected prefixes can be written out as literals.
ConsoleLog::Entry consoleEntry(AppLogLevel level, AppLogCategory category, std::string message = "m") {
    ConsoleLog::Entry entry;
    entry.date = localTimeOfDay(14, 3, 27);
    entry.level = level;
    entry.category = category;
    entry.message = std::move(message);
    return entry;
}

// Copies the texts out so that entries are compared by content, not by address, and in the order
// they are shown.
std::vector<std::string> messagesOf(const std::vector<const ConsoleLog::Entry*>& entries) {
    std::vector<std::string> out;
    for (const auto* entry : entries) out.push_back(entry->message);
    return out;
}

class ConsolePresenterLogTest : public ::testing::Test {
protected:
    // Drains after recording, so that whatever the log posted to the main queue has run before the
    // test reads entries().
    void record(AppLogLevel level, const std::string& message) {
        log_->record(level, AppLogCategory::script, message, std::chrono::system_clock::now());
        MainQueue::drain();
    }
    std::shared_ptr<ConsoleLog> log_ = ConsoleLog::create();
};

}  // namespace

// A prefix is eight characters of time, two spaces and a ten-character category column. "mesh" is
// padded with six spaces, while the ten letters of "constraint" are cut to nine, so that a space
// still separates them from the message.
TEST(ConsolePresenterTest, PrefixesAreTwentyCharactersOfTimeAndCategory) {
    struct Case {
        AppLogCategory category;
        std::string prefix;
    };
    const Case cases[] = {
        {AppLogCategory::mesh, "14:03:27  mesh      "},
        {AppLogCategory::constraint, "14:03:27  constrain "},
        {AppLogCategory::ui, "14:03:27  ui        "},
    };
    for (const auto& [category, prefix] : cases) {
        EXPECT_EQ(ConsolePresenter::prefix(consoleEntry(AppLogLevel::info, category)), prefix);
        EXPECT_EQ(prefix.size(), 20u);
    }
    EXPECT_EQ(ConsolePresenter::colourRole(AppLogLevel::error), ConsoleColourRole::error);
    EXPECT_EQ(ConsolePresenter::colourRole(AppLogLevel::debug), ConsoleColourRole::secondaryLabel);
}

// The 15 entries are ten info, three error, one warning and one debug. A choice shows its own
// level and those above it: Warnings gives 3 + 1 = 4, Info 4 + 10 = 14, and All adds the debug
// entry.
TEST(ConsolePresenterTest, TheFilterHidesLowerLevelsAndTheBadgeCountsEveryError) {
    std::vector<ConsoleLog::Entry> entries;
    for (int i = 0; i < 10; ++i) entries.push_back(consoleEntry(AppLogLevel::info, AppLogCategory::script));
    for (int i = 0; i < 3; ++i) entries.push_back(consoleEntry(AppLogLevel::error, AppLogCategory::script));
    entries.push_back(consoleEntry(AppLogLevel::warning, AppLogCategory::script));
    entries.push_back(consoleEntry(AppLogLevel::debug, AppLogCategory::script));
    struct Case {
        std::string_view choice;
        std::size_t visible;
    };
    const Case cases[] = {{"Errors", 3}, {"Warnings", 4}, {"Info", 14}, {"All", 15}};
    // Two consoles of one log filter each on their own.
    ConsolePresenter first, second;
    for (const auto& [choice, visible] : cases) {
        const auto found = std::find_if(ConsolePresenter::filterChoices.begin(), ConsolePresenter::filterChoices.end(),
                                        [&](const auto& filter) { return filter.title == choice; });
        // Stops the test on an unknown title, because the end iterator must not be dereferenced
        // below.
        ASSERT_NE(found, ConsolePresenter::filterChoices.end());
        first.setMinLevel(found->minLevel);
        EXPECT_EQ(first.visibleEntries(entries).size(), visible) << choice;
        // The second presenter was never given a level, so this also shows that a new console
        // starts by showing everything, debug included.
        EXPECT_EQ(second.visibleEntries(entries).size(), 15u);
    }
    // The count is taken from the entries alone, without a presenter, so no filter can lower it.
    EXPECT_EQ(ConsolePresenter::errorCount(entries), 3);
}

// A console starts 150 high, and moving up, which is negative, makes it taller. Each move is the
// distance from where the drag began, not from the previous move: {-20, -50} gives 150 + 50 = 200,
// not 220. The result is clamped to 70 and 460, so -500 stops at 460 instead of 650.
TEST(ConsolePresenterTest, DragsClampTheHeightAndOpenACollapsedConsole) {
    struct Case {
        std::vector<double> dragMoves;
        double height;
    };
    const Case cases[] = {{{-500}, 460}, {{200}, 70}, {{-20, -50}, 200}, {{30, 500, -10}, 160}};
    for (const auto& [moves, height] : cases) {
        ConsolePresenter console;
        // The clamped height does not become the new base within a drag: after 30 and 500, a move
        // of -10 still gives 150 + 10 = 160.
        for (double move : moves) console.dragChanged(move);
        EXPECT_EQ(console.height(), height);
    }
    // The next drag starts where the last one left the height.
    ConsolePresenter console;
    console.dragChanged(-100);
    // Ending the drag makes 250 the base of the next one, which is why -10 below leads to 260.
    // Collapsing in between does not lose that height.
    console.dragEnded();
    console.toggleCollapsed();
    EXPECT_EQ(console.collapseHelpText(), "Show console");
    console.dragChanged(-10);
    EXPECT_EQ(console.height(), 260);
    EXPECT_FALSE(console.isCollapsed());
    // The limit itself is excluded: 43.5 from the bottom still counts as near, 44 no longer does.
    EXPECT_TRUE(ConsolePresenter::isNearBottom(43.5));
    EXPECT_FALSE(ConsolePresenter::isNearBottom(44));
}

TEST_F(ConsolePresenterLogTest, NewerEntriesAppendAndAnythingElseRebuilds) {
    using Kind = ConsolePresenter::TextUpdate::Kind;
    ConsolePresenter console;
    // The first answer is a rebuild even for an empty log, since this presenter has handed out
    // nothing yet.
    EXPECT_EQ(console.nextTextUpdate(log_->entries()).kind, Kind::rebuild);
    record(AppLogLevel::info, "one");
    record(AppLogLevel::error, "two");
    auto update = console.nextTextUpdate(log_->entries());
    // Going from an empty text to its first entries is a rebuild as well; appending needs an entry
    // already shown to continue from.
    EXPECT_EQ(update.kind, Kind::rebuild);
    EXPECT_EQ(messagesOf(update.entries), (std::vector<std::string>{"one", "two"}));
    // The previous call already took both entries into account, so asking again without a new
    // record finds nothing to do.
    EXPECT_EQ(console.nextTextUpdate(log_->entries()).kind, Kind::unchanged);

    record(AppLogLevel::debug, "three");
    record(AppLogLevel::info, "four");
    update = console.nextTextUpdate(log_->entries());
    EXPECT_EQ(update.kind, Kind::append);
    EXPECT_EQ(messagesOf(update.entries), (std::vector<std::string>{"three", "four"}));

    // A new level changes which of the earlier entries belong in the text, so it cannot be patched
    // at its end: "one", "three" and "four" have to go.
    console.setMinLevel(AppLogLevel::error);
    update = console.nextTextUpdate(log_->entries());
    EXPECT_EQ(update.kind, Kind::rebuild);
    EXPECT_EQ(messagesOf(update.entries), (std::vector<std::string>{"two"}));
    // An entry the filter hides changes nothing shown.
    record(AppLogLevel::info, "five");
    EXPECT_EQ(console.nextTextUpdate(log_->entries()).kind, Kind::unchanged);

    // The level is lowered again so that the info entry "after" can show. The cleared entries must
    // not come back with it.
    console.setMinLevel(AppLogLevel::debug);
    log_->clear();
    MainQueue::drain();
    record(AppLogLevel::info, "after");
    update = console.nextTextUpdate(log_->entries());
    EXPECT_EQ(update.kind, Kind::rebuild);
    EXPECT_EQ(messagesOf(update.entries), (std::vector<std::string>{"after"}));
}

// The log holds up to 1500 entries; one more cuts it to the newest 1200, not just by one. Of 1501
// entries, 1501 - 1200 = 301 go, and the oldest kept is number 302.
TEST_F(ConsolePresenterLogTest, AFullLogIsTrimmedAndTheTextRebuiltFromTheOldestKept) {
    ConsolePresenter console;
    // Records straight into the log and drains once at the end, rather than draining for each of
    // the 1500 entries.
    for (int i = 1; i <= 1500; ++i) {
        log_->record(AppLogLevel::info, AppLogCategory::script, std::to_string(i), std::chrono::system_clock::now());
    }
    MainQueue::drain();
    EXPECT_EQ(console.nextTextUpdate(log_->entries()).entries.size(), 1500u);
    record(AppLogLevel::info, "1501");
    // The text gains its note of the entries left out.
    const auto update = console.nextTextUpdate(log_->entries(), log_->leftOutCount(console.minLevel()));
    EXPECT_EQ(update.kind, ConsolePresenter::TextUpdate::Kind::rebuild);
    ASSERT_EQ(update.entries.size(), 1200u);
    EXPECT_EQ(update.entries.front()->message, "302");
    EXPECT_EQ(update.leftOut, 301u);
}

// A script printing 10 MB, 10,240 lines of 1 KB: the text holds the newest
// lines that fit its budget, a note counts the others, and newer lines push
// the oldest off the text's start instead of building it again.
TEST_F(ConsolePresenterLogTest, AFloodShowsTheNewestThatFitAndCountsWhatItLeftOut) {
    using Kind = ConsolePresenter::TextUpdate::Kind;
    // Each costs its 20-character prefix, 1024 characters and a line feed:
    // 191 of them fit 200,000 characters (192 would take 200,640).
    const auto kilobyteLine = [](int number) {
        std::string line = "line " + std::to_string(number) + " ";
        // Pads each line to exactly 1024 characters, with its number in front so that lines stay
        // distinguishable.
        line.resize(1024, 'x');
        return line;
    };
    const auto now = std::chrono::system_clock::now();
    for (int i = 1; i <= 10240; ++i) log_->record(AppLogLevel::info, AppLogCategory::script, kilobyteLine(i), now);
    MainQueue::drain();
    ConsolePresenter console;
    // Reads the level at the moment of the call, so the count follows the later setMinLevel().
    const auto leftOut = [&] { return log_->leftOutCount(console.minLevel()); };
    auto update = console.nextTextUpdate(log_->entries(), leftOut());
    EXPECT_EQ(update.kind, Kind::rebuild);
    // 191 lines take 191 × 1045 = 199,595 characters, which leaves 405 free. The oldest shown is
    // therefore 10240 - 191 + 1 = 10050, with 10049 before it.
    ASSERT_EQ(update.entries.size(), 191u);
    EXPECT_EQ(update.entries.front()->message, kilobyteLine(10050));
    EXPECT_EQ(update.entries.back()->message, kilobyteLine(10240));
    EXPECT_EQ(update.leftOut, 10049u);
    EXPECT_EQ(ConsolePresenter::leftOutNote(update.leftOut), "10049 earlier entries left out");
    EXPECT_EQ(ConsolePresenter::leftOutNote(1), "1 earlier entry left out");

    // A three-line message fits beside them; the next line pushes the oldest off.
    record(AppLogLevel::info, "a\nb\nc");
    update = console.nextTextUpdate(log_->entries(), leftOut());
    EXPECT_EQ(update.kind, Kind::append);
    EXPECT_EQ(update.droppedLines, 0u);
    EXPECT_EQ(messagesOf(update.entries), (std::vector<std::string>{"a\nb\nc"}));
    // Another 1045 would make 200,666, so the oldest flood line leaves and the text is back at
    // 199,621.
    record(AppLogLevel::info, kilobyteLine(1));
    update = console.nextTextUpdate(log_->entries(), leftOut());
    EXPECT_EQ(update.kind, Kind::append);
    EXPECT_EQ(update.droppedLines, 1u);
    EXPECT_EQ(update.leftOut, 10050u);
    // 190 more push out the rest of the flood; the one after them the three lines and one more.
    for (int i = 2; i <= 191; ++i) log_->record(AppLogLevel::info, AppLogCategory::script, kilobyteLine(i), now);
    MainQueue::drain();
    update = console.nextTextUpdate(log_->entries(), leftOut());
    EXPECT_EQ(update.kind, Kind::append);
    EXPECT_EQ(update.droppedLines, 190u);
    EXPECT_EQ(update.entries.size(), 190u);
    // The text now starts with the three-line message. Dropping its 26 characters still leaves
    // 200,640, so a kilobyte line goes too. droppedLines counts lines of text, 3 + 1 = 4, while
    // leftOut counts entries and rises by only 2, to 10242.
    record(AppLogLevel::info, kilobyteLine(192));
    update = console.nextTextUpdate(log_->entries(), leftOut());
    EXPECT_EQ(update.kind, Kind::append);
    EXPECT_EQ(update.droppedLines, 4u);
    EXPECT_EQ(update.leftOut, 10240u + 2);

    // Another filter, or a clear, builds the text again.
    console.setMinLevel(AppLogLevel::error);
    update = console.nextTextUpdate(log_->entries(), leftOut());
    EXPECT_EQ(update.kind, Kind::rebuild);
    EXPECT_TRUE(update.entries.empty());
    // The left-out count is kept to the chosen level, and the flood had no errors, so the note
    // disappears along with the text.
    EXPECT_EQ(update.leftOut, 0u);
}

// A message is shown up to 16384 bytes, but what is left out is counted in characters. At exactly
// 16384 there is no note; one byte more brings it.
TEST(ConsolePresenterTest, ALongMessageShowsItsStartAndHowMuchItLeftOut) {
    struct Case {
        std::string message;
        std::string shownStart;
        std::size_t shownSize;
        std::size_t lines;
        std::string ending;
    };
    std::string accented;
    for (int i = 0; i < 20000; ++i) accented += "é";
    // A newline after the cut adds no line.
    std::string twoLines = "first\nsecond";
    // The text is 40000 bytes plus six for the newline and "third", so 40006 - 16384 = 23622
    // characters are left out.
    twoLines.resize(40000, 'y');
    twoLines += "\nthird";
    const Case cases[] = {
        {"short", "short", 5, 1, "short"},
        {std::string(16384, 'z'), std::string(16384, 'z'), 16384, 1, "zzz"},
        {std::string(16385, 'z'), std::string(16384, 'z'), 16384, 1, " … (1 more character left out)"},
        // Two bytes a character: 8192 of 20000 shown, never half of one.
        {accented, accented.substr(0, 16384), 16384, 1, " … (11808 more characters left out)"},
        {twoLines, twoLines.substr(0, 16384), 16384, 2, " … (23622 more characters left out)"},
    };
    for (const auto& [message, start, size, lines, ending] : cases) {
        const auto entry = consoleEntry(AppLogLevel::info, AppLogCategory::script, message);
        const std::string shown = ConsolePresenter::shownMessage(entry);
        EXPECT_EQ(shown.substr(0, size), start);
        EXPECT_TRUE(shown.ends_with(ending)) << shown.substr(shown.size() - 60);
        // Counts the lines actually shown, so a caller that removes an entry from the text's start
        // removes the right number.
        EXPECT_EQ(ConsolePresenter::lineCount(entry), lines);
    }
}
