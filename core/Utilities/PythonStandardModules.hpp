#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brenmoor {

// The modules of Python's standard library by name (those of the versions
// the program runs with, private ones included): a design's own module of
// such a name is never imported, and a component is never given one.
namespace PythonStandardModules {

bool contains(std::string_view moduleName);

// The files and packages directly in `folder` named like a standard module
// ("opcode.py", "encodings/"), sorted by name; none when it cannot be listed.
std::vector<std::string> shadowingEntries(const std::filesystem::path& folder);

}  // namespace PythonStandardModules

}  // namespace brenmoor
