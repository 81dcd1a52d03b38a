/*
 * Checks the tangent handles a spline gives its control points and the cubic pieces built from
 * them. Each test makes a design, registers points in it through points() and passes them to
 * Spline3D::create, which already fills in the automatic handles. The tests then read those
 * handles, or first move a point or change modes and call updateAutoTangents(). Handles are
 * elements of the design with variables of their own, so several tests also compare the design's
 * element and variable counts around a refresh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Design/Design.hpp"
#include "Design/Elements/Spline3D.hpp"
#include "DesignTestSupport.hpp"

using namespace brenmoor;
using namespace designtest;
using Mode = SplineControlPoint3D::TangentMode;

namespace {
// Keeps the order of the list, so index i here is control point i of the spline. Equal coordinates
// still give separate point objects, which the coincident cases rely on.
std::vector<std::shared_ptr<Point3D>> points(const std::shared_ptr<Design>& design,
                                             std::initializer_list<Eigen::Vector3d> at) {
    std::vector<std::shared_ptr<Point3D>> out;
    for (const auto& p : at) out.push_back(Point3D::create(design, p.x(), p.y(), p.z()));
    return out;
}

// Bounds the length of the difference, not each component, by an absolute 1e-12; that suits only
// small coordinates like the ones used here.
void expectNear(const Eigen::Vector3d& actual, const Eigen::Vector3d& expected) {
    EXPECT_NEAR((actual - expected).norm(), 0, 1e-12) << actual.transpose() << " vs " << expected.transpose();
}
}  // namespace

TEST(Spline3DAutoTangents, BisectTheChordsWithThreeTenthsOfTheShorterOne) {
    auto design = Design::create();
    auto spline = Spline3D::create(design, points(design, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
    ASSERT_EQ(spline->pointCount(), 3);
    // Component of the unit vector at 45 degrees. The directions below have length 1, so scale
    // alone is the handle's length: at the corner the chords (10,0,0) and (0,10,0) give 0.3 × 10 =
    // 3.
    const double h = 1 / std::sqrt(2.0);

    struct Expectation {
        Eigen::Vector3d direction;
        double scale;
    };
    const Expectation expected[] = {{{1, 0, 0}, 3}, {{h, h, 0}, 3}, {{0, 1, 0}, 3}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& cp = spline->controlPoints[i];
        // Fatal on failure, because the handles are dereferenced below.
        ASSERT_TRUE(cp.outTangent && cp.inTangent);
        EXPECT_EQ(cp.tangentMode, Mode::auto_);
        expectNear(cp.outTangent->toVector(), expected[i].scale * expected[i].direction);
        // Handles are offsets from their control point, not positions, so the in-handle is the
        // exact negative of the out-handle.
        expectNear(cp.inTangent->toVector(), -expected[i].scale * expected[i].direction);
        EXPECT_TRUE(listed(*design, cp.outTangent.get()));
        // The out-handle's variables are made before the in-handle's.
        EXPECT_LT(cp.outTangent->refZ, cp.inTangent->refX);
    }
    // The ends of an open spline carry both handles too, although no piece arrives at the first
    // point.
    expectNear(spline->controlPoints[0].outTangent->toVector(), {3, 0, 0});
    expectNear(spline->controlPoints[0].inTangent->toVector(), {-3, 0, 0});
}

TEST(Spline3DAutoTangents, DegenerateChordsFallBack) {
    struct Case {
        const char* name;
        // Does not own its elements. The arrays behind it live as long as the cases array below,
        // so read a Case in place; a copy would not extend their life.
        std::initializer_list<Eigen::Vector3d> at;
        bool closed;
        int index;
        Eigen::Vector3d out;
    };
    // With no chord of any length there is neither direction nor scale, and the handle is the
    // plain unit X vector, never zero. In the closed case the chords (0,-10,0) and (10,0,0) bisect
    // to (1,-1,0)/√2, and 0.3 × 10 gives 3/√2 per component.
    const Case cases[] = {
        // The chords reverse: the incoming direction, 0.3 × min(10, 5).
        {"reversal", {{0, 0, 0}, {10, 0, 0}, {5, 0, 0}}, false, 1, {1.5, 0, 0}},
        {"all coincide", {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}}, false, 1, {1, 0, 0}},
        {"all coincide, end", {{2, 2, 2}, {2, 2, 2}}, false, 0, {1, 0, 0}},
        // Closed: point 0 sees (0,10) → (0,0) → (10,0).
        {"closed wraps", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, true, 0, {3 / std::sqrt(2.0), -3 / std::sqrt(2.0), 0}},
        // Only one chord counts: 0.3 × its length.
        {"one chord", {{0, 0, 0}, {0, 0, 0}, {4, 0, 0}}, false, 1, {1.2, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto design = Design::create();
        auto spline = Spline3D::create(design, points(design, c.at), c.closed);
        expectNear(spline->controlPoints[c.index].outTangent->toVector(), c.out);
        expectNear(spline->controlPoints[c.index].inTangent->toVector(), -c.out);
    }
}

TEST(Spline3DAutoTangents, LeavesSinglePointsAndManualModesAlone) {
    auto design = Design::create();
    // A lone point has no chord, so its handles stay null and readers must check for that.
    auto single = Spline3D::create(design, points(design, {{1, 2, 3}}));
    EXPECT_FALSE(single->controlPoints[0].outTangent);
    EXPECT_FALSE(single->controlPoints[0].inTangent);

    auto spline = Spline3D::create(design, points(design, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));
    // Four points with three coordinates each.
    EXPECT_EQ(spline->allRefs().size(), 12u);  // positions only, whatever handles exist
    // No point is left on auto_, so the refresh below has nothing it may replace.
    const Mode manual[] = {Mode::smooth, Mode::broken, Mode::corner, Mode::smooth};
    // Owning the old handles keeps their addresses in use, so a replacement could not pass the
    // pointer comparison by reusing one.
    std::vector<std::shared_ptr<Vector3D>> before;
    for (int i = 0; i < 4; ++i) {
        spline->controlPoints[i].tangentMode = manual[i];
        before.push_back(spline->controlPoints[i].outTangent);
    }
    auto elementsBefore = design->elements().size();
    // The counter reveals a handle that was made and dropped again, which an unchanged element
    // count would hide.
    auto nextBefore = design->variables().nextRef();
    spline->updateAutoTangents();
    EXPECT_EQ(design->elements().size(), elementsBefore);
    EXPECT_EQ(design->variables().nextRef(), nextBefore);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(spline->controlPoints[i].outTangent, before[i]);
}

TEST(Spline3DAutoTangents, ReplacedHandlesLeaveTheDesign) {
    auto design = Design::create();
    auto spline = Spline3D::create(design, points(design, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
    auto elementCount = design->elements().size();
    auto variableCount = design->withStateLock([&] { return design->variables().vars().size(); });
    // Held here so that the old handles' references can still be read after the design has let go
    // of them.
    auto oldOut = spline->controlPoints[1].outTangent;
    auto oldIn = spline->controlPoints[1].inTangent;

    // Moves the last point from (10,10,0) to (20,10,0), which changes the chord that reaches it
    // from (10,0,0).
    spline->controlPoints[2].position->setX(20);
    // Repeated so that handles left behind by each run would add up in the counts below.
    for (int run = 0; run < 5; ++run) spline->updateAutoTangents();

    EXPECT_EQ(design->elements().size(), elementCount);
    EXPECT_EQ(design->withStateLock([&] { return design->variables().vars().size(); }), variableCount);
    EXPECT_FALSE(listed(*design, oldOut.get()));
    EXPECT_FALSE(design->variables().variableValue(oldOut->refX).has_value());
    EXPECT_FALSE(design->variables().variableValue(oldIn->refZ).has_value());
    // The new handles follow the moved neighbour.
    // Chord (10, 10, 0): 0.3 × its length along its direction.
    expectNear(spline->controlPoints[2].outTangent->toVector(), {3, 3, 0});
}

TEST(Spline3DSegments, PiecesRunThroughTheControlPointsWithTheirHandles) {
    auto design = Design::create();
    auto open = Spline3D::create(design, points(design, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
    // An open spline has one piece fewer than points; the closed one below adds a piece from the
    // last point back to the first.
    auto pieces = open->segments();
    ASSERT_EQ(pieces.size(), 2u);
    expectNear(pieces[0].p0, {0, 0, 0});
    expectNear(pieces[0].c1, {3, 0, 0});
    expectNear(pieces[0].p3, {10, 0, 0});
    expectNear(open->point(0), {0, 0, 0});
    // The parameter runs from 0 to 1 over the whole spline, and the two pieces mirror each other,
    // so one half lands on their joint.
    expectNear(open->point(0.5), {10, 0, 0});
    expectNear(open->point(1), {10, 10, 0});
    // The derivative is by the piece's own parameter: 3 × (3,0,0), not doubled for the two pieces.
    expectNear(open->tangent(0), {9, 0, 0});  // 3 × (c1 − p0)

    auto closed = Spline3D::create(design, points(design, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}), true);
    EXPECT_EQ(closed->segments().size(), 3u);

    // A straight piece with handles on the chord is as long as the chord.
    auto line = Spline3D::create(design, points(design, {{0, 0, 0}, {6, 0, 0}}));
    EXPECT_NEAR(line->totalLength(), 6, 1e-9);
    // The control values 0, 1.8, 4.2 and 6 are not evenly spaced, so the second derivative
    // vanishes only at the middle, by symmetry.
    expectNear(line->segments()[0].secondDerivative(0.5), {0, 0, 0});
}
