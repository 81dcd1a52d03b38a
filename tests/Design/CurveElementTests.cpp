/*
 * Builds circles, ellipses and segments from shared points, spheres and planes, and checks the
 * references they list and the values they derive. A curve's allRefs() strings together the lists
 * of the parts it is built from, in a fixed order that the tests compare exactly. Each test works
 * on a design of its own, and the derived values are read back from that design's variable table.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Segment3D.hpp"
#include "DesignTestSupport.hpp"

using namespace brenmoor;
using namespace designtest;

TEST(Circle3D, ListsSphereThenPlaneReferencesAndFixesThemAll) {
    auto design = Design::create();
    auto center = Point3D::create(design, 1, 2, 0);
    auto sphere = Sphere3D::create(design, center, 5);
    // Taken after the point and the sphere have received their references, so the comparison below
    // concerns the circle alone.
    auto nextBefore = design->variables().nextRef();
    auto circle = Circle3D::create(design, sphere, design->referenceSystem().xy());

    EXPECT_EQ(design->variables().nextRef(), nextBefore);  // no variables of its own
    EXPECT_TRUE(listed(*design, circle.get()));
    EXPECT_EQ(circle->typeName(), "Circle3D");
    EXPECT_DOUBLE_EQ(circle->radius(), 5);
    EXPECT_EQ(circle->center(), center);

    auto refs = circle->allRefs();
    auto plane = design->referenceSystem().xy()->allRefs();
    std::vector<VarRef> expected{center->refX, center->refY, center->refZ, sphere->refRadius};
    expected.insert(expected.end(), plane.begin(), plane.end());
    EXPECT_EQ(refs, expected);

    // The circle owns no variables, so this must reach through to those of the sphere's centre,
    // the radius and the plane.
    circle->fixAll();
    for (auto ref : refs) EXPECT_TRUE(design->variables().isVariableFixed(ref)) << ref;
}

TEST(Ellipse3D, CentreIsTheMidpointOfTheFociAndAbsentValuesReadZero) {
    auto design = Design::create();
    auto f1 = Point3D::create(design, -3, 0, 0);
    auto f2 = Point3D::create(design, 3, 0, 0);
    auto on = Point3D::create(design, 0, 4, 0);
    // The distances from (0, 4, 0) to the foci are 5 + 5 = 10, so the major radius is 5. The foci
    // lie 3 from the centre, which makes the minor radius sqrt(25 - 9) = 4. The major axis points
    // from the first focus to the second, hence +1 in X.
    auto ellipse = Ellipse3D::create(design, f1, f2, on);

    EXPECT_EQ(ellipse->allRefs(), (std::vector<VarRef>{f1->refX, f1->refY, f1->refZ, f2->refX, f2->refY, f2->refZ,
                                                       on->refX, on->refY, on->refZ}));
    EXPECT_DOUBLE_EQ(ellipse->centerX(), 0);
    EXPECT_DOUBLE_EQ(ellipse->centerY(), 0);
    EXPECT_DOUBLE_EQ(ellipse->centerZ(), 0);
    EXPECT_DOUBLE_EQ(ellipse->majorRadius(), 5);
    EXPECT_DOUBLE_EQ(ellipse->minorRadius(), 4);
    EXPECT_DOUBLE_EQ(ellipse->majorAxisX(), 1);

    // focus2 without values in the table reads as the origin.
    auto g1 = Point3D::create(design, 4, 6, 8);
    auto g2 = Point3D::create(design, 0, 0, 0);
    auto lonely = Ellipse3D::create(design, g1, g2, on);
    // The table accessors demand the state lock. The erasing is done on a copy, which then
    // replaces the table while the fixed and driving marks are passed back as they were.
    design->withStateLock([&] {
        auto vars = design->variables().vars();
        vars.erase(g2->refX);
        vars.erase(g2->refY);
        vars.erase(g2->refZ);
        design->variables().replaceVariableState(
            vars, design->variables().fixedRefs(), design->variables().drivingRefs());
    });
    // Writes the value g1 already has, so the centre stays half of (4, 6, 8).
    g1->setX(4);
    EXPECT_DOUBLE_EQ(lonely->centerX(), 2);
    EXPECT_DOUBLE_EQ(lonely->centerY(), 3);
    EXPECT_DOUBLE_EQ(lonely->centerZ(), 4);
}

TEST(Segment3D, FamilyListsEndPointsThenTheCurve) {
    auto design = Design::create();
    auto a = Point3D::create(design, 0, 0, 0);
    auto b = Point3D::create(design, 1, 0, 0);
    // The circle is centred on a, which is also an end point of the arc below. References are not
    // merged, so a's three appear twice in the arc's list.
    auto circle = Circle3D::create(design, Sphere3D::create(design, a, 1), design->referenceSystem().xy());
    auto ellipse = Ellipse3D::create(design, a, b, Point3D::create(design, 0, 1, 0));

    auto line = LineSegment3D::create(design, a, b);
    auto arc = CircleSegment3D::create(design, circle, a, b);
    auto piece = EllipseSegment3D::create(design, ellipse, a, b);

    struct Case {
        std::shared_ptr<Segment3D> segment;
        std::string type;
        std::size_t count;
    };
    // The counts are 6 for the two end points plus the curve's own list: 3 centre + 1 radius + 6
    // plane = 10 for the circle, giving 16, and three points = 9 for the ellipse, giving 15.
    for (const auto& [segment, type, count] : std::vector<Case>{{Segment3D::create(design, a, b), "Segment3D", 6},
                                                                {line, "LineSegment3D", 6},
                                                                {arc, "CircleSegment3D", 16},
                                                                {piece, "EllipseSegment3D", 15}}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(segment->typeName(), type);
        auto refs = segment->allRefs();
        // Has to stop the test on a mismatch, because the next check steps six entries into the
        // list.
        ASSERT_EQ(refs.size(), count);
        EXPECT_EQ(std::vector<VarRef>(refs.begin(), refs.begin() + 6),
                  (std::vector<VarRef>{a->refX, a->refY, a->refZ, b->refX, b->refY, b->refZ}));
        EXPECT_TRUE(listed(*design, segment.get()));
    }
    auto arcRefs = arc->allRefs();
    EXPECT_EQ(std::vector<VarRef>(arcRefs.begin() + 6, arcRefs.end()), circle->allRefs());
}
