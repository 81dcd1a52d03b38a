/*
 * Builds the process's shared device mesher once, tracks its warm-up and runs meshing work on it.
 * A job asks forMeshing(), which either waits for warmUp() or looks at the warm-up state and hands
 * out the mesher only once it is ready; the building itself happens in shared(). The warm-up state
 * is shared by all threads and guarded by one mutex. The instance methods check and pack their
 * input, then run a kernel or pass the work to the leaf and grid helpers, and return nothing when
 * the device route cannot serve.
 */
#include "Design/Meshing/GpuDualContouring.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

#include "Design/Fields/SDFDataPacker.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/GpuBooleanGrid.hpp"
#include "Design/Meshing/GpuKernelLibrary.hpp"
#include "Design/Meshing/GpuLeafMeshing.hpp"
#include "Design/Meshing/GpuRouteMode.hpp"
#include "Design/Meshing/GpuSetupError.hpp"
#include "Design/Meshing/OpenCLRuntime.hpp"
#include "Design/Meshing/ProfileGridBlock.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/SerialQueue.hpp"

namespace brenmoor {

namespace {

// The state moves from notStarted to compiling and then to ready or failed, and never back. It is
// read and written under the mutex, and changed is signalled when compiling ends.
struct WarmupControl {
    std::mutex mutex;
    std::condition_variable changed;
    GpuDualContouring::WarmupState state = GpuDualContouring::WarmupState::notStarted;
};

// Made on first use, so it does not depend on the order in which static objects of different
// source files are initialised.
WarmupControl& control() {
    static WarmupControl instance;
    return instance;
}

// Starts true: jobs block on the warm-up until setMeshingWaitsForWarmup(false) is called.
std::atomic<bool>& waitsFlag() {
    static std::atomic<bool> waits{true};
    return waits;
}

// Background queue for a warm-up started by a job that does not wait. Made
// after control(), so it is torn down (finishing its task) before control is.
SerialQueue& warmupQueue() {
    static SerialQueue queue("brenmoor.mesh.gpu-warmup");
    return queue;
}

struct KernelSourceOverride {
    std::mutex mutex;
    std::optional<std::string> source;
};

KernelSourceOverride& kernelSourceOverride() {
    static KernelSourceOverride instance;
    return instance;
}

// Counts builds that gave a runtime or ended in a GpuSetupError; finding no usable device does not
// count. As shared() keeps its first outcome, a count above 1 would mean the library was built
// again.
std::atomic<int> libraryBuilds{0};

struct ForcedRouteFailure {
    std::mutex mutex;
    std::optional<std::string> reason;
};

ForcedRouteFailure& forcedFailure() {
    static ForcedRouteFailure instance;
    return instance;
}

// Logs why the route was left and, when it was forced, keeps the reason for
// the render to show.
void reportNoDevice(GpuRouteMode mode, const std::string& message) {
    AppLogger::log(AppLogLevel::warning, AppLogCategory::mesh, "[GpuDualContouring] " + message);
    if (mode != GpuRouteMode::force) return;
    std::lock_guard lock(forcedFailure().mutex);
    forcedFailure().reason = message;
}

// The runtime of the process's mesher, or nothing: silently when no device
// may be used in the automatic mode, with one warning saying why when the
// route was forced or the kernel library cannot serve.
std::unique_ptr<OpenCLRuntime> createMesherRuntime() {
    std::string source;
    {
        auto& o = kernelSourceOverride();
        std::lock_guard lock(o.mutex);
        // Copied under the lock, so that the slow build below runs without holding it.
        source = o.source.value_or(std::string(GpuKernelLibrary::source()));
    }
    const GpuRouteMode mode = GpuRouteModes::fromEnvironment();
    try {
        std::string whyNone;
        auto runtime = OpenCLRuntime::create(mode, source, GpuKernelLibrary::kernelNames(), &whyNone);
        if (runtime) ++libraryBuilds;
        if (!runtime && mode == GpuRouteMode::force) {
            reportNoDevice(mode, "BRENMOOR_GPU=force, but no OpenCL device can be used: " + whyNone +
                                     "; meshing on the processor.");
        }
        return runtime;
    } catch (const GpuSetupError& error) {
        ++libraryBuilds;
        reportNoDevice(mode, "Init failed; GPU meshing disabled: " + error.description());
        return nullptr;
    }
}

}  // namespace

// The methods use runtime_ without testing it, so it must not be null; shared() makes an instance
// only when it has a runtime.
GpuDualContouring::GpuDualContouring(std::unique_ptr<OpenCLRuntime> runtime) : runtime_(std::move(runtime)) {}

GpuDualContouring::~GpuDualContouring() = default;

// The first caller pays for the whole build, and callers arriving meanwhile block until the static
// is initialised. A failed build is kept as an empty pointer, so later calls return that at once
// instead of trying again.
std::shared_ptr<GpuDualContouring> GpuDualContouring::shared() {
    // Made once, kept until the process ends and never destroyed: a driver's
    // own threads may outlive static destruction.
    static auto* instance = [] {
        auto runtime = createMesherRuntime();
        return new std::shared_ptr<GpuDualContouring>(runtime ? new GpuDualContouring(std::move(runtime)) : nullptr);
    }();
    return *instance;
}

// The one thread that finds notStarted claims the work by setting compiling before it lets go of
// the lock. Others wait for it or, once the outcome is known, return immediately, so the state is
// ready or failed whenever this returns.
void GpuDualContouring::warmUp() {
    WarmupControl& c = control();
    {
        std::unique_lock lock(c.mutex);
        if (c.state == WarmupState::ready || c.state == WarmupState::failed) return;
        if (c.state == WarmupState::compiling) {
            // The predicate sends a spuriously woken thread back to waiting.
            c.changed.wait(lock, [&] { return c.state != WarmupState::compiling; });
            return;
        }
        c.state = WarmupState::compiling;
    }
    const auto start = std::chrono::steady_clock::now();

    // The expensive part (finding the device, compiling the library) runs
    // outside the lock so non-waiting readers are never held up.
    const bool available = shared() != nullptr;

    {
        std::lock_guard lock(c.mutex);
        // Set under the mutex, so a waiter cannot check the old state, miss the notification and
        // then sleep on.
        c.state = available ? WarmupState::ready : WarmupState::failed;
    }
    c.changed.notify_all();
    if (available) {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        AppLogger::log(AppLogLevel::info, AppLogCategory::mesh,
                       "[GpuDualContouring] GPU pipelines ready (" + NumericFormatting::format(ms, 0) + "ms warmup).");
    }
}

// An empty result means the job is meshed on the processor. In waiting mode the call can last as
// long as the whole build, and the result is empty only if that build failed.
std::shared_ptr<GpuDualContouring> GpuDualContouring::forMeshing() {
    if (meshingWaitsForWarmup()) {
        warmUp();
        return shared();
    }
    WarmupState state;
    {
        // Copied out so that queueing and logging happen without the lock, which warmUp() needs
        // too.
        std::lock_guard lock(control().mutex);
        state = control().state;
    }
    switch (state) {
        case WarmupState::notStarted:
            // The state stays notStarted until the task runs, so several jobs may each queue a
            // warm-up. That is harmless: the queue is serial, and the later tasks find the outcome
            // settled and return.
            warmupQueue().async([] { warmUp(); });
            AppLogger::log(AppLogLevel::info, AppLogCategory::mesh,
                           "[GpuDualContouring] Warmup not started yet — meshing this job on CPU.");
            return nullptr;
        case WarmupState::compiling:
            AppLogger::log(AppLogLevel::info, AppLogCategory::mesh,
                           "[GpuDualContouring] GPU pipelines still compiling — meshing this job on CPU.");
            return nullptr;
        case WarmupState::failed: return nullptr;
        case WarmupState::ready: return shared();
    }
    return nullptr;
}

bool GpuDualContouring::meshingWaitsForWarmup() { return waitsFlag().load(); }

void GpuDualContouring::setMeshingWaitsForWarmup(bool waits) { waitsFlag().store(waits); }

GpuDualContouring::WarmupState GpuDualContouring::warmupState() {
    std::lock_guard lock(control().mutex);
    return control().state;
}

// Asking for the state first keeps a reason recorded during the build from showing before the
// warm-up has settled. The two locks are taken one after the other, never nested. In automatic
// mode no reason is stored, so a failed warm-up still gives nothing here.
std::optional<std::string> GpuDualContouring::forcedRouteFailure() {
    if (warmupState() != WarmupState::failed) return std::nullopt;
    std::lock_guard lock(forcedFailure().mutex);
    return forcedFailure().reason;
}

bool GpuDualContouring::builtWithOpenCL() { return OpenCLRuntime::available(); }

// Works only before the first shared(): the source is read once, while the mesher is built, and
// that mesher is kept.
void GpuDualContouring::setKernelSourceForTesting(std::string source) {
    auto& o = kernelSourceOverride();
    std::lock_guard lock(o.mutex);
    o.source = std::move(source);
}

int GpuDualContouring::libraryBuildsForTesting() { return libraryBuilds.load(); }

std::optional<std::vector<float>> GpuDualContouring::sampleProfileGrid2D(
    const std::optional<std::vector<CurveSegment2D>>& segments, const Polygon2f& polygon,
    const std::optional<std::vector<std::vector<CurveSegment2D>>>& holeSegments,
    const std::vector<Polygon2f>& holePolygons, float originX, float originY, float cellSize, int nx, int ny) const {
    const auto block =
        ProfileGridBlock::make(segments, polygon, holeSegments, holePolygons, originX, originY, cellSize, nx, ny);
    if (!block) return std::nullopt;
    // Each factor is widened before multiplying, since the product can pass the range of int:
    // 50000 by 50000 is 2.5 billion.
    std::vector<float> values(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    // Each entry gives a source, a destination and a size in bytes. The parameters and geometry
    // only go in, and the values only come out.
    const GpuBuffer buffers[] = {
        {&block->params, nullptr, sizeof block->params},
        {block->geometry.data(), nullptr, block->geometry.size()},
        {nullptr, values.data(), values.size() * sizeof(float)},
    };
    const std::array<std::size_t, 2> grid{static_cast<std::size_t>(nx), static_cast<std::size_t>(ny)};
    if (!runtime_->run("sdf_sample_profile_2d", buffers, grid)) {
        AppLogger::log(
            AppLogLevel::debug, AppLogCategory::mesh, "[GpuDC] Buffer/encoder creation failed; falling back to CPU");
        return std::nullopt;
    }
    return values;
}

namespace {

// Every vertex of a small mesh, about 256 evenly strided ones of a large one.
bool projectionMovesSane(const std::vector<Eigen::Vector3f>& before, const std::vector<Eigen::Vector3f>& after,
                         float effectiveCellSize) {
    // The floor keeps the limit at 0.0008 or more, so tiny moves still pass when the cell size is
    // zero.
    const float limit = 8 * std::max(effectiveCellSize, 0.0001f);
    // Integer division: up to 511 vertices the stride is 1 and all are checked; 1000 vertices give
    // stride 3 and 334 checks, 100000 give stride 390 and 257 checks.
    const std::size_t stride = std::max<std::size_t>(before.size(), 256) / 256;
    for (std::size_t i = 0; i < before.size(); i += stride) {
        const Eigen::Vector3f move = after[i] - before[i];
        // Written as a negated comparison so that a NaN limit, which a NaN cell size produces,
        // rejects the move instead of letting it through.
        if (!move.allFinite() || !(move.norm() <= limit)) return false;
    }
    return true;
}

}  // namespace

// Moves the vertices on the device and takes new normals from the same kernel run. The indices are
// copied as they are, so the triangles keep their connections. Only a field that packs as a leaf
// is handled; an empty mesh comes back unchanged and counts as success.
std::optional<ExtrudedMesh> GpuDualContouring::projectVerticesGPU(const ExtrudedMesh& mesh, const SDFEvaluable& sdf,
                                                                  float effectiveCellSize) const {
    if (mesh.vertices.empty()) return mesh;
    const auto packed = SDFDataPacker::packForGpu(sdf);
    if (!packed) return std::nullopt;
    const std::size_t count = mesh.vertices.size();
    // The kernel receives the count as 32 bits, so a larger one must be turned away before the
    // cast below would cut it.
    if (count > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    std::vector<GpuFloat4> positions(count), normals(count);
    for (std::size_t i = 0; i < count; ++i) positions[i] = gpuFloat4(mesh.vertices[i]);
    const auto vertexCount = static_cast<std::uint32_t>(count);
    const std::vector<std::byte> leafData = GpuLeafMeshing::leafVertexBuffer(*packed);
    // The positions are both source and destination: the kernel's results overwrite the copies,
    // while mesh.vertices keeps the originals for the check further down.
    const GpuBuffer buffers[] = {
        {&packed->params, nullptr, sizeof packed->params},
        {leafData.data(), nullptr, leafData.size()},
        {positions.data(), positions.data(), positions.size() * sizeof(GpuFloat4)},
        {nullptr, normals.data(), normals.size() * sizeof(GpuFloat4)},
        {&vertexCount, nullptr, sizeof vertexCount},
    };
    const std::array<std::size_t, 1> grid{count};
    if (!runtime_->run("project_vertices", buffers, grid)) return std::nullopt;

    ExtrudedMesh projected;
    projected.indices = mesh.indices;
    projected.vertices.reserve(count);
    projected.normals.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        projected.vertices.emplace_back(positions[i].x, positions[i].y, positions[i].z);
        projected.normals.emplace_back(normals[i].x, normals[i].y, normals[i].z);
    }
    // One bad sample discards the whole result, so the caller never gets a mesh with only some of
    // its vertices moved well.
    if (!projectionMovesSane(mesh.vertices, projected.vertices, effectiveCellSize)) {
        AppLogger::log(AppLogLevel::debug, AppLogCategory::mesh,
                       "[GpuDC] project_vertices sanity check failed (move/finite); CPU fallback");
        return std::nullopt;
    }
    return projected;
}

namespace {

// The grid the processor route lays for this field, cell size and budget,
// when the values were sampled on it.
std::optional<DCGridParams> gridOfValues(const std::vector<float>& values, const SDFEvaluable& sdf, float cellSize,
                                         int maxCells) {
    // The values carry no record of their grid, so it is derived again and only the number of
    // vertices is compared. Callers must therefore pass the same field, cell size and budget that
    // the values were sampled with.
    const auto axes = DualContouring::uniformGridAxes(sdf, cellSize, maxCells);
    const std::size_t expected = axes ? static_cast<std::size_t>(axes->vertexCount()) : 0;
    // The missing grid is tested on its own because expected is then 0, which an empty value list
    // would match.
    if (!axes || values.size() != expected) {
        AppLogger::debug(AppLogCategory::mesh, "[GpuDC] Grid values count mismatch: " + std::to_string(values.size()) +
                                                   " vs expected " + std::to_string(expected));
        return std::nullopt;
    }
    const DCGridParams grid = GpuLeafMeshing::gridOf(*axes);
    AppLogger::debug(AppLogCategory::mesh, "[GpuDC] Grid: " + std::to_string(grid.nx) + "x" + std::to_string(grid.ny) +
                                               "x" + std::to_string(grid.nz) + " (" +
                                               std::to_string(std::size_t(grid.nx) * grid.ny * grid.nz) + " cells, " +
                                               std::to_string(grid.vertexCount()) + " vertices)");
    return grid;
}

}  // namespace

std::optional<ExtrudedMesh> GpuDualContouring::mesh(const SDFEvaluable& sdf, float cellSize, int maxCells) const {
    return GpuLeafMeshing::meshField(*runtime_, sdf, cellSize, maxCells);
}

// Unlike meshFromGrid, this hands the field on together with its values, so the tree mesher has
// both to work from.
std::optional<ExtrudedMesh> GpuDualContouring::meshCSG(const std::vector<float>& values, const SDFEvaluable& sdf,
                                                       float cellSize, int maxCells) const {
    const auto grid = gridOfValues(values, sdf, cellSize, maxCells);
    if (!grid) return std::nullopt;
    return GpuLeafMeshing::meshFieldTree(*runtime_, sdf, values, *grid);
}

// The result can go to meshCSG or meshFromGrid, provided the grid is the one that gridOfValues
// derives from the arguments given there.
std::optional<std::vector<float>> GpuDualContouring::sampleBooleanGrid(const SDFEvaluable& sdf,
                                                                       const DCGridParams& grid) const {
    return GpuBooleanGrid::sample(*runtime_, sdf, grid);
}

// The field serves only to find the grid again; the mesh itself is made from the sampled values
// alone.
std::optional<ExtrudedMesh> GpuDualContouring::meshFromGrid(const std::vector<float>& values, const SDFEvaluable& sdf,
                                                            float cellSize, int maxCells) const {
    AppLogger::debug(AppLogCategory::mesh, "[GpuDC] GPU mesh from grid started \u2014 cellSize: " +
                                               NumericFormatting::shortestFloatRepr(cellSize) +
                                               ", maxCells: " + std::to_string(maxCells));
    const auto grid = gridOfValues(values, sdf, cellSize, maxCells);
    if (!grid) return std::nullopt;
    return GpuLeafMeshing::meshGrid(*runtime_, values, *grid);
}

}  // namespace brenmoor
