#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "Design/MeshQuality.hpp"

namespace brenmoor {

// What the "render" command line asks for.
struct CLIArguments {
    // The inputs in command-line order, absolute; never empty unless help
    // was asked for. The same input may appear more than once.
    std::vector<std::filesystem::path> scriptPaths;
    // The file given with -o / --output, absolute; absent when none was given.
    std::optional<std::filesystem::path> outputPath;
    MeshQuality quality = MeshQuality::standard;
    // -h or --help: print the usage and render nothing.
    bool helpRequested = false;
};

}  // namespace brenmoor
