/*
 * Filters log messages by level and passes the accepted ones to the system log and then to one
 * optional sink. The threshold is worked out afresh for each message from the override, the stored
 * setting or a default. The sink slot is shared between threads under a mutex, while the override
 * is a single atomic.
 */
#include "Utilities/AppLogger.hpp"

#include <atomic>
#include <memory>
#include <mutex>

#include "Platform/SystemLog.hpp"
#include "Utilities/UserDefaults.hpp"

namespace brenmoor {

namespace {
constexpr const char* kMinimumLevelKey = "appLogMinimumLevel";

// The shared state sits in function-local statics, which are built on first use, so logging also
// works during the start-up of other static objects.
std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<AppLogSink>& sinkSlot() {
    static std::shared_ptr<AppLogSink> slot;
    return slot;
}
std::atomic<int>& overrideLevel() {
    // -1 means no override, since real levels start at 0.
    static std::atomic<int> level{-1};
    return level;
}
}  // namespace

std::optional<AppLogLevel> appLogLevelFromRaw(long long raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<AppLogLevel>(raw);
}

std::string displayName(AppLogLevel level) {
    switch (level) {
        case AppLogLevel::error: return "Error";
        case AppLogLevel::warning: return "Warning";
        case AppLogLevel::info: return "Info";
        case AppLogLevel::debug: return "Debug";
    }
    return "Info";
}

const std::vector<AppLogLevel>& allAppLogLevels() {
    static const std::vector<AppLogLevel> all{
        AppLogLevel::error, AppLogLevel::warning, AppLogLevel::info, AppLogLevel::debug};
    return all;
}

namespace AppLogSettings {
AppLogLevel minimumLevel() {
    int forced = overrideLevel().load();
    if (forced >= 0) return static_cast<AppLogLevel>(forced);
    auto stored = UserDefaults::standard().integer(kMinimumLevelKey);
    if (stored) {
        // A stored number outside 0 to 3, such as 7, is ignored and the default below applies.
        if (auto level = appLogLevelFromRaw(*stored)) return *level;
    }
    return AppLogLevel::info;
}

void setMinimumLevel(AppLogLevel level) {
    // While an override is set, the new value is stored but minimumLevel() keeps returning the
    // override.
    UserDefaults::standard().set(kMinimumLevelKey, static_cast<long long>(level));
}

void setOverride(std::optional<AppLogLevel> level) { overrideLevel().store(level ? static_cast<int>(*level) : -1); }
}  // namespace AppLogSettings

namespace AppLogger {
// Lower numbers are more severe: at info (2) a warning (1) passes and debug (3) does not. Errors
// are 0 and so pass at every threshold.
bool passes(AppLogLevel level) { return static_cast<int>(level) <= static_cast<int>(AppLogSettings::minimumLevel()); }

void log(AppLogLevel level, AppLogCategory category, const std::string& message) {
    if (!passes(level)) return;

    SystemLog::Type type = SystemLog::Type::info;
    switch (level) {
        case AppLogLevel::error:
        // Warnings share the system log's error type; the sink still receives the exact level.
        case AppLogLevel::warning: type = SystemLog::Type::error; break;
        case AppLogLevel::info: type = SystemLog::Type::info; break;
        case AppLogLevel::debug: type = SystemLog::Type::debug; break;
    }
    SystemLog::write(type, rawValue(category), message);

    // Copy the sink under the lock and call it outside, so a sink may log or
    // replace itself, and a replaced sink stays alive for calls in flight.
    std::shared_ptr<AppLogSink> sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    if (sink && *sink) (*sink)(level, category, message, std::chrono::system_clock::now());
}

void error(AppLogCategory category, const std::string& message) { log(AppLogLevel::error, category, message); }
void warning(AppLogCategory category, const std::string& message) { log(AppLogLevel::warning, category, message); }
void info(AppLogCategory category, const std::string& message) { log(AppLogLevel::info, category, message); }
void debug(AppLogCategory category, const std::string& message) { log(AppLogLevel::debug, category, message); }

AppLogSink setSink(AppLogSink sink) {
    std::shared_ptr<AppLogSink> next = sink ? std::make_shared<AppLogSink>(std::move(sink)) : nullptr;
    std::shared_ptr<AppLogSink> previous;
    {
        std::lock_guard lock(sinkMutex());
        // Only the swap happens under the lock; the old sink is released after it, so its
        // destructor may log.
        previous = std::exchange(sinkSlot(), std::move(next));
    }
    // Copied, not moved out, because a log call on another thread may still be running the old
    // sink, even after this returns.
    return previous ? *previous : AppLogSink{};
}
}  // namespace AppLogger

}  // namespace brenmoor
