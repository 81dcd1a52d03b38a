#include "Design/Meshing/SurfaceBandGrid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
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
    CellFlags(const std::array<Index, 3>& counts, std::vector<std::uint8_t> flags)
        : counts_(counts), flags_(std::move(flags)) {}

    std::vector<std::uint8_t> release() && { return std::move(flags_); }

    Index count(int axis) const { return counts_[static_cast<std::size_t>(axis)]; }
    std::size_t at(Index i, Index j, Index k) const {
        return static_cast<std::size_t>(i + counts_[0] * (j + counts_[1] * k));
    }
    std::uint8_t& operator[](std::size_t cell) { return flags_[cell]; }
    std::uint8_t operator[](std::size_t cell) const { return flags_[cell]; }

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

// How far corner c of a coarse cell must lie from the surface to clear the
// eighth of the cell (the half cell) at corner o, by the axes on which they
// differ (bit a of c ^ o): as far as that eighth's farthest point (its own
// corner half the diagonal away, the opposite one a whole diagonal), and a
// quarter of the cell more. A field that is a distance needs no more; one
// that is nearly one (a loft's chorded sections put its surface up to a
// fifth of a millimetre beyond a preview cell's reach) needs that slack.
std::array<float, 3> cellSides(const RectilinearGridAxes& axes) {
    return {longestInterval(axes.xs), longestInterval(axes.ys), longestInterval(axes.zs)};
}

std::array<float, 8> eighthReach(const RectilinearGridAxes& axes) {
    const std::array<float, 3> side = cellSides(axes);
    std::array<float, 8> reach{};
    for (int differ = 0; differ < 8; ++differ) {
        float squared = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const float along = side[static_cast<std::size_t>(axis)] * ((differ >> axis & 1) != 0 ? 1.0f : 0.5f);
            squared += along * along;
        }
        reach[static_cast<std::size_t>(differ)] = std::sqrt(squared) + 0.25f * std::max({side[0], side[1], side[2]});
    }
    return reach;
}

// How steeply the field runs through a coarse cell whose corner values
// are `corner` and whose sides are `side`: the length of its mean slope
// along the axes, at least 1. A distance runs no steeper than 1; a field
// that does (a loft's, measured across its sections rather than square to
// its sides) is that much farther from zero than from the surface, and is
// trusted to reach only that much less far.
float steepness(const std::array<float, 8>& corner, const std::array<float, 3>& side) {
    float squared = 0;
    for (int axis = 0; axis < 3; ++axis) {
        float rise = 0;
        for (int c = 0; c < 8; ++c) {
            if ((c >> axis & 1) == 0)
                rise += corner[static_cast<std::size_t>(c | 1 << axis)] - corner[static_cast<std::size_t>(c)];
        }
        const float slope = rise / (4 * side[static_cast<std::size_t>(axis)]);
        squared += slope * slope;
    }
    return std::max(1.0f, std::sqrt(squared));
}

// The corner of a coarse cell that clears its eighth at corner `eighth`:
// one at least as far from the surface as from that eighth's farthest
// point, so that the field (a distance) keeps that corner's side over the
// whole eighth, `steep` being the cell's steepness. None where no corner
// does, or a corner is NaN.
std::optional<int> clearingCorner(const std::array<float, 8>& corner, const std::array<float, 8>& reach, float steep,
                                  int eighth) {
    for (int c = 0; c < 8; ++c) {
        if (std::abs(corner[static_cast<std::size_t>(c)]) >= steep * reach[static_cast<std::size_t>(c ^ eighth)])
            return c;
    }
    return std::nullopt;
}

// The eighths of each coarse cell that may hold surface, bit o for the
// eighth at corner o: those no corner clears. A cell with a NaN corner may
// hold surface anywhere.
CellFlags eighthsNearSurface(const RectilinearGridAxes& axes, std::span<const float> values,
                             const std::array<float, 8>& reach) {
    const Index nx = axes.nx(), ny = axes.ny();
    const std::array<float, 3> side = cellSides(axes);
    CellFlags cells(nx - 1, ny - 1, axes.nz() - 1);
    parallelFor(static_cast<std::size_t>(cells.count(2)), [&](std::size_t kk) {
        const auto k = static_cast<Index>(kk);
        for (Index j = 0; j < cells.count(1); ++j) {
            for (Index i = 0; i < cells.count(0); ++i) {
                std::array<float, 8> corner{};
                bool unknown = false;
                for (int c = 0; c < 8; ++c) {
                    const float v = values[static_cast<std::size_t>((i + (c & 1)) +
                                                                    nx * ((j + (c >> 1 & 1)) + ny * (k + (c >> 2))))];
                    corner[static_cast<std::size_t>(c)] = v;
                    unknown = unknown || std::isnan(v);
                }
                std::uint8_t open = unknown ? 0xff : 0;
                const float steep = unknown ? 1.0f : steepness(corner, side);
                for (int eighth = 0; eighth < 8 && !unknown; ++eighth) {
                    if (!clearingCorner(corner, reach, steep, eighth))
                        open = static_cast<std::uint8_t>(open | 1 << eighth);
                }
                cells[cells.at(i, j, k)] = open;
            }
        }
    });
    return cells;
}

// Which points and cells of the finer grid the band holds, read from the
// eighths of the coarse cells that may hold surface (each a half cell): a
// half cell is in the band when it may hold surface, or, with a `ring`, a
// half cell beside it may; a point is sampled when a half cell round it is
// in the band.
class BandShape {
public:
    BandShape(const SurfaceBandGrid& grid, Index ring)
        : grid_(grid), ring_(ring),
          halfCells_(grid.cellCounts()), coarseCells_{halfCells_[0] / 2, halfCells_[1] / 2, halfCells_[2] / 2} {}

    // A half cell in [first, last] on each axis, grown by the ring (within
    // the grid), may hold surface.
    bool touches(const std::array<Index, 3>& first, const std::array<Index, 3>& last) const {
        std::array<Index, 3> lo{}, hi{};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            lo[axis] = std::max<Index>(first[axis] - ring_, 0);
            hi[axis] = std::min(last[axis] + ring_, halfCells_[axis] - 1);
        }
        for (Index c = lo[2]; c <= hi[2]; ++c) {
            for (Index b = lo[1]; b <= hi[1]; ++b) {
                for (Index a = lo[0]; a <= hi[0]; ++a) {
                    if (grid_.mayHoldSurface(a, b, c)) return true;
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
        CellFlags near(coarseCells_, grid_.coarseCellsNearSurface());
        if (ring_ > 0) near.grow();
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
    const SurfaceBandGrid& grid_;
    Index ring_;
    std::array<Index, 3> halfCells_, coarseCells_;
};

// Samples the band's points of every block held, eight at a time along x;
// the other points of a block take a value on the side the coarse corners
// put them.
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
                        out[local] = grid.offBandValue(a, b, c);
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

// Whether every point sampled in an eighth that a coarse corner clears is on
// that corner's side, as it is where the field is a distance. Where it is
// not, the surface may reach beyond the eighths that may hold it.
bool keepsClearedSides(const SurfaceBandGrid& grid, const BandShape& band) {
    const RectilinearGridAxes& fine = grid.axes();
    constexpr Index side = SurfaceBandGrid::blockSide;
    std::vector<std::uint8_t> contradicted(grid.heldBlockCount(), 0);
    parallelFor(grid.heldBlockCount(), [&](std::size_t block) {
        const std::array<Index, 3> origin = grid.blockOrigin(block);
        const float* const values = grid.blockValues(block);
        for (Index c = origin[2]; c < std::min(origin[2] + side, fine.nz()); ++c) {
            for (Index b = origin[1]; b < std::min(origin[1] + side, fine.ny()); ++b) {
                for (Index a = origin[0]; a < std::min(origin[0] + side, fine.nx()); ++a) {
                    if (!band.pointSampled(a, b, c)) continue;
                    const std::optional<float> cleared = grid.clearedValue(a, b, c);
                    const float value = values[SurfaceBandGrid::localIndex(a, b, c)];
                    if (cleared && (*cleared <= 0) != (value <= 0)) contradicted[block] = 1;
                }
            }
        }
    });
    return std::find(contradicted.begin(), contradicted.end(), std::uint8_t{1}) == contradicted.end();
}

}  // namespace

SurfaceBandGrid::SurfaceBandGrid(const RectilinearGridAxes& coarse, std::span<const float> coarseValues)
    : axes_{halvedAxis(coarse.xs), halvedAxis(coarse.ys), halvedAxis(coarse.zs)}, coarseCounts_{coarse.nx(),
                                                                                                coarse.ny(),
                                                                                                coarse.nz()},
      coarseValues_(coarseValues), coarseSides_(cellSides(coarse)), reach_(eighthReach(coarse)),
      coarseEighths_(eighthsNearSurface(coarse, coarseValues, reach_).release()),
      blockCounts_{(axes_.nx() + blockSide - 1) / blockSide, (axes_.ny() + blockSide - 1) / blockSide,
                   (axes_.nz() + blockSide - 1) / blockSide},
      blockAt_(static_cast<std::size_t>(blockCounts_[0] * blockCounts_[1] * blockCounts_[2]), -1) {}

std::array<SurfaceBandGrid::Index, 3> SurfaceBandGrid::cellCounts() const {
    return {axes_.nx() - 1, axes_.ny() - 1, axes_.nz() - 1};
}

bool SurfaceBandGrid::mayHoldSurface(Index a, Index b, Index c) const {
    const int eighth = static_cast<int>((a & 1) | (b & 1) << 1 | (c & 1) << 2);
    return (coarseEighths_[static_cast<std::size_t>(coarseCell(a / 2, b / 2, c / 2))] >> eighth & 1) != 0;
}

float SurfaceBandGrid::coarseValue(Index i, Index j, Index k) const {
    return coarseValues_[static_cast<std::size_t>(i + coarseCounts_[0] * (j + coarseCounts_[1] * k))];
}

float SurfaceBandGrid::offBandValue(Index x, Index y, Index z) const {
    const Index i0 = x / 2, i1 = (x + 1) / 2, j0 = y / 2, j1 = (y + 1) / 2, k0 = z / 2, k1 = (z + 1) / 2;
    // Where every coarse cell holding the point is clear, the mean of the
    // corners of the smallest cell, face, edge or point holding it keeps
    // their one side.
    bool clear = true;
    for (Index k = std::max<Index>((z - 1) / 2, 0); k <= std::min(z / 2, coarseCounts_[2] - 2) && clear; ++k) {
        for (Index j = std::max<Index>((y - 1) / 2, 0); j <= std::min(y / 2, coarseCounts_[1] - 2) && clear; ++j) {
            for (Index i = std::max<Index>((x - 1) / 2, 0); i <= std::min(x / 2, coarseCounts_[0] - 2) && clear; ++i) {
                clear = coarseEighths_[static_cast<std::size_t>(coarseCell(i, j, k))] == 0;
            }
        }
    }
    const float mean =
        (coarseValue(i0, j0, k0) + coarseValue(i1, j0, k0) + coarseValue(i0, j1, k0) + coarseValue(i1, j1, k0) +
         coarseValue(i0, j0, k1) + coarseValue(i1, j0, k1) + coarseValue(i0, j1, k1) + coarseValue(i1, j1, k1)) *
        0.125f;
    if (clear) return mean;
    return clearedValue(x, y, z).value_or(mean);
}

std::optional<float> SurfaceBandGrid::clearedValue(Index x, Index y, Index z) const {
    const std::array<Index, 3> half{
        std::min(x, axes_.nx() - 2), std::min(y, axes_.ny() - 2), std::min(z, axes_.nz() - 2)};
    const Index i = half[0] / 2, j = half[1] / 2, k = half[2] / 2;
    std::array<float, 8> corner{};
    for (int c = 0; c < 8; ++c)
        corner[static_cast<std::size_t>(c)] = coarseValue(i + (c & 1), j + (c >> 1 & 1), k + (c >> 2));
    const int eighth = static_cast<int>((half[0] & 1) | (half[1] & 1) << 1 | (half[2] & 1) << 2);
    const float steep = steepness(corner, coarseSides_);
    const std::optional<int> clearing = clearingCorner(corner, reach_, steep, eighth);
    if (!clearing) return std::nullopt;
    const float value = corner[static_cast<std::size_t>(*clearing)];
    const Eigen::Vector3f from =
        axes_.vertexPosition(2 * (i + (*clearing & 1)), 2 * (j + (*clearing >> 1 & 1)), 2 * (k + (*clearing >> 2)));
    const float left = std::max(std::abs(value) - steep * (axes_.vertexPosition(x, y, z) - from).norm(), 0.0f);
    return value <= 0 ? -left : std::max(left, std::numeric_limits<float>::min());
}

void SurfaceBandGrid::releaseBlocks() {
    std::fill(blockAt_.begin(), blockAt_.end(), -1);
    blockOrigins_.clear();
    values_ = {};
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

    SurfaceBandGrid grid(axes, values);
    // Where the field is a distance, the half cells no coarse corner clears
    // hold all the surface. A field that is not one (a blend's, a loft's)
    // may put it a little beyond their reach: where a point sampled shows
    // so, the band takes a ring of half cells round them too.
    for (const Index ring : {Index{0}, Index{1}}) {
        const BandShape band(grid, ring);
        const Index sampledCells = band.cellCount();
        if (sampledCells > cellBudget) {
            AppLogger::debug(AppLogCategory::mesh,
                             "[DC] Halving near the surface skipped: " + std::to_string(sampledCells) +
                                 " cells to sample exceed the budget (" + std::to_string(cellBudget) + " cells)");
            return std::nullopt;
        }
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
        if (ring > 0 || keepsClearedSides(grid, band)) break;
        AppLogger::debug(AppLogCategory::mesh,
                         "[DC] Halving near the surface: the field is no distance near the surface; adding a ring");
        grid.releaseBlocks();
    }
    resolveBandFaceTies(sdf, grid);
    return grid;
}

}  // namespace DualContouring

}  // namespace brenmoor
