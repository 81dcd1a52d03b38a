// The full 3D-to-2D synchronization of a document's sketches, which runs
// after every solve, script run and drag: every plane's stored elements read
// back from the design, then the active plane's displayed lists merged with
// the stored ones. Argument: the number of lines, spread evenly over the
// three standard planes as meandering polylines. The goal is one frame
// (16 ms) at 10,000 lines.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace {

// A polyline of `count` lines on the model's active plane, every point and
// line with its 3D twin.
void addPolyline(SketchModel& model, int count, std::mt19937& engine) {
    std::uniform_real_distribution<double> turn(-0.75, 0.75);
    Point2 at(0, 0);
    double heading = 0;
    auto previous = Point2D::create(at);
    model.counterparts3D().ensurePointPinnedToActivePlane(previous);
    model.sketchStore().addPointToStorage(previous);
    for (int i = 0; i < count; ++i) {
        heading += turn(engine);
        at += Point2(std::cos(heading), std::sin(heading));
        auto next = Point2D::create(at);
        model.counterparts3D().ensurePointPinnedToActivePlane(next);
        model.sketchStore().addPointToStorage(next);
        auto line = Line2D::create(previous, next);
        model.counterparts3D().ensure3DExists(line);
        model.sketchStore().addLineToStorage(line);
        previous = next;
    }
}

void syncAllSketches(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    const int lines = static_cast<int>(state.range(0));
    auto design = Design::create();
    auto model = SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("bench meshing", 1));
    std::mt19937 engine(42);
    for (int plane = 2; plane >= 0; --plane) {
        model->planes().setCurrentSketchIndex(plane);
        addPolyline(*model, lines / 3 + (plane < lines % 3 ? 1 : 0), engine);
    }
    MainQueue::drain();
    for (auto _ : state) {
        model->sync().syncAllSketches3Dto2D();
        benchmark::DoNotOptimize(model->points().data());
    }
    state.counters["lines"] = lines;
    state.counters["points"] =
        static_cast<double>(model->points().size() + model->sketchStore().allSketchStorage()[1].points.size() +
                            model->sketchStore().allSketchStorage()[2].points.size());
}

BENCHMARK(syncAllSketches)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
