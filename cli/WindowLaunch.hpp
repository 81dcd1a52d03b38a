#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Window/WindowStartMemory.hpp"

namespace brenmoor {

// What the program checks before it opens any window, so that bad input
// gets its message on the terminal instead of a window that cannot come up.
struct WindowLaunchEnvironment {
    // The environment variable of that name, or none.
    std::function<std::optional<std::string>(const std::string& name)> variable;
    // Whether this build has the window module.
    bool hasWindow = true;
    // The room a limit on the address space leaves the window.
    WindowStartMemory memory{};
};

struct WindowLaunchDecision {
    // Set: end now with this code after writing the texts.
    std::optional<int> exitCode;
    std::string standardOutput;
    std::string standardError;
    // The documents to open, as given.
    std::vector<std::filesystem::path> files;
    // Variables the window program starts with besides the environment.
    std::vector<std::pair<std::string, std::string>> windowVariables;
};

namespace WindowLaunch {

// "Usage: brenmoorcad [script.py | project.bmcad …]" and the render mode's usage.
std::string usageText();

// The arguments after the program's own path, when the first is not "render".
WindowLaunchDecision check(const std::vector<std::string>& arguments, const WindowLaunchEnvironment& environment);

// The process's environment.
WindowLaunchEnvironment processEnvironment(bool hasWindow);

}  // namespace WindowLaunch

}  // namespace brenmoor
