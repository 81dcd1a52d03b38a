#include "Design/Meshing/SurfaceBandGrid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "Design/Fields/Float8.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/GridCellSolver.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor {

namespace DualContouring {

namespace {

using Index = std::int64_t;

// Every interval split at its middle: point i of the axis is point 2i here.
std::vector<float> halvedAxis(const std::vector<float>& axis) {
    std::vector<float> halved;
    halved.reserve(axis.size() * 2);
    for (std::size_t i = 0; i < axis.size(); ++i) {
        halved.push_back(axis[i]);
        if (i + 1 < axis.size()) halved.push_back((axis[i] + axis[i + 1]) * 0.5f);
    }
    return halved;
}

float longestInterval(const std::vector<float>& axis) {
    float longest = 0;
    for (std::size_t i = 1; i < axis.size(); ++i) longest = std::max(longest, axis[i] - axis[i - 1]);
    return longest;
}

// One flag per cell, x fastest.
class CellFlags {
public:
    CellFlags(Index cx, Index cy, Index cz) : counts_{cx, cy, cz}, flags_(static_cast<std::size_t>(cx * cy * cz), 0) {}

    Index count(int axis) const { return counts_[static_cast<std::size_t>(axis)]; }
    std::size_t at(Index i, Index j, Index k) const {
        return static_cast<std::size_t>(i + counts_[0] * (j + counts_[1] * k));
    }
    std::uint8_t& operator[](std::size_t cell) { return flags_[cell]; }
    std::uint8_t operator[](std::size_t cell) const { return flags_[cell]; }

    Index setCount() const { return std::count(flags_.begin(), flags_.end(), std::uint8_t{1}); }

    // Each set cell sets its neighbours too, the 26 around it: one step
    // along each axis in turn.
    void grow() {
        for (int axis = 0; axis < 3; ++axis) {
            const std::vector<std::uint8_t> before = flags_;
            const Index stride = axis == 0 ? 1 : axis == 1 ? counts_[0] : counts_[0] * counts_[1];
            parallelFor(static_cast<std::size_t>(counts_[2]), [&](std::size_t kk) {
                const auto k = static_cast<Index>(kk);
                for (Index j = 0; j < counts_[1]; ++j) {
                    for (Index i = 0; i < counts_[0]; ++i) {
                        const Index along = axis == 0 ? i : axis == 1 ? j : k;
                        const std::size_t cell = at(i, j, k);
                        std::uint8_t flag = before[cell];
                        if (along > 0) flag |= before[cell - static_cast<std::size_t>(stride)];
                        if (along + 1 < counts_[static_cast<std::size_t>(axis)]) {
                            flag |= before[cell + static_cast<std::size_t>(stride)];
                        }
                        flags_[cell] = flag;
                    }
                }
            });
        }
    }

private:
    std::array<Index, 3> counts_;
    std::vector<std::uint8_t> flags_;
};

// The cells that may hold surface: corners on both sides, or corners too
// near it to clear the cell. A corner v from the surface clears every point
// nearer than |v| (the field is a distance), so each eighth of the cell
// (the half cell at one corner) is clear where some corner lies at least
// as far from the surface as from that eighth's farthest point: its own
// corner half the diagonal away, the opposite one a whole diagonal. A cell
// whose eighths are all clear holds no surface. A NaN corner clears nothing.
CellFlags cellsNearSurface(const RectilinearGridAxes& axes, std::span<const float> values) {
    const Index nx = axes.nx(), ny = axes.ny();
    const std::array<float, 3> side{longestInterval(axes.xs), longestInterval(axes.ys), longestInterval(axes.zs)};
    // How far corner c lies from the farthest point of the eighth at corner
    // o, by the axes on which they differ (bit a of c ^ o).
    std::array<float, 8> reach{};
    for (int differ = 0; differ < 8; ++differ) {
        float squared = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const float along = side[static_cast<std::size_t>(axis)] * ((differ >> axis & 1) != 0 ? 1.0f : 0.5f);
            squared += along * along;
        }
        reach[static_cast<std::size_t>(differ)] = std::sqrt(squared);
    }
    CellFlags cells(nx - 1, ny - 1, axes.nz() - 1);
    parallelFor(static_cast<std::size_t>(cells.count(2)), [&](std::size_t kk) {
        const auto k = static_cast<Index>(kk);
        for (Index j = 0; j < cells.count(1); ++j) {
            for (Index i = 0; i < cells.count(0); ++i) {
                std::array<float, 8> distance{};
                bool inside = false, outside = false, unknown = false;
                for (int c = 0; c < 8; ++c) {
                    const float v = values[static_cast<std::size_t>((i + (c & 1)) +
                                                                    nx * ((j + (c >> 1 & 1)) + ny * (k + (c >> 2))))];
                    distance[static_cast<std::size_t>(c)] = std::abs(v);
                    unknown = unknown || std::isnan(v);
                    inside = inside || v <= 0;
                    outside = outside || v > 0;
                }
                bool clear = !(inside && outside) && !unknown;
                for (int eighth = 0; eighth < 8 && clear; ++eighth) {
                    bool cleared = false;
                    for (int c = 0; c < 8 && !cleared; ++c) {
                        cleared = distance[static_cast<std::size_t>(c)] >= reach[static_cast<std::size_t>(c ^ eighth)];
                    }
                    clear = cleared;
                }
                cells[cells.at(i, j, k)] = !clear;
            }
        }
    });
    return cells;
}

// Which points and cells of the finer grid the band holds, read from the
// coarse cells that may hold surface: a half cell is in the band when a
// half cell beside it (or itself) lies in such a coarse cell, and a point
// is sampled when a half cell round it is in the band.
class BandShape {
public:
    BandShape(CellFlags coarse, std::array<Index, 3> halfCells) : coarse_(std::move(coarse)), halfCells_(halfCells) {}

    // The half cells [first, last] on each axis grown by one (within the
    // grid) hold a coarse cell that may hold surface.
    bool touches(const std::array<Index, 3>& first, const std::array<Index, 3>& last) const {
        std::array<Index, 3> lo{}, hi{};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            lo[axis] = std::max<Index>(first[axis] - 1, 0) / 2;
            hi[axis] = std::min(last[axis] + 1, halfCells_[axis] - 1) / 2;
        }
        for (Index k = lo[2]; k <= hi[2]; ++k) {
            for (Index j = lo[1]; j <= hi[1]; ++j) {
                for (Index i = lo[0]; i <= hi[0]; ++i) {
                    if (coarse_[coarse_.at(i, j, k)]) return true;
                }
            }
        }
        return false;
    }

    bool cellInBand(Index a, Index b, Index c) const { return touches({a, b, c}, {a, b, c}); }

    bool pointSampled(Index a, Index b, Index c) const {
        return touches(
            {std::max<Index>(a - 1, 0), std::max<Index>(b - 1, 0), std::max<Index>(c - 1, 0)},
            {std::min(a, halfCells_[0] - 1), std::min(b, halfCells_[1] - 1), std::min(c, halfCells_[2] - 1)});
    }

    // The half cells in the band: only those of coarse cells beside one
    // that may hold surface are looked at.
    Index cellCount() const {
        CellFlags near = coarse_;
        near.grow();
        std::vector<Index> perSlice(static_cast<std::size_t>(near.count(2)), 0);
        parallelFor(perSlice.size(), [&](std::size_t kk) {
            const auto k = static_cast<Index>(kk);
            for (Index j = 0; j < near.count(1); ++j) {
                for (Index i = 0; i < near.count(0); ++i) {
                    if (!near[near.at(i, j, k)]) continue;
                    for (int o = 0; o < 8; ++o) {
                        perSlice[kk] += cellInBand(2 * i + (o & 1), 2 * j + (o >> 1 & 1), 2 * k + (o >> 2)) ? 1 : 0;
                    }
                }
            }
        });
        Index total = 0;
        for (const Index count : perSlice) total += count;
        return total;
    }

    // Whether a block whose first point is `origin` holds a sampled point
    // or one a cell it starts reaches (the next block's first plane).
    bool blockHeld(const std::array<Index, 3>& origin, Index side) const {
        std::array<Index, 3> first{}, last{};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            first[axis] = std::max<Index>(origin[axis] - 1, 0);
            last[axis] = std::min(origin[axis] + side, halfCells_[axis] - 1);
        }
        return touches(first, last);
    }

private:
    CellFlags coarse_;
    std::array<Index, 3> halfCells_;
};

// Samples the band's points of every block held, eight at a time along x;
// the other points of a block take their coarse mean.
void sampleBlocks(const SDFEvaluable& sdf, SurfaceBandGrid& grid, const BandShape& band) {
    const RectilinearGridAxes& fine = grid.axes();
    const std::array<Index, 3> counts{fine.nx(), fine.ny(), fine.nz()};
    constexpr Index side = SurfaceBandGrid::blockSide;
    parallelFor(grid.heldBlockCount(), [&](std::size_t block) {
        const std::array<Index, 3> origin = grid.blockOrigin(block);
        float* const out = grid.blockValues(block);
        const Index endX = std::min(origin[0] + side, counts[0]);
        for (Index c = origin[2]; c < std::min(origin[2] + side, counts[2]); ++c) {
            const Float8 pz(fine.zs[static_cast<std::size_t>(c)]);
            for (Index b = origin[1]; b < std::min(origin[1] + side, counts[1]); ++b) {
                const Float8 py(fine.ys[static_cast<std::size_t>(b)]);
                alignas(32) std::array<float, 8> xs{}, sampled{};
                std::array<Index, 8> at{};
                int pending = 0;
                const auto evaluatePending = [&] {
                    if (pending == 0) return;
                    for (int m = pending; m < 8; ++m) xs[static_cast<std::size_t>(m)] = xs[0];
                    sdf.evaluate8(Float8::load(xs.data()), py, pz).store(sampled.data());
                    for (int m = 0; m < pending; ++m) {
                        out[at[static_cast<std::size_t>(m)]] = sampled[static_cast<std::size_t>(m)];
                    }
                    pending = 0;
                };
                for (Index a = origin[0]; a < endX; ++a) {
                    const Index local = SurfaceBandGrid::localIndex(a, b, c);
                    if (!band.pointSampled(a, b, c)) {
                        out[local] = grid.coarseMean(a, b, c);
                        continue;
                    }
                    xs[static_cast<std::size_t>(pending)] = fine.xs[static_cast<std::size_t>(a)];
                    at[static_cast<std::size_t>(pending)] = local;
                    if (++pending == 8) evaluatePending();
                }
                evaluatePending();
            }
        }
    });
}

// Samples about zero where faces of two operands coincide, decided as on a
// whole grid; the points outside the blocks lie a good way off the surface.
void resolveBandFaceTies(const SDFEvaluable& sdf, SurfaceBandGrid& grid) {
    const RectilinearGridAxes& fine = grid.axes();
    const CoincidentFaceTie tie(fine, sdf);
    constexpr Index side = SurfaceBandGrid::blockSide;
    std::vector<std::vector<std::pair<Index, float>>> decided(grid.heldBlockCount());
    parallelFor(grid.heldBlockCount(), [&](std::size_t block) {
        const std::array<Index, 3> origin = grid.blockOrigin(block);
        for (Index c = origin[2]; c < std::min(origin[2] + side, fine.nz()); ++c) {
            for (Index b = origin[1]; b < std::min(origin[1] + side, fine.ny()); ++b) {
                for (Index a = origin[0]; a < std::min(origin[0] + side, fine.nx()); ++a) {
                    if (const auto value = tie.decided(grid, a, b, c)) {
                        decided[block].push_back({SurfaceBandGrid::localIndex(a, b, c), *value});
                    }
                }
            }
        }
    });
    for (std::size_t block = 0; block < decided.size(); ++block) {
        for (const auto& [local, value] : decided[block]) grid.blockValues(block)[local] = value;
    }
}

}  // namespace

SurfaceBandGrid::SurfaceBandGrid(RectilinearGridAxes axes, std::array<Index, 3> coarseCounts,
                                 std::span<const float> coarseValues)
    : axes_(std::move(axes)), coarseCounts_(coarseCounts),
      coarseValues_(coarseValues), blockCounts_{(axes_.nx() + blockSide - 1) / blockSide,
                                                (axes_.ny() + blockSide - 1) / blockSide,
                                                (axes_.nz() + blockSide - 1) / blockSide},
      blockAt_(static_cast<std::size_t>(blockCounts_[0] * blockCounts_[1] * blockCounts_[2]), -1) {}

float SurfaceBandGrid::coarseMean(Index x, Index y, Index z) const {
    const Index i0 = x / 2, i1 = (x + 1) / 2, j0 = y / 2, j1 = (y + 1) / 2, k0 = z / 2, k1 = (z + 1) / 2;
    const Index nx = coarseCounts_[0], ny = coarseCounts_[1];
    const auto coarse = [&](Index i, Index j, Index k) {
        return coarseValues_[static_cast<std::size_t>(i + nx * (j + ny * k))];
    };
    return (coarse(i0, j0, k0) + coarse(i1, j0, k0) + coarse(i0, j1, k0) + coarse(i1, j1, k0) + coarse(i0, j0, k1) +
            coarse(i1, j0, k1) + coarse(i0, j1, k1) + coarse(i1, j1, k1)) *
           0.125f;
}

void SurfaceBandGrid::holdBlocks(const std::vector<std::uint8_t>& held) {
    BRENMOOR_CHECK(held.size() == blockAt_.size(), "band grid: one flag per block");
    blockOrigins_.clear();
    for (std::size_t block = 0; block < held.size(); ++block) {
        if (!held[block]) continue;
        const auto flat = static_cast<Index>(block);
        blockAt_[block] = static_cast<std::int32_t>(blockOrigins_.size());
        blockOrigins_.push_back({blockSide * (flat % blockCounts_[0]),
                                 blockSide * ((flat / blockCounts_[0]) % blockCounts_[1]),
                                 blockSide * (flat / (blockCounts_[0] * blockCounts_[1]))});
    }
    values_ = LargeBuffers::makeUncleared<float>(blockOrigins_.size() * pointsPerBlock);
}

std::optional<SurfaceBandGrid> halvedInSurfaceBand(const SDFEvaluable& sdf, const RectilinearGridAxes& axes,
                                                   std::span<const float> values, std::int64_t cellBudget) {
    const Index nx = axes.nx(), ny = axes.ny(), nz = axes.nz();
    if (nx < 2 || ny < 2 || nz < 2 || static_cast<Index>(values.size()) != axes.vertexCount()) return std::nullopt;

    // A field that is no exact distance (a blend's) may put the surface a
    // little beyond the diagonal's reach: a ring of the finer cells too.
    const BandShape band(cellsNearSurface(axes, values), {2 * (nx - 1), 2 * (ny - 1), 2 * (nz - 1)});
    const Index sampledCells = band.cellCount();
    if (sampledCells > cellBudget) {
        AppLogger::debug(
            AppLogCategory::mesh, "[DC] Halving near the surface skipped: " + std::to_string(sampledCells) +
                                      " cells to sample exceed the budget (" + std::to_string(cellBudget) + " cells)");
        return std::nullopt;
    }

    SurfaceBandGrid grid({halvedAxis(axes.xs), halvedAxis(axes.ys), halvedAxis(axes.zs)}, {nx, ny, nz}, values);
    grid.sampledCells = sampledCells;
    const std::array<Index, 3>& blocks = grid.blockCounts();
    std::vector<std::uint8_t> held(static_cast<std::size_t>(blocks[0] * blocks[1] * blocks[2]), 0);
    parallelFor(held.size(), [&](std::size_t block) {
        const auto flat = static_cast<Index>(block);
        constexpr Index side = SurfaceBandGrid::blockSide;
        held[block] = band.blockHeld({side * (flat % blocks[0]), side * ((flat / blocks[0]) % blocks[1]),
                                      side * (flat / (blocks[0] * blocks[1]))},
                                     side);
    });
    grid.holdBlocks(held);
    sampleBlocks(sdf, grid, band);
    resolveBandFaceTies(sdf, grid);
    return grid;
}

}  // namespace DualContouring

}  // namespace brenmoor
