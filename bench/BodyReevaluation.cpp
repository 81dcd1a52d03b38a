// A re-evaluation pass over a replayed design: 50 extrusions of 2 × 2
// squares, ten on each of five sketch planes (XY and four parallel planes
// above it), and 10 sharp unions of pairs of them, all made by script
// commands into a document's sketch model.
//   unchanged — nothing moved: every body's region is resolved again and its
//   signature compared; no field is rebuilt.
//   oneDistanceChanged — one extrusion's distance alternates between two
//   values: that extrusion and the union over it are rebuilt.
// fivePlaneDetections is the yardstick: the area detection of the five
// planes, which a pass runs once per plane. Goal: the unchanged pass costs
// at most that plus 10 %; unchangedPassOverDetections measures the two
// alternately in one loop and prints their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "Commands/CADCommandExecutor.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "ScriptSketch.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/Services/RegionReplayResolutionService.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;

namespace {

constexpr int planeCount = 5;
constexpr int squaresPerPlane = 10;

struct ReplayedDesign {
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model =
        SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("bench meshing", 1));
    CADCommandExecutor executor{design, model};

    ReplayedDesign() {
        model->replay().setExecutingScript(true);
        ScriptSketch sketch(executor);
        std::vector<std::string> planes{"xy"};
        for (int p = 1; p < planeCount; ++p) {
            planes.push_back("level" + std::to_string(p));
            sketch.parallelPlane(planes.back(), 10.0 * p);
        }
        int body = 0;
        for (const auto& plane : planes) {
            for (int k = 0; k < squaresPerPlane; ++k, ++body) {
                const std::string name = "e" + std::to_string(body);
                const auto loop = sketch.square(plane, name + "_s", 3.0 * k, 0, 2);
                executor.execute(CADCommand::Extrude{
                    .name = name, .planeName = plane, .regionIntent = ScriptSketch::region(loop), .distance = 2.0});
            }
        }
        for (int u = 0; u < body / 2 && u < 10; ++u) {
            executor.execute(
                CADCommand::Boolean{.name = "u" + std::to_string(u),
                                    .operation = CSGOperation::union_,
                                    .bodyNames = {"e" + std::to_string(2 * u), "e" + std::to_string(2 * u + 1)}});
        }
        // The replay's own pass computes every signature once.
        executor.bodies().reevaluateBodyRecipes();
    }
};

void BM_ReevaluateUnchanged(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    ReplayedDesign replayed;
    for (auto _ : state) replayed.executor.bodies().reevaluateBodyRecipes();
}
BENCHMARK(BM_ReevaluateUnchanged)->Unit(benchmark::kMillisecond);

void BM_ReevaluateOneDistanceChanged(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    ReplayedDesign replayed;
    const auto changing = replayed.design->bodies().extrudedBodies().front()->refDistance;
    double distance = 2;
    for (auto _ : state) {
        distance = distance == 2 ? 3 : 2;
        replayed.design->variables().setVariableValue(changing, distance);
        replayed.executor.bodies().reevaluateBodyRecipes();
    }
}
BENCHMARK(BM_ReevaluateOneDistanceChanged)->Unit(benchmark::kMillisecond);

void detectFivePlanes(const RegionReplayResolutionService& service, ReplayedDesign& replayed) {
    for (int p = 0; p < planeCount; ++p) {
        const int index = p == 0 ? 0
                                 : static_cast<int>(replayed.design->referenceSystem().list().size()) - planeCount + p;
        benchmark::DoNotOptimize(service.detectPlaneFaces(index, *replayed.design, *replayed.model));
    }
}

void BM_FivePlaneDetections(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    ReplayedDesign replayed;
    const RegionReplayResolutionService service(std::make_shared<AreaBoundaryResolutionService>());
    for (auto _ : state) detectFivePlanes(service, replayed);
}
BENCHMARK(BM_FivePlaneDetections)->Unit(benchmark::kMillisecond);

// The goal's ratio in one loop: each iteration times an unchanged pass and
// the five detections one after the other, so that a machine slowing down or
// speeding up weighs on both alike. pass_ms and detections_ms are the mean
// times, pass_over_detections their ratio.
void BM_UnchangedPassOverDetections(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    ReplayedDesign replayed;
    const RegionReplayResolutionService service(std::make_shared<AreaBoundaryResolutionService>());
    using Clock = std::chrono::steady_clock;
    Clock::duration pass{}, detections{};
    for (auto _ : state) {
        const auto start = Clock::now();
        replayed.executor.bodies().reevaluateBodyRecipes();
        const auto middle = Clock::now();
        detectFivePlanes(service, replayed);
        pass += middle - start;
        detections += Clock::now() - middle;
    }
    const auto milliseconds = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
    };
    state.counters["pass_ms"] = milliseconds(pass);
    state.counters["detections_ms"] = milliseconds(detections);
    state.counters["pass_over_detections"] = milliseconds(pass) / milliseconds(detections);
}
BENCHMARK(BM_UnchangedPassOverDetections)->Unit(benchmark::kMillisecond);

}  // namespace
