#include "Design/Meshing/DualContouringBackend.hpp"

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <utility>

#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Fields/SDFLoftedPolygon.hpp"
#include "Design/Fields/SDFMultiLoftedPolygon.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Design/Meshing/AdaptiveSharpBooleanMeshing.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/GpuDualContouring.hpp"
#include "Design/Meshing/GpuLeafMeshing.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Design/Meshing/NearGapRefinement.hpp"
#include "Design/Meshing/SurfaceBandGrid.hpp"
#include "Design/Meshing/SurfaceProjection.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/ProfileMs.hpp"

namespace brenmoor {

namespace DualContouring {

namespace {

std::string cellCountsText(const RectilinearGridAxes& axes, const std::string& separator) {
    return std::to_string(axes.nx() - 1) + separator + std::to_string(axes.ny() - 1) + separator +
           std::to_string(axes.nz() - 1);
}

float spacing(const std::vector<float>& axis) {
    if (axis.size() < 2) return 0;
    return (axis.back() - axis.front()) / static_cast<float>(axis.size() - 1);
}

// The largest spacing of a uniform grid: the size the projection works with.
float largestSpacing(const RectilinearGridAxes& axes) {
    return std::max({spacing(axes.xs), spacing(axes.ys), spacing(axes.zs)});
}

std::string millisecondsSince(ProfileClock::time_point start) {
    const std::chrono::duration<double, std::milli> elapsed = ProfileClock::now() - start;
    return NumericFormatting::fixed(elapsed.count(), 1);
}

std::string meshCompleteLine(const char* route, const ExtrudedMesh& mesh, ProfileClock::time_point start) {
    return std::string("[DC] ") + route + "mesh complete: " + std::to_string(mesh.vertices.size()) + " verts, " +
           std::to_string(mesh.triangleCount()) + " tris in " + millisecondsSince(start) + "ms";
}

// A sharp boolean over a blended or offset operand, meshed on locally refined
// grids. The projection is kept unless it spoils a clean mesh.
ExtrudedMesh meshAdaptively(const SDFEvaluable& sdf, const AdaptiveBooleanRoot& root, float cellSize, int maxCells,
                            float gridShift, ProfileClock::time_point start) {
    AppLogger::debug(AppLogCategory::mesh, "[DC] Adaptive CPU meshing for sharp boolean over advanced subtree");
    ExtrudedMesh raw = meshAdaptiveSharpBoolean(sdf, root, cellSize, maxCells, adaptiveSampleCap, gridShift);
    AppLogger::info(AppLogCategory::mesh, meshCompleteLine("Adaptive CPU ", raw, start));
    const MeshValidationReport rawReport = MeshValidation::validate(raw);
    const float effective = effectiveCellSize(sdf, cellSize, std::min(maxCells, 192));
    ExtrudedMesh projected = projectVerticesToSurface(raw, sdf, effective);
    if (rawReport.isSuspicious() || !MeshValidation::validate(projected).isSuspicious()) return projected;
    AppLogger::debug(AppLogCategory::mesh,
                     "[DC] Preserving raw adaptive mesh because surface projection introduced topology warnings");
    raw.normals = computeGradientNormals(raw.vertices, raw.indices, sdf);
    return raw;
}

}  // namespace

bool isLoftLeaf(const SDFEvaluable& sdf) {
    const SDFEvaluable* node = &sdf;
    while (const auto* transformed = sdfAs<SDFTransformed>(node)) node = transformed->child.get();
    return sdfAs<SDFLoftedPolygon>(node) || sdfAs<SDFMultiLoftedPolygon>(node);
}

BackendMesh meshWithBackend(const SDFEvaluable& sdf, float cellSize, int maxCells, float gridShift, bool surfaceBand) {
    return meshWithBackend(sdf, cellSize, maxCells, GpuDualContouring::forMeshing().get(), gridShift, surfaceBand);
}

BackendMesh meshWithBackend(const SDFEvaluable& sdf, float cellSize, int maxCells, const GpuDualContouring* device,
                            float gridShift, bool surfaceBand) {
    const std::string typeName(sdf.typeName());
    AppLogger::debug(
        AppLogCategory::mesh, std::string(device ? "[DC] GPU-sampled grid for " : "[DC] CPU fallback for ") + typeName +
                                  " \u2014 cellSize: " + NumericFormatting::shortestFloatRepr(cellSize) +
                                  ", maxCells: " + std::to_string(maxCells));
    const auto start = ProfileClock::now();

    if (const auto root = adaptiveBooleanRoot(sdf)) {
        return {meshAdaptively(sdf, *root, cellSize, maxCells, gridShift, start), MeshExecutionBackend::cpuFallback};
    }

    auto axes = uniformGridAxes(sdf, cellSize, maxCells, gridShift);
    if (!axes) return {};
    // The reach of the projection and its crease band: the spacing of the
    // uniform grid contoured.
    float effective = largestSpacing(*axes);
    AppLogger::info(AppLogCategory::mesh, "[DC] CPU grid: " + cellCountsText(*axes, "\u00d7") + " (" +
                                              std::to_string(axes->vertexCount()) + " vertices) for " + typeName);

    // The device only samples the grid: the values are the processor's (the
    // same single-precision evaluation), and everything after them runs here,
    // so both routes give the same mesh.
    std::optional<std::vector<float>> gpuValues;
    if (device) gpuValues = device->sampleBooleanGrid(sdf, GpuLeafMeshing::gridOf(*axes));
    bool valuesFromGpu = gpuValues.has_value();
    GridValues cpuValues;
    if (gpuValues) {
        resolveCoincidentFaceTies(*gpuValues, *axes, sdf);
    } else {
        AppLogger::debug(
            AppLogCategory::mesh, "[DC] CPU grid sampling (SIMD8, " + std::to_string(axes->nz()) + " z-slices)...");
        cpuValues = sampleGridValues(sdf, *axes);
    }
    std::span<const float> values = gpuValues ? std::span<const float>(*gpuValues) : std::span<const float>(cpuValues);

    bool wallsBeyondBudget = false;
    // Half the cell near the surface only, held in blocks there; it reads
    // the first grid's values where it holds none, so those stay.
    std::optional<SurfaceBandGrid> band;
    if (isBooleanCombinator(sdf)) {
        const std::int64_t budget = static_cast<std::int64_t>(maxCells) * maxCells * maxCells;
        bool refinementBeyondBudget = false;
        auto refined = nearGapRefinedAxes(sdf, *axes, values, 2, 1, budget, &refinementBeyondBudget);
        // A wall about a cell thick: splitting only the intervals where the
        // samples showed it leaves cells elsewhere across the slanted wall
        // whose one vertex stands for both its faces and folds one onto the
        // other (a turned cup's 2 mm wall at preview lost 9 % so). Where the
        // budget holds a grid of half the cell, the body is contoured on that
        // instead, refined again where it still hides a wall; where it does
        // not, with `surfaceBand`, on half the cell near the surface only.
        if (refined || refinementBeyondBudget) {
            auto finer = uniformGridAxes(sdf, cellSize / 2, maxCells, gridShift);
            if (refined && finer && largestSpacing(*finer) < 0.6f * effective) {
                AppLogger::info(AppLogCategory::mesh,
                                "[DC] Walls about a cell thick; halving the cell: " + cellCountsText(*axes, "x") +
                                    " -> " + cellCountsText(*finer, "x"));
                gpuValues.reset();
                cpuValues = sampleGridValues(sdf, *finer);
                values = cpuValues;
                // A band of the coarse cell would span the thin wall and
                // draw both its faces onto the crease of the operands.
                effective = largestSpacing(*finer);
                axes = std::move(finer);
                valuesFromGpu = false;
                refined = nearGapRefinedAxes(sdf, *axes, values, 2, 1, budget);
            } else if (surfaceBand && (band = halvedInSurfaceBand(sdf, *axes, values, budget))) {
                // The whole box at half the cell is beyond the budget, but
                // the shell of cells round the surface is not.
                AppLogger::info(AppLogCategory::mesh, "[DC] Walls about a cell thick; halving the cell near the "
                                                      "surface: " +
                                                          cellCountsText(*axes, "x") + " -> " +
                                                          cellCountsText(band->axes(), "x") + ", " +
                                                          std::to_string(band->sampledCells) + " cells sampled in " +
                                                          std::to_string(band->heldBlockCount()) + " blocks");
                effective = largestSpacing(band->axes());
                valuesFromGpu = false;
                refined.reset();
            } else {
                wallsBeyondBudget = true;
            }
        }
        if (refined) {
            AppLogger::info(AppLogCategory::mesh, "[DC] Near-gap features detected; refining " +
                                                      cellCountsText(*axes, "x") + " -> " +
                                                      cellCountsText(*refined, "x"));
            gpuValues.reset();
            cpuValues = sampleGridValues(sdf, *refined);
            values = cpuValues;
            axes = std::move(refined);
            valuesFromGpu = false;
        }
    }

    ExtrudedMesh mesh = band ? extractMeshFromBand(sdf, *band) : extractMeshFromGridSamples(sdf, *axes, values);
    AppLogger::info(AppLogCategory::mesh, meshCompleteLine("CPU ", mesh, start));
    return {projectVerticesToSurface(std::move(mesh), sdf, effective),
            valuesFromGpu ? MeshExecutionBackend::gpuBooleanGrid : MeshExecutionBackend::cpuFallback,
            wallsBeyondBudget};
}

}  // namespace DualContouring

}  // namespace brenmoor
