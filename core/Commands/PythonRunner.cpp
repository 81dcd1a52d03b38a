#include "Commands/PythonRunner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "Commands/PythonRun.hpp"
#include "Commands/PythonRunnerError.hpp"
#include "Platform/Pipe.hpp"
#include "Platform/PrivateFolder.hpp"
#include "Platform/Subprocess.hpp"
#include "Platform/SubprocessError.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/CommandText.hpp"
#include "Utilities/PythonLineLexer.hpp"
#include "Utilities/Uuid.hpp"

namespace brenmoor::PythonRunner {
namespace {

constexpr const char* scriptPrefix = "zurizirevez_script_";
// From this many lines on, the scripting package's bootstrap compiles a
// script in pieces (LONG_SCRIPT_LINES in its _launch module).
constexpr std::ptrdiff_t longScriptLines = 400;

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::filesystem::path homeFolder() {
    if (auto home = environmentValue("HOME"); home && !home->empty()) return *home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

// What `command` prints on standard output, trimmed, when it names an
// executable file; `via` names the command in the debug line of a failure.
std::optional<std::string> executableNamedBy(const std::vector<std::string>& command, const std::string& via) {
    if (command.empty()) return std::nullopt;
    try {
        Subprocess lookup({.executable = command.front(),
                           .arguments = {command.begin() + 1, command.end()},
                           .standardError = Subprocess::Output::discard});
        const auto output = lookup.takeStandardOutput();
        const auto answer = Pipe::drain(output.get(), Pipe::readSize, {});
        lookup.wait();
        const std::string path(CommandText::trimWhitespaceAndNewlines(answer.bytes));
        if (!answer.limitExceeded && isExecutableFile(path)) return path;
    } catch (const SubprocessError& error) {
        AppLogger::debug(AppLogCategory::script, "Failed to resolve python3 via " + via + ": " + error.description());
    }
    return std::nullopt;
}

bool isScriptFile(const std::string& path) {
    char start[2] = {};
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool script = ::read(descriptor, start, 2) == 2 && start[0] == '#' && start[1] == '!';
    ::close(descriptor);
    return script;
}

// A python3 that is a script (a version manager's shim) costs its shell and
// lookups on every run, about half a second: the interpreter it runs is asked
// for its own path once per program and kept.
std::string throughShim(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::string> resolved;
    const std::lock_guard lock(mutex);
    if (const auto known = resolved.find(path); known != resolved.end()) return known->second;
    std::string real = path;
    if (isScriptFile(path)) {
        if (auto named = executableNamedBy({path, "-S", "-c", "import sys; sys.stdout.write(sys.executable)"}, path);
            named && !isScriptFile(*named)) {
            real = *named;
        }
    }
    resolved.emplace(path, real);
    return real;
}

std::optional<std::string> lookUpInterpreter(const std::vector<std::string>& command) {
    if (command.empty()) return std::nullopt;
    if (auto found = executableNamedBy(command, "/usr/bin/env which")) return throughShim(*found);
    return std::nullopt;
}

// "from brenmoorcad import *" or "import brenmoorcad" (or the same of
// "zurizirevez"), token by token.
bool isScriptingImport(const std::vector<PythonToken>& tokens, std::string_view line) {
    const auto isPackage = [&](const PythonToken& token) {
        return token.is(PythonToken::Kind::name, line, "brenmoorcad") ||
               token.is(PythonToken::Kind::name, line, "zurizirevez");
    };
    if (tokens.size() == 2) return tokens[0].is(PythonToken::Kind::name, line, "import") && isPackage(tokens[1]);
    return tokens.size() == 4 && tokens[0].is(PythonToken::Kind::name, line, "from") && isPackage(tokens[1]) &&
           tokens[2].is(PythonToken::Kind::name, line, "import") && tokens[3].is(PythonToken::Kind::op, line, "*");
}

// Python starts without its site module, which took about a quarter of a
// short script's run. A script whose first statement imports the scripting
// package runs as it is: the package sets up what site would give once an
// import needs it. Any other script runs through the package's bootstrap,
// which does that before the script's first line, at the price of
// compile()'s first use (Python then builds its syntax tree classes, about
// 3 ms); so does a long script, which the bootstrap compiles in pieces, far
// faster than Python compiles it whole. A module folder without the
// bootstrap runs the script as it is, with site.
std::vector<std::string> interpreterArguments(const std::filesystem::path& modulePath,
                                              const std::filesystem::path& script, std::string_view text) {
    const auto bootstrap = modulePath / "brenmoorcad" / "_bootstrap.py";
    std::error_code error;
    if (!std::filesystem::is_regular_file(bootstrap, error)) return {script.string()};
    if (startsWithScriptingImport(text) && std::ranges::count(text, '\n') < longScriptLines)
        return {"-S", script.string()};
    return {"-S", bootstrap.string(), script.string()};
}

// A run's folder carries its program's process id ("<prefix><pid>_XXXXXX"):
// the folder of a program that was killed, and so never removed it, is
// removed by a later program, once per process, when the owner is gone.
void removeFoldersOfDeadRuns(const std::filesystem::path& temporary) {
    static std::once_flag once;
    std::call_once(once, [&temporary] {
        // Names are read straight from the folder: most entries are not ours,
        // and a path object per entry cost more than the rest of the sweep.
        const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(temporary.c_str()), ::closedir);
        if (!folder) return;
        const int descriptor = ::dirfd(folder.get());
        while (const dirent* entry = ::readdir(folder.get())) {
            const std::string_view name(entry->d_name);
            if (!name.starts_with(scriptPrefix)) continue;
            const std::string_view rest = name.substr(std::strlen(scriptPrefix));
            int owner = 0;
            const auto [after, failure] = std::from_chars(rest.data(), rest.data() + rest.size(), owner);
            if (failure != std::errc() || after == rest.data() || *after != '_' || owner <= 0) continue;
            if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
            struct stat info {};
            if (::fstatat(descriptor, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
                info.st_uid != ::geteuid()) {
                continue;
            }
            std::error_code ignored;
            std::filesystem::remove_all(temporary / name, ignored);
        }
    });
}

// The supervisor every run starts under (brenmoorcad-run beside the
// program), which takes the run's whole tree down by descent when the
// script ends, and at once when this program ends however it ends; none
// where the program has none beside it (test programs).
const std::string& runSupervisor() {
    static const std::string path = [] {
        std::error_code error;
        const auto candidate = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "brenmoorcad-run";
        return !error && isExecutableFile(candidate.string()) ? candidate.string() : std::string();
    }();
    return path;
}

// How a run's Python is started: its arguments, and the start pipe of one
// that waits for its script.
struct Launch {
    std::vector<std::string> arguments;
    FileDescriptor startPipe;
};

// Makes the run's folder, lets `prepare` put the script (or what stands for
// it) there, and starts Python as `prepare` says.
std::shared_ptr<PythonRun> launch(
    const PythonRunRequest& request,
    const std::function<Launch(const std::filesystem::path& script, PrivateTemporaryFolder& folder)>& prepare) {
    const auto python = findPython3(request.interpreters);
    if (!python) throw PythonRunnerError::pythonNotFound();

    const auto temporary = TemporaryDirectory::path();
    auto folder = std::make_unique<PrivateTemporaryFolder>(
        temporary, std::string(scriptPrefix) + std::to_string(::getpid()) + "_");
    const auto script = folder->path() / (std::string(scriptPrefix) + Uuid::generate().toString() + ".py");
    auto launch = prepare(script, *folder);
    auto bytecodePrefix = bytecodeCacheFolder();
    if (!PrivateCacheFolder::prepare(bytecodePrefix)) bytecodePrefix = folder->path() / "zurizirevez-nopyc";

    auto process = std::make_shared<Subprocess>(Subprocess::Options{
        .executable = *python,
        .arguments = std::move(launch.arguments),
        .workingDirectory = request.workingDirectory,
        .environment = subprocessEnvironment(request.modulePath, request.workingDirectory, bytecodePrefix),
        .supervisor = runSupervisor()});
    auto run = std::make_shared<PythonRun>(PythonRun::Setup{
        std::move(folder), std::move(process), script.string(), request.scriptPath, request.timeoutSeconds,
        request.onFinished, request.ownSignalsCancel, std::move(launch.startPipe)});
    run->begin();
    // After Python has started: the sweep reads the whole temporary folder,
    // which on a busy machine costs more than the rest of a small run's set-up.
    removeFoldersOfDeadRuns(temporary);
    return run;
}

}  // namespace

bool startsWithScriptingImport(std::string_view script) {
    PythonLineLexer lexer;
    while (!script.empty()) {
        const auto end = script.find('\n');
        std::string_view line = script.substr(0, end);
        script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        auto tokens = lexer.tokenize(line);
        // Blank lines and comment lines (an encoding declaration among them) come first.
        if (tokens.empty() || (tokens.size() == 1 && tokens.front().kind == PythonToken::Kind::comment)) continue;
        // Anything more on the statement (another statement, a continuation, an
        // indentation) runs the usual way.
        if (lexer.continues() || tokens.front().begin != 0) return false;
        if (tokens.back().kind == PythonToken::Kind::comment) tokens.pop_back();
        return isScriptingImport(tokens, line);
    }
    return false;
}

std::optional<std::string> findPython3(const PythonInterpreterSearch& search) {
    for (const auto& candidate : search.candidates) {
        if (isExecutableFile(candidate)) return throughShim(candidate);
    }
    return lookUpInterpreter(search.lookupCommand);
}

std::map<std::string, std::string> subprocessEnvironment(const std::filesystem::path& modulePath,
                                                         const std::optional<std::filesystem::path>& workingDirectory,
                                                         const std::filesystem::path& bytecodePrefix) {
    std::map<std::string, std::string> environment;
    for (const char* name : {"PATH", "HOME", "TMPDIR", "LANG", "LC_ALL"}) {
        if (auto value = environmentValue(name)) environment[name] = *value;
    }
    std::vector<std::string> searchPath{modulePath.string()};
    if (auto inherited = environmentValue("PYTHONPATH")) searchPath.push_back(*inherited);
    environment["PYTHONPATH"] = CommandText::join(searchPath, ":");
    // Never on PYTHONPATH, which comes before the standard library: a file
    // there named like a standard module would run in its place. The
    // program's module puts it last on the search path.
    if (workingDirectory) environment[std::string(designFolderVariable)] = workingDirectory->string();
    environment["PYTHONDONTWRITEBYTECODE"] = "1";
    environment["PYTHONPYCACHEPREFIX"] = bytecodePrefix.string();
    return environment;
}

std::filesystem::path bytecodeCacheFolder() {
    std::filesystem::path cache;
    // The base directory rules: a relative XDG_CACHE_HOME is ignored.
    if (auto configured = environmentValue("XDG_CACHE_HOME");
        configured && !configured->empty() && configured->front() == '/') {
        cache = *configured;
    } else if (const auto home = homeFolder(); !home.empty()) {
        cache = home / ".cache";
    } else {
        return {};
    }
    return cache / "brenmoorcad" / "zurizirevez-nopyc";
}

LaunchSettings launchSettings(const PythonRunRequest& request) {
    const auto python = findPython3(request.interpreters);
    if (!python) throw PythonRunnerError::pythonNotFound();
    // The environment as it is now, whichever bytecode folder a run falls back to.
    return {*python, request.modulePath, request.workingDirectory,
            subprocessEnvironment(request.modulePath, request.workingDirectory, bytecodeCacheFolder()),
            request.ownSignalsCancel};
}

std::shared_ptr<PythonRun> start(PythonRunRequest request) {
    return launch(request, [&request](const std::filesystem::path& script, PrivateTemporaryFolder& folder) {
        folder.createFile(script.filename().string(), request.script);
        return Launch{interpreterArguments(request.modulePath, script, request.script), FileDescriptor()};
    });
}

std::shared_ptr<PythonRun> startWaiting(const PythonRunRequest& request) {
    const auto waiter = request.modulePath / "brenmoorcad" / "_warm.py";
    std::error_code error;
    if (!std::filesystem::is_regular_file(waiter, error)) return nullptr;
    return launch(request, [&waiter](const std::filesystem::path& script, PrivateTemporaryFolder& folder) {
        // A named pipe inside the run's private folder, held open for
        // writing: Python's open of it never waits, its read waits for the byte.
        const auto pipe = folder.path() / "start";
        if (::mkfifo(pipe.c_str(), 0600) != 0) {
            throw PrivateFolderError("Cannot make the start pipe " + pipe.string() + ": " + std::strerror(errno));
        }
        FileDescriptor end(::open(pipe.c_str(), O_RDWR | O_CLOEXEC));
        if (!end.isOpen()) {
            throw PrivateFolderError("Cannot open the start pipe " + pipe.string() + ": " + std::strerror(errno));
        }
        return Launch{{"-S", waiter.string(), pipe.string(), script.string()}, std::move(end)};
    });
}

std::string run(PythonRunRequest request) { return start(std::move(request))->takeResult(); }

void endAllRuns() { PythonRun::endAll(); }

bool endAllRunsAndWait() {
    // Signal 9 follows after the grace; then the tree ends within moments.
    return PythonRun::endAllAndWait(killGrace + std::chrono::seconds(10));
}

void killAllRuns() { PythonRun::killAll(); }

}  // namespace brenmoor::PythonRunner
