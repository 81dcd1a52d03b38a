#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "CLIArgumentParser.hpp"
#include "HeadlessRunner.hpp"
#include "Interrupts.hpp"
#include "Utilities/MainQueue.hpp"
#include "WindowLaunch.hpp"

#if BRENMOOR_WITH_WINDOW
#include <dlfcn.h>

#include <filesystem>
#endif

namespace {

#if BRENMOOR_WITH_WINDOW
constexpr bool kBuildHasWindow = true;

// The window lives in a module beside the executable, loaded only now: the
// render road never pays for Qt.
int runWindow(int argc, char** argv) {
    std::error_code error;
    const auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    const auto module = folder / "brenmoorcad-window.so";
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    using WindowMain = int (*)(int, char**);
    auto entry = handle ? reinterpret_cast<WindowMain>(::dlsym(handle, "brenmoorcadWindowMain")) : nullptr;
    if (!entry) {
        const char* reason = ::dlerror();
        std::fprintf(stderr, "Error: Cannot load the window: %s\n", reason ? reason : module.c_str());
        return 1;
    }
    return entry(argc, argv);
}
#else
constexpr bool kBuildHasWindow = false;

int runWindow(int, char**) { return 1; }
#endif

}  // namespace

// One executable, two modes: "render" as the first argument is the command
// line, decided before any window object exists; anything else opens the
// documents given (or a new one) in windows.
int main(int argc, char** argv) {
    using namespace brenmoor;
    MainQueue::markCurrentThreadAsMain();
    if (argc >= 2 && std::string_view(argv[1]) == "render") {
        // Freed memory stays with the process until it ends: handing it back
        // (shrinking the heap) makes every core drop its address translations,
        // which cost about a millisecond each time on a virtual machine, a few
        // times per small render. The heap also grows in larger steps; pages
        // never touched cost nothing, and the peak stays the same.
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
        mallopt(M_TOP_PAD, 16 << 20);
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
    return runWindow(argc, argv);
}
