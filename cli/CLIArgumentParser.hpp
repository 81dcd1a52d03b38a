#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CLIArguments.hpp"

namespace brenmoor {

// Reads the arguments that follow "render". It only looks at the file
// system to see whether each input exists, and prints nothing.
namespace CLIArgumentParser {

// The usage text printed after a refused command line (and for --help).
extern const std::string_view usageText;

// Throws CLIParseError for the first problem found, walking the arguments
// in order: a missing input, a bad quality, an unknown option; then no
// input, or -o with several inputs.
CLIArguments parse(const std::vector<std::string>& arguments);

// The explicit output when given, else the input with its last extension
// replaced by "3mf" (gears.py → gears.3mf, gears.bmcad → gears.3mf beside
// the bundle folder).
std::filesystem::path outputURL(const std::filesystem::path& input,
                                const std::optional<std::filesystem::path>& explicitOutput);

// "~" and "~user" at the start of a path become the home folder; anything
// else, and an unknown user, is returned unchanged.
std::string expandingTilde(const std::string& path);

// An absolute, lexically normal form of a typed path, without a trailing
// separator (so "gears.bmcad/" names the folder gears.bmcad).
std::filesystem::path fileURL(const std::string& path);

}  // namespace CLIArgumentParser

}  // namespace brenmoor
