#include "Design/Meshing/DualContouringBackend.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/DualContouring.hpp"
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

}  // namespace

BackendMesh meshWithBackend(const SDFEvaluable& sdf, float cellSize, int maxCells) {
    const std::string typeName(sdf.typeName());
    AppLogger::debug(AppLogCategory::mesh, "[DC] CPU fallback for " + typeName +
                                               " \u2014 cellSize: " + NumericFormatting::shortestFloatRepr(cellSize) +
                                               ", maxCells: " + std::to_string(maxCells));
    const auto start = ProfileClock::now();

    auto axes = uniformGridAxes(sdf, cellSize, maxCells);
    if (!axes) return {};
    const float effective = largestSpacing(*axes);
    AppLogger::info(AppLogCategory::mesh, "[DC] CPU grid: " + cellCountsText(*axes, "\u00d7") + " (" +
                                              std::to_string(axes->vertexCount()) + " vertices) for " + typeName);

    AppLogger::debug(
        AppLogCategory::mesh, "[DC] CPU grid sampling (SIMD8, " + std::to_string(axes->nz()) + " z-slices)...");
    std::vector<float> values = sampleGridValues(sdf, *axes);

    if (isBooleanCombinator(sdf)) {
        const std::int64_t budget = static_cast<std::int64_t>(maxCells) * maxCells * maxCells;
        if (auto refined = nearGapRefinedAxes(sdf, *axes, values, 2, 1, budget)) {
            AppLogger::info(AppLogCategory::mesh, "[DC] Near-gap features detected; refining " +
                                                      cellCountsText(*axes, "x") + " -> " +
                                                      cellCountsText(*refined, "x"));
            values = sampleGridValues(sdf, *refined);
            axes = std::move(refined);
        }
    }

    ExtrudedMesh mesh = extractMeshFromGridSamples(sdf, *axes, values);
    AppLogger::info(AppLogCategory::mesh, "[DC] CPU mesh complete: " + std::to_string(mesh.vertices.size()) +
                                              " verts, " + std::to_string(mesh.triangleCount()) + " tris in " +
                                              millisecondsSince(start) + "ms");
    return {projectVerticesToSurface(std::move(mesh), sdf, effective), MeshExecutionBackend::cpuFallback};
}

}  // namespace DualContouring

}  // namespace brenmoor
