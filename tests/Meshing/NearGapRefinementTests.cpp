#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "BenchSupport.hpp"
#include "Design/Meshing/BodyMeshPipeline.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Design/Meshing/NearGapRefinement.hpp"
#include "LogCapture.hpp"
#include "MeshTestSupport.hpp"
#include "RefinementBodies.hpp"
#include "TestLeaves.hpp"
#include "Utilities/WorkerPool.hpp"

using namespace brenmoor;
using DualContouring::nearGapRefinedAxes;

namespace {

// The slab |x − centre| ≤ half as a field (a wall), exact across its faces.
class SlabField final : public SDFEvaluable {
public:
    SDFKind kind() const override { return SDFKind::opaque; }
    SlabField(float centre, float half) : centre_(centre), half_(half) {}
    float evaluate(const Eigen::Vector3f& p) const override { return std::abs(p.x() - centre_) - half_; }
    SDFBoundingBox boundingBox() const override {
        return {Eigen::Vector3f(centre_ - half_, -10, -10), Eigen::Vector3f(centre_ + half_, 10, 10)};
    }
    std::string_view typeName() const override { return "SlabField"; }

private:
    float centre_, half_;
};

// A wall lo ≤ p[axis] ≤ hi whose value rises at the given slopes below and
// above it (1 and 1: the exact distance across its faces).
class AxisWallField final : public SDFEvaluable {
public:
    SDFKind kind() const override { return SDFKind::opaque; }
    AxisWallField(int axis, float lo, float hi, float slopeBelow, float slopeAbove)
        : axis_(axis), lo_(lo), hi_(hi), below_(slopeBelow), above_(slopeAbove) {}
    float evaluate(const Eigen::Vector3f& p) const override {
        return std::max(below_ * (lo_ - p[axis_]), above_ * (p[axis_] - hi_));
    }
    SDFBoundingBox boundingBox() const override {
        SDFBoundingBox box{Eigen::Vector3f::Constant(-1000), Eigen::Vector3f::Constant(1000)};
        box.min[axis_] = lo_;
        box.max[axis_] = hi_;
        return box;
    }
    std::string_view typeName() const override { return "AxisWallField"; }

private:
    int axis_;
    float lo_, hi_, below_, above_;
};

std::vector<float> unitAxis(int points) {
    std::vector<float> axis;
    for (int i = 0; i < points; ++i) axis.push_back(static_cast<float>(i));
    return axis;
}

RectilinearGridAxes unitAxes(int points) {
    RectilinearGridAxes axes;
    for (int i = 0; i < points; ++i) {
        axes.xs.push_back(static_cast<float>(i));
        axes.ys.push_back(static_cast<float>(i));
        axes.zs.push_back(static_cast<float>(i));
    }
    return axes;
}

}  // namespace

TEST(NearGapRefinement, AThinWallBetweenOutsideSamplesIsRefinedAroundItsEdge) {
    // A wall 0.2 thick at x 4.5, inside the interval 4..5 of a unit grid.
    const SlabField wall(4.5f, 0.1f);
    const RectilinearGridAxes axes = unitAxes(10);
    const auto values = DualContouring::sampleGridValues(wall, axes);
    const auto refined = nearGapRefinedAxes(wall, axes, values, 2, 1, 1'000'000);
    ASSERT_TRUE(refined);
    // Interval 4 and its neighbours 3 and 5, two extra coordinates each.
    EXPECT_EQ(added(refined->xs, axes.xs),
              (std::set<float>{3 + 1 / 3.0f, 3 + 2 / 3.0f, 4 + 1 / 3.0f, 4 + 2 / 3.0f, 5 + 1 / 3.0f, 5 + 2 / 3.0f}));
    // Every y and z line carries such an edge: all intervals refined, none
    // past the ends.
    EXPECT_EQ(refined->ys.size(), 9u * 3 + 1);
    EXPECT_EQ(refined->zs.size(), 9u * 3 + 1);
    EXPECT_EQ(refined->ys.front(), 0);
    EXPECT_EQ(refined->ys.back(), 9);

    // Without expansion only the wall's own interval is split on x.
    const auto narrow = nearGapRefinedAxes(wall, axes, values, 2, 0, 1'000'000);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(added(narrow->xs, axes.xs).size(), 2u);
}

TEST(NearGapRefinement, RowsLongerThanSixtyFourSamplesAreSearchedToTheirEnds) {
    // Rows of 150 samples along x, 40 rows to a slice; a wall 0.2 thick
    // across the middle of one interval of the given axis: at the start, on
    // either side of each multiple of 64 samples and at the end of the rows,
    // and between rows 31 and 32 and beside them (where the rows of a slice
    // are split between tasks). Steep on one side, the wall leaves only the
    // sample on its other side near it, on either side of the first multiple
    // of 64.
    struct Case {
        int axis;
        int interval;
        float slopeBelow = 1, slopeAbove = 1;
    };
    const Case cases[] = {{0, 0}, {0, 62}, {0, 63}, {0, 64}, {0, 127}, {0, 128},      {0, 148},      {1, 0},
                          {1, 4}, {1, 30}, {1, 31}, {1, 32}, {2, 8},   {0, 63, 8, 1}, {0, 63, 1, 8}, {0, 62, 1, 8}};
    const RectilinearGridAxes axes{unitAxis(150), unitAxis(40), unitAxis(10)};
    for (const Case& c : cases) {
        SCOPED_TRACE("axis " + std::to_string(c.axis) + ", interval " + std::to_string(c.interval) + ", slopes " +
                     std::to_string(c.slopeBelow) + " " + std::to_string(c.slopeAbove));
        const float middle = static_cast<float>(c.interval) + 0.5f;
        const AxisWallField wall(c.axis, middle - 0.1f, middle + 0.1f, c.slopeBelow, c.slopeAbove);
        const auto refined =
            nearGapRefinedAxes(wall, axes, DualContouring::sampleGridValues(wall, axes), 2, 0, 1'000'000'000);
        ASSERT_TRUE(refined);
        const std::vector<float>* original[] = {&axes.xs, &axes.ys, &axes.zs};
        const std::vector<float>* result[] = {&refined->xs, &refined->ys, &refined->zs};
        for (int axis = 0; axis < 3; ++axis) {
            const std::set<float> extra = added(*result[axis], *original[axis]);
            if (axis == c.axis) {
                // Only the wall's own interval, in three.
                ASSERT_EQ(extra.size(), 2u) << "axis " << axis;
                for (const float x : extra) {
                    EXPECT_GT(x, static_cast<float>(c.interval));
                    EXPECT_LT(x, static_cast<float>(c.interval + 1));
                }
            } else {
                // Every line across the wall carries a marked edge, to the
                // rows' last sample.
                EXPECT_EQ(result[axis]->size(), (original[axis]->size() - 1) * 3 + 1) << "axis " << axis;
            }
        }
    }
}

TEST(NearGapRefinement, TheSameIntervalsAreRefinedOnEveryThreadCount) {
    // Walls across each axis, where rows are shared between the tasks of a
    // slice and between slices: the marks of every task meet in one result.
    const RectilinearGridAxes axes{unitAxis(150), unitAxis(40), unitAxis(10)};
    for (const auto& [axis, interval] : {std::pair{0, 63}, std::pair{1, 31}, std::pair{2, 8}}) {
        const float middle = static_cast<float>(interval) + 0.5f;
        const AxisWallField wall(axis, middle - 0.1f, middle + 0.1f, 1, 1);
        const auto values = DualContouring::sampleGridValues(wall, axes);
        std::vector<std::optional<RectilinearGridAxes>> results;
        for (const std::size_t threads : {1u, 3u, 8u}) {
            WorkerPool pool(threads);
            benchsupport::onThreads(
                pool, [&] { results.push_back(nearGapRefinedAxes(wall, axes, values, 2, 1, 1'000'000'000)); });
        }
        for (const auto& result : results) {
            ASSERT_TRUE(result) << "axis " << axis;
            EXPECT_EQ(result->xs, results[0]->xs) << "axis " << axis;
            EXPECT_EQ(result->ys, results[0]->ys) << "axis " << axis;
            EXPECT_EQ(result->zs, results[0]->zs) << "axis " << axis;
        }
    }
}

TEST(NearGapRefinement, NothingToRefine) {
    DebugLogging debug;
    LogCapture log;
    const SlabField wall(4.5f, 0.1f);
    const RectilinearGridAxes axes = unitAxes(10);
    const auto values = DualContouring::sampleGridValues(wall, axes);
    struct Case {
        const char* what;
        std::shared_ptr<const SDFEvaluable> field;
        RectilinearGridAxes axes;
    };
    RectilinearGridAxes flat = unitAxes(10);
    flat.zs = {0, 1};
    const Case cases[] = {
        {"two coordinates on an axis", std::make_shared<SlabField>(4.5f, 0.1f), flat},
        {"every crossing a sign change", std::make_shared<SlabField>(4.5f, 2.2f), axes},
        {"midpoint within 0.0001 edge lengths of the surface", std::make_shared<SlabField>(4.5f, 0.0001f), axes},
        {"faces on grid planes with samples between them", std::make_shared<SlabField>(5.0f, 2.0f), axes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(
            nearGapRefinedAxes(*c.field, c.axes, DualContouring::sampleGridValues(*c.field, c.axes), 2, 1, 1'000'000));
    }
    const std::vector<float> misfit = {1.0f, 2.0f};
    EXPECT_FALSE(nearGapRefinedAxes(wall, axes, misfit, 2, 1, 1'000'000)) << "a value list of the wrong size";
    EXPECT_TRUE(log.messages().empty());
}

TEST(NearGapRefinement, AWallOneIntervalThickWithItsFacesOnTheSamplesIsRefined) {
    // The wall 4 ≤ x ≤ 5: every sample of it lies on one of its faces, and
    // nothing tells where its other faces cross the grid.
    const SlabField wall(4.5f, 0.5f);
    const RectilinearGridAxes axes = unitAxes(10);
    const auto refined = nearGapRefinedAxes(wall, axes, DualContouring::sampleGridValues(wall, axes), 2, 0, 1'000'000);
    ASSERT_TRUE(refined);
    EXPECT_EQ(added(refined->xs, axes.xs), (std::set<float>{4 + 1 / 3.0f, 4 + 2 / 3.0f}));
}

TEST(NearGapRefinement, ZeroSampleCountsAsInside) {
    // Samples 0 and 1 along the x edge from the origin: an ordinary
    // crossing, never probed, though the wall lies between them.
    const SlabField wall(0.5f, 0.1f);
    const RectilinearGridAxes axes = unitAxes(3);
    std::vector<float> values(27, 1.0f);
    values[0] = 0;
    EXPECT_FALSE(nearGapRefinedAxes(wall, axes, values, 2, 1, 1'000'000));
    // Positive on both ends with the wall between: found.
    values[0] = 0.4f;
    EXPECT_TRUE(nearGapRefinedAxes(wall, axes, values, 2, 1, 1'000'000));
    // The nearer sample exactly 0.6 edge lengths away is not probed.
    values[0] = 0.6f;
    EXPECT_FALSE(nearGapRefinedAxes(wall, axes, values, 2, 1, 1'000'000));
}

TEST(NearGapRefinement, FallsBackToFewerSubdivisionsThenGivesUpWithTheBudgetLine) {
    const SlabField wall(4.5f, 0.1f);
    const RectilinearGridAxes axes = unitAxes(10);
    const auto values = DualContouring::sampleGridValues(wall, axes);
    // Two subdivisions: 15 × 27 × 27 cells; one: 12 × 18 × 18.
    const auto one = nearGapRefinedAxes(wall, axes, values, 2, 1, 12 * 18 * 18);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->cellCount(), 12 * 18 * 18);

    DebugLogging debug;
    LogCapture log;
    EXPECT_FALSE(nearGapRefinedAxes(wall, axes, values, 2, 1, 12 * 18 * 18 - 1));
    const std::string line = "[DC] Near-gap refinement skipped: refined grid exceeds the quality cell budget (3887 "
                             "cells) \u2014 raise mesh quality to capture sub-cell features";
    EXPECT_EQ(log.messages(), std::vector<std::string>{line});
    log.clear();
    EXPECT_FALSE(nearGapRefinedAxes(wall, axes, values, 0, 1, 1'000'000));
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"[DC] Near-gap refinement skipped: refined grid exceeds the quality cell budget "
                                       "(1000000 cells) \u2014 raise mesh quality to capture sub-cell features"});
}

TEST(NearGapRefinement, BridgedCubesStayInOnePieceThroughThePipeline) {
    const auto field = refinementbodies::bridgedCubes();
    const auto axes = DualContouring::uniformGridAxes(*field, 0.5f, 128);
    ASSERT_TRUE(axes);
    const ExtrudedMesh uniform =
        DualContouring::extractMeshFromGridSamples(*field, *axes, DualContouring::sampleGridValues(*field, *axes));
    const double uniformError = (ExactBodyMesher::signedVolume(uniform) - refinementbodies::bridgedCubesVolume) /
                                refinementbodies::bridgedCubesVolume;
    EXPECT_EQ(MeshValidation::validate(uniform).componentCount, 2);

    DebugLogging debug;
    LogCapture log;
    const DualContouredBooleans dualContoured;
    const GeneratedBodyMesh result = sealedGenerate(*field, MeshQuality::standard, std::nullopt);
    const double refinedError = (ExactBodyMesher::signedVolume(result.mesh) - refinementbodies::bridgedCubesVolume) /
                                refinementbodies::bridgedCubesVolume;
    std::printf(
        "bridged cubes, standard: uniform grid %+.3f %%, refined %+.4f %%\n", 100 * uniformError, 100 * refinedError);
    EXPECT_EQ(result.backendLabel, "CPU (fallback)");
    EXPECT_EQ(result.validation, (MeshValidationReport{1, 0, 0}));
    EXPECT_LT(std::abs(refinedError), 0.002);
    bool announced = false;
    for (const auto& message : log.messages()) {
        // The web is found on the first grid, which the budget lets halve.
        announced = announced || message.rfind("[DC] Walls about a cell thick; halving the cell: 64x24x24 -> ", 0) == 0;
    }
    EXPECT_TRUE(announced);
}

namespace {

// A slab |n·p − offset| ≤ half with n = (1, 1, 0)/√2: on a unit grid whose
// samples x + y = 10 lie on its middle plane and the next diagonals 0.71
// away, only the samples of that one diagonal fall inside, each meeting the
// next across a cell's face and along no grid edge.
class DiagonalSlabField final : public SDFEvaluable {
public:
    SDFKind kind() const override { return SDFKind::opaque; }
    float evaluate(const Eigen::Vector3f& p) const override {
        return std::abs((p.x() + p.y()) / std::sqrt(2.0f) - 10 / std::sqrt(2.0f)) - 0.3f;
    }
    SDFBoundingBox boundingBox() const override {
        return {Eigen::Vector3f::Constant(-100), Eigen::Vector3f::Constant(100)};
    }
    std::string_view typeName() const override { return "DiagonalSlabField"; }
};

}  // namespace

TEST(NearGapRefinement, AWallWhoseInsideSamplesMeetOnlyAcrossCellsIsRefined) {
    // No edge of the grid hides the wall (every edge into it changes sign),
    // but the grid splits each cell's inside corners into two groups that
    // dual contouring meshes apart, while the field joins them between.
    const DiagonalSlabField wall;
    const RectilinearGridAxes axes = unitAxes(12);
    const auto values = DualContouring::sampleGridValues(wall, axes);
    const auto refined = nearGapRefinedAxes(wall, axes, values, 2, 0, 1'000'000);
    ASSERT_TRUE(refined);
    // The split cells are those from x + y = 9 to 11 on every layer: the
    // x and y intervals 0 to 9, and every z interval.
    EXPECT_EQ(added(refined->xs, axes.xs).size(), 2u * 10);
    EXPECT_EQ(added(refined->ys, axes.ys).size(), 2u * 10);
    EXPECT_EQ(added(refined->zs, axes.zs).size(), 2u * 11);
}
