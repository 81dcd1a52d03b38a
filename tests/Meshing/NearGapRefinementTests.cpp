#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Design/Meshing/BodyMeshPipeline.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Design/Meshing/NearGapRefinement.hpp"
#include "LogCapture.hpp"
#include "MeshTestSupport.hpp"
#include "RefinementBodies.hpp"
#include "TestLeaves.hpp"

using namespace brenmoor;
using DualContouring::nearGapRefinedAxes;

namespace {

// The slab |x − centre| ≤ half as a field (a wall), exact across its faces.
class SlabField final : public SDFEvaluable {
public:
    SlabField(float centre, float half) : centre_(centre), half_(half) {}
    float evaluate(const Eigen::Vector3f& p) const override { return std::abs(p.x() - centre_) - half_; }
    SDFBoundingBox boundingBox() const override {
        return {Eigen::Vector3f(centre_ - half_, -10, -10), Eigen::Vector3f(centre_ + half_, 10, 10)};
    }
    std::string_view typeName() const override { return "SlabField"; }

private:
    float centre_, half_;
};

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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(
            nearGapRefinedAxes(*c.field, c.axes, DualContouring::sampleGridValues(*c.field, c.axes), 2, 1, 1'000'000));
    }
    EXPECT_FALSE(nearGapRefinedAxes(wall, axes, {1.0f, 2.0f}, 2, 1, 1'000'000)) << "a value list of the wrong size";
    EXPECT_TRUE(log.messages().empty());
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
    const GeneratedBodyMesh result = BodyMeshPipeline::generate(*field, MeshQuality::standard, std::nullopt);
    const double refinedError = (ExactBodyMesher::signedVolume(result.mesh) - refinementbodies::bridgedCubesVolume) /
                                refinementbodies::bridgedCubesVolume;
    std::printf(
        "bridged cubes, standard: uniform grid %+.3f %%, refined %+.4f %%\n", 100 * uniformError, 100 * refinedError);
    EXPECT_EQ(result.backendLabel, "CPU (fallback)");
    EXPECT_EQ(result.validation, (MeshValidationReport{1, 0, 0}));
    EXPECT_LT(std::abs(refinedError), 0.002);
    bool announced = false;
    for (const auto& message : log.messages()) {
        announced = announced || message.rfind("[DC] Near-gap features detected; refining 64x24x24 -> ", 0) == 0;
    }
    EXPECT_TRUE(announced);
}
