// The mesh pipeline end to end (`BodyMeshPipeline::generate`) on the bodies
// whose render times matter: a 100 × 60 × 5 plate with 60 holes of radius
// 1.5, a revolved stepped sleeve and a square post twisted by 90° (all three
// meshed exactly), and a 20 mm box with rounded edges and the block minus
// bore (dual contouring), and the outline a closed spline through 100,000
// points gives a prism (800,000 points, meshed exactly), at the preview,
// standard and high presets, on one
// thread and on every core; plus the rounded box at a 1e-9 cell-size
// override, which meshes at the full 320³ budget, and the rounded box without
// the simplification (`generateUnsimplified`). Counters: milliseconds per
// run, triangles, the backend label, and the peak resident memory above the
// start of a run. Run the Release build.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "BenchSupport.hpp"
#include "BlockMinusBore.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshPipeline.hpp"
#include "PipelineBench.hpp"
#include "ProfileBodies.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/WorkerPool.hpp"

using namespace brenmoor;
using namespace profilebodies;

namespace {

enum class Sample { plate, sleeve, twistedPost, roundedBox, blockMinusBore, wavyPrism };

std::shared_ptr<const SDFEvaluable> plate(const std::shared_ptr<Design>& design) {
    auto body = extrusion(design, rectangle(0, 0, 100, 60), 5);
    std::vector<Outline> holes;
    std::vector<Segments> curvedHoles;
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 6; ++j) {
            const Eigen::Vector2d centre(5 + 10 * i, 5 + 10 * j);
            Outline polygon = regularPolygon(16, 1.5, centre);
            std::reverse(polygon.begin(), polygon.end());
            holes.push_back(polygon);
            curvedHoles.push_back(circleArcs(centre, 1.5, 2, true));
        }
    }
    body->holes = holes;
    body->curvedHoles = curvedHoles;
    return body->makeSDF(*design);
}

std::shared_ptr<const SDFEvaluable> sleeve(const std::shared_ptr<Design>& design) {
    // Radius along sketch x, the axis along sketch y.
    const Outline profile = {{10, 0}, {20, 0}, {20, 5}, {15, 5}, {15, 30}, {10, 30}};
    return revolution(design, profile, {0, 0}, {0, 1}, 360)->makeSDF(*design);
}

std::shared_ptr<const SDFEvaluable> twistedPost(const std::shared_ptr<Design>& design) {
    auto body = extrusion(design, rectangle(-5, -5, 10, 10), 40);
    body->twistDegrees = 90;
    return body->makeSDF(*design);
}

std::shared_ptr<const SDFEvaluable> roundedBox(const std::shared_ptr<Design>& design) {
    auto body = extrusion(design, rectangle(0, 0, 20, 20), 20);
    body->edgeRadius = 1;
    return body->makeSDF(*design);
}

// The wavy ring of radius 40 ± 3 a traced drawing gives, as the polygon of
// 800,000 points that the 100,000-point closed spline is followed by,
// extruded 5.
std::shared_ptr<const SDFEvaluable> wavyPrism(const std::shared_ptr<Design>& design) {
    constexpr int count = 800000;
    Outline ring;
    ring.reserve(count);
    for (int k = 0; k < count; ++k) {
        const double angle = 2 * std::numbers::pi * k / count;
        const double radius = 40 + 3 * std::sin(7 * angle);
        ring.emplace_back(radius * std::cos(angle), radius * std::sin(angle));
    }
    return extrusion(design, ring, 5)->makeSDF(*design);
}

std::shared_ptr<const SDFEvaluable> field(Sample body, MeshQuality quality) {
    if (body == Sample::blockMinusBore) return blockminusbore::field(quality);
    const std::shared_ptr<Design> design = Design::create();
    design->meshQuality = quality;
    switch (body) {
        case Sample::plate: return plate(design);
        case Sample::sleeve: return sleeve(design);
        case Sample::twistedPost: return twistedPost(design);
        case Sample::roundedBox: return roundedBox(design);
        case Sample::wavyPrism: return wavyPrism(design);
        case Sample::blockMinusBore: break;
    }
    return nullptr;
}

void generate(benchmark::State& state, Sample body, std::optional<double> cellSizeOverride) {
    const auto quality = static_cast<MeshQuality>(state.range(0));
    const std::size_t threads = state.range(1) == 0 ? WorkerPool::availableProcessorCount() : 1;
    benchsupport::timePipelineGenerate(
        state, [&] { return field(body, quality); }, quality, threads, cellSizeOverride);
}

// The same without the simplification, to tell its share of a dual-contoured
// body's time from the rest of the pipeline's.
void generateUnsimplified(benchmark::State& state, Sample body, std::optional<double> cellSizeOverride) {
    BodyMeshPipeline::setSimplifies(false);
    generate(state, body, cellSizeOverride);
    BodyMeshPipeline::setSimplifies(true);
}

void presets(benchmark::internal::Benchmark* b) {
    for (const MeshQuality q : {MeshQuality::preview, MeshQuality::standard, MeshQuality::high}) {
        for (const int threads : {1, 0}) b->Args({static_cast<int>(q), threads});
    }
    b->ArgNames({"quality", "one_thread"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

// quality: 0 preview, 1 standard, 2 high; one_thread: 1 one thread, 0 every core.
BENCHMARK_CAPTURE(generate, plate_60_holes, Sample::plate, std::nullopt)->Apply(presets);
BENCHMARK_CAPTURE(generate, revolved_sleeve, Sample::sleeve, std::nullopt)->Apply(presets);
BENCHMARK_CAPTURE(generate, twisted_post, Sample::twistedPost, std::nullopt)->Apply(presets);
BENCHMARK_CAPTURE(generate, rounded_box, Sample::roundedBox, std::nullopt)->Apply(presets);
BENCHMARK_CAPTURE(generate, block_minus_bore, Sample::blockMinusBore, std::nullopt)->Apply(presets);
BENCHMARK_CAPTURE(generate, wavy_prism_800000, Sample::wavyPrism, std::nullopt)
    ->Args({static_cast<int>(MeshQuality::standard), 0})
    ->ArgNames({"quality", "one_thread"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(generateUnsimplified, rounded_box, Sample::roundedBox, std::nullopt)->Apply(presets);
BENCHMARK_CAPTURE(generate, rounded_box_cell_1e_9, Sample::roundedBox, 1e-9)
    ->Args({static_cast<int>(MeshQuality::standard), 0})
    ->ArgNames({"quality", "one_thread"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
