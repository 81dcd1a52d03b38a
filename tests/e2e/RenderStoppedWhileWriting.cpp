// The render mode as `brenmoorcad render` runs it, with a writer that stops
// this process at one point of the 3MF write, for the tests of stops during
// a write. Usage: render-stopped-while-writing WHEN [render arguments...],
// where WHEN is "before" (one SIGTERM before the file takes its place),
// "twice" (two), "after" (one once it has) or "kill" (SIGKILL right before
// the file would take its place). After a SIGTERM the writer waits, bounded,
// for the program to take it, as it would take one from outside.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessRunner.hpp"
#include "Interrupts.hpp"
#include "Platform/ProcessTuning.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "Utilities/MainQueue.hpp"

namespace {

using namespace brenmoor;

void stop(const std::string& when, const std::function<int()>& interruption) {
    if (when == "kill") ::kill(::getpid(), SIGKILL);
    ::kill(::getpid(), SIGTERM);
    if (when == "twice") ::kill(::getpid(), SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (interruption() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("Usage: render-stopped-while-writing before|twice|after|kill [render arguments...]\n", stderr);
        return 64;
    }
    MainQueue::markCurrentThreadAsMain();
    TemporaryDirectory::makeEnvironmentAbsolute();
    ProcessTuning::startRender();
    Interrupts::install();
    const std::string when = argv[1];
    auto environment = HeadlessRunnerEnvironment::process();
    environment.writeModelFile = [when, interruption = environment.interruption](
                                     const std::vector<MeshExportEntry>& entries, const std::filesystem::path& path,
                                     const ThreeMFExporter::ThreeMFWriteOptions& options) {
        auto stopping = options;
        stopping.beforeCommit = [&] {
            if (when != "after") stop(when, interruption);
            options.beforeCommit();
        };
        ThreeMFExporter::exportToFile(entries, path, stopping);
        if (when == "after") stop(when, interruption);
    };
    const int code = HeadlessRunner::main(std::vector<std::string>(argv + 2, argv + argc), environment);
    std::fflush(nullptr);
    std::_Exit(code);
}
