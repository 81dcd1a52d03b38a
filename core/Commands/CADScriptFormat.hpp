#pragma once

#include <string>

namespace brenmoor::CADScriptFormat {

// The format version of the scripts the program writes.
inline constexpr int version = 1;

// The first line of the preamble: "# brenmoorcad-format: 1".
inline const std::string& versionLine() {
    static const std::string line = "# brenmoorcad-format: " + std::to_string(version);
    return line;
}

}  // namespace brenmoor::CADScriptFormat
