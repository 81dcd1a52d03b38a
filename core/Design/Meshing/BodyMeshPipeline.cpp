#include "Design/Meshing/BodyMeshPipeline.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/DualContouringBackend.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/MeshSimplification.hpp"
#include "Design/Meshing/MeshSliverCollapse.hpp"
#include "Design/Meshing/MeshTopologyRepair.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/ProfileMs.hpp"

namespace brenmoor {

namespace BodyMeshPipeline {

namespace {

std::atomic<bool>& simplification() {
    static std::atomic<bool> on{true};
    return on;
}

std::atomic<bool>& refinement() {
    static std::atomic<bool> on{true};
    return on;
}

std::optional<GeneratedBodyMesh> acceptedExactMesh(const SDFEvaluable& sdf, MeshQuality quality) {
    auto exact = ExactBodyMesher::meshIfEligible(sdf, quality);
    if (!exact) return std::nullopt;
    const MeshValidationReport report = MeshValidation::validate(*exact);
    // Separate closed shells are fine; open or overused edges are not, nor
    // sides that fold once each position is written once.
    if (report.boundaryEdgeCount == 0 && report.nonManifoldEdgeCount == 0 && report.windingFaultCount == 0) {
        return GeneratedBodyMesh{std::move(*exact), "exact", report};
    }
    AppLogger::warning(AppLogCategory::mesh, "Exact mesh rejected by validation (" + report.summary() +
                                                 "); falling back to dual contouring.");
    return std::nullopt;
}

}  // namespace

bool simplifies() { return simplification().load(); }

float simplificationTolerance(MeshQuality quality, GridChoice grid) {
    return std::min(static_cast<float>(MeshQualities::maxSagitta(quality)), 0.01f * grid.cellSize);
}

void setSimplifies(bool on) { simplification().store(on); }

bool refines() { return refinement().load(); }

void setRefines(bool on) { refinement().store(on); }

float faceTolerance(MeshQuality quality) { return static_cast<float>(MeshQualities::maxSagitta(quality)); }

namespace {

// The face tolerance on the grid the field is contoured on: where the
// grid's budget coarsens the cell (a body metres across), no closer than a
// hundredth of the cell the grid has, as the simplification measures, so
// that splitting the faces costs no more than the budgeted grid did.
float gridFaceTolerance(const SDFEvaluable& sdf, MeshQuality quality, GridChoice grid) {
    const float effective = DualContouring::effectiveCellSize(sdf, grid.cellSize, grid.maxCells);
    if (!(effective > grid.cellSize * 1.02f)) return faceTolerance(quality);
    return std::max(faceTolerance(quality), 0.01f * effective);
}

// Every point of a face is held to the tolerance at the finest quality
// only. Its tolerance is a few of the field's shortest gradient steps
// (0.005 mm against 0.001), so the gradient's blend of two faces' normals
// beside a sharp edge hides strays of a good share of it, and only there
// is the promise every point's. The coarser qualities keep to theirs at
// the points the plain checks look at, with the meshes and the cost they
// had: the denser checks, run there, folded an edge of a plate grown to
// leave its holes 0.1 mm wide and split a star's blend ten million times.
MeshSimplification::FaceChecks faceChecks(MeshQuality quality) {
    return quality == MeshQuality::ultra ? MeshSimplification::FaceChecks::everyPoint
                                         : MeshSimplification::FaceChecks::sampled;
}

}  // namespace

std::optional<float> coarsenedCell(const SDFEvaluable& sdf, double cellSizeOverride) {
    const auto cell = static_cast<float>(cellSizeOverride);
    const float effective = DualContouring::effectiveCellSize(sdf, cell, overrideMaxCells);
    if (cell * 1.02f >= effective) return std::nullopt;
    return effective;
}

std::optional<std::string> coarseningMessage(const SDFEvaluable& sdf, double cellSizeOverride,
                                             const std::string& bodyName) {
    const auto effective = coarsenedCell(sdf, cellSizeOverride);
    if (!effective) return std::nullopt;
    return "cell " + NumericFormatting::serialize(cellSizeOverride) + " mm coarsened to " +
           NumericFormatting::format(*effective, *effective < 0.1f ? 3 : 2) + " mm for body '" + bodyName +
           "': the grid is capped at " + std::to_string(overrideMaxCells) + " cells an axis";
}

GridChoice gridChoice(const SDFEvaluable& sdf, MeshQuality quality, std::optional<double> cellSizeOverride) {
    if (!cellSizeOverride) return {MeshQualities::cellSize(quality), MeshQualities::maxCells(quality)};
    // A cell the budget cannot honour is replaced by the one the grid will
    // have: the grid is padded by two cells, and two cells of the override
    // can vanish in the rounding of the box's coordinates (1e-9 beside 20),
    // which would leave the solid touching the grid's edge and its mesh open.
    const auto effective = coarsenedCell(sdf, *cellSizeOverride);
    if (!effective) return {static_cast<float>(*cellSizeOverride), overrideMaxCells};
    AppLogger::warning(AppLogCategory::mesh, "cell_size " + NumericFormatting::pythonRepr(*cellSizeOverride) +
                                                 " exceeds the " + std::to_string(overrideMaxCells) +
                                                 "^3-cell budget for this body; clamped to ~" +
                                                 NumericFormatting::fixed(*effective, 2) + ".");
    return {*effective, overrideMaxCells};
}

namespace {

// A contoured mesh, and its sides not used once each way as a package writes
// it (its pieces aside: a body may be several solids) or once a slicer
// welds positions within 1e-5 mm.
struct Contoured {
    GeneratedBodyMesh mesh;
    std::size_t faults = 0;
    // Walls about a cell thick that the budget kept from a grid of half the
    // cell: the mesh may have lost them in places.
    bool wallsBeyondBudget = false;

    // Fewer faults first; as many, fewer pieces (a wall lost in places
    // leaves the body in pieces, each closed).
    bool betterThan(const Contoured& other) const {
        if (faults != other.faults) return faults < other.faults;
        return mesh.validation.componentCount < other.mesh.validation.componentCount;
    }
};

// Half the volume of the grid's cell: no hollow the grid can resolve is
// smaller.
double subCellVolume(const SDFEvaluable& sdf, GridChoice grid) {
    const double cell = DualContouring::effectiveCellSize(sdf, grid.cellSize, grid.maxCells);
    return 0.5 * cell * cell * cell;
}

// Where the contoured surface meets itself (a loft's seams, the vertices
// of neighbouring cells drawn onto one crease or tangent line), vertices
// a rounding step apart and triangles of no area are left: a slicer
// welding them finds folded edges. The step that mends them makes crease
// copies one vertex, so it runs on lofts, whose seams always need it, and
// on other meshes only when such a weld would fold them. The faults are
// those by index, or once a slicer welds positions where the step ran.
Contoured sealedForSlicers(const SDFEvaluable& sdf, MeshQuality quality, ExtrudedMesh mesh,
                           MeshValidation::Topology topology, const std::string& label) {
    const double weld = MeshQualities::weldTolerance(quality);
    const auto foldsWhenWelded = [&] {
        return MeshSliverCollapse::hasPositionsWithin(mesh, MeshSliverCollapse::slicerWeldTolerance) ||
               MeshSliverCollapse::foldsWhenWelded(mesh, weld);
    };
    std::size_t faults = topology.orientedFaults;
    if (topology.orientedFaults == 0 && (DualContouring::isLoftLeaf(sdf) || foldsWhenWelded())) {
        const auto start = ProfileClock::now();
        const std::size_t vertexCount = mesh.vertices.size(), triangleCount = mesh.triangleCount();
        mesh = MeshSliverCollapse::collapsed(std::move(mesh), weld);
        if (mesh.vertices.size() != vertexCount || mesh.triangleCount() != triangleCount) {
            topology = MeshValidation::inspect(mesh);
        }
        faults = MeshValidation::edgeTopologyOf(
                     MeshSliverCollapse::indicesWeldedWithin(mesh, MeshSliverCollapse::slicerWeldTolerance))
                     .orientedFaults;
        AppLogger::debug(AppLogCategory::mesh, "[PROFILE]   MeshSliverCollapse.collapsed: " + profileMs(start));
    }
    return {{std::move(mesh), label, topology.report}, faults};
}

// Dual contouring on the grid chosen, then cleanup, repair and simplification.
Contoured contoured(const SDFEvaluable& sdf, MeshQuality quality, GridChoice grid, float shift, bool surfaceBand) {
    auto start = ProfileClock::now();
    auto [mesh, backend, wallsBeyondBudget] =
        DualContouring::meshWithBackend(sdf, grid.cellSize, grid.maxCells, shift, surfaceBand);
    const std::string label(debugLabel(backend));
    AppLogger::debug(AppLogCategory::mesh, "[PROFILE]   meshWithBackend (" + label + "): " + profileMs(start));

    start = ProfileClock::now();
    ExtrudedMesh cleaned = DualContouring::cleanStrayGeometry(std::move(mesh));
    AppLogger::debug(AppLogCategory::mesh, "[PROFILE]   cleanStrayGeometry: " + profileMs(start));

    // The package writes every position once: the mesh is checked as it
    // will be written, after crease copies meet again, and mended only when
    // that check finds an edge not used once each way. The repair starts
    // from the check's weld and hands back the topology it ends with.
    start = ProfileClock::now();
    const MeshValidation::WeldedTopology welded = MeshValidation::weldedTopology(cleaned);
    AppLogger::debug(AppLogCategory::mesh, "[PROFILE]   MeshValidation.validate: " + profileMs(start));
    MeshValidation::Topology topology;
    // The check's weld holds for the simplification unless the repair
    // moved or split vertices.
    std::span<const std::uint32_t> firstAtPosition = welded.firstAtPosition;
    if (welded.topology.orientedFaults > 0) {
        start = ProfileClock::now();
        const std::vector<std::uint32_t> pieceBefore =
            DualContouring::piecesByPosition(cleaned, welded.firstAtPosition);
        MeshTopologyRepair::Repair repair = MeshTopologyRepair::repairedWelded(std::move(cleaned), welded);
        cleaned = std::move(repair.mesh);
        topology = repair.topology;
        if (!repair.summary.keepsVertices()) firstAtPosition = {};
        if (repair.summary.splitVertices + repair.summary.collapsedTriangles + repair.summary.finTriangles > 0) {
            // Where the solid or a hole narrows below a cell (a star's tips,
            // a drafted hole's apex), a vertex split or a triangle of no area
            // dropped leaves the part beyond the pinch as a piece of its own,
            // smaller than a cell.
            const std::size_t triangles = cleaned.triangleCount();
            cleaned =
                DualContouring::withoutSplitOffPiecesUnder(std::move(cleaned), subCellVolume(sdf, grid), pieceBefore);
            if (cleaned.triangleCount() != triangles) {
                // The pieces left are numbered afresh: the check's weld no
                // longer holds.
                topology = MeshValidation::inspect(cleaned);
                firstAtPosition = {};
            }
        }
        AppLogger::debug(AppLogCategory::mesh, "[PROFILE]   MeshTopologyRepair.repaired: " + profileMs(start));
        if (topology.orientedFaults > 0) {
            // Triangles of no area along a crease (two cells' vertices
            // drawn onto one sharp edge, one between the others) use the
            // crease's edges a second time each way: flipped away, they
            // leave it closed. Kept only where it leaves fewer faults.
            start = ProfileClock::now();
            ExtrudedMesh mended = MeshSliverCollapse::collapsed(cleaned, MeshQualities::weldTolerance(quality));
            const MeshValidation::Topology after = MeshValidation::inspect(mended);
            if (after.orientedFaults < topology.orientedFaults) {
                cleaned = std::move(mended);
                topology = after;
                firstAtPosition = {};
            }
            AppLogger::debug(AppLogCategory::mesh, "[PROFILE]   MeshSliverCollapse.collapsed: " + profileMs(start));
        }
    } else {
        topology = welded.topology;
    }
    if (simplifies() && topology.orientedFaults == 0) {
        start = ProfileClock::now();
        const std::size_t before = cleaned.triangleCount();
        MeshSimplification::Simplification simpler = MeshSimplification::simplifiedClosed(
            std::move(cleaned), topology, sdf, simplificationTolerance(quality, grid), firstAtPosition);
        cleaned = std::move(simpler.mesh);
        topology = simpler.topology;
        AppLogger::debug(AppLogCategory::mesh, "[PROFILE]   MeshSimplification.simplified (" + std::to_string(before) +
                                                   " -> " + std::to_string(cleaned.triangleCount()) +
                                                   " tris): " + profileMs(start));
    }
    // The grid's tiling keeps its vertices on the surface, but across a
    // crease or a tight bend its faces cut inside or stand off it: those
    // triangles are split until their faces keep to the quality's tolerance
    // (on a grid the budget coarsened, to the grid's).
    std::optional<std::pair<ExtrudedMesh, MeshValidation::Topology>> unrefined;
    if (refines() && topology.orientedFaults == 0) {
        start = ProfileClock::now();
        const std::size_t before = cleaned.triangleCount();
        ExtrudedMesh split =
            MeshSimplification::refined(cleaned, sdf, gridFaceTolerance(sdf, quality, grid), faceChecks(quality));
        if (split.triangleCount() != before) {
            unrefined.emplace(std::move(cleaned), topology);
            topology = MeshValidation::inspect(split);
        }
        cleaned = std::move(split);
        AppLogger::debug(AppLogCategory::mesh, "[PROFILE]   MeshSimplification.refined (" + std::to_string(before) +
                                                   " -> " + std::to_string(cleaned.triangleCount()) +
                                                   " tris): " + profileMs(start));
    }
    Contoured result = sealedForSlicers(sdf, quality, std::move(cleaned), topology, label);
    // Where the faces bend tighter than the tolerance can follow (a blend at
    // the foot of tips narrower than the cell), the halving crowds vertices
    // closer than a slicer's weld, which folds them: the faces as the grid
    // tiled them are closed, and are kept instead.
    if (result.faults > 0 && unrefined) {
        Contoured coarser = sealedForSlicers(sdf, quality, std::move(unrefined->first), unrefined->second, label);
        if (coarser.faults < result.faults) {
            AppLogger::debug(AppLogCategory::mesh, "[DC] face refinement dropped: " + std::to_string(result.faults) +
                                                       " sides fold once positions are welded");
            result = std::move(coarser);
        }
    }
    result.wallsBeyondBudget = wallsBeyondBudget;
    return result;
}

// Where a contoured mesh keeps a fault the repair cannot mend, the grid is
// to blame as often as the field: faces, edges and seams lying on grid planes
// and through grid points (round coordinates meet a grid that starts at
// round ones), or walls about a cell thick. The same cell on a grid moved by
// a fraction of a cell that no round coordinate shares is tried first (also
// under a sharp boolean refined locally: its refinement starts from such a
// grid, and where the budget coarsened the cell the move is the only other
// grid there is), then
// a grid of half the cell where the budget lets the cell shrink; the mesh
// with the fewest faults is kept. A sound first mesh is the only one made.
// Walls about a cell thick in a box too large for a grid of half the cell
// are lost in places on the first grid, leaving the body open or in
// pieces: it is contoured on the moved grid as it is, then on half the cell
// near the surface, on the moved grid and then on the first (its rims and
// seams may lie on the planes of either). The moved grid comes first: where
// walls a cell apart stand close (the tips of a blended star), half the
// cell resolves necks the repair then splits into pieces the field does not
// have, while the moved cell may already close the body whole.
constexpr float kRetryShift = 0.3183f;

struct GridAttempt {
    GridChoice grid;
    float shift = 0;
    bool surfaceBand = false;
};

std::vector<GridAttempt> retries(const SDFEvaluable& sdf, MeshQuality quality, GridChoice grid,
                                 bool wallsBeyondBudget) {
    // Not at the finest quality: its face refinement has no bound on a band
    // mesh of millions of triangles (a 400-point star blended onto a plate
    // ran for over half an hour), and its cell is the finest the cap allows.
    if (wallsBeyondBudget && quality == MeshQuality::ultra) return {{grid, kRetryShift}};
    if (wallsBeyondBudget) return {{grid, kRetryShift}, {grid, kRetryShift, true}, {grid, 0, true}};
    std::vector<GridAttempt> attempts{{grid, kRetryShift}};
    const GridChoice finer{grid.cellSize / 2, grid.maxCells};
    const float cell = DualContouring::effectiveCellSize(sdf, grid.cellSize, grid.maxCells);
    if (DualContouring::effectiveCellSize(sdf, finer.cellSize, finer.maxCells) < 0.9f * cell) {
        attempts.push_back({finer, 0});
    }
    return attempts;
}

// "on 0.1 mm cells moved by 0.32 of a cell: 16 faulty sides".
std::string attemptText(const SDFEvaluable& sdf, const GridAttempt& attempt, std::size_t faults) {
    const float cell = DualContouring::effectiveCellSize(sdf, attempt.grid.cellSize, attempt.grid.maxCells);
    return "on " + NumericFormatting::format(cell, 3) + " mm cells" +
           (attempt.shift != 0 ? " moved by " + NumericFormatting::format(attempt.shift, 2) + " of a cell" : "") +
           (attempt.surfaceBand ? ", halved near the surface" : "") + ": " + std::to_string(faults) + " faulty sides";
}

}  // namespace

GeneratedBodyMesh generate(const SDFEvaluable& sdf, MeshQuality quality, std::optional<double> cellSizeOverride) {
    if (auto exact = acceptedExactMesh(sdf, quality)) return std::move(*exact);

    const GridAttempt first{gridChoice(sdf, quality, cellSizeOverride), 0};
    Contoured best = contoured(sdf, quality, first.grid, first.shift, first.surfaceBand);
    const auto sound = [](const Contoured& c) {
        return c.faults == 0 && !(c.wallsBeyondBudget && c.mesh.validation.componentCount > 1);
    };
    if (sound(best)) return std::move(best.mesh);
    std::string tried = attemptText(sdf, first, best.faults);
    const bool piecesCount = best.wallsBeyondBudget;
    for (const GridAttempt& attempt : retries(sdf, quality, first.grid, best.wallsBeyondBudget)) {
        Contoured next = contoured(sdf, quality, attempt.grid, attempt.shift, attempt.surfaceBand);
        // The band did not fit the budget: this grid was contoured as it is.
        const bool bandRefused = attempt.surfaceBand && next.wallsBeyondBudget;
        tried +=
            "; " + attemptText(sdf, {attempt.grid, attempt.shift, attempt.surfaceBand && !bandRefused}, next.faults);
        // Without walls beyond the budget the pieces are the body's own:
        // only faults count.
        if (piecesCount ? next.betterThan(best) : next.faults < best.faults) best = std::move(next);
        if (piecesCount ? sound(best) : best.faults == 0) break;
        // Nor will it on the first grid, a fraction of a cell away, whose
        // mesh without it is the one already made.
        if (bandRefused) break;
    }
    AppLogger::info(AppLogCategory::mesh, "[DC] " + tried);
    return std::move(best.mesh);
}

bool showsSolid(const SDFEvaluable& sdf) {
    const SDFBoundingBox box = sdf.boundingBox();
    if (!box.min.allFinite() || !box.max.allFinite() || (box.max.array() < box.min.array()).any()) return false;
    const Eigen::Vector3f quarter = (box.max - box.min) / 4;
    const Eigen::Vector3f centre = (box.min + box.max) / 2;
    if (sdf.evaluate(centre) < 0) return true;
    for (int octant = 0; octant < 8; ++octant) {
        const Eigen::Vector3f side(
            (octant & 1) ? 1.0f : -1.0f, (octant & 2) ? 1.0f : -1.0f, (octant & 4) ? 1.0f : -1.0f);
        if (sdf.evaluate(centre + side.cwiseProduct(quarter)) < 0) return true;
    }
    return false;
}

}  // namespace BodyMeshPipeline

}  // namespace brenmoor
