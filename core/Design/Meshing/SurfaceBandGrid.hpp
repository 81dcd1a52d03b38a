#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/RectilinearGridAxes.hpp"

namespace brenmoor {

class SDFEvaluable;

namespace DualContouring {

// A grid of half the cell whose field is sampled only near the surface.
struct SurfaceBandGrid {
    RectilinearGridAxes axes;
    GridValues values;
    // Cells of the finer grid whose corners were sampled.
    std::int64_t sampledCells = 0;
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
// sampled half cells exceed `cellBudget`, or when the finer grid as a whole
// would hold more than four times as many or more than the finest quality's
// whole grid: its values are kept for every point.
std::optional<SurfaceBandGrid> halvedInSurfaceBand(const SDFEvaluable& sdf, const RectilinearGridAxes& axes,
                                                   std::span<const float> values, std::int64_t cellBudget);

}  // namespace DualContouring

}  // namespace brenmoor
