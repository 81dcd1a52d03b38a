/*
 * Polls one file and reports its new text when its stamp changes. start() records a baseline stamp
 * and arms a timer; each tick runs check() and then arms the next, so a slow read delays the
 * following poll instead of overlapping it. One mutex covers the timer state and the other the
 * stamp and log flags, and no method holds both at once.
 */
#include "Document/FileWatcher.hpp"

#include <sys/stat.h>

#include <chrono>
#include <utility>

#include "Platform/FileContents.hpp"
#include "Platform/TimerQueue.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/Utf8.hpp"

namespace brenmoor {

namespace {
constexpr auto fileWatcherInterval = std::chrono::seconds(1);

bool sameTime(const std::timespec& a, const std::timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
}  // namespace

bool operator==(const FileWatcher::FileStamp& a, const FileWatcher::FileStamp& b) {
    return sameTime(a.modified, b.modified) && sameTime(a.statusChanged, b.statusChanged) && a.size == b.size &&
           a.device == b.device && a.inode == b.inode;
}

std::shared_ptr<FileWatcher> FileWatcher::create(std::filesystem::path url, OnChange onChange) {
    return std::shared_ptr<FileWatcher>(new FileWatcher(std::move(url), std::move(onChange)));
}

FileWatcher::FileWatcher(std::filesystem::path url, OnChange onChange)
    : url_(std::move(url)), onChange_(std::move(onChange)) {}

FileWatcher::~FileWatcher() { stop(); }

std::optional<FileWatcher::FileStamp> FileWatcher::fileStamp(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    FileStamp stamp;
    stamp.modified = status.st_mtim;
    stamp.statusChanged = status.st_ctim;
    stamp.size = static_cast<std::int64_t>(status.st_size);
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    return stamp;
}

void FileWatcher::start() {
    {
        std::lock_guard lock(checkMutex_);
        // Taken before the first tick, so the content present at start is not reported. Without a
        // readable file there is no baseline, and the first stamp read later counts as a change.
        lastStamp_ = fileStamp(url_);
    }
    {
        std::lock_guard lock(timerMutex_);
        running_ = true;
    }
    scheduleTick();
}

void FileWatcher::stop() {
    std::lock_guard lock(timerMutex_);
    running_ = false;
    if (timer_) TimerQueue::shared().cancel(*timer_);
    timer_.reset();
}

void FileWatcher::scheduleTick() {
    std::lock_guard lock(timerMutex_);
    // Checked under the lock stop() takes: a tick that was still inside check() when stop() ran
    // ends here and arms nothing.
    if (!running_) return;
    std::weak_ptr<FileWatcher> weakSelf = weak_from_this();
    timer_ = TimerQueue::shared().schedule(fileWatcherInterval, [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->check();
        self->scheduleTick();
    });
}

void FileWatcher::check() {
    std::lock_guard lock(checkMutex_);
    const auto stamp = fileStamp(url_);
    // lastStamp_ stays as it was while the file is missing, so a file that returns with an
    // identical stamp is not reported.
    if (!stamp) {
        if (!hasLoggedModDateFailure_) {
            AppLogger::warning(
                AppLogCategory::script, "File watcher could not read modification date: " + url_.string());
            hasLoggedModDateFailure_ = true;
        }
        return;
    }
    hasLoggedModDateFailure_ = false;
    if (lastStamp_ && *lastStamp_ == *stamp) return;
    // Remembered before reading: a file that cannot be read is retried only
    // after its next change.
    lastStamp_ = stamp;

    // Because the stamp is older than the read, a write landing between the two gives a new stamp
    // at the next tick and the file is read again.
    const auto contents = readFileContents(url_);
    std::optional<std::string> failure;
    if (!contents) {
        failure = "the file could not be read";
    } else if (!Utf8::isValid(*contents)) {
        failure = "the file is not valid UTF-8 text";
    }
    if (failure) {
        if (!hasLoggedReadFailure_) {
            AppLogger::warning(AppLogCategory::script,
                               "File watcher failed to read updated file '" + url_.string() + "': " + *failure);
            hasLoggedReadFailure_ = true;
        }
        return;
    }
    hasLoggedReadFailure_ = false;
    // The closure carries its own copies of the callback and the text, so it needs neither the
    // watcher nor its lock when it runs.
    MainQueue::post([onChange = onChange_, text = *contents] { onChange(text); });
}

}  // namespace brenmoor
