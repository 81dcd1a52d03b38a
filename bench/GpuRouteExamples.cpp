// `brenmoorcad render` of every example at every quality on the processor
// route (BRENMOOR_GPU=off) and on the graphics-processor route forced onto
// whatever OpenCL device the machine has (BRENMOOR_GPU=force; PoCL, the
// processor's own driver, on the development machine and in CI), the two
// alternating in one run with --benchmark_enable_random_interleaving. Wall
// time per render, the kernel library's compilation included (PoCL caches
// it after the first run). On PoCL the graphics route is expected to be
// slower: its kernels run on the same cores without the processor route's
// eight-lane evaluation and sparse grids. Triangle counts come from the
// written files (tests/e2e/mesh3mf.py).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildRun.hpp"

namespace {

namespace fs = std::filesystem;

void renderOnRoute(benchmark::State& state, const std::string& route, const std::string& example,
                   const std::string& quality) {
    const fs::path script = fs::path(BRENMOOR_SOURCE_DIR) / "examples" / (example + ".py");
    const fs::path output = fs::temp_directory_path() / ("bench-gpu-route-" + route + "-" + example + ".3mf");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const benchsupport::ChildRun run =
            benchsupport::runProgram({"/usr/bin/env", "BRENMOOR_GPU=" + route, BRENMOOR_EXECUTABLE, "render",
                                      script.string(), "-o", output.string(), "--quality", quality});
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!run.succeeded()) {
            state.SkipWithError("the render failed");
            break;
        }
    }
}

const bool registered = [] {
    const char* examples[] = {"block_minus_bore", "plate_with_holes", "revolved_ring",  "smooth_union",
                              "peg_pair",         "twisted_post",     "constrained_bar"};
    for (const char* quality : {"preview", "standard", "high", "ultra"}) {
        for (const char* example : examples) {
            for (const char* route : {"off", "force"}) {
                const std::string name =
                    std::string(route == std::string("off") ? "cpu" : "gpu") + "/" + example + "/" + quality;
                benchmark::RegisterBenchmark(
                    name.c_str(),
                    [route = std::string(route), example = std::string(example), quality = std::string(quality)](
                        benchmark::State& state) { renderOnRoute(state, route, example, quality); })
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1)
                    ->Repetitions(3);
            }
        }
    }
    return true;
}();

}  // namespace
