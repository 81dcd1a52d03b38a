// The graphics-processor route against the processor route it stands in
// for, alternating in one run, on whatever OpenCL device BRENMOOR_GPU=force
// finds (PoCL on the processor where there is no graphics processor): the
// profile distance grid of a 1,024-point star outline at the standard and
// ultra cell sizes, built by the distance cache either way (the device's
// grid then passes the cache's spot checks), and the projection of a
// dual-contoured mesh of a 64-point star extrusion onto its surface. Run in
// Release with --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Design/Design.hpp"
#include "Design/Fields/PolygonSDFCache.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Design/Meshing/DualContouringBackend.hpp"
#include "Design/Meshing/GpuDualContouring.hpp"
#include "Design/Meshing/SurfaceProjection.hpp"
#include "ProfileBodies.hpp"

using namespace brenmoor;

namespace {

// Before main: the route is forced for the whole run.
const bool gpuRouteForced = [] { return setenv("BRENMOOR_GPU", "force", 0) == 0; }();

Polygon2f gpuBenchStar(int n) {
    Polygon2f polygon;
    for (int k = 0; k < n; ++k) {
        const float angle = 6.283185f * static_cast<float>(k) / static_cast<float>(n);
        const float r = 50 + 10 * std::sin(7 * angle);
        polygon.emplace_back(r * std::cos(angle), r * std::sin(angle));
    }
    return polygon;
}

std::optional<PolygonSDFCache> buildStarGrid(float cellSize) {
    static const Polygon2f star = gpuBenchStar(1024);
    static const std::optional<std::vector<CurveSegment2D>> noSegments;
    static const std::vector<Polygon2f> noHoles;
    static const std::optional<std::vector<std::vector<CurveSegment2D>>> noHoleSegments;
    return PolygonSDFCache::build(star, noSegments, noHoles, noHoleSegments, {-60, -60}, {60, 60}, cellSize, 4);
}

// range(0): 0 processor, 1 device; range(1): cell size in hundredths.
void BM_ProfileGrid(benchmark::State& state) {
    const bool device = state.range(0) == 1;
    const float cellSize = static_cast<float>(state.range(1)) / 100;
    if (device && !GpuDualContouring::forMeshing()) {
        state.SkipWithError("no OpenCL device");
        return;
    }
    PolygonSDFCache::setGPUSamplerForTesting(device ? PolygonSDFCache::GPUSampler{}
                                                    : [](const auto&, const auto&) { return std::nullopt; });
    for (auto _ : state) benchmark::DoNotOptimize(buildStarGrid(cellSize));
    PolygonSDFCache::setGPUSamplerForTesting(nullptr);
    state.SetLabel(device ? "device" : "processor");
}
BENCHMARK(BM_ProfileGrid)
    ->ArgsProduct({{0, 1}, {50, 10}})
    ->ArgNames({"device", "cell"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

struct StarExtrusion {
    std::shared_ptr<Design> design = Design::create();
    std::unique_ptr<SDFExtrudedPolygon> leaf;
    ExtrudedMesh offSurface;

    StarExtrusion() {
        profilebodies::Outline outline;
        for (const auto& p : gpuBenchStar(64)) outline.emplace_back(p.x(), p.y());
        leaf = std::make_unique<SDFExtrudedPolygon>(
            *profilebodies::extrusion(design, outline, 30), *design, std::nullopt, 0);
        offSurface = DualContouring::meshWithBackend(*leaf, 0.5f, 400).mesh;
        // Off the surface by a tenth of a cell, as extraction leaves it.
        for (std::size_t i = 0; i < offSurface.vertices.size(); ++i) {
            offSurface.vertices[i] += 0.05f * offSurface.normals[i];
        }
    }
};

void BM_Projection(benchmark::State& state) {
    static const StarExtrusion star;
    const bool device = state.range(0) == 1;
    const auto mesher = GpuDualContouring::forMeshing();
    if (device && !mesher) {
        state.SkipWithError("no OpenCL device");
        return;
    }
    for (auto _ : state) {
        if (device) {
            benchmark::DoNotOptimize(mesher->projectVerticesGPU(star.offSurface, *star.leaf, 0.5f));
        } else {
            benchmark::DoNotOptimize(DualContouring::projectVerticesToSurface(star.offSurface, *star.leaf, 0.5f));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(star.offSurface.vertices.size()));
    state.SetLabel((device ? "device, " : "processor, ") + std::to_string(star.offSurface.vertices.size()) +
                   " vertices");
}
BENCHMARK(BM_Projection)->Arg(0)->Arg(1)->ArgName("device")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
