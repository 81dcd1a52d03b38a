/*
 * Checks the field of a loft through several sections: its section parameters, segment tangent
 * scales, values, bounding box and rounded edge. The fixture puts horizontal planes into a design,
 * pairs them with square outlines and builds the leaf from the resulting body. The tests then read
 * the leaf's public arrays and compare evaluate and evaluate8 with values worked out by hand, or
 * with SDFLoftedPolygon where two sections make the lofts equal. Sections that cannot be lofted
 * must give greatestFloat from both forms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Design/Bodies/MultiLoftedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/LaneMath.hpp"
#include "Design/Fields/SDFLoftedPolygon.hpp"
#include "Design/Fields/SDFMultiLoftedPolygon.hpp"
#include "FieldTestSupport.hpp"
#include "LogCapture.hpp"
#include "ProfileBodies.hpp"
#include "TestLeaves.hpp"

using namespace brenmoor;
using namespace profilebodies;
using Eigen::Vector3f;

namespace {

// The square of half-width w about the origin, counter-clockwise from (−w, −w).
class MultiLoftedLeafTest : public ::testing::Test {
protected:
    SDFMultiLoftedPolygon leaf(const MultiLoftedBody& body, float edgeRadius = 0) {
        return SDFMultiLoftedPolygon(body, *design, std::nullopt, edgeRadius);
    }
    // Squares of the given half-widths on horizontal planes at the given heights.
    SDFMultiLoftedPolygon squares(const std::vector<double>& heights, const std::vector<double>& halfWidths,
                                  float edgeRadius = 0) {
        // The lists run in parallel, so halfWidths needs at least as many entries as heights.
        // Height 0 reuses planeXY; another height adds a plane to the design, which must happen
        // before the leaf is built, since an unknown plane makes the leaf empty.
        std::vector<int> planes;
        std::vector<Outline> outlines;
        for (std::size_t i = 0; i < heights.size(); ++i) {
            planes.push_back(heights[i] == 0 ? planeXY : horizontalPlane(design, heights[i]));
            outlines.push_back(square(halfWidths[i]));
        }
        return leaf(*multiLoft(planes, outlines), edgeRadius);
    }

    std::shared_ptr<Design> design = Design::create();
    LogCapture log;
};

void expectFloats(const std::vector<float>& actual, const std::vector<float>& expected, const char* what) {
    // A failed ASSERT returns from this helper only: it prevents indexing past the shorter list,
    // but the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6f) << what << " " << i;
}

void expectEverywhereGreatest(const SDFEvaluable& field) {
    for (const Vector3f& p : {Vector3f(0, 0, 0), Vector3f(0, 0, 0.5f), Vector3f(3, -2, 7)}) {
        EXPECT_EQ(field.evaluate(p), greatestFloat) << p.transpose();
    }
    // The lanes differ in x, so a lane that was computed instead of filled with greatestFloat
    // would show up by its index.
    const Float8 lanes = field.evaluate8(Float8(0, 1, 2, 3, 4, 5, 6, 7), Float8(0), Float8(0.5f));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(lanes[i], greatestFloat) << i;
}

}  // namespace

TEST_F(MultiLoftedLeafTest, ThreeSectionsBulgeBetweenTheirSquares) {
    const auto field = squares({0, 1, 3}, {1, 2, 1});
    // The heights divided by their span: 0/3, 1/3 and 3/3. At the middle section the tangent
    // scales are each segment's share of the two spans around it, 1/3 and 2/3; at the outer
    // sections they are 1.
    expectFloats(field.params, {0, 1.0f / 3, 1}, "params");
    expectFloats(field.segTanA, {1, 2.0f / 3}, "segTanA");
    expectFloats(field.segTanB, {1.0f / 3, 1}, "segTanB");
    // Straight lines would give half-width 1.5 at z = 0.5; the curve gives 1.625.
    EXPECT_NEAR(field.evaluate({1.5f, 0, 0.5f}), -0.125f, 1e-5f);
    // Half way along segment 0 the cubic gives the mean (1 + 2)/2 plus an eighth of the tangent
    // difference. The first section stands in for its missing predecessor, so the start tangent is
    // 1·(2 − 1) = 1; the end tangent is 1/3·(1 − 1) = 0. That makes 1.5 + 0.125 = 1.625.
    EXPECT_NEAR(field.evaluate({1.625f, 0, 0.5f}), 0, 1e-5f);
    // In a section plane the point meets that section's own loop.
    EXPECT_NEAR(field.evaluate({2, 0, 1}), 0, 1e-5f);
    // Beyond the last plane the value grows with the distance to its cap.
    EXPECT_NEAR(field.evaluate({0, 0, 5}), 2, 1e-5f);
    expectEightLanesMatch(field, -3, 4, "three sections");
}

TEST_F(MultiLoftedLeafTest, OriginsOutOfOrderGetUniformParameters) {
    const int a = horizontalPlane(design, 2);
    const int b = horizontalPlane(design, 1);
    // The heights run 0, 2, 1, so parameters taken from them would not increase; the sections are
    // spaced evenly instead.
    const auto field = leaf(*multiLoft({planeXY, a, b}, {square(1), square(1), square(1)}));
    expectFloats(field.params, {0, 0.5f, 1}, "params");
}

TEST_F(MultiLoftedLeafTest, TwoSectionsAreARuledLoft) {
    const int top = horizontalPlane(design, 4);
    const auto field = leaf(*multiLoft({planeXY, top}, {square(2), square(1)}));
    expectFloats(field.params, {0, 1}, "params");
    expectFloats(field.segTanA, {1}, "segTanA");
    expectFloats(field.segTanB, {1}, "segTanB");
    // With only two sections both tangents equal the difference between them, which reduces the
    // cubic to a straight line. The field must then agree with the ruled leaf inside, beside,
    // above and below the loft.
    const auto ruled = SDFLoftedPolygon(*loft(planeXY, square(2), top, square(1)), *design, std::nullopt, 0);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-3, 5);
    for (int i = 0; i < 200; ++i) {
        const Vector3f p(coordinate(random), coordinate(random), coordinate(random));
        EXPECT_NEAR(field.evaluate(p), ruled.evaluate(p), 1e-5f) << p.transpose();
    }
}

TEST_F(MultiLoftedLeafTest, LocateClampsToTheEndSegments) {
    const auto field = squares({0, 1, 3}, {1, 2, 1});
    struct Case {
        float s;
        int seg;
        float u;
    };
    // Segment 0 covers s from 0 to 1/3 and segment 1 from 1/3 to 1, so 1/6 gives u = (1/6)/(1/3) =
    // 0.5 and 2/3 gives u = (2/3 − 1/3)/(2/3) = 0.5. Values outside [0, 1] stick to the nearest
    // end.
    const Case cases[] = {{-0.5f, 0, 0}, {0, 0, 0}, {1.0f / 6, 0, 0.5f}, {2.0f / 3, 1, 0.5f}, {1, 1, 1}, {1.5f, 1, 1}};
    for (const auto& c : cases) {
        const auto location = field.locate(c.s);
        EXPECT_EQ(location.seg, c.seg) << c.s;
        EXPECT_NEAR(location.u, c.u, 1e-6f) << c.s;
    }
}

TEST_F(MultiLoftedLeafTest, EightPointsOverTwoSegmentsAreTheScalarValues) {
    const auto field = squares({0, 1, 3}, {1, 2, 1});
    const Float8 xs(0.5f, 1.2f, -1.4f, 0, 1.7f, 0.3f, -2, 1);
    const Float8 ys(0, 0.4f, 0.1f, 1.5f, 0, -0.6f, 0, 1);
    // Lanes 0, 1, 2 and 6 lie below the middle section at z = 1, the others above it, so one call
    // has to handle both segments. The comparison is exact, not within a tolerance.
    const Float8 zs(0.2f, 0.6f, 0.9f, 1.5f, 2.2f, 2.8f, 0.5f, 1.1f);
    const Float8 lanes = field.evaluate8(xs, ys, zs);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(lanes[i], field.evaluate({xs[i], ys[i], zs[i]})) << i;
}

TEST_F(MultiLoftedLeafTest, TooFewSectionsAreEmpty) {
    const int one = horizontalPlane(design, 2);
    const auto single = leaf(*multiLoft({one}, {square(1)}));
    expectFloats(single.params, {0}, "params");
    EXPECT_TRUE(single.segTanA.empty());
    expectEverywhereGreatest(single);
    // The field is empty, yet the box still encloses the one section, flat at z = 2.
    EXPECT_TRUE(single.boundingBox().min.isApprox(Vector3f(-1, -1, 2)));
    EXPECT_TRUE(single.boundingBox().max.isApprox(Vector3f(1, 1, 2)));
    const auto none = leaf(*multiLoft({}, {}));
    expectEverywhereGreatest(none);
    EXPECT_TRUE(none.boundingBox().min.isZero());
    EXPECT_TRUE(none.boundingBox().max.isZero());
}

TEST_F(MultiLoftedLeafTest, EdgeRadiusRoundsTheSideToCapEdge) {
    const auto sharp = squares({0, 2}, {1, 1});
    const auto rounded = squares({0, 2}, {1, 1}, 0.3f);
    const Vector3f edge(1, 0, 2);
    EXPECT_NEAR(sharp.evaluate(edge), 0, 1e-6f);
    // On the edge the side distance and the cap distance are both 0, so rounding with radius r
    // gives √(r² + r²) − r, here about 0.124.
    EXPECT_NEAR(rounded.evaluate(edge), 0.3f * (std::sqrt(2.0f) - 1), 1e-6f);
    EXPECT_NEAR(rounded.evaluate8(Float8(1), Float8(0), Float8(2))[5], 0.3f * (std::sqrt(2.0f) - 1), 1e-6f);
    // Each point has a side or cap distance of at most −0.3, where the rounding has no effect:
    // (0.6, 0, 1.5) is 0.4 inside the side and 0.5 below the cap.
    for (const Vector3f& p : {Vector3f(0, 0, 1), Vector3f(0.6f, 0, 1.5f), Vector3f(0, 0, 3)}) {
        EXPECT_NEAR(sharp.evaluate(p), rounded.evaluate(p), 1e-6f) << p.transpose();
    }
    expectEightLanesMatch(rounded, -2, 3, "rounded prism");
}

TEST_F(MultiLoftedLeafTest, BoxEnclosesTheBulge) {
    // Half-widths 1, 2, 2: between the last two sections the corners swing
    // out to about 2.0741.
    const auto field = squares({0, 1, 2}, {1, 2, 2});
    const auto box = field.boundingBox();
    // The box is wider than the curve. In the last segment the start tangent is 1/2·(2 − 1) = 0.5,
    // and a third of it added to the half-width gives 2 + 0.5/3 = 2.1667, the reach of the Bézier
    // control points.
    EXPECT_NEAR(box.max.x(), 2.1666667f, 1e-5f);
    EXPECT_NEAR(box.min.y(), -2.1666667f, 1e-5f);
    EXPECT_NEAR(box.min.z(), 0, 1e-6f);
    EXPECT_NEAR(box.max.z(), 2, 1e-6f);
    float widest = 0;
    for (int i = 0; i <= 1000; ++i) {
        const float t = static_cast<float>(i) / 1000;
        const auto& s = field.sectionsWorld;
        for (std::size_t k = 0; k < s[0].size(); ++k) {
            // The last section is passed twice because none follows it.
            const Vector3f p = SDFMultiLoftedPolygon::catmullRom4(
                s[0][k], s[1][k], s[2][k], s[2][k], t, field.segTanA[1], field.segTanB[1]);
            widest = std::max(widest, p.cwiseAbs().maxCoeff());
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_GE(p[axis], box.min[axis]);
                EXPECT_LE(p[axis], box.max[axis]);
            }
        }
    }
    // The curve is 2 + 0.5·(t³ − 2t² + t), largest at t = 1/3, where it adds 0.5·4/27 = 0.0741.
    EXPECT_NEAR(widest, 2.0741f, 1e-3f);
}

TEST_F(MultiLoftedLeafTest, UnreadableSectionsGiveAnEmptyLeaf) {
    // A one-point section keeps its one point: the counts differ.
    const int mid = horizontalPlane(design, 1);
    const int top = horizontalPlane(design, 2);
    const auto onePoint = leaf(*multiLoft({planeXY, mid, top}, {square(1), {{0, 0}}, square(1)}));
    expectEverywhereGreatest(onePoint);
    EXPECT_TRUE(onePoint.boundingBox().min.isApprox(Vector3f(-1, -1, 0)));
    EXPECT_TRUE(onePoint.boundingBox().max.isApprox(Vector3f(1, 1, 2)));
    // Fewer outlines than planes.
    auto shortLists = multiLoft({planeXY, mid, top}, {square(1), square(1), square(1)});
    shortLists->sectionBoundaries.pop_back();
    expectEverywhereGreatest(leaf(*shortLists));
    // Differing point counts and short lists empty the leaf silently; only the missing plane below
    // is logged, so this check has to come before that leaf is built.
    EXPECT_TRUE(log.take(AppLogCategory::mesh).empty());
    // A plane the design does not have.
    const auto missing = leaf(*multiLoft({planeXY, 9, top}, {square(1), square(1), square(1)}));
    EXPECT_EQ(log.take(AppLogCategory::mesh),
              std::vector<std::string>{
                  "Multi-loft SDF 'Multi' uses sketch plane 9, which does not exist; the body will be empty."});
    expectEverywhereGreatest(missing);
    EXPECT_TRUE(missing.boundingBox().min.isZero());
    EXPECT_TRUE(missing.boundingBox().max.isZero());
}

TEST_F(MultiLoftedLeafTest, BodyBuildsItsLeafWithItsEdgeRadius) {
    auto body = multiLoft({planeXY, horizontalPlane(design, 2)}, {square(1), square(1)});
    body->edgeRadius = 0.3;
    const auto field = body->makeSDF(*design);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->typeName(), "SDFMultiLoftedPolygon");
    // With radius 0 this edge point would read 0, so the value shows that makeSDF passes the
    // body's radius on.
    EXPECT_NEAR(field->evaluate({1, 0, 2}), 0.3f * (std::sqrt(2.0f) - 1), 1e-6f);
}
