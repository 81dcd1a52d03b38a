// What the drawing tools ask under the pointer, on sketches of 1,000 and
// 10,000 elements (lines, circles, arcs, a few ellipses, loose points) at a
// constant density, for 1,000 random cursors in turn: the hit test, the
// nearby point and the full snap resolution (points, tangent anchors and the
// nearest inferred crossing). Beside each, the same answer computed the plain
// way: linear scans and every pair intersected per query. The index rebuild
// after one edit is timed on its own.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "PlainSketchQueries.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/Tools/SketchHitTesting.hpp"
#include "Sketch/Tools/SketchPointSnapping.hpp"
#include "Sketch/Tools/SketchSpatialIndex.hpp"

using namespace brenmoor;

namespace {

struct SnappingScene {
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model =
        SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("bench meshing", 1));
    plain_sketch::Elements elements;
    std::vector<Point2> cursors;

    explicit SnappingScene(std::size_t count) {
        std::mt19937 random(static_cast<unsigned>(count));
        // About ten elements per 30 × 30 units, whatever the count.
        const double side = 30 * std::sqrt(static_cast<double>(count) / 10);
        elements = plain_sketch::randomSketch(random, count, side);
        for (const auto& p : elements.points) model->sketchStore().addPointToStorage(p);
        for (const auto& l : elements.lines) model->sketchStore().addLineToStorage(l);
        for (const auto& c : elements.circles) model->sketchStore().addCircleToStorage(c);
        for (const auto& e : elements.ellipses) model->sketchStore().addEllipseToStorage(e);
        for (const auto& a : elements.arcs) model->sketchStore().addArcToStorage(a);
        elements.points = model->points();
        std::uniform_real_distribution<double> at(0, side);
        for (int k = 0; k < 1000; ++k) cursors.emplace_back(at(random), at(random));
    }
};

SnappingScene& scene(std::size_t count) {
    static SnappingScene small(1000), large(10000);
    return count == 1000 ? small : large;
}

// Query k takes the k-th cursor, round the 1,000.
template <typename Query>
void eachCursor(benchmark::State& state, const SnappingScene& s, Query&& query) {
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(query(s.cursors[k]));
        k = (k + 1) % s.cursors.size();
    }
    state.counters["elements"] = static_cast<double>(state.range(0));
}

void BM_HitTest(benchmark::State& state) {
    auto& s = scene(static_cast<std::size_t>(state.range(0)));
    SketchSpatialIndex index(s.model);
    SketchHitTesting hits(s.model, index);
    eachCursor(state, s, [&](const Point2& at) { return hits.hitTest(at, 4, 1); });
}

void BM_HitTestPlain(benchmark::State& state) {
    auto& s = scene(static_cast<std::size_t>(state.range(0)));
    eachCursor(state, s, [&](const Point2& at) { return plain_sketch::hitTest(s.elements, at, 4); });
}

void BM_NearbyPoint(benchmark::State& state) {
    auto& s = scene(static_cast<std::size_t>(state.range(0)));
    SketchSpatialIndex index(s.model);
    SketchHitTesting hits(s.model, index);
    eachCursor(state, s, [&](const Point2& at) { return hits.findNearbyPoint(at, 1); });
}

void BM_NearbyPointPlain(benchmark::State& state) {
    auto& s = scene(static_cast<std::size_t>(state.range(0)));
    eachCursor(state, s, [&](const Point2& at) { return plain_sketch::nearestPoint(s.elements, at, 12); });
}

void BM_SnapResolution(benchmark::State& state) {
    auto& s = scene(static_cast<std::size_t>(state.range(0)));
    SketchSpatialIndex index(s.model);
    SketchPointSnapping snapping(s.model, index);
    eachCursor(state, s, [&](const Point2& at) { return snapping.resolveSnapTarget(at, 1).has_value(); });
}

// The snap as written plainly: nearest point, then every pair intersected.
void BM_SnapResolutionPlain(benchmark::State& state) {
    auto& s = scene(static_cast<std::size_t>(state.range(0)));
    eachCursor(state, s, [&](const Point2& at) {
        const auto point = plain_sketch::nearestPoint(s.elements, at, 12);
        const auto candidate = plain_sketch::nearestCandidate(plain_sketch::allCandidates(s.elements), at, 12);
        return point != nullptr || candidate.has_value();
    });
}

// One point moved, then one snap: the index is built again first.
void BM_IndexRebuildAfterOneEdit(benchmark::State& state) {
    auto& s = scene(static_cast<std::size_t>(state.range(0)));
    SketchSpatialIndex index(s.model);
    SketchPointSnapping snapping(s.model, index);
    std::size_t k = 0;
    for (auto _ : state) {
        auto& moved = s.elements.points[k % s.elements.points.size()]->p;
        moved.x() += 0.001;
        index.invalidate();
        benchmark::DoNotOptimize(snapping.resolveSnapTarget(s.cursors[k % s.cursors.size()], 1).has_value());
        moved.x() -= 0.001;
        ++k;
    }
    state.counters["elements"] = static_cast<double>(state.range(0));
}

}  // namespace

BENCHMARK(BM_HitTest)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitTestPlain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearbyPoint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearbyPointPlain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapResolution)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapResolutionPlain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_IndexRebuildAfterOneEdit)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
