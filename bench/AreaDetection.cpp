// Area detection on generated sketches: one detectAreas per run, on one
// thread, as the sketch model runs it after every edit. Argument: G, the
// cells per side of the grid (8, 11, 16, 23 give 784, 1,474, 3,104 and 6,394
// lines). The peer, on the same line sketch, is a unary union of the lines
// followed by polygonize. Growth per doubling of the elements should stay
// near n log n (about 2 to 2.5 times), not quadratic (4 times).
// longClosedSpline: the sketch phase's own work on a traced outline, a closed
// spline through n points (5,000 and 100,000), growing linearly.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AreaDetectionSketches.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/RegionBoundaryWord.hpp"
#include "Sketch/AreaDetection/RegionLoopTracer.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;
using namespace brenmoor::bench;

namespace {

void detect(benchmark::State& state, AreaSketchKind kind) {
    AppLogger::setSink(nullptr);
    const auto elements = makeAreaSketch(static_cast<int>(state.range(0)), kind);
    const AreaDetectionEngine engine;
    std::vector<DetectedArea> areas;
    for (auto _ : state) {
        areas = engine.detectAreas(elements, {}, nullptr);
        benchmark::DoNotOptimize(areas);
    }
    std::size_t withHoles = 0;
    for (const auto& area : areas) withHoles += area.holes && !area.holes->empty() ? 1 : 0;
    state.counters["elements"] = static_cast<double>(elements.size());
    state.counters["areas"] = static_cast<double>(areas.size());
    state.counters["withHoles"] = static_cast<double>(withHoles);
}

void lineSketch(benchmark::State& state) { detect(state, AreaSketchKind::lines); }
void mixedSketch(benchmark::State& state) { detect(state, AreaSketchKind::mixed); }

// A region declared by a loop over twelve mutually crossing circles, resolved
// from their faces: 2,047 junction choices close, each around its own set of
// faces, and 46 distinct regions trace the loop (the label: an ambiguity).
// The closures are assembled on the worker pool: the processor time is that
// of every thread of the process.
void loopOverCrossingCircles(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    const auto circles = makeCrossingCircles();
    AreaDetectionEngine::Elements elements(circles.begin(), circles.end());
    const auto areas = AreaDetectionEngine().detectAreas(elements, {}, nullptr);
    RegionLoopTracer::Loop loop;
    RegionBoundaryWord::ElementsByID byID;
    for (std::size_t k = 0; k < circles.size(); ++k) {
        std::string name = "c";
        name += std::to_string(k);
        loop.push_back({circles[k], name, false});
        byID[circles[k]->objectId()] = circles[k];
    }
    std::string reason;
    for (auto _ : state) {
        const RegionLoopTracer tracer(std::make_shared<AreaBoundaryResolutionService>());
        const auto outcome = tracer.resolveRegion(loop, {}, {}, areas, byID);
        const auto* failure = std::get_if<RegionLoopTracer::Failure>(&outcome);
        reason = failure ? failure->reasonDescription() : "resolved";
    }
    state.SetLabel(reason);
    state.counters["faces"] = static_cast<double>(areas.size());
}

// A closed spline through n points of a wavy ring (16 outline points a
// piece): its one area detected and its outline's boundary word read, as a
// region command reads it (each piece end placed among 20 samples a piece).
void longClosedSpline(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    const int n = static_cast<int>(state.range(0));
    std::vector<std::shared_ptr<Point2D>> points;
    points.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const double angle = 2 * M_PI * k / n;
        const double radius = 40 + 3 * std::sin(7 * angle);
        points.push_back(Point2D::create(Point2(radius * std::cos(angle), radius * std::sin(angle))));
    }
    const auto outline = Spline2D::create(points, true);
    const AreaDetectionEngine::Elements elements{outline};
    RegionBoundaryWord::ElementsByID byID;
    byID[outline->objectId()] = outline;
    std::size_t letters = 0;
    for (auto _ : state) {
        const auto areas = AreaDetectionEngine().detectAreas(elements, {}, nullptr);
        const auto word = areas.empty() ? std::nullopt : RegionBoundaryWord::outerWord(areas.front(), byID);
        letters = word ? word->size() : 0;
        benchmark::DoNotOptimize(letters);
    }
    state.counters["letters"] = static_cast<double>(letters);
}

}  // namespace

BENCHMARK(longClosedSpline)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(loopOverCrossingCircles)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(lineSketch)->Arg(8)->Arg(11)->Arg(16)->Arg(23)->Unit(benchmark::kMillisecond);
BENCHMARK(mixedSketch)->Arg(8)->Arg(11)->Arg(16)->Arg(23)->Unit(benchmark::kMillisecond);
