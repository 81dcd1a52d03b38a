#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Utilities/AppLogger.hpp"
#include "Utilities/Signal.hpp"

namespace brenmoor {

// The in-memory list of log entries the console shows; one for the whole
// application. Entries are added on the main thread only, so reads there need
// no lock. Bounded: above 1500 entries the newest 1200 are kept. What the
// library browser logs (its preview included) stays out.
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
    void clear();

    // Schedules one entry on the main queue; never adds it synchronously.
    void record(AppLogLevel level, AppLogCategory category, const std::string& message,
                std::chrono::system_clock::time_point date);

    // Sent on the main thread after each change of entries().
    Signal<> entriesChanged;

private:
    ConsoleLog() = default;
    void append(Entry entry);

    std::vector<Entry> entries_;
    std::uint64_t nextID_ = 0;
};

}  // namespace brenmoor
