/*
 * Checks what lies under the cursor: a nearby point, a curve, or else an area. Reach is given in
 * screen points and divided by the view's scale, so it shrinks in sketch units as the view is
 * enlarged. The last test covers temporary points, which stay outside both the sketch and the
 * design.
 */
#include <gtest/gtest.h>

#include "Design/Elements/Point3D.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "SketchToolsFixture.hpp"

using namespace brenmoor;

namespace hit_testing {

class HitTestingTest : public SketchToolsTest {};

TEST_F(HitTestingTest, TheNearbyPointRadiusIsTwelveScreenPoints) {
    struct Case {
        double distance;
        double scale;
        bool found;
    };
    const auto p = point(0, 0);
    // The reach is 12 / scale and includes its limit: at scale 4 a point 3.0 away is found and one
    // 3.01 away is not.
    for (const Case c : {Case{12.0, 1, true}, Case{12.01, 1, false}, Case{3.0, 4, true}, Case{3.01, 4, false}}) {
        EXPECT_EQ(hitTesting.findNearbyPoint({c.distance, 0}, c.scale) == p, c.found) << c.distance;
    }
}

TEST_F(HitTestingTest, KindsAreTestedInOrderAndCurvesOnlyNearTheirPath) {
    const auto l = line({0, 0}, {10, 0});
    const auto middle = point(5, 0);
    const auto a = arc({30, 0}, {40, 0}, {20, 0});  // the upper half
    const auto c = circle({0, 40}, 10);
    struct Case {
        const char* name;
        Point2 at;
        std::shared_ptr<Element2D> expected;
    };
    // The tolerance is 4 at scale 1. At (2.5, 3.5) the line is 3.5 away but the nearest points are
    // about 4.3 away, so the line wins. At (5, 40) both the ring and the centre are 5 away, so
    // nothing is hit.
    const std::vector<Case> cases = {
        {"a point beats the line it lies on", {5, 1}, middle},      {"the line between its points", {2.5, 3.5}, l},
        {"the line beyond the tolerance", {2.5, 4.5}, nullptr},     {"the arc within its sweep", {30, 12}, a},
        {"the arc's circle outside the sweep", {30, -10}, nullptr}, {"a circle's ring", {0, 51}, c},
        {"inside a circle, 5 from its centre", {5, 40}, nullptr},
    };
    for (const auto& k : cases) EXPECT_EQ(hitTesting.hitTest(k.at, 4, 1), k.expected) << k.name;
}

TEST_F(HitTestingTest, AnAreaIsHitWhereNoCurveIs) {
    circle({0, 0}, 10);
    // Areas must be detected first; without them the inside of the circle has nothing to hit.
    model->updateAreaDetection(true);
    ASSERT_FALSE(model->areas().empty());
    EXPECT_TRUE(std::dynamic_pointer_cast<Area2DAdapter>(hitTesting.hitTest({5, 0}, 4, 1)));
    // (7, 0) is inside the area too, but only 3 from the ring, and a curve within the tolerance
    // comes before an area. At (5, 0) the ring is 5 away.
    EXPECT_TRUE(std::dynamic_pointer_cast<Circle2D>(hitTesting.hitTest({7, 0}, 4, 1)));
}

TEST_F(HitTestingTest, ATemporaryPointIsRoundedAndInNeitherTheSketchNorTheDesign) {
    const auto points = model->points().size();
    const auto elements = elementCount();
    const auto p = hitTesting.createTemporaryPoint({1.234, -0.004});
    EXPECT_EQ(p->p, Point2(1.23, 0));
    EXPECT_EQ(model->points().size(), points);
    EXPECT_FALSE(p->point3D.lock());
    EXPECT_EQ(elementCount(), elements);
    EXPECT_FALSE(hitTesting.isPlanePoint(p));
}

}  // namespace hit_testing
