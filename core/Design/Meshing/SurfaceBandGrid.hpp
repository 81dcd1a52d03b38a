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
// box. A point outside every block lies where the coarse corners show no
// surface, and reads a value on the side they put it (`offBandValue`). The
// coarse grid's values are borrowed: they must outlive this grid.
class SurfaceBandGrid {
public:
    using Index = std::int64_t;
    static constexpr Index blockSide = 8;

    // Half the cells of `coarse`, whose values are `coarseValues`; no
    // block held yet.
    SurfaceBandGrid(const RectilinearGridAxes& coarse, std::span<const float> coarseValues);

    const RectilinearGridAxes& axes() const { return axes_; }

    // The value at point (x, y, z) of the finer grid.
    float operator()(Index x, Index y, Index z) const {
        const std::int32_t block = blockAt_[static_cast<std::size_t>(
            (x / blockSide) + blockCounts_[0] * ((y / blockSide) + blockCounts_[1] * (z / blockSide)))];
        if (block < 0) return offBandValue(x, y, z);
        return blockValues(block)[static_cast<std::size_t>(localIndex(x, y, z))];
    }

    std::array<Index, 3> cellCounts() const;

    // Whether half cell (a, b, c) may hold surface: no corner of its coarse
    // cell clears it.
    bool mayHoldSurface(Index a, Index b, Index c) const;

    // The value of a point no half cell round which may hold surface:
    // one on the side the field puts it, read from the coarse corners.
    float offBandValue(Index x, Index y, Index z) const;

    // Where the half cell at point (x, y, z) (towards the grid's far end) is
    // cleared by a corner of its coarse cell, a value on that corner's side
    // no farther from zero than the field can be there; else nothing.
    std::optional<float> clearedValue(Index x, Index y, Index z) const;

    // One flag per coarse cell (x fastest), nonzero where one of its
    // eighths may hold surface.
    const std::vector<std::uint8_t>& coarseCellsNearSurface() const { return coarseEighths_; }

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
    void releaseBlocks();

    // Cells of the finer grid whose corners were sampled.
    std::int64_t sampledCells = 0;

private:
    static constexpr std::size_t pointsPerBlock = blockSide * blockSide * blockSide;

    Index coarseCell(Index i, Index j, Index k) const {
        return i + (coarseCounts_[0] - 1) * (j + (coarseCounts_[1] - 1) * k);
    }
    float coarseValue(Index i, Index j, Index k) const;

    RectilinearGridAxes axes_;
    // Points of the coarse grid on each axis.
    std::array<Index, 3> coarseCounts_;
    std::span<const float> coarseValues_;
    // How far a coarse corner reaches over each eighth of its cell (see
    // the source), and the eighths of each coarse cell that no corner
    // clears, bit o for the eighth at corner o.
    std::array<float, 3> coarseSides_;
    std::array<float, 8> reach_;
    std::vector<std::uint8_t> coarseEighths_;
    std::array<Index, 3> blockCounts_;
    // Each block's number in `blockOrigins_`, or -1 where it is not held.
    std::vector<std::int32_t> blockAt_;
    std::vector<std::array<Index, 3>> blockOrigins_;
    LargeBuffers::Buffer<float> values_;
};

// Where a wall about a cell thick needs half the cell but the budget cannot
// hold that grid over the whole box, the surface still takes only a thin
// shell of it. Each interval of `axes` is halved, so the finer grid keeps
// the coarse points; the half cells that no coarse corner clears (see the
// source) are sampled, and where a point sampled shows the field is not
// near enough a distance for that, a ring of half cells round them too.
// Every other point takes a value on the side the coarse corners put it.
// Nothing when the sampled half cells exceed `cellBudget`. `values` must
// outlive the grid.
std::optional<SurfaceBandGrid> halvedInSurfaceBand(const SDFEvaluable& sdf, const RectilinearGridAxes& axes,
                                                   std::span<const float> values, std::int64_t cellBudget);

// Dual contouring of a band grid: the mesh `extractMeshFromGridSamples`
// gives for the same values held whole, vertices and triangles in the same
// order, found from the blocks held alone.
ExtrudedMesh extractMeshFromBand(const SDFEvaluable& sdf, const SurfaceBandGrid& grid);

}  // namespace DualContouring

}  // namespace brenmoor
