// The library browser's Preview of the standard screw boss, from the click
// (the controller's preview call) to the part shown in the preview's scene,
// beside `brenmoorcad render` of the same five-line script at the same
// (standard) quality, run as a user runs it. Both start Python, copy nothing
// they can reuse and mesh the part; the render also starts the program and
// writes the 3MF file. Run with --benchmark_enable_random_interleaving=true
// to alternate their repetitions. Goal: the preview within 1.2 × the render.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "ChildRun.hpp"
#include "ComponentLibrary/ComponentLibraryCatalog.hpp"
#include "ComponentLibrary/LibraryVendoringService.hpp"
#include "Utilities/MainQueue.hpp"
#include "Window/LibraryPreviewController.hpp"

namespace {

namespace fs = std::filesystem;
using namespace brenmoor;

// The Python modules the executable runs with, beside it in the build.
fs::path programResources() { return fs::path(BRENMOOR_EXECUTABLE).parent_path() / "python"; }

LibraryPreviewRequest screwBossRequest() {
    const auto folder = fs::path(BRENMOOR_SOURCE_DIR) / "Library";
    ComponentLibrary library{"standard", folder, true, ComponentLibraryCatalog::componentModules(folder)};
    auto module = ComponentLibraryCatalog::scanModule(folder / "screw_boss.py", "standard", programResources());
    auto factory = module.factories.front();
    return {{std::move(library), std::move(module), std::move(factory), {{"height", "12"}}}};
}

void BM_PreviewFromClickToReady(benchmark::State& state) {
    MainQueue::markCurrentThreadAsMain();
    const auto request = screwBossRequest();
    auto controller = LibraryPreviewController::create({[] { return std::optional(programResources()); }, {}});
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::optional<bool> shown;
        controller->preview(request, [&shown](bool result) { shown = result; });
        MainQueue::runUntil([&shown] { return shown.has_value(); }, std::chrono::minutes(1));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!shown.value_or(false)) {
            state.SkipWithError(("the preview failed: " + controller->phase().message).c_str());
            break;
        }
    }
    controller->reset();
    MainQueue::drain();
}

void BM_RenderOfTheSameScript(benchmark::State& state) {
    const auto request = screwBossRequest();
    const fs::path folder = fs::temp_directory_path() / "bench-library-preview";
    fs::remove_all(folder);
    fs::create_directories(folder);
    LibraryVendoringService::vendor("screw_boss", request.library.url, "standard", folder, false, true);
    const fs::path script = folder / "screw_boss_preview.py";
    std::ofstream(script) << LibraryPreviewController::previewScript(request);
    const fs::path output = folder / "screw_boss_preview.3mf";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto run = benchsupport::runProgram(
            {BRENMOOR_EXECUTABLE, "render", script.string(), "-o", output.string(), "--quality", "standard"});
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!run.succeeded()) {
            state.SkipWithError("the render failed");
            break;
        }
    }
    fs::remove_all(folder);
}

BENCHMARK(BM_PreviewFromClickToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_RenderOfTheSameScript)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(7);

}  // namespace
