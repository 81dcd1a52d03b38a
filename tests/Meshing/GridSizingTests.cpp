/*
 * These tests fix the cell counts chosen for a meshing grid, the splitting of grid axes and the
 * grouping of a cube's inside corners into patches. The grid tests treat the budget as the edge of
 * a cube: a budget of 128 allows 128³ cells in total, shared among the axes. The thin-solid test
 * builds on the plain counts, taking them as the baseline that is either kept or made finer.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "Design/Meshing/CellPatchDecomposition.hpp"
#include "Design/Meshing/DualContouring.hpp"

using namespace brenmoor;

namespace {

using Dims = std::array<int, 3>;

// Extent divided by cell gives the count while the total fits: 10 / 0.5 = 20 and 4 / 0.5 = 8, with
// the zero extent still getting one cell. A cube of 100 at 0.5 would need 200 per axis, so it
// drops to 128.
TEST(GridSizingTests, CountsFollowTheCellAndScaleUnderTheBudget) {
    struct Case {
        Eigen::Vector3f extent;
        float cell;
        int budget;
        Dims expected;
    };
    const Case cases[] = {
        {{100, 100, 100}, 0.5f, 128, {128, 128, 128}}, {{10, 0, 4}, 0.5f, 128, {20, 1, 8}},
        {{30.4f, 10, 10}, 0.1f, 320, {304, 100, 100}}, {{204, 204, 204}, 1, 128, {128, 128, 128}},
        {{404, 404, 404}, 1, 200, {200, 200, 200}},    {{1004, 1004, 1004}, 1, 256, {256, 256, 256}},
        {{2004, 2004, 2004}, 1, 320, {320, 320, 320}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DualContouring::computeGridDims(c.extent, c.cell, c.budget), c.expected)
            << c.extent.transpose() << " / " << c.cell;
    }
}

TEST(GridSizingTests, TinyOrInvalidCellsLetTheBudgetDecide) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Dividing 100 by 1e-9 already passes the range of a 32-bit int, and by 1e-45 it overflows a
    // float to infinity.
    for (const float cell : {1e-9f, 1e-45f, 0.0f, -1.0f, nan}) {
        EXPECT_EQ(DualContouring::computeGridDims({100, 100, 100}, cell, 320), (Dims{320, 320, 320})) << cell;
    }
    // One long axis cannot exceed the budget through the other axes' floor of one cell.
    const Dims thin = DualContouring::computeGridDims({100, 0, 0}, 1e-9f, 320);
    // The cast makes the whole product run in double, so oversized counts fail the check instead
    // of overflowing int.
    EXPECT_LE(static_cast<double>(thin[0]) * thin[1] * thin[2], 320.0 * 320.0 * 320.0);
    EXPECT_EQ(thin[1], 1);
}

TEST(GridSizingTests, ThinSolidsGetTwoSamplesAcrossWithinTheBudget) {
    struct Case {
        Eigen::Vector3f solid;
        float cell;
        int budget;
    };
    const Case cases[] = {
        {{1000, 1000, 3}, 2, 64},     {{3, 1000, 1000}, 2, 64},  {{1000, 0.2f, 50}, 1, 128},
        {{1000, 1000, 1e-3f}, 2, 64}, {{10, 10, 10}, 0.5f, 128}, {{1e6f, 1e-2f, 1e-2f}, 1, 64},
    };
    for (const Case& c : cases) {
        // The grid is four cells longer than the solid on each axis, so a 3-thick solid with cell
        // 2 spans 11.
        const Eigen::Vector3f grid = c.solid + Eigen::Vector3f::Constant(4 * c.cell);
        const Dims dims = DualContouring::solidGridDims(c.solid, grid, c.cell, c.budget);
        const double budget = std::pow(static_cast<double>(c.budget), 3.0);
        EXPECT_LE(static_cast<double>(dims[0]) * dims[1] * dims[2], budget) << c.solid.transpose();
        const Dims kept = DualContouring::computeGridDims(grid, c.cell, c.budget);
        double thinNeeds = 1;
        for (int i = 0; i < 3; ++i) {
            // An axis is too coarse when its spacing exceeds half the solid's thickness. For
            // thickness 3 in a span of 11 it then needs ceil(22 / 3) = 8 cells.
            if (grid[i] / kept[i] > c.solid[i] / 2) thinNeeds *= std::ceil(2.0 * grid[i] / c.solid[i]);
        }
        // A coarse axis contributes at least 3, since the grid is longer than the solid, so a
        // product of 1 means none was coarse. The 1e6 bar needs about 802 cells on both thin axes,
        // which together already exceed 64³ = 262144.
        if (thinNeeds == 1 || thinNeeds > budget) {
            // Resolved already, or beyond any grid of the budget: the aspect-kept counts.
            EXPECT_EQ(dims, kept) << c.solid.transpose();
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            if (grid[i] / kept[i] > c.solid[i] / 2) {
                EXPECT_LE(grid[i] / dims[i], c.solid[i] / 2 * (1 + 1e-6)) << c.solid.transpose() << " axis " << i;
            }
        }
    }
}

TEST(GridSizingTests, RefinedAxisSplitsTheChosenIntervals) {
    const std::vector<float> axis{0, 1, 2};
    // The list holds interval indices, 0 being the span from axis[0] to axis[1]. The last argument
    // is not the piece count: 0 and 1 both halve, while 3 gives quarters.
    EXPECT_EQ(DualContouring::refinedAxis(axis, {0}, 1), (std::vector<float>{0, 0.5f, 1, 2}));
    EXPECT_EQ(DualContouring::refinedAxis(axis, {0}, 0), (std::vector<float>{0, 0.5f, 1, 2}));
    EXPECT_EQ(DualContouring::refinedAxis(axis, {0}, 3), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1, 2}));
    EXPECT_EQ(DualContouring::refinedAxis(axis, {}, 3), axis);
    EXPECT_EQ(DualContouring::refinedAxis(axis, {0, 1}, 1), (std::vector<float>{0, 0.5f, 1, 1.5f, 2}));
    // An interval narrower than parts × 1e-5 stays whole.
    EXPECT_EQ(DualContouring::refinedAxis({0, 1e-5f, 1}, {0}, 1), (std::vector<float>{0, 1e-5f, 1}));
}

TEST(CellPatchDecompositionTests, InsideCornersGroupAlongCubeEdges) {
    using CellPatchDecomposition::CellPatches;
    struct Case {
        // Bit i is set when corner i is inside, so 129 = 1 + 128 marks corners 0 and 7.
        std::uint8_t mask;
        CellPatches expected;
    };
    const Case cases[] = {
        {0, {0, 0}},       {255, {0, 0}}, {129, {2, 16384}},  // corners 0 and 7: diagonal, two patches
        {3, {1, 0}},                                          // corners 0 and 1 share an edge
        {105, {4, 14400}},                                    // corners 0, 3, 5, 6: mutually apart
        {254, {1, 0}},                                        // only corner 0 outside: the rest is connected
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CellPatchDecomposition::decompose(c.mask), c.expected) << int(c.mask);
        // The lookup table must agree with the direct computation for the same mask.
        EXPECT_EQ(CellPatchDecomposition::table()[c.mask], c.expected) << int(c.mask);
    }
}

}  // namespace
