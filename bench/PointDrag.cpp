// A point dragged through a sketch of about 2,000 constraints: a grid of
// squares drawn by the executor as points and lines with a length dimension
// each (so it has 2D elements and areas), its first corner the fixed origin,
// the far corner dragged along a circle in 200 steps. A step is what a
// pointer move does: move, a pinned solve of at most 10 iterations and the
// 2D refresh of the active plane, area detection owed to the release. Beside
// it, in the same run: the same step with area detection forced, the full
// solve (200 iterations, 1e-8) of the same moved state, and the release
// (solves, anchor search, area detection). The goal is a step within one
// frame (16.7 ms) and no slower than the full solve.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Design/OptimizationService.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;

namespace {

constexpr int dragGridSize = 26;
constexpr int dragSteps = 200;

// A size × size grid of 10 mm squares from the origin, every side with its
// length dimension.
std::string dragGridScript(int size) {
    const auto name = [](int i, int j) {
        return i == 0 && j == 0 ? std::string("origin_xy") : "p" + std::to_string(i) + "_" + std::to_string(j);
    };
    std::string text = "with_sketch(xy)\n";
    for (int i = 0; i < size; ++i) {
        for (int j = 0; j < size; ++j) {
            if (i || j)
                text += name(i, j) + " = point2d(" + std::to_string(10 * i) + ", " + std::to_string(10 * j) + ")\n";
        }
    }
    int line = 0;
    const auto join = [&](const std::string& a, const std::string& b) {
        const std::string l = "l" + std::to_string(line++);
        text += l + " = line2d(" + a + ", " + b + ")\ndistance(" + a + ", " + b + ", 10)\n";
    };
    for (int i = 0; i < size; ++i) {
        for (int j = 0; j < size; ++j) {
            if (j + 1 < size) join(name(i, j), name(i, j + 1));
            if (i + 1 < size) join(name(i, j), name(i + 1, j));
        }
    }
    return text;
}

// One document with its editor, the grid drawn, the dragged corner found.
struct DragBenchDocument {
    DragBenchDocument() {
        AppLogger::setSink(nullptr);
        executor = CADScriptExecutor::create(design, model, coordinator);
        ok = runSucceeds(*executor, dragGridScript(dragGridSize));
        const std::string far = "p" + std::to_string(dragGridSize - 1) + "_" + std::to_string(dragGridSize - 1);
        corner = executor->executor().context().variable<Point2D>(far);
        ok = ok && corner;
        editor.setViewSize({1600, 1000});
        editor.centerOriginOnFirstAppear();
        if (ok) start = corner->p;
    }
    // Step k of the circle of radius 5 about the corner's start.
    Point2 target(int k) const {
        const double angle = 2 * M_PI * (k % dragSteps) / dragSteps;
        return start + 5 * Point2(std::cos(angle), std::sin(angle));
    }
    Point2 screenTarget(int k) const { return editor.transform().applySketchToScreen(target(k)); }

    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator = BodyMeshGenerationCoordinator::create("bench", 1);
    std::shared_ptr<SketchModel> model = SketchModel::create(design, nullptr, coordinator);
    std::shared_ptr<CADScriptExecutor> executor;
    SketchEditorState editor{model};
    std::shared_ptr<Point2D> corner;
    Point2 start;
    bool ok = false;
};

void countConstraints(benchmark::State& state, const DragBenchDocument& document) {
    state.counters["constraints"] = static_cast<double>(document.design->constraints().size());
    state.counters["areas"] = static_cast<double>(document.model->areas().size());
}

void dragStep(benchmark::State& state, bool forceAreas) {
    DragBenchDocument document;
    if (!document.ok) return state.SkipWithError("the grid script failed");
    countConstraints(state, document);
    document.editor.startPointDrag(document.corner);
    std::vector<double> steps;
    int k = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        document.editor.updatePointDrag(document.corner, document.screenTarget(++k));
        if (forceAreas) document.model->updateAreaDetection(true);
        steps.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    document.editor.endPointDrag(document.corner);
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    if (!steps.empty()) state.counters["median_step_ms"] = steps[steps.size() / 2];
}

void BM_DragStep(benchmark::State& state) { dragStep(state, false); }
void BM_DragStepWithAreaDetection(benchmark::State& state) { dragStep(state, true); }

// The moved state solved to convergence instead of pinned for 10 iterations.
void BM_FullSolveOfTheMovedState(benchmark::State& state) {
    DragBenchDocument document;
    if (!document.ok) return state.SkipWithError("the grid script failed");
    countConstraints(state, document);
    document.editor.setDraggingPoint(true);
    const auto twin = document.corner->point3D.lock();
    OptimizationSettings settings;
    int k = 0;
    for (auto _ : state) {
        const Point2 at = document.target(++k);
        twin->setX(at.x());
        twin->setY(at.y());
        document.model->optimizationService()->optimize(settings, "bench full solve", true);
        document.model->sync().sync3Dto2D();
    }
    document.editor.setDraggingPoint(false);
}

void BM_DragRelease(benchmark::State& state) {
    DragBenchDocument document;
    if (!document.ok) return state.SkipWithError("the grid script failed");
    countConstraints(state, document);
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        document.editor.startPointDrag(document.corner);
        for (int i = 0; i < 5; ++i) document.editor.updatePointDrag(document.corner, document.screenTarget(++k));
        state.ResumeTiming();
        document.editor.endPointDrag(document.corner);
    }
}

}  // namespace

BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond)->Iterations(dragSteps)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_FullSolveOfTheMovedState)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(dragSteps)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DragStepWithAreaDetection)->Unit(benchmark::kMillisecond)->Iterations(dragSteps);
BENCHMARK(BM_DragRelease)->Unit(benchmark::kMillisecond)->Iterations(5);
