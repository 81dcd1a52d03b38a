#pragma once

#include <string>

namespace brenmoor {

// Writes entries to the system log (syslog). The identity is the application
// id; the category stands in front of each message as "[category] ".
namespace SystemLog {

enum class Type { error, info, debug };

void write(Type type, const std::string& category, const std::string& message);

// The identity under which every entry is written.
const std::string& subsystemName();

}  // namespace SystemLog
}  // namespace brenmoor
