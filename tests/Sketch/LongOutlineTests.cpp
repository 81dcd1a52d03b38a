// Outlines traced from a drawing: tens of thousands of short lines, or one
// closed spline through tens of thousands of points, named as one region.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Design/Design.hpp"
#include "RecordingSketchModel.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/AreaDetection/RegionIntent.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Services/RegionReplayResolutionService.hpp"

using namespace brenmoor;

namespace {

class LongOutlineTest : public ::testing::Test {
protected:
    static constexpr double radius = 50;

    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model = makeSketchModel(design);
    RegionReplayResolutionService service{std::make_shared<AreaBoundaryResolutionService>()};
    RegionReplayResolutionService::ContextVariables variables;

    // The points of a regular polygon of `count` corners round the origin.
    static std::vector<std::shared_ptr<Point2D>> ring(int count) {
        std::vector<std::shared_ptr<Point2D>> points;
        for (int k = 0; k < count; ++k) {
            const double angle = 2 * std::numbers::pi * k / count;
            points.push_back(Point2D::create(radius * std::cos(angle), radius * std::sin(angle)));
        }
        return points;
    }
    double resolvedArea(RegionIntent::Loop loop) {
        return service
            .resolveArea(0, RegionIntent(std::move(loop), std::nullopt, {}), "Extrude", *design, *model, variables)
            .area;
    }
};

TEST_F(LongOutlineTest, APolygonOfFiftyThousandLinesIsOneRegionListedEitherWay) {
    constexpr int count = 50000;
    const auto points = ring(count);
    RegionIntent::Loop counterClockwise;
    for (int k = 0; k < count; ++k) {
        const std::string name = "side" + std::to_string(k);
        auto line = Line2D::create(points[k], points[(k + 1) % count]);
        model->sketchStore().addLineToStorage(line);
        variables[name] = std::static_pointer_cast<Element2D>(line);
        counterClockwise.push_back({name, false});
    }
    // Half of a thin triangle per side: n/2 · r² · sin(2π/n).
    const double area = count / 2.0 * radius * radius * std::sin(2 * std::numbers::pi / count);
    EXPECT_NEAR(resolvedArea(counterClockwise), area, 1e-6 * area);
    // Listed the other way round, with every side walked against the way it
    // was drawn: the loop is traced, not matched.
    RegionIntent::Loop clockwise(counterClockwise.rbegin(), counterClockwise.rend());
    EXPECT_NEAR(resolvedArea(clockwise), area, 1e-6 * area);
}

TEST_F(LongOutlineTest, AClosedSplineThroughTwentyThousandPointsIsOneRegion) {
    auto spline = Spline2D::create(ring(20000), true);
    model->sketchStore().addSplineToStorage(spline);
    variables["outline"] = std::static_pointer_cast<Element2D>(spline);
    // Through points 0.016 apart on the circle, the spline is the circle.
    const double area = std::numbers::pi * radius * radius;
    EXPECT_NEAR(resolvedArea({{"outline", false}}), area, 1e-4 * area);
    EXPECT_NEAR(resolvedArea({{"outline", true}}), area, 1e-4 * area);
}

}  // namespace
