#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Design/Fields/CurveSegment2D.hpp"
#include "Design/Fields/PolygonDistance.hpp"

namespace brenmoor {

// The process-wide graphics-processor mesher. This build has no
// graphics-processor backend, so no device is ever found: the warm-up ends in
// `failed` and forMeshing() always answers nothing, which sends every mesh
// job and every profile distance grid to the processor routes. The warm-up
// protocol is kept so callers (application start, render mode) drive it as
// they would with a device.
class MetalDualContouring {
public:
    enum class WarmupState { notStarted, compiling, ready, failed };

    // The one instance, or nothing when the graphics processor cannot be used.
    static std::shared_ptr<MetalDualContouring> shared();

    // Prepares the shared instance once per process, or waits for a warm-up
    // already running. Any thread, any number of times.
    static void warmUp();

    // The mesher for one job, or nothing. When meshing waits for the warm-up
    // (the render mode) this runs or awaits the warm-up first; otherwise (the
    // application) it never blocks and answers nothing until the warm-up is
    // ready, starting it in the background when nobody has.
    static std::shared_ptr<MetalDualContouring> forMeshing();

    // Initially true; the application sets it false when launching finished.
    static bool meshingWaitsForWarmup();
    static void setMeshingWaitsForWarmup(bool waits);

    static WarmupState warmupState();

    // Fills an nx × ny grid of the profile's signed distance (holes
    // subtracted) at (originX + i·cellSize, originY + j·cellSize), row by
    // row, on the graphics processor. Without a device there is nothing to
    // sample: it answers nothing and the caller fills the grid itself.
    std::optional<std::vector<float>> sampleProfileGrid2D(
        const std::optional<std::vector<CurveSegment2D>>& segments, const Polygon2f& polygon,
        const std::optional<std::vector<std::vector<CurveSegment2D>>>& holeSegments,
        const std::vector<Polygon2f>& holePolygons, float originX, float originY, float cellSize, int nx, int ny) const;

private:
    MetalDualContouring() = default;
};

}  // namespace brenmoor
