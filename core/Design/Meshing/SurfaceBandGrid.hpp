#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Design/Meshing/RectilinearGridAxes.hpp"
#include "Platform/LargeBuffers.hpp"

namespace brenmoor {

class SDFEvaluable;

namespace DualContouring {

// A grid of half the cell whose field is sampled and held only near the
// surface: its values live in blocks of `blockSide`³ points, allocated
// where a point was sampled, so what is held follows the surface, not the
// box. A point outside every block lies only in cells of the coarse grid
// whose corners are all on one side, and reads their mean, which keeps
// that side. The coarse grid's values are borrowed: they must outlive this
// grid.
class SurfaceBandGrid {
public:
    using Index = std::int64_t;
    static constexpr Index blockSide = 8;

    SurfaceBandGrid(RectilinearGridAxes axes, std::array<Index, 3> coarseCounts, std::span<const float> coarseValues);

    const RectilinearGridAxes& axes() const { return axes_; }

    // The value at point (x, y, z) of the finer grid.
    float operator()(Index x, Index y, Index z) const {
        const std::int32_t block = blockAt_[static_cast<std::size_t>(
            (x / blockSide) + blockCounts_[0] * ((y / blockSide) + blockCounts_[1] * (z / blockSide)))];
        if (block < 0) return coarseMean(x, y, z);
        return blockValues(block)[static_cast<std::size_t>(localIndex(x, y, z))];
    }

    // The mean of the coarse corners of the smallest cell, face, edge or
    // point of the coarse grid holding point (x, y, z).
    float coarseMean(Index x, Index y, Index z) const;

    // The blocks, by the coordinates of their first point divided by
    // `blockSide`, in flat order (x fastest): their count and the points
    // each holds, block `b` at `blockValues(b)`, point (x, y, z) at
    // `localIndex(x, y, z)`.
    const std::array<Index, 3>& blockCounts() const { return blockCounts_; }
    std::size_t heldBlockCount() const { return blockOrigins_.size(); }
    // The first point of each block held, in flat order.
    const std::array<Index, 3>& blockOrigin(std::size_t block) const { return blockOrigins_[block]; }
    float* blockValues(std::size_t block) { return values_.data() + block * pointsPerBlock; }
    const float* blockValues(std::size_t block) const { return values_.data() + block * pointsPerBlock; }
    static Index localIndex(Index x, Index y, Index z) {
        return (x % blockSide) + blockSide * ((y % blockSide) + blockSide * (z % blockSide));
    }

    // Holds the blocks whose flags are set (one per block in flat order),
    // their values unwritten.
    void holdBlocks(const std::vector<std::uint8_t>& held);

    // Cells of the finer grid whose corners were sampled.
    std::int64_t sampledCells = 0;

private:
    static constexpr std::size_t pointsPerBlock = blockSide * blockSide * blockSide;

    RectilinearGridAxes axes_;
    std::array<Index, 3> coarseCounts_;
    std::span<const float> coarseValues_;
    std::array<Index, 3> blockCounts_;
    // Each block's number in `blockOrigins_`, or -1 where it is not held.
    std::vector<std::int32_t> blockAt_;
    std::vector<std::array<Index, 3>> blockOrigins_;
    LargeBuffers::Buffer<float> values_;
};

// Where a wall about a cell thick needs half the cell but the budget cannot
// hold that grid over the whole box, the surface still takes only a thin
// shell of it. The cells of `axes` that may hold surface (corners on both
// sides, or too near it to clear the cell: one corner as far from the
// surface as the cell's diagonal clears it, and so do corners all half that
// far) are halved, a ring of half cells is added round them, and the points
// of those half cells are sampled; every other point of the finer grid lies
// only in cells whose corners are all on one side, and takes their mean,
// which keeps that side and so holds no surface. Each interval of `axes` is
// halved, so the finer grid keeps the coarse points. Nothing when the
// sampled half cells exceed `cellBudget`. `values` must outlive the grid.
std::optional<SurfaceBandGrid> halvedInSurfaceBand(const SDFEvaluable& sdf, const RectilinearGridAxes& axes,
                                                   std::span<const float> values, std::int64_t cellBudget);

// Dual contouring of a band grid: the mesh `extractMeshFromGridSamples`
// gives for the same values held whole, vertices and triangles in the same
// order, found from the blocks held alone.
ExtrudedMesh extractMeshFromBand(const SDFEvaluable& sdf, const SurfaceBandGrid& grid);

}  // namespace DualContouring

}  // namespace brenmoor
