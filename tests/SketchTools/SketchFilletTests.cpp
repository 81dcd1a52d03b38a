/*
 * Checks the rounding of a corner on two levels. The first runs computeFillet on bare numbers from
 * a table, with no model involved. The second calls filletCorner on a real sketch, where the legs
 * are replaced, the arc is tied to them, and the old corner disappears. On both levels an
 * impossible fillet yields an empty result.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/HorizontalConstraint.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Sphere3D.hpp"
#include "LogCapture.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Services/SketchFilletGeometry.hpp"
#include "SketchToolsFixture.hpp"

using namespace brenmoor;
namespace G = brenmoor::SketchFilletGeometry;

namespace sketch_fillet {

// A line leg is given by its far end only, as the corner is a separate field shared by both legs.
struct FilletGeometryCase {
    std::string name;
    G::FilletLeg leg1, leg2;
    Point2 corner;
    double radius;
    // Nothing when refused.
    std::optional<G::FilletComputation> expected;
};

// At a right angle the tangent points lie one radius from the corner, so radius 2 gives (2, 0) and
// (0, 2), while radius 10 would use up the whole leg and is refused. Inside the arc of radius 10
// the fillet's centre is 10 - 2 = 8 from the origin and 2 above the line, so x = sqrt(64 - 4) =
// sqrt(60). The tangent point on the arc is that centre scaled by 10 / 8 = 1.25. With radius 10
// that distance shrinks to 0 and nothing fits.
const std::vector<FilletGeometryCase> filletGeometryCases = {
    {"PerpendicularLines",
     G::LineLeg{{10, 0}},
     G::LineLeg{{0, 10}},
     {0, 0},
     2,
     G::FilletComputation{{2, 0}, {0, 2}, {2, 2}, true, false, false}},
    {"RadiusReachingTheFarEnd", G::LineLeg{{10, 0}}, G::LineLeg{{0, 10}}, {0, 0}, 10, std::nullopt},
    {"CollinearLines", G::LineLeg{{10, 0}}, G::LineLeg{{-10, 0}}, {0, 0}, 2, std::nullopt},
    {"LinesOnTopOfEachOther", G::LineLeg{{10, 0}}, G::LineLeg{{5, 0}}, {0, 0}, 2, std::nullopt},
    {"ZeroRadius", G::LineLeg{{10, 0}}, G::LineLeg{{0, 10}}, {0, 0}, 0, std::nullopt},
    // A quarter arc about the origin leaving (10, 0) upwards and the radius
    // inwards: the fillet lies inside the arc's circle.
    {"InsideAnArcLeg",
     G::LineLeg{{0, 0}},
     G::ArcLeg{{0, 0}, 10, true},
     {10, 0},
     2,
     G::FilletComputation{
         {std::sqrt(60.0), 0}, {std::sqrt(60.0) * 1.25, 2.5}, {std::sqrt(60.0), 2}, false, false, true}},
    {"InsideAnArcLegTooLarge", G::LineLeg{{0, 0}}, G::ArcLeg{{0, 0}, 10, true}, {10, 0}, 10, std::nullopt},
};

class FilletGeometryTest : public ::testing::TestWithParam<FilletGeometryCase> {};

TEST_P(FilletGeometryTest, ComputesTheArcOrRefuses) {
    const auto& c = GetParam();
    const auto result = G::computeFillet(c.corner, c.leg1, c.leg2, c.radius);
    // Both must hold a value or neither. After this check a refused case is finished, and
    // c.expected can be dereferenced below.
    ASSERT_EQ(result.has_value(), c.expected.has_value());
    if (!result) return;
    EXPECT_LT((result->tangentPoint1 - c.expected->tangentPoint1).norm(), 1e-9) << result->tangentPoint1.transpose();
    EXPECT_LT((result->tangentPoint2 - c.expected->tangentPoint2).norm(), 1e-9) << result->tangentPoint2.transpose();
    EXPECT_LT((result->center - c.expected->center).norm(), 1e-9) << result->center.transpose();
    EXPECT_EQ(result->clockwise, c.expected->clockwise);
    EXPECT_EQ(result->internalTangency1, c.expected->internalTangency1);
    EXPECT_EQ(result->internalTangency2, c.expected->internalTangency2);
    // The arc touches both legs at its radius.
    EXPECT_NEAR((result->tangentPoint1 - result->center).norm(), c.radius, 1e-9);
    EXPECT_NEAR((result->tangentPoint2 - result->center).norm(), c.radius, 1e-9);
}

// GoogleTest puts these names into the test names, so each must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Corners, FilletGeometryTest, ::testing::ValuesIn(filletGeometryCases),
                         [](const auto& info) { return info.param.name; });

class SketchFilletTest : public SketchToolsTest {
protected:
    // Two lines of length 10 from a shared corner at the origin.
    std::pair<std::shared_ptr<Line2D>, std::shared_ptr<Line2D>> corner() {
        // Both lines get the same point object. Two points at one place would not do, as the
        // refusal test shows with its line apart.
        const auto shared = point(0, 0);
        return {factory().createLine2D(shared, point(10, 0), model->plane()),
                factory().createLine2D(shared, point(0, 10), model->plane())};
    }
    std::string nameOf(Element2D& element) const {
        return model->commandLogger()->existingVariableName(element).value_or("<none>");
    }
};

TEST_F(SketchFilletTest, ThePerpendicularCornerIsRoundedAndItsPointGoes) {
    const auto [horizontal, vertical] = corner();
    // The corner and both 3D elements are taken before the edit, while the lines still lead to
    // them. Holding them also keeps corner3D valid for the check on the design after the corner
    // has been removed.
    const auto cornerPoint = horizontal->point1;
    const auto corner3D = cornerPoint->point3D.lock();
    const auto keptTwin = horizontal->line3D.lock();
    // The constraint refers to the 3D line and not to the 2D leg, so it only survives if the edit
    // keeps that very object.
    HorizontalConstraint::create(design, keptTwin, model->plane());
    const auto written = commands().size();

    const auto outcome = model->edits().filletCorner(horizontal, vertical, 2, "a7");
    ASSERT_TRUE(outcome);
    const auto& arc = *outcome->arc;
    EXPECT_LT((arc.center->p - Point2(2, 2)).norm(), 1e-6);
    // The arc starts on the first leg passed in and ends on the second.
    EXPECT_LT((arc.startPoint->p - Point2(2, 0)).norm(), 1e-6);
    EXPECT_LT((arc.endPoint->p - Point2(0, 2)).norm(), 1e-6);
    EXPECT_TRUE(arc.clockwise);
    {
        // The variables are read under the design's state lock, and the inner block releases it
        // before the test goes on. The radius must be a fixed variable.
        std::lock_guard lock(design->stateLock());
        EXPECT_TRUE(design->variables().fixedRefs().contains(arc.arc3D->sphere->refRadius));
    }
    EXPECT_NEAR(arc.arc3D->radius(), 2, 1e-9);
    // The legs end at the arc's points, far ends kept, in their own direction.
    const auto& first = dynamic_cast<const Line2D&>(*outcome->replacement1);
    const auto& second = dynamic_cast<const Line2D&>(*outcome->replacement2);
    // Each new leg runs from the arc to the old far end, here (2, 0) to (10, 0), so it keeps the
    // direction of the leg it replaces.
    EXPECT_EQ(first.point1, arc.startPoint);
    EXPECT_EQ(first.point2, horizontal->point2);
    EXPECT_EQ(second.point1, arc.endPoint);
    EXPECT_EQ(second.point2, vertical->point2);
    // The horizontal constraint holds the reused Line3D, now on the new end.
    EXPECT_EQ(first.line3D.lock(), keptTwin);
    // The kept 3D line has to be moved from the old corner to the arc's start, or it would still
    // hang on a removed point.
    EXPECT_EQ(keptTwin->p1, arc.startPoint->point3D.lock());
    const auto constraints = design->constraints();
    // Exactly one: the edit must neither drop the constraint nor add a second for the new leg.
    EXPECT_EQ(std::count_if(constraints.begin(), constraints.end(),
                            [](const auto& c) { return dynamic_cast<HorizontalConstraint*>(c.get()) != nullptr; }),
              1);
    // One tangency for each leg keeps the arc touching both.
    EXPECT_EQ(std::count_if(constraints.begin(), constraints.end(),
                            [](const auto& c) { return dynamic_cast<CircleTangentLine*>(c.get()) != nullptr; }),
              2);
    // The corner is gone; the old legs too.
    EXPECT_EQ(std::count(model->points().begin(), model->points().end(), cornerPoint), 0);
    EXPECT_FALSE(design->containsElement(*corner3D));
    // The two replacements are in the sketch and the two old legs are not.
    EXPECT_EQ(model->lines().size(), 2u);
    // Named after the arc, written nowhere.
    EXPECT_EQ(nameOf(*outcome->arc), "a7");
    EXPECT_EQ(nameOf(*arc.startPoint), "a7_start");
    EXPECT_EQ(nameOf(*arc.endPoint), "a7_end");
    EXPECT_EQ(nameOf(*arc.center), "a7_center");
    EXPECT_TRUE(model->commandLogger()->isDerivedSymbol("a7_center"));
    // The names are registered, yet the edit adds no command to the script.
    EXPECT_EQ(commands().size(), written);
    // Suppression of logging must not stay on after the edit, or later commands would be lost.
    EXPECT_FALSE(model->replay().isSuppressingInternalLogging());
}

TEST_F(SketchFilletTest, RefusalsWarnAndChangeNothing) {
    const auto [horizontal, vertical] = corner();
    const auto apart = line({0, 0}, {0, -10});  // its own point at the corner's place
    LogCapture log;
    struct Case {
        std::shared_ptr<Line2D> second;
        double radius;
        std::string message;
    };
    // The line apart begins at the same place as the corner but on another point, so it counts as
    // not joined. Radius 10 equals the length of the legs, the first value that no longer fits.
    for (const auto& c : {Case{apart, 2, "Fillet: the two elements do not share an endpoint."},
                          Case{vertical, 0, "Fillet: radius 0.0 does not fit this corner."},
                          Case{vertical, 10, "Fillet: radius 10.0 does not fit this corner."}}) {
        // Counted anew in each round. The rounds share one corner, so every refusal must leave it
        // whole for the next.
        const auto elements = elementCount();
        const auto points = model->points().size();
        EXPECT_FALSE(model->edits().filletCorner(horizontal, c.second, c.radius, std::nullopt));
        EXPECT_TRUE(log.contains(c.message)) << c.message;
        EXPECT_EQ(elementCount(), elements);
        EXPECT_EQ(model->points().size(), points);
    }
}

}  // namespace sketch_fillet
