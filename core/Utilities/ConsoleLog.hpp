#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Utilities/AppLogger.hpp"
#include "Utilities/Signal.hpp"

namespace brenmoor {

// The in-memory list of log entries the console shows; one for the whole
// application. Entries are added on the main thread only, so reads there need
// no lock. Bounded: above 1500 entries the newest 1200 are kept, and the
// entries cut away are counted by level, for the console to say how many it
// left out. What the library browser logs (its preview included) stays out.
//
// A script may print thousands of lines in a moment: messages wait in a
// pending list and reach the main queue as one batch, one task and one
// change for all that arrived meanwhile, never one task per message.
class ConsoleLog : public std::enable_shared_from_this<ConsoleLog> {
public:
    struct Entry {
        std::uint64_t id = 0;
        std::chrono::system_clock::time_point date;
        AppLogLevel level = AppLogLevel::info;
        AppLogCategory category = AppLogCategory::ui;
        std::string message;
    };

    static constexpr std::size_t maxEntries = 1500;
    static constexpr std::size_t trimTarget = 1200;

    static std::shared_ptr<ConsoleLog> shared();
    // A separate instance (tests); the app uses shared().
    static std::shared_ptr<ConsoleLog> create();

    // Installs the console's sink in the application log, replacing any other.
    void connectToAppLogger();
    // Removes the console's sink.
    void disconnect();

    // Main thread only.
    const std::vector<Entry>& entries() const { return entries_; }
    // Entries of level `minLevel` or more severe cut away by the bound since
    // the last clear(). Main thread only.
    std::uint64_t leftOutCount(AppLogLevel minLevel) const;
    void clear();

    // Schedules the entry on the main queue; never adds it synchronously.
    void record(AppLogLevel level, AppLogCategory category, const std::string& message,
                std::chrono::system_clock::time_point date);

    // Sent on the main thread after each change of entries(), once per batch.
    Signal<> entriesChanged;

private:
    ConsoleLog() = default;
    // On the main thread: takes every pending entry in one change.
    void appendPending();
    void leaveOut(const Entry& entry) { ++leftOut_[static_cast<std::size_t>(entry.level)]; }

    std::vector<Entry> entries_;
    std::uint64_t nextID_ = 0;
    std::array<std::uint64_t, 4> leftOut_{};

    // Shared with the logging threads.
    std::mutex pendingMutex_;
    std::vector<Entry> pending_;
    // Entries cut from the pending list, by level, while the main thread
    // was too busy to take them: more than the list could keep anyway.
    std::array<std::uint64_t, 4> pendingCut_{};
    bool appendPosted_ = false;
};

}  // namespace brenmoor
