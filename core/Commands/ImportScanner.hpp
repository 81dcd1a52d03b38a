#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Commands/ImportedModule.hpp"

namespace brenmoor {

// Finds the local modules a script imports by reading its import lines as
// text (Python is not run): plain modules "<name>.py" in the working
// directory and library modules "lib/<library>/<module>.py", followed
// through their own imports. Only files inside the working directory are
// ever read: a name that could lead elsewhere resolves to nothing.
namespace ImportScanner {

// Module names never followed: the program's own modules.
const std::set<std::string>& ignored();

// The modules found, each once, breadth-first in the order of discovery.
// Without a working directory, none. Unreadable files and unknown names are skipped.
std::vector<ImportedModule> scan(std::string_view script, const std::optional<std::filesystem::path>& workingDirectory);

// The canonical names of every module named on the import lines of a text,
// in line order, with repetitions, local or not.
std::vector<std::string> moduleNames(std::string_view text);

// "lib.x.y" and relative ".x" stay whole; any other name is cut to its top-level package.
std::string canonicalName(std::string_view name);

}  // namespace ImportScanner

}  // namespace brenmoor
