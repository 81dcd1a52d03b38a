/*
 * Decides whether the window program can be started, and with which documents and variables. The
 * check goes from the arguments to the files, then to the build, the display and the memory limit,
 * and the first failure ends it with a finished message. Environment variables are read through
 * the function in WindowLaunchEnvironment, while documents are tested on the real file system.
 */
#include "WindowLaunch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "CLIArgumentParser.hpp"
#include "Platform/ProcessTuning.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

namespace {

// Starts from a fresh decision, so documents gathered before a failure are not passed on.
WindowLaunchDecision endingWith(int code, std::string error, std::string output = {}) {
    WindowLaunchDecision decision;
    decision.exitCode = code;
    decision.standardError = std::move(error);
    decision.standardOutput = std::move(output);
    return decision;
}

// Why the document cannot be read, or none: a folder is read through its main.py.
std::optional<std::string> openFailure(const fs::path& path) {
    std::error_code error;
    // If the folder test itself fails it answers false, and opening the path then yields the errno
    // to report.
    const fs::path target = fs::is_directory(path, error) ? path / "main.py" : path;
    const int descriptor = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::string(std::strerror(errno));
    ::close(descriptor);
    return std::nullopt;
}

}  // namespace

std::string WindowLaunch::usageText() {
    return "\nUsage: brenmoorcad [script.py | project.bmcad ...]\n"
           "  Opens each document in a window of its own (a new document without one).\n" +
           std::string(CLIArgumentParser::usageText);
}

WindowLaunchDecision WindowLaunch::check(const std::vector<std::string>& arguments,
                                         const WindowLaunchEnvironment& environment) {
    WindowLaunchDecision decision;
    // Options are looked at before any file, so "missing.py --help" prints the usage and ends with
    // 0. The first option decides: "-x --help" ends with 1.
    for (const std::string& argument : arguments) {
        if (argument == "-h" || argument == "--help") return endingWith(0, {}, usageText() + "\n");
        // An empty argument passes here and is refused below as a file not found.
        if (!argument.empty() && argument[0] == '-') {
            return endingWith(1, "Error: Unknown option '" + argument + "'.\n" + usageText() + "\n");
        }
    }
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (!fs::exists(argument, error)) return endingWith(1, "Error: File not found: " + argument + "\n");
        const fs::path absolute = fs::absolute(argument, error);
        if (const auto failure = openFailure(absolute)) {
            return endingWith(1, "Error: Cannot open '" + absolute.string() + "': " + *failure + "\n");
        }
        decision.files.push_back(absolute);
    }
    if (!environment.hasWindow) {
        return endingWith(
            1, "Error: This build has no window (Qt 6 was not found when it was configured).\n" + usageText() + "\n");
    }
    // A variable set to an empty string counts as missing here.
    const auto present = [&environment](const char* name) {
        const auto value = environment.variable(name);
        return value && !value->empty();
    };
    // QT_QPA_PLATFORM is enough alone, since Qt can run on a platform that needs no display
    // server.
    if (!present("DISPLAY") && !present("WAYLAND_DISPLAY") && !present("QT_QPA_PLATFORM")) {
        return endingWith(1, "Error: No display. Use 'brenmoorcad render <script.py>' to render without a window.\n");
    }
    if (auto refusal = environment.memory.refusal()) return endingWith(1, std::move(*refusal));
    // Unlike present above, this asks only whether a variable is set, so an empty one counts.
    decision.windowVariables = ProcessTuning::windowVariables(
        [&environment](const char* name) { return environment.variable(name).has_value(); });
    return decision;
}

WindowLaunchEnvironment WindowLaunch::processEnvironment(bool hasWindow) {
    return {[](const std::string& name) -> std::optional<std::string> {
                // The value is copied out of getenv's buffer, which a later setenv may change.
                const char* value = std::getenv(name.c_str());
                return value ? std::optional<std::string>(value) : std::nullopt;
            },
            hasWindow, WindowStartMemory::ofThisProcess()};
}

}  // namespace brenmoor
