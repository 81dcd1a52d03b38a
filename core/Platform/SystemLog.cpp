#include "Platform/SystemLog.hpp"

#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace brenmoor::SystemLog {

const std::string& subsystemName() {
    static const std::string name = "ver.adezozozivi.roz";
    return name;
}

namespace {

// While no log daemon listens, the C library's syslog opens a socket, fails
// to connect and closes it again on every entry: three system calls that
// made a run logging a warning per element about a third slower. Whether
// the socket exists is looked at again at most once a second, so a daemon
// that starts later is found.
bool logSocketExists() {
    using Clock = std::chrono::steady_clock;
    static std::atomic<Clock::rep> nextLook{0};
    static std::atomic<bool> exists{true};
    const Clock::rep now = Clock::now().time_since_epoch().count();
    Clock::rep due = nextLook.load(std::memory_order_relaxed);
    if (now >= due && nextLook.compare_exchange_strong(due, now + Clock::duration(std::chrono::seconds(1)).count())) {
        exists.store(::access(_PATH_LOG, F_OK) == 0, std::memory_order_relaxed);
    }
    return exists.load(std::memory_order_relaxed);
}

}  // namespace

void write(Type type, const std::string& category, const std::string& message) {
    if (!logSocketExists()) return;
    static std::once_flag opened;
    std::call_once(opened, [] { openlog(subsystemName().c_str(), LOG_PID, LOG_USER); });
    int priority = LOG_INFO;
    switch (type) {
        case Type::error: priority = LOG_ERR; break;
        case Type::info: priority = LOG_INFO; break;
        case Type::debug: priority = LOG_DEBUG; break;
    }
    // The message is passed as an argument, never as the format.
    syslog(priority, "[%s] %s", category.c_str(), message.c_str());
}

}  // namespace brenmoor::SystemLog
