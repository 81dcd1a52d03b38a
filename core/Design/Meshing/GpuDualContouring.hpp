#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Design/Fields/CurveSegment2D.hpp"
#include "Design/Fields/PolygonDistance.hpp"
#include "Design/Meshing/DCGridParams.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"

namespace brenmoor {

class OpenCLRuntime;
class SDFEvaluable;

// The process-wide graphics-processor mesher: one OpenCL context, command
// queue and kernel library, prepared once per process by the warm-up. When
// no device may be used (OpenCL absent, BRENMOOR_GPU=off, only the processor
// itself offered without BRENMOOR_GPU=force, or a library that does not
// build) the warm-up ends in `failed`, forMeshing() answers nothing, and
// every mesh job and profile distance grid takes the processor route.
class GpuDualContouring {
public:
    enum class WarmupState { notStarted, compiling, ready, failed };

    ~GpuDualContouring();

    // The one instance, or nothing when the graphics processor cannot be
    // used. Created on first read, once per process; a failed creation stays
    // failed.
    static std::shared_ptr<GpuDualContouring> shared();

    // Prepares the shared instance once per process, or waits for a warm-up
    // already running. Any thread, any number of times.
    static void warmUp();

    // The mesher for one job, or nothing. When meshing waits for the warm-up
    // (the render mode) this runs or awaits the warm-up first; otherwise (the
    // application) it never blocks and answers nothing until the warm-up is
    // ready, starting it in the background when nobody has.
    static std::shared_ptr<GpuDualContouring> forMeshing();

    // Initially true; the application sets it false when launching finished.
    static bool meshingWaitsForWarmup();
    static void setMeshingWaitsForWarmup(bool waits);

    static WarmupState warmupState();

    // Why a forced route (BRENMOOR_GPU=force) found no device to use, once
    // the warm-up has failed so; nothing otherwise.
    static std::optional<std::string> forcedRouteFailure();

    // Whether this program was built with OpenCL.
    static bool builtWithOpenCL();

    // Tests: the kernel library text the next warm-up compiles in place of
    // the program's own (a broken one makes the set-up fail), and how many
    // times this process compiled a library.
    static void setKernelSourceForTesting(std::string source);
    static int libraryBuildsForTesting();

    // Fills an nx × ny grid of the profile's signed distance (holes
    // subtracted) at (originX + i·cellSize, originY + j·cellSize), row by
    // row, on the graphics processor. Curve segments are used when given
    // (then `holeSegments` must hold one non-empty list per hole polygon),
    // else the polygons. Nothing when the profile cannot be sampled here (no
    // grid, more than 32 holes, no geometry, a device failure): the caller
    // fills the grid itself.
    std::optional<std::vector<float>> sampleProfileGrid2D(
        const std::optional<std::vector<CurveSegment2D>>& segments, const Polygon2f& polygon,
        const std::optional<std::vector<std::vector<CurveSegment2D>>>& holeSegments,
        const std::vector<Polygon2f>& holePolygons, float originX, float originY, float cellSize, int nx, int ny) const;

    // The mesh with every vertex moved onto the surface of the field, a
    // profile leaf possibly under transforms, and the field's unit normal
    // there; the input's normals are dropped, its indices kept. The mesh
    // itself when it has no vertex. Nothing when the field is not a leaf the
    // kernels evaluate (one that packs), on a device failure, or when a
    // sampled vertex moved farther than eight cells or to a non-finite place:
    // the caller then projects on the processor.
    std::optional<ExtrudedMesh> projectVerticesGPU(const ExtrudedMesh& mesh, const SDFEvaluable& sdf,
                                                   float effectiveCellSize) const;
    // Dual contouring of a field that packs as one leaf (GpuLeafMeshing);
    // nothing when it does not pack or the device refuses.
    std::optional<ExtrudedMesh> mesh(const SDFEvaluable& sdf, float cellSize, int maxCells) const;
    // The same for a field that packs as a tree, from values sampled on the
    // processor route's uniform grid (so coincident faces are decided as
    // there); nothing as for meshFromGrid.
    std::optional<ExtrudedMesh> meshCSG(const std::vector<float>& values, const SDFEvaluable& sdf, float cellSize,
                                        int maxCells) const;
    // The field's values at the grid's vertices: its packed leaf or tree on
    // the device, else its top node's operands so and their grids combined
    // here (GpuBooleanGrid).
    std::optional<std::vector<float>> sampleBooleanGrid(const SDFEvaluable& sdf, const DCGridParams& grid) const;
    // Dual contouring on the device of values sampled on the processor
    // route's uniform grid for this field, cell size and budget; nothing
    // when their count does not fit that grid or the device refuses.
    std::optional<ExtrudedMesh> meshFromGrid(const std::vector<float>& values, const SDFEvaluable& sdf, float cellSize,
                                             int maxCells) const;

private:
    explicit GpuDualContouring(std::unique_ptr<OpenCLRuntime> runtime);

    std::unique_ptr<OpenCLRuntime> runtime_;
};

}  // namespace brenmoor
