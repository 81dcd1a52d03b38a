#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace brenmoor {

// The whole contents of a regular file, or nothing when it cannot be read.
// Never blocks on a named pipe or a device standing where a file is expected.
std::optional<std::string> readFileContents(const std::filesystem::path& file);

}  // namespace brenmoor
