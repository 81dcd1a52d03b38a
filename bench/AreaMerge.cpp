// Region algebra over the faces of a G × G grid of unit squares (G = 16, 32,
// 64: 256, 1,024 and 4,096 faces): the merged area of all faces with the
// plane's faces as candidates for holes, the adjacency list, and a material
// interior point. Replay runs these over all faces of a plane for each
// region, so each must stay near-linear in the number of faces.
#include <benchmark/benchmark.h>

#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "UnitSquareGridFaces.hpp"

using namespace brenmoor;

namespace {

void mergedDetectedArea(benchmark::State& state) {
    const auto faces = bench::unitSquareGridFaces(static_cast<int>(state.range(0)));
    const AreaBoundaryResolutionService service;
    for (auto _ : state) {
        auto merged = service.mergedDetectedArea(faces, &faces);
        benchmark::DoNotOptimize(merged);
    }
    state.counters["faces"] = static_cast<double>(faces.size());
}

void buildAdjacencyList(benchmark::State& state) {
    const auto faces = bench::unitSquareGridFaces(static_cast<int>(state.range(0)));
    const AreaBoundaryResolutionService service;
    for (auto _ : state) {
        auto adjacency = service.buildAdjacencyList(faces);
        benchmark::DoNotOptimize(adjacency);
    }
    state.counters["faces"] = static_cast<double>(faces.size());
}

void materialInteriorPoint(benchmark::State& state) {
    const auto faces = bench::unitSquareGridFaces(static_cast<int>(state.range(0)));
    const AreaBoundaryResolutionService service;
    for (auto _ : state) {
        auto point = service.materialInteriorPoint(faces);
        benchmark::DoNotOptimize(point);
    }
    state.counters["faces"] = static_cast<double>(faces.size());
}

}  // namespace

BENCHMARK(mergedDetectedArea)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(buildAdjacencyList)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(materialInteriorPoint)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
