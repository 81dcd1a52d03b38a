#include "Design/Meshing/SurfaceBandGrid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "Design/Fields/Float8.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/MeshQuality.hpp"
#include "Utilities/AppLogger.hpp"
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
// near it to clear the cell. A corner as far from the surface as the cell's
// diagonal clears the whole cell; corners all half that far clear it too,
// since no point of the cell lies farther than half the diagonal from its
// nearest corner. A NaN corner clears nothing.
CellFlags cellsNearSurface(const RectilinearGridAxes& axes, std::span<const float> values, float diagonal) {
    const Index nx = axes.nx(), ny = axes.ny();
    CellFlags cells(nx - 1, ny - 1, axes.nz() - 1);
    parallelFor(static_cast<std::size_t>(cells.count(2)), [&](std::size_t kk) {
        const auto k = static_cast<Index>(kk);
        for (Index j = 0; j < cells.count(1); ++j) {
            for (Index i = 0; i < cells.count(0); ++i) {
                bool inside = false, outside = false, far = false, allHalfFar = true, unknown = false;
                for (int c = 0; c < 8; ++c) {
                    const float v = values[static_cast<std::size_t>((i + (c & 1)) +
                                                                    nx * ((j + (c >> 1 & 1)) + ny * (k + (c >> 2))))];
                    far = far || std::abs(v) >= diagonal;
                    allHalfFar = allHalfFar && std::abs(v) >= 0.5f * diagonal;
                    unknown = unknown || std::isnan(v);
                    inside = inside || v <= 0;
                    outside = outside || v > 0;
                }
                cells[cells.at(i, j, k)] = !(far || allHalfFar) || (inside && outside) || unknown;
            }
        }
    });
    return cells;
}

// The halved grid's cells that lie in those cells of the grid.
CellFlags halvedCells(const CellFlags& cells) {
    CellFlags halved(2 * cells.count(0), 2 * cells.count(1), 2 * cells.count(2));
    parallelFor(static_cast<std::size_t>(halved.count(2)), [&](std::size_t cc) {
        const auto c = static_cast<Index>(cc);
        for (Index b = 0; b < halved.count(1); ++b) {
            for (Index a = 0; a < halved.count(0); ++a)
                halved[halved.at(a, b, c)] = cells[cells.at(a / 2, b / 2, c / 2)];
        }
    });
    return halved;
}

// The cells along one axis on either side of point `a`, those that exist.
struct CellSpan {
    Index first, last;
};

CellSpan cellsAt(Index a, Index cells) { return {std::max<Index>(a - 1, 0), std::min(a, cells - 1)}; }

}  // namespace

std::optional<SurfaceBandGrid> halvedInSurfaceBand(const SDFEvaluable& sdf, const RectilinearGridAxes& axes,
                                                   std::span<const float> values, std::int64_t cellBudget) {
    const Index nx = axes.nx(), ny = axes.ny(), nz = axes.nz();
    if (nx < 2 || ny < 2 || nz < 2 || static_cast<Index>(values.size()) != axes.vertexCount()) return std::nullopt;
    // The finer grid's values are held for every point, and the contouring
    // keeps its arrays for every cell: four times the budget, and never more
    // than the finest quality's whole grid, so the finest budget cannot ask
    // for hundreds of megabytes.
    const std::int64_t finestGrid = std::int64_t{MeshQualities::maxCells(MeshQuality::ultra)} *
                                    MeshQualities::maxCells(MeshQuality::ultra) *
                                    MeshQualities::maxCells(MeshQuality::ultra);
    const std::int64_t heldLimit = std::min(4 * cellBudget, finestGrid);
    if (8 * axes.cellCount() > heldLimit) {
        AppLogger::debug(AppLogCategory::mesh, "[DC] Halving near the surface skipped: the halved grid's " +
                                                   std::to_string(8 * axes.cellCount()) + " cells exceed " +
                                                   std::to_string(heldLimit) + " cells");
        return std::nullopt;
    }

    const float diagonal = std::hypot(longestInterval(axes.xs), longestInterval(axes.ys), longestInterval(axes.zs));
    CellFlags band = halvedCells(cellsNearSurface(axes, values, diagonal));
    // A field that is no exact distance (a blend's) may put the surface a
    // little beyond the diagonal's reach: a ring of the finer cells too.
    band.grow();
    const Index sampledCells = band.setCount();
    if (sampledCells > cellBudget) {
        AppLogger::debug(
            AppLogCategory::mesh, "[DC] Halving near the surface skipped: " + std::to_string(sampledCells) +
                                      " cells to sample exceed the budget (" + std::to_string(cellBudget) + " cells)");
        return std::nullopt;
    }

    SurfaceBandGrid grid{{halvedAxis(axes.xs), halvedAxis(axes.ys), halvedAxis(axes.zs)}, {}, sampledCells};
    const RectilinearGridAxes& fine = grid.axes;
    const Index fx = fine.nx(), fy = fine.ny();
    grid.values = LargeBuffers::makeUncleared<float>(static_cast<std::size_t>(fine.vertexCount()));
    float* const out = grid.values.data();
    const auto coarse = [&](Index i, Index j, Index k) {
        return values[static_cast<std::size_t>(i + nx * (j + ny * k))];
    };
    parallelFor(static_cast<std::size_t>(fine.nz()), [&](std::size_t cc) {
        const auto c = static_cast<Index>(cc);
        const CellSpan cellsZ = cellsAt(c, band.count(2));
        const Index k0 = c / 2, k1 = (c + 1) / 2;
        const Float8 pz(fine.zs[cc]);
        for (Index b = 0; b < fy; ++b) {
            const CellSpan cellsY = cellsAt(b, band.count(1));
            const Index j0 = b / 2, j1 = (b + 1) / 2;
            const Float8 py(fine.ys[static_cast<std::size_t>(b)]);
            float* const row = out + static_cast<std::size_t>(fx * (b + fy * c));
            alignas(32) std::array<float, 8> xs{}, sampled{};
            std::array<Index, 8> at{};
            int pending = 0;
            const auto evaluatePending = [&] {
                if (pending == 0) return;
                for (int m = pending; m < 8; ++m) xs[static_cast<std::size_t>(m)] = xs[0];
                sdf.evaluate8(Float8::load(xs.data()), py, pz).store(sampled.data());
                for (int m = 0; m < pending; ++m)
                    row[at[static_cast<std::size_t>(m)]] = sampled[static_cast<std::size_t>(m)];
                pending = 0;
            };
            for (Index a = 0; a < fx; ++a) {
                const CellSpan cellsX = cellsAt(a, band.count(0));
                bool inBand = false;
                for (Index k = cellsZ.first; k <= cellsZ.last && !inBand; ++k) {
                    for (Index j = cellsY.first; j <= cellsY.last && !inBand; ++j) {
                        for (Index i = cellsX.first; i <= cellsX.last && !inBand; ++i) inBand = band[band.at(i, j, k)];
                    }
                }
                if (inBand) {
                    xs[static_cast<std::size_t>(pending)] = fine.xs[static_cast<std::size_t>(a)];
                    at[static_cast<std::size_t>(pending)] = a;
                    if (++pending == 8) evaluatePending();
                    continue;
                }
                // No coarse cell holding the point may hold surface: their
                // corners are all on one side, and their mean keeps it.
                const Index i0 = a / 2, i1 = (a + 1) / 2;
                row[a] = (coarse(i0, j0, k0) + coarse(i1, j0, k0) + coarse(i0, j1, k0) + coarse(i1, j1, k0) +
                          coarse(i0, j0, k1) + coarse(i1, j0, k1) + coarse(i0, j1, k1) + coarse(i1, j1, k1)) *
                         0.125f;
            }
            evaluatePending();
        }
    });
    resolveCoincidentFaceTies(grid.values, fine, sdf);
    return grid;
}

}  // namespace DualContouring

}  // namespace brenmoor
