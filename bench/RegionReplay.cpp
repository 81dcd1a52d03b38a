// Region replay on a G × G grid of unit squares drawn as G + 1 full-length
// horizontal lines h0…hG and G + 1 vertical lines v0…vG, all named, on the
// XY sketch of a sketch model. Each run resolves one region intent:
//   singleFace — (h0, v1, -h1, -v0), a detected face found by its word;
//   fourFaceBlock — (h0, v2, -h2, -v0), the 2 × 2 block in the corner, which
//   no candidate's word gives: the loop tracer traces it and merges its faces.
// Second argument 1: the first form, detecting the plane in every run;
// 0: the second form, among faces detected once before the timing (as a
// re-evaluation pass does). detectPlaneFaces alone is the yardstick:
// resolution without detection should stay below it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/AreaDetection/RegionIntent.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Services/RegionReplayResolutionService.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;

namespace {

struct GridSketch {
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model =
        SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("bench meshing", 1));
    RegionReplayResolutionService::ContextVariables variables;

    explicit GridSketch(int g) {
        auto add = [&](const std::string& name, Point2 a, Point2 b) {
            auto line = Line2D::create(Point2D::create(a), Point2D::create(b));
            model->sketchStore().addLineToStorage(line);
            variables[name] = std::static_pointer_cast<Element2D>(line);
        };
        for (int k = 0; k <= g; ++k) {
            add("h" + std::to_string(k), {0, k}, {g, k});
            add("v" + std::to_string(k), {k, 0}, {k, g});
        }
    }
};

RegionIntent cornerSquare(int side) {
    const std::string far = std::to_string(side);
    return RegionIntent({{"h0", false}, {"v" + far, false}, {"h" + far, true}, {"v0", true}}, std::nullopt, {});
}

void resolve(benchmark::State& state, int side) {
    AppLogger::setSink(nullptr);
    const int g = static_cast<int>(state.range(0));
    const bool withDetection = state.range(1) != 0;
    GridSketch sketch(g);
    const RegionReplayResolutionService service(std::make_shared<AreaBoundaryResolutionService>());
    const auto intent = cornerSquare(side);
    const auto faces = service.detectPlaneFaces(0, *sketch.design, *sketch.model);
    double area = 0;
    for (auto _ : state) {
        if (withDetection) {
            area = service.resolveArea(0, intent, "Extrude", *sketch.design, *sketch.model, sketch.variables).area;
        } else {
            area = service
                       .resolveArea(0, intent, "Extrude", *sketch.design, *sketch.model, sketch.variables,
                                    faces.detectedAreas, faces.elements)
                       .area;
        }
        benchmark::DoNotOptimize(area);
    }
    state.counters["faces"] = static_cast<double>(faces.detectedAreas.size());
    state.counters["area"] = area;
}

void singleFace(benchmark::State& state) { resolve(state, 1); }
void fourFaceBlock(benchmark::State& state) { resolve(state, 2); }

void detectPlaneFaces(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    GridSketch sketch(static_cast<int>(state.range(0)));
    const RegionReplayResolutionService service(std::make_shared<AreaBoundaryResolutionService>());
    std::size_t faces = 0;
    for (auto _ : state) {
        faces = service.detectPlaneFaces(0, *sketch.design, *sketch.model).detectedAreas.size();
        benchmark::DoNotOptimize(faces);
    }
    state.counters["faces"] = static_cast<double>(faces);
}

}  // namespace

BENCHMARK(detectPlaneFaces)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(singleFace)->Args({10, 0})->Args({10, 1})->Args({30, 0})->Args({30, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(fourFaceBlock)->Args({10, 0})->Args({10, 1})->Args({30, 0})->Args({30, 1})->Unit(benchmark::kMillisecond);
