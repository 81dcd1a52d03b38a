// Sampled sections and projections as the section and project commands run
// them (grid sampling, zero-level extraction, chaining and simplification),
// on one thread: the tube's section across its axis and the block minus
// bore's projection along its bore (64 depth samples), at resolution 200 and
// 400. Beside each, a baseline written naively over the same grid: one
// scalar evaluation per sample, the same extraction, and chaining that scans
// every unused segment for each step. Both roads alternate in one run; the
// report's polylines counter shows they find the same outlines. Run in
// Release under `taskset -c N` with
// `--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true`.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "BlockMinusBore.hpp"
#include "Design/Bodies/ContourToSpline.hpp"
#include "Design/Bodies/MarchingSquares.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "ProfileBodies.hpp"

using namespace brenmoor;

namespace {

struct SectionScene {
    std::shared_ptr<Design> design;
    std::shared_ptr<const SDFEvaluable> field;
    std::shared_ptr<Plane3D> plane;
    int depthSamples = 0;  // 0: a section
};

// The tube along x (radii 10 and 20, length 30) cut by the plane x = 15.
SectionScene tubeSection() {
    SectionScene scene;
    scene.design = Design::create();
    const auto tube =
        profilebodies::revolution(scene.design, profilebodies::rectangle(0, 10, 30, 10), {0, 0}, {30, 0}, 360);
    scene.field = tube->makeSDF(*scene.design);
    scene.plane =
        Plane3D::create(scene.design, Point3D::create(scene.design, 15, 0, 0), Vector3D::create(scene.design, 1, 0, 0));
    return scene;
}

// The block minus bore seen along its bore.
SectionScene boreProjection() {
    SectionScene scene;
    scene.design = Design::create();
    scene.field = blockminusbore::field(MeshQuality::standard);
    scene.plane = scene.design->referenceSystem().xy();
    scene.depthSamples = 64;
    return scene;
}

// ---- The naive baseline ------------------------------------------------------

MarchingSquares::Grid naiveGrid(const SectionScene& scene, int resolution) {
    // The commands' layout, computed alike; only the filling differs.
    const PlaneFrame frame = scene.plane->localFrame();
    const SDFBoundingBox box = scene.field->boundingBox();
    double minU = std::numeric_limits<double>::max(), maxU = -minU, minV = minU, maxV = -minU, minD = minU,
           maxD = -minU;
    for (int corner = 0; corner < 8; ++corner) {
        const Eigen::Vector4d p((corner & 1) ? box.max.x() : box.min.x(), (corner & 2) ? box.max.y() : box.min.y(),
                                (corner & 4) ? box.max.z() : box.min.z(), 1);
        const Eigen::Vector4d s = frame.world2sketch * p;
        minU = std::min(minU, s.x()), maxU = std::max(maxU, s.x());
        minV = std::min(minV, s.y()), maxV = std::max(maxV, s.y());
        minD = std::min(minD, s.z()), maxD = std::max(maxD, s.z());
    }
    MarchingSquares::Grid naive;
    naive.cellSize = std::max(maxU - minU, maxV - minV) / resolution;
    naive.nx = static_cast<int>(std::ceil((maxU - minU + 4 * naive.cellSize) / naive.cellSize)) + 1;
    naive.ny = static_cast<int>(std::ceil((maxV - minV + 4 * naive.cellSize) / naive.cellSize)) + 1;
    naive.originU = minU - 2 * naive.cellSize;
    naive.originV = minV - 2 * naive.cellSize;
    const double margin = (maxD - minD) * 0.05;
    const int n = std::max(scene.depthSamples, 2);
    for (int j = 0; j < naive.ny; ++j) {
        for (int i = 0; i < naive.nx; ++i) {
            const double u = naive.originU + naive.cellSize * i, v = naive.originV + naive.cellSize * j;
            float value = std::numeric_limits<float>::max();
            if (scene.depthSamples == 0) {
                value =
                    scene.field->evaluate((frame.sketch2world * Eigen::Vector4d(u, v, 0, 1)).head<3>().cast<float>());
            } else {
                for (int k = 0; k < n; ++k) {
                    const double d = minD - margin + (maxD - minD + 2 * margin) * k / (n - 1);
                    value = std::min(
                        value, scene.field->evaluate(
                                   (frame.sketch2world * Eigen::Vector4d(u, v, d, 1)).head<3>().cast<float>()));
                }
            }
            naive.values.push_back(value);
        }
    }
    return naive;
}

// Each step scans every segment for the first unused end within the tolerance.
std::vector<ContourToSpline::Polyline> naiveChains(const std::vector<MarchingSquares::Segment>& segments,
                                                   double tolerance) {
    std::vector<ContourToSpline::Polyline> chains;
    std::vector<bool> used(segments.size(), false);
    const double tolerance2 = tolerance * tolerance;
    for (std::size_t index = 0; index < segments.size(); ++index) {
        if (used[index]) continue;
        used[index] = true;
        ContourToSpline::Polyline chain{segments[index].first, segments[index].second};
        for (bool grown = true; grown;) {
            grown = false;
            for (std::size_t other = 0; other < segments.size() && !grown; ++other) {
                if (used[other]) continue;
                const auto& s = segments[other];
                if ((s.first - chain.back()).squaredNorm() < tolerance2) {
                    chain.push_back(s.second);
                } else if ((s.second - chain.back()).squaredNorm() < tolerance2) {
                    chain.push_back(s.first);
                } else {
                    continue;
                }
                used[other] = true;
                grown = true;
            }
        }
        if ((chain.back() - chain.front()).squaredNorm() < tolerance2 && chain.size() > 3) {
            chain.pop_back();
            chains.push_back(std::move(chain));
        }
    }
    return chains;
}

std::size_t naiveRun(const SectionScene& scene, int resolution) {
    const auto grid = naiveGrid(scene, resolution);
    std::size_t kept = 0;
    for (const auto& chain : naiveChains(MarchingSquares::extractContours(grid), grid.cellSize * 0.5)) {
        kept += ContourToSpline::simplifyClosed(chain, grid.cellSize * 0.3).size() >= 3 ? 1 : 0;
    }
    return kept;
}

std::size_t commandRun(const SectionScene& scene, int resolution) {
    const auto grid =
        scene.depthSamples == 0
            ? MarchingSquares::sampleSectionGrid(*scene.field, *scene.plane, resolution)
            : MarchingSquares::sampleProjectionGrid(*scene.field, *scene.plane, resolution, scene.depthSamples);
    return ContourToSpline::processContours(MarchingSquares::extractContours(grid), grid.cellSize).size();
}

template <SectionScene (*Make)(), std::size_t (*Run)(const SectionScene&, int)>
void sectionBench(benchmark::State& state) {
    const SectionScene scene = Make();
    const int resolution = static_cast<int>(state.range(0));
    std::size_t polylines = 0;
    for (auto _ : state) benchmark::DoNotOptimize(polylines = Run(scene, resolution));
    state.counters["polylines"] = static_cast<double>(polylines);
}

}  // namespace

BENCHMARK(sectionBench<tubeSection, commandRun>)
    ->Name("TubeSection/commands")
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(sectionBench<tubeSection, naiveRun>)
    ->Name("TubeSection/naive")
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(sectionBench<boreProjection, commandRun>)
    ->Name("BoreProjection/commands")
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(sectionBench<boreProjection, naiveRun>)
    ->Name("BoreProjection/naive")
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond);
