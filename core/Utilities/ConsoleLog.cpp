#include "Utilities/ConsoleLog.hpp"

#include <numeric>

#include "Utilities/AppLogSource.hpp"
#include "Utilities/MainQueue.hpp"

namespace brenmoor {

namespace {

// How many of `count` entries, recorded one at a time into a list trimmed
// to trimTarget whenever it grows past maxEntries, remain: batches keep
// exactly what single entries would have kept.
std::size_t keptOf(std::uint64_t count) {
    if (count <= ConsoleLog::maxEntries) return static_cast<std::size_t>(count);
    const std::uint64_t cycle = ConsoleLog::maxEntries + 1 - ConsoleLog::trimTarget;
    return ConsoleLog::trimTarget + static_cast<std::size_t>((count - ConsoleLog::maxEntries - 1) % cycle);
}

}  // namespace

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

std::uint64_t ConsoleLog::leftOutCount(AppLogLevel minLevel) const {
    const auto end = leftOut_.begin() + static_cast<std::ptrdiff_t>(minLevel) + 1;
    return std::accumulate(leftOut_.begin(), end, std::uint64_t{0});
}

void ConsoleLog::record(AppLogLevel level, AppLogCategory category, const std::string& message,
                        std::chrono::system_clock::time_point date) {
    {
        const std::lock_guard lock(pendingMutex_);
        pending_.push_back(Entry{0, date, level, category, message});
        // The list keeps no more than maxEntries of a batch: the older ones
        // go here, in a cut now and then rather than one erase per message.
        if (pending_.size() >= 2 * maxEntries) {
            const auto cut = pending_.begin() + static_cast<std::ptrdiff_t>(pending_.size() - maxEntries);
            for (auto entry = pending_.begin(); entry != cut; ++entry)
                ++pendingCut_[static_cast<std::size_t>(entry->level)];
            pending_.erase(pending_.begin(), cut);
        }
        if (appendPosted_) return;
        appendPosted_ = true;
    }
    MainQueue::post([weak = weak_from_this()] {
        if (auto console = weak.lock()) console->appendPending();
    });
}

void ConsoleLog::appendPending() {
    std::vector<Entry> batch;
    std::array<std::uint64_t, 4> cut{};
    {
        const std::lock_guard lock(pendingMutex_);
        batch.swap(pending_);
        cut.swap(pendingCut_);
        appendPosted_ = false;
    }
    // Entries cut before they got here had their ids all the same.
    const std::uint64_t cutCount = std::accumulate(cut.begin(), cut.end(), std::uint64_t{0});
    const std::size_t kept = keptOf(entries_.size() + cutCount + batch.size());
    nextID_ += cutCount;
    for (std::size_t level = 0; level < cut.size(); ++level) leftOut_[level] += cut[level];
    entries_.reserve(entries_.size() + batch.size());
    for (auto& entry : batch) {
        entry.id = nextID_++;
        entries_.push_back(std::move(entry));
    }
    const auto trimmed = entries_.begin() + static_cast<std::ptrdiff_t>(entries_.size() - kept);
    for (auto entry = entries_.begin(); entry != trimmed; ++entry) leaveOut(*entry);
    entries_.erase(entries_.begin(), trimmed);
    entriesChanged.send();
}

void ConsoleLog::clear() {
    entries_.clear();
    leftOut_.fill(0);
    entriesChanged.send();
}

}  // namespace brenmoor
