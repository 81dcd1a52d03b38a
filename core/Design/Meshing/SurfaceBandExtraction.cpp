// Dual contouring of a grid held in blocks near the surface only. The whole
// grid's extraction runs over bit tables of every point; here only the
// blocks held are looked at (no other cell can hold surface: its corners
// all take the coarse mean of one coarse cell, which keeps one side), and
// the surface cells and sign-changing edges they hold are sorted into the
// whole grid's flat order, so the vertices and triangles come out as the
// whole grid would give them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/CellPatchDecomposition.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/GridCellSolver.hpp"
#include "Design/Meshing/SurfaceBandGrid.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor::DualContouring {

namespace {

using Index = std::int64_t;

// The grid's values as the solver reads them.
struct BandValues {
    const SurfaceBandGrid* grid;
    float operator()(Index x, Index y, Index z) const { return (*grid)(x, y, z); }
};

struct SurfaceCell {
    Index flat;
    std::uint8_t mask;
    bool operator<(const SurfaceCell& other) const { return flat < other.flat; }
};

// What one block holds: its surface cells and, per axis, the start points
// of its sign-changing edges, each by its flat index in the whole grid.
struct BlockFeatures {
    std::vector<SurfaceCell> cells;
    std::array<std::vector<Index>, 3> edges;
};

class BandExtraction {
public:
    BandExtraction(const SDFEvaluable& sdf, const SurfaceBandGrid& grid)
        : grid_(grid), axes_(grid.axes()), nx_(axes_.nx()), ny_(axes_.ny()), nz_(axes_.nz()),
          solver_(sdf, axes_, BandValues{&grid}) {}

    ExtrudedMesh run() {
        gatherFeatures();
        computeCrossings();
        ExtrudedMesh mesh;
        mesh.vertices = placeVertices();
        mesh.indices = emitQuads();
        return mesh;
    }

private:
    Index pointFlat(Index x, Index y, Index z) const { return x + nx_ * (y + ny_ * z); }
    Index cellFlat(Index x, Index y, Index z) const { return x + (nx_ - 1) * (y + (ny_ - 1) * z); }
    std::array<Index, 3> pointOf(Index flat) const { return {flat % nx_, (flat / nx_) % ny_, flat / (nx_ * ny_)}; }
    std::array<Index, 3> cellOf(Index flat) const {
        return {flat % (nx_ - 1), (flat / (nx_ - 1)) % (ny_ - 1), flat / ((nx_ - 1) * (ny_ - 1))};
    }

    void gatherFeatures() {
        std::vector<BlockFeatures> perBlock(grid_.heldBlockCount());
        parallelFor(perBlock.size(), [&](std::size_t block) { perBlock[block] = blockFeatures(block); });
        for (const BlockFeatures& features : perBlock) {
            cells_.insert(cells_.end(), features.cells.begin(), features.cells.end());
            for (int axis = 0; axis < 3; ++axis) {
                edges_[axis].insert(edges_[axis].end(), features.edges[axis].begin(), features.edges[axis].end());
            }
        }
        std::sort(cells_.begin(), cells_.end());
        for (std::vector<Index>& edges : edges_) std::sort(edges.begin(), edges.end());
    }

    BlockFeatures blockFeatures(std::size_t block) const {
        BlockFeatures features;
        const std::array<Index, 3> origin = grid_.blockOrigin(block);
        constexpr Index side = SurfaceBandGrid::blockSide;
        const Index counts[3] = {nx_, ny_, nz_};
        for (Index z = origin[2]; z < std::min(origin[2] + side, nz_); ++z) {
            for (Index y = origin[1]; y < std::min(origin[1] + side, ny_); ++y) {
                for (Index x = origin[0]; x < std::min(origin[0] + side, nx_); ++x) {
                    const bool inside = grid_(x, y, z) <= 0;
                    const Index at[3] = {x, y, z};
                    for (int axis = 0; axis < 3; ++axis) {
                        if (at[axis] + 1 == counts[axis]) continue;
                        const bool next = grid_(x + (axis == 0), y + (axis == 1), z + (axis == 2)) <= 0;
                        if (next != inside) features.edges[axis].push_back(pointFlat(x, y, z));
                    }
                    if (x + 1 == nx_ || y + 1 == ny_ || z + 1 == nz_) continue;
                    const std::uint8_t mask = solver_.insideMask(x, y, z);
                    if (mask != 0 && mask != 0xff) features.cells.push_back({cellFlat(x, y, z), mask});
                }
            }
        }
        return features;
    }

    void computeCrossings() {
        for (int axis = 0; axis < 3; ++axis) {
            crossings_[axis].resize(edges_[axis].size());
            concurrentForEachIndex(edges_[axis].size(), [&](std::size_t e) {
                const auto [x, y, z] = pointOf(edges_[axis][e]);
                crossings_[axis][e] = solver_.crossing(axis, x, y, z);
            });
        }
    }

    const EdgeCrossing& crossingAt(int axis, Index x, Index y, Index z) const {
        const std::vector<Index>& edges = edges_[static_cast<std::size_t>(axis)];
        const auto found = std::lower_bound(edges.begin(), edges.end(), pointFlat(x, y, z));
        BRENMOOR_CHECK(
            found != edges.end() && *found == pointFlat(x, y, z), "band contouring: a crossing edge is held");
        return crossings_[static_cast<std::size_t>(axis)][static_cast<std::size_t>(found - edges.begin())];
    }

    // One vertex per patch of each surface cell, in flat cell order.
    std::vector<Eigen::Vector3f> placeVertices() {
        const auto& patches = CellPatchDecomposition::table();
        firstVertex_.resize(cells_.size() + 1);
        std::uint32_t next = 0;
        for (std::size_t c = 0; c < cells_.size(); ++c) {
            firstVertex_[c] = next;
            next += patches[cells_[c].mask].patchCount;
        }
        firstVertex_.back() = next;
        std::vector<Eigen::Vector3f> vertices(next);
        const auto crossingOf = [&](int axis, Index x, Index y, Index z) -> const EdgeCrossing& {
            return crossingAt(axis, x, y, z);
        };
        concurrentForEachIndex(cells_.size(), [&](std::size_t c) {
            const auto [x, y, z] = cellOf(cells_[c].flat);
            solver_.placeCellVertices(x, y, z, cells_[c].mask, crossingOf, &vertices[firstVertex_[c]]);
        });
        return vertices;
    }

    std::uint32_t cellVertex(Index x, Index y, Index z, int corner) const {
        const auto found = std::lower_bound(cells_.begin(), cells_.end(), SurfaceCell{cellFlat(x, y, z), 0});
        BRENMOOR_CHECK(found != cells_.end() && found->flat == cellFlat(x, y, z),
                       "band contouring: a cell round a crossing edge holds surface");
        return patchVertexOf(firstVertex_[static_cast<std::size_t>(found - cells_.begin())], found->mask, corner);
    }

    // Whether all four cells round the edge lie in the grid.
    bool hasFourCells(int axis, const std::array<Index, 3>& at) const {
        const Index counts[3] = {nx_, ny_, nz_};
        for (int other = 0; other < 3; ++other) {
            const auto o = static_cast<std::size_t>(other);
            if (other == axis ? at[o] + 1 >= counts[other] : (at[o] < 1 || at[o] + 1 >= counts[other])) return false;
        }
        return true;
    }

    // Two triangles per crossing edge with four cells round it, x-edges
    // then y-edges then z-edges, each in flat order.
    std::vector<std::uint32_t> emitQuads() const {
        std::vector<std::pair<int, Index>> quads;
        for (int axis = 0; axis < 3; ++axis) {
            for (const Index flat : edges_[axis]) {
                if (hasFourCells(axis, pointOf(flat))) quads.push_back({axis, flat});
            }
        }
        BRENMOOR_CHECK(6 * quads.size() <= std::numeric_limits<std::uint32_t>::max(),
                       "band contouring: more triangles than 32-bit offsets can count");
        std::vector<std::uint32_t> indices(6 * quads.size());
        const auto vertexOf = [&](Index x, Index y, Index z, int corner) { return cellVertex(x, y, z, corner); };
        concurrentForEachIndex(quads.size(), [&](std::size_t q) {
            const auto [axis, flat] = quads[q];
            const auto [x, y, z] = pointOf(flat);
            writeEdgeQuad(axis, x, y, z, grid_(x, y, z) <= 0, vertexOf, &indices[6 * q]);
        });
        return indices;
    }

    const SurfaceBandGrid& grid_;
    const RectilinearGridAxes& axes_;
    const Index nx_, ny_, nz_;
    GridCellSolver<BandValues> solver_;
    std::vector<SurfaceCell> cells_;
    std::array<std::vector<Index>, 3> edges_;
    std::array<std::vector<EdgeCrossing>, 3> crossings_;
    std::vector<std::uint32_t> firstVertex_;
};

}  // namespace

ExtrudedMesh extractMeshFromBand(const SDFEvaluable& sdf, const SurfaceBandGrid& grid) {
    if (grid.axes().nx() < 2 || grid.axes().ny() < 2 || grid.axes().nz() < 2) return {};
    return BandExtraction(sdf, grid).run();
}

}  // namespace brenmoor::DualContouring
