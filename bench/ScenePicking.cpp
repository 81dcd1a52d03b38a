// Ray picking in the plate example's scene (run through Python, the executor
// and meshing), seen from a 1400 × 900 view aimed at the plate: 10,000 rays
// through a grid of its pixels, each returning every hit nearest first.
// The tree road (a binned-SAH tree per mesh, built once) beside brute force
// (every triangle of every visible node, the same triangle test) in one run;
// before timing, both roads must give identical hit lists for every ray.
// Rays are cast with the sketches shown (planes, curves, points, area fills)
// and hidden. Also the tree's build over the part's mesh and a whole
// rebuildScene().
// Run in Release under `taskset -c N` with
// `--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true`.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Design/Meshing/ExtrudedMesh.hpp"
#include "ExampleDesignRun.hpp"
#include "Scene3D/Graph/Scene.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/Graph/ScenePicking.hpp"
#include "Scene3D/Graph/TriangleBVH.hpp"
#include "Scene3D/SceneModel3D.hpp"

using namespace brenmoor;

namespace {

constexpr int pickingGridSide = 100;  // 100 × 100 = 10,000 rays

struct PlatePickingScene {
    ExampleDesignRun run;
    std::shared_ptr<SceneModel3D> scene;
    std::vector<SceneRay> rays;
    bool ready = false;
    bool identical = false;
    std::size_t triangles = 0;
    std::size_t raysWithHits = 0;
    std::size_t differingRays = 0;

    PlatePickingScene() {
        scene = std::make_shared<SceneModel3D>(run.design, run.sketchModel);
        run.attach(scene);
        if (!run.run("plate_with_holes.py", "part")) return;
        scene->rebuildScene();
        auto camera = scene->cameraNode();
        camera->setPosition({50, -90, 120});
        camera->lookAt({50, 30, 4}, Eigen::Vector3f::UnitZ());
        const Eigen::Vector2f viewport(1400, 900);
        for (int i = 0; i < pickingGridSide; ++i) {
            for (int j = 0; j < pickingGridSide; ++j) {
                Eigen::Vector2f pixel(
                    (i + 0.5f) * viewport.x() / pickingGridSide, (j + 0.5f) * viewport.y() / pickingGridSide);
                rays.push_back(ScenePicking::rayThroughViewportPoint(*camera, viewport, pixel));
            }
        }
        triangles = run.design->bodies().findMesh("part")->triangleCount();
        const auto& root = *scene->scene().rootNode();
        for (bool sketches : {true, false}) {
            scene->visibility().setAllSketchesVisible(sketches);
            for (const auto& ray : rays) {
                auto tree = ScenePicking::hitTest(root, ray);
                auto plain = ScenePicking::hitTest(root, ray, ScenePickMethod::bruteForce);
                if (sketches) raysWithHits += !tree.empty();
                bool same = tree.size() == plain.size();
                for (std::size_t k = 0; same && k < tree.size(); ++k) {
                    same = tree[k].node == plain[k].node && tree[k].triangleIndex == plain[k].triangleIndex &&
                           tree[k].distance == plain[k].distance;
                }
                differingRays += !same;
            }
        }
        scene->visibility().setAllSketchesVisible(true);
        identical = differingRays == 0;
        ready = true;
    }
};

PlatePickingScene& platePickingScene() {
    static PlatePickingScene scene;
    return scene;
}

bool platePickingReady(benchmark::State& state) {
    const auto& plate = platePickingScene();
    if (!plate.ready) state.SkipWithError("the plate example did not run to its meshes");
    if (plate.ready && !plate.identical) {
        state.SkipWithError(
            ("the tree and brute force found different hits for " + std::to_string(plate.differingRays) + " rays")
                .c_str());
    }
    return plate.ready && plate.identical;
}

void BM_PickRays(benchmark::State& state) {
    if (!platePickingReady(state)) return;
    auto& plate = platePickingScene();
    const auto method = state.range(0) == 0 ? ScenePickMethod::boundingVolumeHierarchy : ScenePickMethod::bruteForce;
    // Hidden sketches leave the bodies, the axes and nothing else: the
    // sketch's area fills are long slivers that no tree separates well.
    plate.scene->visibility().setAllSketchesVisible(state.range(1) != 0);
    const auto& root = *plate.scene->scene().rootNode();
    std::size_t next = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        auto found = ScenePicking::hitTest(root, plate.rays[next], method);
        hits += found.size();
        benchmark::DoNotOptimize(found.data());
        next = (next + 1) % plate.rays.size();
    }
    plate.scene->visibility().setAllSketchesVisible(true);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["rays_with_hits"] = static_cast<double>(plate.raysWithHits);
    state.counters["part_triangles"] = static_cast<double>(plate.triangles);
    state.counters["hits_per_ray"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void BM_BuildPartTree(benchmark::State& state) {
    if (!platePickingReady(state)) return;
    auto mesh = platePickingScene().run.design->bodies().findMesh("part");
    for (auto _ : state) {
        TriangleBVH tree(mesh->vertices, mesh->indices);
        benchmark::DoNotOptimize(tree.nodeCount());
    }
}

void BM_RebuildScene(benchmark::State& state) {
    if (!platePickingReady(state)) return;
    auto& scene = *platePickingScene().scene;
    for (auto _ : state) scene.rebuildScene();
}

}  // namespace

BENCHMARK(BM_PickRays)
    ->ArgNames({"brute_force", "sketches"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildPartTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildScene)->Unit(benchmark::kMillisecond);
