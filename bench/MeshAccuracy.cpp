// How closely and how cheaply the mesh pipeline (`BodyMeshPipeline::generate`
// with a cell-size override) meshes two bodies of known volume: the block
// minus bore (a sharp difference) and a 60 × 60 × 10 plate with a post
// blended on by a smooth union of radius 4, at cells of 2, 0.5, 0.25 and
// 0.1 mm, on one thread and on every core, without and with the
// simplification within the quality's tolerance, with the refinement of
// straying faces and (on every core) without it. Counters: ms per run, peak
// resident memory above the start of a run, triangles, the cell the grid
// really had (the 320³ budget widens the finest cells of the larger plate),
// the volume error in percent of the true volume, the largest distance of a
// vertex and of a face sample (a triangle's centre and its sides' middles)
// from the true surface, in mm, estimated by the field as |f| / |∇f| (exact
// for the block's faces and bore), beside the quality's face tolerance. Run
// the Release build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "BlockMinusBore.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "PipelineBench.hpp"
#include "RefinementBodies.hpp"
#include "Utilities/WorkerPool.hpp"

using namespace brenmoor;

namespace {

enum class Sample { blockMinusBore, smoothUnion };

std::shared_ptr<const SDFEvaluable> field(Sample body) {
    return body == Sample::blockMinusBore ? blockminusbore::field(MeshQuality::ultra)
                                          : refinementbodies::plateWithPost();
}

double trueVolume(Sample body) {
    return body == Sample::blockMinusBore ? blockminusbore::volume : refinementbodies::plateWithPostVolume;
}

double distanceByField(const SDFEvaluable& sdf, const Eigen::Vector3f& p) {
    const SDFValueGradient f = sdf.evaluateWithGradient(p);
    const double slope = f.gradient.cast<double>().norm();
    return slope > 1e-6 ? std::abs(static_cast<double>(f.value)) / slope : std::abs(static_cast<double>(f.value));
}

void mesh(benchmark::State& state, Sample body) {
    const double cell = static_cast<double>(state.range(0)) / 100.0;
    const std::size_t threads = state.range(1) == 0 ? WorkerPool::availableProcessorCount() : 1;
    const auto sdf = field(body);
    BodyMeshPipeline::setSimplifies(state.range(2) != 0);
    BodyMeshPipeline::setRefines(state.range(3) != 0);
    const GeneratedBodyMesh last = benchsupport::timePipelineGenerate(
        state, [&] { return sdf; }, MeshQuality::ultra, threads, cell);

    double vertexDistance = 0, faceDistance = 0;
    for (const Eigen::Vector3f& v : last.mesh.vertices)
        vertexDistance = std::max(vertexDistance, distanceByField(*sdf, v));
    const auto& idx = last.mesh.indices;
    for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
        const Eigen::Vector3f& a = last.mesh.vertices[idx[t]];
        const Eigen::Vector3f& b = last.mesh.vertices[idx[t + 1]];
        const Eigen::Vector3f& c = last.mesh.vertices[idx[t + 2]];
        for (const Eigen::Vector3f& sample : {Eigen::Vector3f((a + b + c) / 3), Eigen::Vector3f((a + b) / 2),
                                              Eigen::Vector3f((b + c) / 2), Eigen::Vector3f((c + a) / 2)})
            faceDistance = std::max(faceDistance, distanceByField(*sdf, sample));
    }
    const double volume = ExactBodyMesher::signedVolume(last.mesh);
    state.counters["cell_used"] =
        DualContouring::effectiveCellSize(*sdf, static_cast<float>(cell), BodyMeshPipeline::overrideMaxCells);
    state.counters["volume_error_pct"] = 100 * (volume - trueVolume(body)) / trueVolume(body);
    state.counters["max_vertex_mm"] = vertexDistance;
    state.counters["max_face_mm"] = faceDistance;
    state.counters["face_tolerance_mm"] = BodyMeshPipeline::faceTolerance(MeshQuality::ultra);
    BodyMeshPipeline::setSimplifies(true);
    BodyMeshPipeline::setRefines(true);
}

void cells(benchmark::internal::Benchmark* b) {
    for (const int hundredths : {200, 50, 25, 10}) {
        for (const int threads : {1, 0}) {
            for (const int simplify : {0, 1}) {
                b->Args({hundredths, threads, simplify, 1});
                // Without the refinement, for comparison, on every core.
                if (threads == 0) b->Args({hundredths, threads, simplify, 0});
            }
        }
    }
    b->ArgNames({"cell_hundredths", "one_thread", "simplify", "refine"})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
}

}  // namespace

// cell_hundredths: the cell in hundredths of a mm; one_thread: 1 one thread, 0 every core;
// simplify: 1 with the simplification (the default), 0 without; refine: 1
// with the splitting of straying triangles (the default), 0 without.
BENCHMARK_CAPTURE(mesh, block_minus_bore, Sample::blockMinusBore)->Apply(cells);
BENCHMARK_CAPTURE(mesh, smooth_union, Sample::smoothUnion)->Apply(cells);
