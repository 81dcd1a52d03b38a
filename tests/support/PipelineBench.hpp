#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BenchSupport.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/BodyMeshPipeline.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/WorkerPool.hpp"

namespace benchsupport {

// Times BodyMeshPipeline::generate of one field on a pool of `threads`:
// counters ms, triangles, peak memory above each run's start and the thread
// count, the backend as the label; a mesh that is not watertight fails the run.
// Returns the last run's mesh.
inline brenmoor::GeneratedBodyMesh timePipelineGenerate(
    benchmark::State& state, const std::function<std::shared_ptr<const brenmoor::SDFEvaluable>()>& makeField,
    brenmoor::MeshQuality quality, std::size_t threads, std::optional<double> cellSizeOverride = std::nullopt) {
    using namespace brenmoor;
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    AppLogSettings::setOverride(AppLogLevel::error);
    WorkerPool pool(threads);
    const auto sdf = makeField();
    GeneratedBodyMesh last;
    double seconds = 0, peak = 0;
    for (auto _ : state) {
        last = GeneratedBodyMesh();
        resetPeakResident();
        const double start = statusBytes("VmRSS");
        const auto begin = std::chrono::steady_clock::now();
        onThreads(pool, [&] { last = BodyMeshPipeline::generate(*sdf, quality, cellSizeOverride); });
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        peak = std::max(peak, statusBytes("VmHWM") - start);
        benchmark::DoNotOptimize(last.mesh.indices.data());
    }
    if (last.validation.isSuspicious()) state.SkipWithError(("not watertight: " + last.validation.summary()).c_str());
    state.SetLabel(last.backendLabel);
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["ms"] = 1000 * seconds / static_cast<double>(state.iterations());
    state.counters["triangles"] = static_cast<double>(last.mesh.triangleCount());
    state.counters["peak_MB"] = peak / 1e6;
    AppLogSettings::setOverride(std::nullopt);
    return last;
}

}  // namespace benchsupport
