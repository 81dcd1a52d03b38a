// Ear clipping of large profiles: a wavy outline with a grid of 100 round
// holes, 10,000 to 40,000 vertices in all, as a detailed extrusion cap would
// give, and the caps of extruded closed splines, up to 800,000 points.
// bench/earcut_peer.py runs this program beside mapbox earcut on the first
// two kinds of profile.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "Design/Meshing/EarClipTriangulator.hpp"

using namespace brenmoor;

namespace {

struct Profile {
    std::vector<Eigen::Vector2d> outer;
    std::vector<std::vector<Eigen::Vector2d>> holes;
};

Profile makeProfile(int totalVertices, int holeGrid, int holeVertices) {
    const int holeCount = holeGrid * holeGrid;
    const int outerVertices = totalVertices - holeCount * holeVertices;
    Profile profile;
    for (int k = 0; k < outerVertices; ++k) {
        const double a = 2 * std::numbers::pi * k / outerVertices;
        // 40 waves give the outline reflex stretches.
        const double r = 1000 + 40 * std::sin(40 * a);
        profile.outer.push_back({r * std::cos(a), r * std::sin(a)});
    }
    const double spacing = 1100.0 / holeGrid;
    for (int i = 0; i < holeGrid; ++i) {
        for (int j = 0; j < holeGrid; ++j) {
            const Eigen::Vector2d c(-550 + spacing * (i + 0.5), -550 + spacing * (j + 0.5));
            std::vector<Eigen::Vector2d> hole;
            for (int k = 0; k < holeVertices; ++k) {
                const double a = 2 * std::numbers::pi * k / holeVertices;
                hole.push_back(c + 0.3 * spacing * Eigen::Vector2d(std::cos(a), std::sin(a)));
            }
            profile.holes.push_back(std::move(hole));
        }
    }
    return profile;
}

void BM_TriangulateWithHoles(benchmark::State& state) {
    const Profile profile = makeProfile(static_cast<int>(state.range(0)), 10, 20);
    std::size_t triangles = 0;
    for (auto _ : state) {
        const auto result = EarClipTriangulator::triangulate(profile.outer, profile.holes);
        triangles = result.indices.size() / 3;
        benchmark::DoNotOptimize(result.indices.data());
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_TriangulateWithHoles)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_TriangulatePlain(benchmark::State& state) {
    const Profile profile = makeProfile(static_cast<int>(state.range(0)), 0, 0);
    std::size_t triangles = 0;
    for (auto _ : state) {
        auto indices = EarClipTriangulator::triangulate(profile.outer);
        triangles = indices.size() / 3;
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_TriangulatePlain)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The cap of an extruded closed spline, as bench_RenderExamples' long_spline
// and huge_spline make it: a ring with seven waves through 8 outline points
// per spline point (5,000, 20,000 and 100,000 spline points).
void BM_SplineCap(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    std::vector<Eigen::Vector2d> ring;
    for (int k = 0; k < n; ++k) {
        const double angle = 2 * std::numbers::pi * k / n;
        const double radius = 40 + 3 * std::sin(7 * angle);
        ring.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    std::size_t triangles = 0;
    for (auto _ : state) {
        auto indices = EarClipTriangulator::triangulate(ring);
        triangles = indices.size() / 3;
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_SplineCap)->Arg(40000)->Arg(160000)->Arg(800000)->Unit(benchmark::kMillisecond);

}  // namespace
