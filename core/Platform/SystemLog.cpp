#include "Platform/SystemLog.hpp"

#include <syslog.h>

#include <mutex>

namespace brenmoor::SystemLog {

const std::string& subsystemName() {
    static const std::string name = "ver.adezozozivi.roz";
    return name;
}

void write(Type type, const std::string& category, const std::string& message) {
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
