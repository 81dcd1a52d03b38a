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
                            ProfileClock::time_point start) {
    AppLogger::debug(AppLogCategory::mesh, "[DC] Adaptive CPU meshing for sharp boolean over advanced subtree");
    ExtrudedMesh raw = meshAdaptiveSharpBoolean(sdf, root, cellSize, maxCells);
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
    while (const auto* transformed = dynamic_cast<const SDFTransformed*>(node)) node = transformed->child.get();
    return dynamic_cast<const SDFLoftedPolygon*>(node) || dynamic_cast<const SDFMultiLoftedPolygon*>(node);
}

BackendMesh meshWithBackend(const SDFEvaluable& sdf, float cellSize, int maxCells) {
    const std::string typeName(sdf.typeName());
    const std::shared_ptr<GpuDualContouring> gpu = GpuDualContouring::forMeshing();
    if (gpu) {
        if (auto mesh = gpu->mesh(sdf, cellSize, maxCells)) {
            const float effective = effectiveCellSize(sdf, cellSize, maxCells);
            // Lofts and large meshes are projected on the device where it can.
            if (isLoftLeaf(sdf) || mesh->vertices.size() >= 150000) {
                if (auto projected = gpu->projectVerticesGPU(*mesh, sdf, effective)) {
                    return {std::move(*projected), MeshExecutionBackend::gpuDirect};
                }
            }
            return {projectVerticesToSurface(std::move(*mesh), sdf, effective), MeshExecutionBackend::gpuDirect};
        }
    }
    AppLogger::debug(AppLogCategory::mesh, "[DC] CPU fallback for " + typeName +
                                               " \u2014 cellSize: " + NumericFormatting::shortestFloatRepr(cellSize) +
                                               ", maxCells: " + std::to_string(maxCells));
    const auto start = ProfileClock::now();

    if (const auto root = adaptiveBooleanRoot(sdf)) {
        return {meshAdaptively(sdf, *root, cellSize, maxCells, start), MeshExecutionBackend::cpuFallback};
    }

    auto axes = uniformGridAxes(sdf, cellSize, maxCells);
    if (!axes) return {};
    const float effective = largestSpacing(*axes);
    AppLogger::info(AppLogCategory::mesh, "[DC] CPU grid: " + cellCountsText(*axes, "\u00d7") + " (" +
                                              std::to_string(axes->vertexCount()) + " vertices) for " + typeName);

    std::optional<std::vector<float>> gpuValues;
    if (gpu) gpuValues = gpu->sampleBooleanGrid(sdf, GpuLeafMeshing::gridOf(*axes));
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

    if (isBooleanCombinator(sdf)) {
        const std::int64_t budget = static_cast<std::int64_t>(maxCells) * maxCells * maxCells;
        if (auto refined = nearGapRefinedAxes(sdf, *axes, values, 2, 1, budget)) {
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

    if (valuesFromGpu && shouldPreferExactGradientBooleanMeshing(sdf)) {
        if (auto tree = gpu->meshCSG(*gpuValues, sdf, cellSize, maxCells)) {
            ExtrudedMesh projected = projectVerticesToSurface(std::move(*tree), sdf, effective);
            const MeshValidationReport report = MeshValidation::validate(projected);
            if (!report.isSuspicious()) return {std::move(projected), MeshExecutionBackend::gpuDirect};
            AppLogger::info(AppLogCategory::mesh,
                            "[DC] GPU CSG mesh flagged (" + report.summary() + "); using exact-gradient CPU meshing");
        }
        AppLogger::debug(AppLogCategory::mesh,
                         "[DC] Advanced boolean tree detected; using exact-gradient CPU meshing with GPU-sampled grid");
    } else if (valuesFromGpu) {
        if (auto grid = gpu->meshFromGrid(*gpuValues, sdf, cellSize, maxCells)) {
            return {projectVerticesToSurface(std::move(*grid), sdf, effective), MeshExecutionBackend::gpuBooleanGrid};
        }
        AppLogger::debug(AppLogCategory::mesh, "[DC] Boolean grid sampled on GPU, falling back to CPU for meshing");
    }

    ExtrudedMesh mesh = extractMeshFromGridSamples(sdf, *axes, values);
    AppLogger::info(AppLogCategory::mesh, meshCompleteLine("CPU ", mesh, start));
    return {projectVerticesToSurface(std::move(mesh), sdf, effective), MeshExecutionBackend::cpuFallback};
}

}  // namespace DualContouring

}  // namespace brenmoor
