#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace brenmoor {

// Notices that one file changed on disk (an external editor saved the
// document's script) and hands its new text to the owner on the main queue.
//
// It polls the file's status once a second rather than using inotify: editors
// save by renaming a new file over the old one, which an inode watch does not
// follow; network and FUSE mounts report no events for changes made
// elsewhere; and watches count against a per-user limit. A change is any
// difference in modification time, status-change time, size or file
// identity, not only a later modification time: a file restored with an older
// date, or saved twice within the file system's time granularity, is still
// noticed. The watcher does not compare contents.
class FileWatcher : public std::enable_shared_from_this<FileWatcher> {
public:
    using OnChange = std::function<void(const std::string& text)>;

    // What a tick compares: equal stamps mean an unchanged file.
    struct FileStamp {
        std::timespec modified{};
        std::timespec statusChanged{};
        std::int64_t size = 0;
        dev_t device = 0;
        ino_t inode = 0;

        friend bool operator==(const FileStamp& a, const FileStamp& b);
    };

    // Nothing happens until start().
    static std::shared_ptr<FileWatcher> create(std::filesystem::path url, OnChange onChange);
    // Stops the timer.
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    const std::filesystem::path& url() const { return url_; }

    // Remembers the file's current stamp (none when unreadable) and ticks
    // every second on the shared timer queue until stopped or released.
    void start();
    void stop();

    // One poll: when the stamp differs from the last one seen, reads the file
    // and posts onChange with its text to the main queue. Unreadable stamps
    // and unreadable or non-UTF-8 files are logged once per run of failures.
    // The timer calls it; tests call it directly.
    void check();

    // The file's stamp, or nothing when its status cannot be read.
    static std::optional<FileStamp> fileStamp(const std::filesystem::path& path);

private:
    FileWatcher(std::filesystem::path url, OnChange onChange);
    void scheduleTick();

    const std::filesystem::path url_;
    const OnChange onChange_;

    // Guards the timer against a stop() racing the tick that reschedules it.
    std::mutex timerMutex_;
    std::optional<std::uint64_t> timer_;
    bool running_ = false;

    // Touched by the ticks only, one at a time.
    std::mutex checkMutex_;
    std::optional<FileStamp> lastStamp_;
    bool hasLoggedModDateFailure_ = false;
    bool hasLoggedReadFailure_ = false;
};

}  // namespace brenmoor
