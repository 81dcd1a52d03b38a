/*
 * Checks how a box becomes evenly spaced grid coordinates: cell counts round up, spacing stretches
 * to fit, and a cell budget coarsens large grids. The last test covers the single cell size
 * reported for a whole field.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "MeshTestSupport.hpp"

using namespace brenmoor;

TEST(UniformGridAxesTests, AxesStretchTheirCellsToFillTheBoxExactly) {
    // 10.5 / 1 rounds up to 11 cells, which shrink to 10.5 / 11 each.
    const RectilinearGridAxes axes = DualContouring::makeUniformAxes({-1, 0, 2}, {9.5f, 4, 3}, 1.0f, 128);
    ASSERT_EQ(axes.nx(), 12);
    ASSERT_EQ(axes.ny(), 5);
    ASSERT_EQ(axes.nz(), 2);
    const float spacing = 10.5f / 11.0f;
    for (std::size_t k = 0; k < axes.xs.size(); ++k) {
        // Exact equality holds because each coordinate is the minimum plus index times spacing; a
        // running sum would round differently.
        EXPECT_EQ(axes.xs[k], -1.0f + spacing * static_cast<float>(k)) << k;
    }
    EXPECT_NEAR(axes.xs.back(), 9.5f, 1e-5f);
    EXPECT_EQ(axes.ys, (std::vector<float>{0, 1, 2, 3, 4}));
    EXPECT_EQ(axes.zs, (std::vector<float>{2, 3}));

    EXPECT_EQ(axes.vertexCount(), 12 * 5 * 2);
    EXPECT_EQ(axes.cellCount(), 11 * 4 * 1);
    EXPECT_EQ(axes.vertexPosition(11, 4, 1), Eigen::Vector3f(axes.xs[11], 4, 3));
    // Without coordinates, multiplying each count less one would not give 0.
    EXPECT_EQ(RectilinearGridAxes{}.cellCount(), 0);
}

TEST(UniformGridAxesTests, BudgetWidensTheSpacing) {
    // This asks for 200 cells an axis, 8,000,000 against a budget of 128³ = 2,097,152.
    const RectilinearGridAxes axes = DualContouring::makeUniformAxes({0, 0, 0}, {100, 100, 100}, 0.5f, 128);
    EXPECT_EQ(axes.nx(), 129);
    EXPECT_EQ(axes.ny(), 129);
    EXPECT_EQ(axes.nz(), 129);
    EXPECT_EQ(axes.xs[1], 100.0f / 128.0f);
}

TEST(UniformGridAxesTests, EffectiveCellSizePadsTheBoxAndTakesTheWidestAxis) {
    // Padding uses the asked size even when the budget widens cells: 4 + 2·2 = 8, 1 + 2·2 = 5.
    const BoxOnlyField field({0, 0, 0}, {4, 1, 1});
    // Padded by two cells a side: 8 × 5 × 5 cells of exactly the asked size.
    EXPECT_EQ(DualContouring::effectiveCellSize(field, 1.0f, 128), 1.0f);
    // A budget of 2³ cells leaves (2, 1, 1): spacings 4, 5 and 5.
    EXPECT_EQ(DualContouring::effectiveCellSize(field, 1.0f, 2), 5.0f);
}
