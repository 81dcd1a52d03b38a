/*
 * Drives a file watcher against a real file in a temporary folder, giving each save a chosen
 * modification date and checking by hand instead of on a timer. A tick empties the list of
 * received texts, runs one check, drains the main queue and returns what the callback collected.
 * The fixture starts and then stops its watcher before a test body runs, so the text saved first
 * is the known state that later checks are measured against.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Document/FileWatcher.hpp"
#include "LogCapture.hpp"
#include "Platform/AtomicFile.hpp"
#include "TempFolderTest.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace {

// A watched script whose modification dates the test sets, ticked by hand.
class FileWatcherTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        file_ = folder_ / "part.py";
        // This save comes before the start so that its text counts as known; the first tick on the
        // untouched file must return nothing.
        save("a = 1\n", baseTime_);
        watcher_ = FileWatcher::create(file_, [this](const std::string& text) { delivered_.push_back(text); });
        watcher_->start();
        // The ticks are the test's own.
        watcher_->stop();
    }

    void save(const std::string& text, std::filesystem::file_time_type time) {
        AtomicFile::write(file_, text);
        // The date is set after the write, since writing stamps the file with the current time.
        std::filesystem::last_write_time(file_, time);
    }
    std::vector<std::string> tick() {
        // Clearing first makes the result the deliveries of this tick alone, not a running total.
        delivered_.clear();
        watcher_->check();
        MainQueue::drain();
        return delivered_;
    }
    std::size_t countOf(const LogCapture& log, const std::string& prefix) {
        std::size_t count = 0;
        // A search that may only match at position 0 tests whether the message starts with the
        // prefix.
        for (const auto& message : log.messages()) count += message.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    // A day back, so the dates a few seconds later used below still lie in the past.
    const std::filesystem::file_time_type baseTime_ =
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::filesystem::path file_;
    std::shared_ptr<FileWatcher> watcher_;
    std::vector<std::string> delivered_;
};

using Texts = std::vector<std::string>;

TEST_F(FileWatcherTest, AnUnchangedFileDeliversNothingAndTwoSavesBetweenTicksDeliverTheSecondOnce) {
    EXPECT_EQ(tick(), Texts{});
    save("a = 2\n", baseTime_ + std::chrono::seconds(1));
    save("a = 3\n", baseTime_ + std::chrono::seconds(2));
    EXPECT_EQ(tick(), Texts{"a = 3\n"});
    EXPECT_EQ(tick(), Texts{});
}

TEST_F(FileWatcherTest, AChangeIsNoticedWhateverTheDate) {
    // Restored from a backup with an older date.
    save("restored = 1\n", baseTime_ - std::chrono::hours(48));
    EXPECT_EQ(tick(), Texts{"restored = 1\n"});
    // Saved again within the same date: another size, another file.
    save("restored = 22\n", baseTime_ - std::chrono::hours(48));
    // The date stays 48 hours before the base while the text grows from 13 to 14 bytes.
    EXPECT_EQ(tick(), Texts{"restored = 22\n"});
    // The same text saved again is delivered again: contents are not compared.
    save("restored = 22\n", baseTime_);
    EXPECT_EQ(tick(), Texts{"restored = 22\n"});
}

TEST_F(FileWatcherTest, ADeletedFileIsReportedOnceAndARestoredOneIsDelivered) {
    LogCapture log;
    std::filesystem::remove(file_);
    // Five checks find the file gone, yet the log must hold a single message.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(tick(), Texts{});
    EXPECT_EQ(log.messages(), Texts{"File watcher could not read modification date: " + file_.string()});
    save("back = 1\n", baseTime_);
    EXPECT_EQ(tick(), Texts{"back = 1\n"});
    // The flag was cleared: a second deletion is reported again.
    std::filesystem::remove(file_);
    tick();
    EXPECT_EQ(countOf(log, "File watcher could not read modification date: "), 2u);
}

TEST_F(FileWatcherTest, TextThatIsNotUtf8IsReportedOnceAndNeverDelivered) {
    LogCapture log;
    save(std::string("bad = '\xff\xfe'\n"), baseTime_ + std::chrono::seconds(1));
    EXPECT_EQ(tick(), Texts{});
    // The byte c3 opens a two-byte sequence, and the quote after it cannot continue one. The new
    // date makes this a second bad save, which must add no second message.
    save(std::string("bad = '\xc3'\n"), baseTime_ + std::chrono::seconds(2));
    EXPECT_EQ(tick(), Texts{});
    EXPECT_EQ(tick(), Texts{});
    EXPECT_EQ(log.messages(), Texts{"File watcher failed to read updated file '" + file_.string() +
                                    "': the file is not valid UTF-8 text"});
    save("good = 1\n", baseTime_ + std::chrono::seconds(3));
    EXPECT_EQ(tick(), Texts{"good = 1\n"});
}

TEST_F(FileWatcherTest, AFileUnreadableAtStartIsDeliveredOnceItAppears) {
    const auto later = folder_ / "later.py";
    std::vector<std::string> texts;
    // The fixture's watcher starts on an existing file, so this case needs its own, started while
    // the path is still empty.
    auto watcher = FileWatcher::create(later, [&texts](const std::string& text) { texts.push_back(text); });
    watcher->start();
    watcher->stop();
    AtomicFile::write(later, "x = 1\n");
    watcher->check();
    MainQueue::drain();
    EXPECT_EQ(texts, Texts{"x = 1\n"});
}

}  // namespace
