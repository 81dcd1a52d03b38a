#include "Utilities/ConsoleLog.hpp"

#include "Utilities/AppLogSource.hpp"
#include "Utilities/MainQueue.hpp"

namespace brenmoor {

std::shared_ptr<ConsoleLog> ConsoleLog::shared() {
    static std::shared_ptr<ConsoleLog> instance = create();
    return instance;
}

std::shared_ptr<ConsoleLog> ConsoleLog::create() { return std::shared_ptr<ConsoleLog>(new ConsoleLog()); }

void ConsoleLog::connectToAppLogger() {
    std::weak_ptr<ConsoleLog> weak = weak_from_this();
    AppLogger::setSink([weak](AppLogLevel level, AppLogCategory category, const std::string& message,
                              std::chrono::system_clock::time_point date) {
        // The library browser's lines are not the document's.
        if (AppLogSources::current() != AppLogSource::program) return;
        if (auto console = weak.lock()) console->record(level, category, message, date);
    });
}

void ConsoleLog::disconnect() { AppLogger::setSink(nullptr); }

void ConsoleLog::record(AppLogLevel level, AppLogCategory category, const std::string& message,
                        std::chrono::system_clock::time_point date) {
    std::weak_ptr<ConsoleLog> weak = weak_from_this();
    Entry entry{0, date, level, category, message};
    MainQueue::post([weak, entry = std::move(entry)]() mutable {
        if (auto console = weak.lock()) console->append(std::move(entry));
    });
}

void ConsoleLog::append(Entry entry) {
    entry.id = nextID_++;
    entries_.push_back(std::move(entry));
    if (entries_.size() > maxEntries) {
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(entries_.size() - trimTarget));
    }
    entriesChanged.send();
}

void ConsoleLog::clear() {
    entries_.clear();
    entriesChanged.send();
}

}  // namespace brenmoor
