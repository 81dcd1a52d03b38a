#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "CLIArgumentParser.hpp"
#include "HeadlessRunner.hpp"
#include "Interrupts.hpp"
#include "Platform/ProcessTuning.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "Utilities/MainQueue.hpp"
#include "WindowLaunch.hpp"

#if BRENMOOR_WITH_WINDOW || BRENMOOR_OPENCL_PROGRAM_BESIDE
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#endif

#if BRENMOOR_OPENCL_PROGRAM_BESIDE
#include "Design/Meshing/GpuRouteMode.hpp"
#include "Design/Meshing/OpenCLRuntime.hpp"
#endif

namespace {

// The allocator reads its settings as the C library starts: the render
// sets them where missing at its very start.
void startProcess(int, char** argv, char** envp) { brenmoor::ProcessTuning::restartForRender(argv, envp); }
[[gnu::used, gnu::section(".preinit_array")]] void (*const processStart)(int, char**, char**) = &startProcess;

#if BRENMOOR_WITH_WINDOW || BRENMOOR_OPENCL_PROGRAM_BESIDE
// Replaces this process (same id, same arguments) with the named program
// beside this one; returns only when that fails, with errno set.
std::filesystem::path replaceWithProgramBeside(const char* name, char** argv) {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / name;
    std::fflush(nullptr);
    ::execv(program.c_str(), argv);
    return program;
}
#endif

#if BRENMOOR_WITH_WINDOW
constexpr bool kBuildHasWindow = true;

// The window is a program beside this one: linking Qt, or only the shared C++
// runtime it needs, would make every render's start pay for loading them.
int runWindow(char** argv) {
    const auto program = replaceWithProgramBeside("brenmoorcad-window", argv);
    std::fprintf(stderr, "Error: Cannot load the window: %s: %s\n", program.c_str(), std::strerror(errno));
    return 1;
}
#else
constexpr bool kBuildHasWindow = false;

int runWindow(char**) { return 1; }
#endif

}  // namespace

// One executable, two modes: "render" as the first argument is the command
// line, decided before any window object exists; anything else opens the
// documents given (or a new one) in windows.
int main(int argc, char** argv) {
    using namespace brenmoor;
    MainQueue::markCurrentThreadAsMain();
    TemporaryDirectory::makeEnvironmentAbsolute();
    if (argc >= 2 && std::string_view(argv[1]) == "render") {
        ProcessTuning::startRender();
#if BRENMOOR_OPENCL_PROGRAM_BESIDE
        // This static program has no OpenCL; when a device may be used, the
        // same program linked with the OpenCL loader renders instead. If it
        // cannot be started, meshing stays on the processor.
        if (OpenCLRuntime::mayChooseDevice(GpuRouteModes::fromEnvironment())) {
            replaceWithProgramBeside("brenmoorcad-opencl", argv);
        }
#endif
        Interrupts::install();
        const int code = HeadlessRunner::main(std::vector<std::string>(argv + 2, argv + argc));
        // Everything the render writes is written by now (files committed,
        // lines written whole, Python runs over): the process ends without
        // the static destructors, whose joins of idle worker threads and
        // freeing of what the system takes back anyway cost a small render
        // a millisecond or two.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    // Bad input is answered on the terminal before any window object exists.
    const auto decision = WindowLaunch::check(
        std::vector<std::string>(argv + 1, argv + argc), WindowLaunch::processEnvironment(kBuildHasWindow));
    std::fputs(decision.standardOutput.c_str(), stdout);
    std::fputs(decision.standardError.c_str(), stderr);
    if (decision.exitCode) return *decision.exitCode;
    for (const auto& [name, value] : decision.windowVariables) ::setenv(name.c_str(), value.c_str(), 1);
    return runWindow(argv);
}
