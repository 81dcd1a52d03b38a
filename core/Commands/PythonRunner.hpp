#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenmoor {

class PythonRun;

// Where python3 is looked for: the candidates in order, then the lookup
// command, whose standard output (trimmed) names the interpreter.
struct PythonInterpreterSearch {
    std::vector<std::string> candidates{"/usr/bin/python3", "/usr/local/bin/python3"};
    std::vector<std::string> lookupCommand{"/usr/bin/env", "which", "python3"};
};

struct PythonRunRequest {
    std::string script{};                // the whole Python source
    std::filesystem::path modulePath{};  // first entry of the child's module path
    // The child's current folder, searched for modules after the standard
    // library; none: the program's folder.
    std::optional<std::filesystem::path> workingDirectory{};
    // None: no limit. Otherwise a finite number of seconds.
    std::optional<double> timeoutSeconds{};
    // The script's own path, named in tracebacks in place of the temporary copy that ran.
    std::string scriptPath = "<untitled>";
    PythonInterpreterSearch interpreters{};
    // Whether a script that ends through signal 2 or 15 nobody here sent
    // (its own KeyboardInterrupt, a kill from outside) counts as cancelled;
    // otherwise it fails with its standard error like any other end.
    bool ownSignalsCancel = true;
    // Called once on the run's own thread right after the run counts as
    // finished (to wake a loop that checks PythonRun::isFinished).
    std::function<void()> onFinished{};
};

// The only place where the program starts Python: runs a script text with
// the machine's python3 and hands back what it printed on standard output,
// or a typed failure. Each run writes the script into a private folder of
// its own (mode 0700) that is removed whatever the outcome; the child leads
// its own process group, reads /dev/null and sees a fresh environment.
namespace PythonRunner {

// A stream may hold exactly this many bytes (64 MiB); one more fails the run.
inline constexpr std::size_t outputLimitBytes = 67108864;
// Between signal 15 and signal 9 when a run is ended (a stop, a limit, a time-out).
inline constexpr std::chrono::seconds killGrace{2};
// How long the pipes are still read once Python has exited: a process the
// script started in another group (a daemon) may hold them open for ever.
inline constexpr std::chrono::seconds drainAfterExit{2};

// Finds python3, writes the script and starts the child; the run goes on
// on its own threads. Throws PythonRunnerError::pythonNotFound (nothing
// created then), PrivateFolderError when the script cannot be written, or
// SubprocessError when the child cannot be started.
std::shared_ptr<PythonRun> start(PythonRunRequest request);

// start, then the run's result.
std::string run(PythonRunRequest request);

// What a run is started with, beside its script: runs with equal settings
// differ in nothing but the script.
struct LaunchSettings {
    std::string interpreter;
    std::filesystem::path modulePath;
    std::optional<std::filesystem::path> workingDirectory;
    std::map<std::string, std::string> environment;
    bool ownSignalsCancel = true;
    friend bool operator==(const LaunchSettings&, const LaunchSettings&) = default;
};
// The settings a run of `request` starts with now; throws
// PythonRunnerError::pythonNotFound.
LaunchSettings launchSettings(const PythonRunRequest& request);

// Starts Python ahead of its script, as start would start it for the
// request save its script: the interpreter imports the program's module
// and waits for PythonRun::deliver. None when the module folder cannot
// run a script that way. Throws as start does.
std::shared_ptr<PythonRun> startWaiting(const PythonRunRequest& request);

// Ends every run under way (the command line's Ctrl-C).
void endAllRuns();
// Ends every run under way and waits until their process trees are gone
// (the grace before signal 9 and a margin): a program about to exit.
bool endAllRunsAndWait();
// Kills every run under way at once and removes its folder (a second Ctrl-C).
void killAllRuns();

// Whether the script's first statement, after blank and comment lines, is
// the scripting package's import alone on its line, a comment aside ("from
// brenmoorcad import *", "import brenmoorcad", or the same of "zurizirevez"):
// such a script runs without the bootstrap.
bool startsWithScriptingImport(std::string_view script);

// The first candidate that is an executable file, else the lookup's
// answer when it names one. A found python3 that is a script (a version
// manager's shim) is replaced by the interpreter it runs, asked once.
std::optional<std::string> findPython3(const PythonInterpreterSearch& search = {});

// Names the design's folder to the program's Python module, which appends
// it to the module search path, after the standard library.
inline constexpr std::string_view designFolderVariable = "BRENMOOR_DESIGN_FOLDER";

// The child's complete environment: "PATH", "HOME", "TMPDIR", "LANG" and
// "LC_ALL" where the program has them; "PYTHONPATH" = the module path and
// the program's own "PYTHONPATH" joined with ":"; the working directory as
// `designFolderVariable`; "PYTHONDONTWRITEBYTECODE" = "1";
// "PYTHONPYCACHEPREFIX" = `bytecodePrefix`.
std::map<std::string, std::string> subprocessEnvironment(const std::filesystem::path& modulePath,
                                                         const std::optional<std::filesystem::path>& workingDirectory,
                                                         const std::filesystem::path& bytecodePrefix);

// "$XDG_CACHE_HOME/brenmoorcad/zurizirevez-nopyc" ("~/.cache" when unset).
// Python reads bytecode from it, so a run uses it only when it is this
// user's and writable by no one else; otherwise a folder inside the run's
// own private folder.
std::filesystem::path bytecodeCacheFolder();

}  // namespace PythonRunner

}  // namespace brenmoor
