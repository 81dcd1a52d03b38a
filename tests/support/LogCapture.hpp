#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Utilities/AppLogger.hpp"

// Debug messages pass for its lifetime.
struct DebugLogging {
    DebugLogging() { brenmoor::AppLogSettings::setOverride(brenmoor::AppLogLevel::debug); }
    ~DebugLogging() { brenmoor::AppLogSettings::setOverride(std::nullopt); }
};

// Installs a sink for its lifetime and keeps every message that passes; the
// sink it replaced (the window's console, say) gets the log back after it.
class LogCapture {
public:
    struct Entry {
        brenmoor::AppLogLevel level;
        brenmoor::AppLogCategory category;
        std::string message;
    };

    LogCapture() {
        previous_ = brenmoor::AppLogger::setSink(
            [this](brenmoor::AppLogLevel level, brenmoor::AppLogCategory category, const std::string& message, auto) {
                std::lock_guard lock(mutex_);
                entries_.push_back({level, category, message});
            });
    }
    ~LogCapture() { brenmoor::AppLogger::setSink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& e : entries()) out.push_back(e.message);
        return out;
    }
    bool contains(const std::string& message) const {
        for (const auto& e : entries()) {
            if (e.message == message) return true;
        }
        return false;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }
    // The messages of one category captured so far; forgets every entry in
    // the same step, so nothing logged meanwhile is lost.
    std::vector<std::string> take(brenmoor::AppLogCategory category) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& e : entries_) {
            if (e.category == category) out.push_back(e.message);
        }
        entries_.clear();
        return out;
    }

private:
    brenmoor::AppLogSink previous_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};
