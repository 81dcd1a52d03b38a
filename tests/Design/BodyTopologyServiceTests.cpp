/*
 * Checks where the corner points of extruded, revolved and lofted bodies end up, first when they
 * are generated and then when a parameter or plane changes. A test builds a body from a flat
 * outline and calls the service, which stores a topology on the body and reports the points by
 * name to a callback. The recorder keeps the same point objects the topology holds, so after
 * updateTopologyPositions it shows the new coordinates without another registration. Generation
 * has to come before an update, since a body without topology is skipped with a warning.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "Design/Bodies/BodyTopologyService.hpp"
#include "Design/Bodies/BodyTopologyServiceError.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "LogCapture.hpp"
#include "SettingsFixture.hpp"

using namespace brenmoor;
using V2 = Eigen::Vector2d;
using V3 = Eigen::Vector3d;
using Points = std::vector<V2>;

namespace {

// Listed counter-clockwise from the origin, with the centre at (5, 5). The index of a corner is
// the number at the end of the point names, so reordering the list breaks the expected positions.
const Points kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
// Lies well inside the square and shares its centre and winding, so it can serve as a hole or as
// the smaller end of a loft.
const Points kInnerSquare = {{4, 4}, {6, 4}, {6, 6}, {4, 6}};

// Collects what the service registers. The map answers where a named point is, the vector in which
// order the names came. A repeated name replaces the map entry but shows up twice in the vector.
struct Registered {
    std::map<std::string, std::shared_ptr<Point3D>> byName;
    std::vector<std::string> order;
    BodyTopologyService::RegisterPoint callback() {
        // The lambda keeps a pointer to this object, so the recorder has to outlive the call it is
        // handed to. Assigning an empty recorder between cases is fine, as the object stays in
        // place.
        return [this](const std::shared_ptr<Point3D>& p, const std::string& name) {
            byName[name] = p;
            order.push_back(name);
        };
    }
    V3 at(const std::string& name) const {
        auto it = byName.find(name);
        // A missing name gives NaN coordinates. The distance in expectClose is then NaN, which is
        // not less than the tolerance, so the check fails with a message instead of crashing on a
        // null point.
        return it == byName.end() ? V3::Constant(NAN) : it->second->toVector();
    }
};

void expectClose(const V3& actual, const V3& expected, const std::string& what) {
    EXPECT_LT((actual - expected).norm(), 1e-9) << what << ": " << actual.transpose() << " vs " << expected.transpose();
}

// A test gets its own design, service and recorder. Tests that loop over cases have to renew the
// design and the recorder themselves where leftover names would matter.
class BodyTopologyServiceTest : public SettingsFixture {
protected:
    std::shared_ptr<Design> design = Design::create();
    BodyTopologyService service;
    Registered registered;

    // The outline lies on the plane with index 0. The offset is set after create, so a caller can
    // change other fields such as draft or twist in the same way before generating.
    std::shared_ptr<ExtrudedBody> box(double distance, ExtrusionDirection direction, double offset = 0,
                                      std::optional<std::vector<Points>> holes = std::nullopt) {
        auto body = ExtrudedBody::create(Uuid(), "box",
                                         SketchProfile{0, kSquare, std::nullopt, std::move(holes), std::nullopt},
                                         design->variables().makeVarRef(distance), direction);
        body->offset = offset;
        return body;
    }
    void generate(ExtrudedBody& body) {
        // The xy plane and index 0 match the plane index in the profile that box uses, so points
        // land in plain x, y and z.
        service.generateExtrudeTopology(body, "box", *design->referenceSystem().xy(), 0, body.curvedBoundary,
                                        body.boundary, *design, registered.callback());
    }
    // The default axis is the line x = -5 along +y. It lies outside the square, so the corners sit
    // at distances 5 and 15 from it.
    std::shared_ptr<RevolvedBody> revolution(double angle, V2 axis1 = {-5, 0}, V2 axis2 = {-5, 1}) {
        return RevolvedBody::create(Uuid(), "rbody",
                                    SketchProfile{0, kSquare, std::nullopt, std::nullopt, std::nullopt}, axis1, axis2,
                                    design->variables().makeVarRef(angle));
    }
    void generate(RevolvedBody& body) {
        service.generateRevolveTopology(body, "rbody", *design->referenceSystem().xy(), 0, body.curvedBoundary,
                                        body.boundary, *design, registered.callback());
    }
};

TEST_F(BodyTopologyServiceTest, ExtrusionEndsByDirectionAndOffset) {
    struct Case {
        ExtrusionDirection direction;
        double offset;
        std::vector<std::pair<std::string, double>> lists;  // name prefix and height
        std::vector<std::string> absent;
    };
    // The heights follow from offset and distance. Positive gives 2 + 5 = 7, negative 2 - 5 = -3,
    // and symmetric splits its distance of 10 into 2 + 5 = 7 and 2 - 5 = -3. Base points appear
    // with a nonzero offset in the one-sided directions; at offset 0 there are none.
    const Case cases[] = {
        {ExtrusionDirection::positive, 0, {{"box_v", 5}}, {"box_b0", "box_pos_v0", "box_neg_v0"}},
        {ExtrusionDirection::positive, 2, {{"box_v", 7}, {"box_b", 2}}, {"box_pos_v0"}},
        {ExtrusionDirection::negative, 0, {{"box_v", -5}}, {"box_b0"}},
        {ExtrusionDirection::negative, 2, {{"box_v", -3}, {"box_b", 2}}, {}},
        {ExtrusionDirection::symmetric, 0, {{"box_pos_v", 5}, {"box_neg_v", -5}}, {"box_v0", "box_b0"}},
        {ExtrusionDirection::symmetric, 2, {{"box_pos_v", 7}, {"box_neg_v", -3}}, {"box_v0", "box_b0"}},
    };
    for (const auto& c : cases) {
        // The cases use the same point names, so a recorder left from the case before would make
        // the checks for absent names fail.
        design = Design::create();
        registered = {};
        const double distance = c.direction == ExtrusionDirection::symmetric ? 10 : 5;
        auto body = box(distance, c.direction, c.offset);
        const auto fixedCount = [&] {
            // The fixed set is read under the state lock.
            return design->withStateLock([&] { return design->variables().fixedRefs().size(); });
        };
        // Taken after the body has been made, so what the design itself has fixed is left out of
        // the difference.
        const auto fixedBefore = fixedCount();
        generate(*body);
        const std::string what = displayName(c.direction) + " offset " + std::to_string(c.offset);
        ASSERT_TRUE(body->topology()) << what;
        for (const auto& [prefix, z] : c.lists) {
            for (int i = 0; i < 4; ++i) {
                const std::string name = prefix + std::to_string(i);
                expectClose(registered.at(name), V3(kSquare[i].x(), kSquare[i].y(), z), what + " " + name);
                EXPECT_TRUE(design->variables().isVariableFixed(registered.byName[name]->refX)) << name;
            }
        }
        for (const auto& name : c.absent) EXPECT_EQ(registered.byName.count(name), 0u) << what << " " << name;
        // Four corners with three coordinates give 12 fixed variables per list: 12 for one end, 24
        // for two.
        EXPECT_EQ(fixedCount() - fixedBefore, 12 * c.lists.size()) << what;
        const auto& topo = *body->topology();
        EXPECT_EQ(topo.baseEndPoints.has_value(), c.direction != ExtrusionDirection::symmetric && c.offset != 0)
            << what;
        EXPECT_EQ(topo.negativeEndPoints.has_value(), c.direction == ExtrusionDirection::symmetric) << what;
        // The flat outline is kept as drawn, without offset or direction, so an update can start
        // from it again.
        EXPECT_EQ(topo.baseVertices2D, kSquare);
        EXPECT_FALSE(topo.holeTopologies) << what;
    }
}

TEST_F(BodyTopologyServiceTest, PointsRegisterListByListInCreationOrder) {
    auto body = box(10, ExtrusionDirection::symmetric, 0, std::vector<Points>{kInnerSquare});
    generate(*body);
    // The outline comes before the holes and the positive end before the negative one, both for
    // the outline and within the hole.
    const std::vector<std::string> expected = {"box_pos_v0",    "box_pos_v1",    "box_pos_v2",    "box_pos_v3",
                                               "box_neg_v0",    "box_neg_v1",    "box_neg_v2",    "box_neg_v3",
                                               "box_pos_h0_v0", "box_pos_h0_v1", "box_pos_h0_v2", "box_pos_h0_v3",
                                               "box_neg_h0_v0", "box_neg_h0_v1", "box_neg_h0_v2", "box_neg_h0_v3"};
    EXPECT_EQ(registered.order, expected);
    expectClose(registered.at("box_neg_h0_v2"), V3(6, 6, -5), "hole corner at the negative end");
}

TEST_F(BodyTopologyServiceTest, DraftMovesFarOutlineOutwardAndHolesInward) {
    auto body = box(5, ExtrusionDirection::positive, 0, std::vector<Points>{kInnerSquare});
    body->draftDegrees = 10;
    generate(*body);
    // The sideways shift at height 5 is 5 * tan(10°), about 0.88.
    const double lateral = 5 * std::tan(10 * M_PI / 180);
    // The expected positions use the same miter vectors as the topology code, so they cannot
    // reveal a wrong sign. The two plain comparisons at the end of the test check the direction on
    // their own.
    const auto outer = BodyTopology::draftMiterVectors(kSquare, true);
    const auto inner = BodyTopology::draftMiterVectors(kInnerSquare, false);
    for (int i = 0; i < 4; ++i) {
        const V2 o = kSquare[i] + outer[i] * lateral;
        const V2 h = kInnerSquare[i] + inner[i] * lateral;
        expectClose(registered.at("box_v" + std::to_string(i)), V3(o.x(), o.y(), 5), "outline");
        expectClose(registered.at("box_h0_v" + std::to_string(i)), V3(h.x(), h.y(), 5), "hole");
    }
    // The first corner moves away from the square's centre, the hole's towards it.
    EXPECT_LT(registered.at("box_v0").x(), 0);
    EXPECT_GT(registered.at("box_h0_v0").x(), 4);
}

TEST_F(BodyTopologyServiceTest, SkippedHoleKeepsItsIndex) {
    // The second hole is empty and gets skipped; the third is a triangle, so its last point is v2.
    auto body = box(5, ExtrusionDirection::positive, 0,
                    std::vector<Points>{kInnerSquare, Points{}, Points{{1, 1}, {2, 1}, {2, 2}}});
    generate(*body);
    ASSERT_TRUE(body->topology()->holeTopologies);
    // Two entries for three holes: the position in this list is not the number in the names, where
    // the third hole is still h2.
    EXPECT_EQ(body->topology()->holeTopologies->size(), 2u);
    EXPECT_EQ(registered.byName.count("box_h0_v3"), 1u);
    EXPECT_EQ(registered.byName.count("box_h2_v2"), 1u);
    EXPECT_EQ(registered.byName.count("box_h1_v0"), 0u);
}

TEST_F(BodyTopologyServiceTest, EmptyProfileThrowsAndLeavesTheDesignUnchanged) {
    auto body = ExtrudedBody::create(Uuid(), "box", SketchProfile{0, {}, std::nullopt, std::nullopt, std::nullopt},
                                     design->variables().makeVarRef(5), ExtrusionDirection::positive);
    const auto elements = design->elements().size();
    // Read after the body has been made, because its distance has already taken a variable.
    const auto next = design->variables().nextRef();
    try {
        generate(*body);
        FAIL() << "no error";
    } catch (const BodyTopologyServiceError& error) {
        EXPECT_EQ(error.description(), "Body topology generation failed for 'box': boundary produced no vertices.");
    }
    EXPECT_EQ(design->elements().size(), elements);
    // An unchanged counter shows that no variable was taken and given back; the error has to come
    // before the first point is made.
    EXPECT_EQ(design->variables().nextRef(), next);
    EXPECT_FALSE(body->topology());
}

TEST_F(BodyTopologyServiceTest, WholeTurnsMakeNoPointsAQuarterTurnDoes) {
    // The sign and the number of turns make no difference. After a whole turn the end lies on the
    // start, so there is no separate end face to mark.
    for (double angle : {360.0, 720.0, -360.0}) {
        auto body = revolution(angle);
        const auto elements = design->elements().size();
        generate(*body);
        EXPECT_FALSE(body->topology()) << angle;
        EXPECT_EQ(design->elements().size(), elements) << angle;
    }
    auto body = revolution(90);
    generate(*body);
    ASSERT_TRUE(body->topology());
    // About the axis x = -5 along +y: (10, 0, 0) goes to (-5, 0, -15).
    expectClose(registered.at("rbody_v1"), V3(-5, 0, -15), "turned corner");
    // This corner starts at (0, 10, 0), 5 away from the axis, so a quarter turn puts it 5 below
    // the axis at the same y.
    expectClose(registered.at("rbody_v3"), V3(-5, 10, -5), "turned corner");
}

// Two equal axis points give no direction to turn about. This is reported in the log and not
// thrown, unlike the empty profile.
TEST_F(BodyTopologyServiceTest, CoincidentAxisWarnsAndMakesNothing) {
    LogCapture log;
    auto body = revolution(90, {1, 1}, {1, 1});
    const auto elements = design->elements().size();
    generate(*body);
    EXPECT_FALSE(body->topology());
    EXPECT_EQ(design->elements().size(), elements);
    EXPECT_TRUE(log.contains("Revolve 'rbody': axis points coincide; no topology points."));
}

TEST_F(BodyTopologyServiceTest, LoftPointsLieOnTheEndPlane) {
    auto o = Point3D::create(design, 0, 0, 20);
    auto n = Vector3D::create(design, 0, 0, 1);
    // add returns the index of the new plane, which the second profile and the topology use to
    // find it again.
    const int end = design->referenceSystem().add(Plane3D::create(design, o, n), "Top");
    auto body = LoftedBody::create(Uuid(), "lbody", SketchProfile{0, kSquare, std::nullopt, std::nullopt, std::nullopt},
                                   SketchProfile{end, kInnerSquare, std::nullopt, std::nullopt, std::nullopt});
    // The service is given the end plane and its index, and registers the four corners of the end
    // profile only; the start profile gets no points.
    service.generateLoftTopology(
        *body, "lbody", *design->referenceSystem().list()[end], end, *design, registered.callback());
    ASSERT_TRUE(body->topology());
    EXPECT_EQ(body->topology()->sourcePlaneIndex, end);
    EXPECT_EQ(registered.order.size(), 4u);
    expectClose(registered.at("lbody_v2"), V3(6, 6, 20), "end corner");

    // Moving the end plane carries the points along.
    design->variables().setVariableValue(o->refZ, 30);
    // Just the z variable of the plane's origin was changed, from 20 to 30. The update has to read
    // the plane again and not reuse the position from generation.
    body->updateTopologyPositions(*design);
    expectClose(registered.at("lbody_v2"), V3(6, 6, 30), "end corner after the plane moved");
}

class TopologyUpdate : public BodyTopologyServiceTest {
protected:
    // The square's corner i turned by degrees about its centre, at height z.
    static V3 turned(int i, double degrees, double z) {
        // Positive angles turn counter-clockwise. For corner 0 and 90 degrees, d is (-5, -5) and
        // the result is (10, 0), the place of corner 1.
        const double phi = degrees * M_PI / 180;
        const V2 d = kSquare[i] - V2(5, 5);
        return {
            5 + std::cos(phi) * d.x() - std::sin(phi) * d.y(), 5 + std::sin(phi) * d.x() + std::cos(phi) * d.y(), z};
    }
};

// With offset 2, distance 8 puts the far end at 2 + 8 = 10, and after the change of direction at 2
// - 8 = -6. The base depends on the offset alone and stays at 2.
TEST_F(TopologyUpdate, FarPointsFollowTheDistanceAndDirection) {
    auto body = box(5, ExtrusionDirection::positive, 2);
    generate(*body);
    design->variables().setVariableValue(body->refDistance, 8);
    body->updateTopologyPositions(*design);
    expectClose(registered.at("box_v1"), V3(10, 0, 10), "far point 3 further");
    expectClose(registered.at("box_b1"), V3(10, 0, 2), "base stays");
    body->direction = ExtrusionDirection::negative;
    body->updateTopologyPositions(*design);
    expectClose(registered.at("box_v1"), V3(10, 0, -6), "far point on the other side");
    expectClose(registered.at("box_b1"), V3(10, 0, 2), "base stays");
    // The result depends only on the parameters.
    body->updateTopologyPositions(*design);
    expectClose(registered.at("box_v1"), V3(10, 0, -6), "second run");
}

TEST_F(TopologyUpdate, TwistTurnsEachEndByItsHeight) {
    struct Case {
        ExtrusionDirection direction;
        double offset;
        std::vector<std::tuple<std::string, double, double>> expected;  // prefix, degrees, z
    };
    // A twist of 90 degrees over a distance of 10 is 9 degrees per unit of height above the sketch
    // plane, offset included: height 12 gives 108 and height 2 gives 18. For the negative
    // direction the height counts along the extrusion, so z = -10 turns by +90 and not by -90.
    const Case cases[] = {
        {ExtrusionDirection::symmetric, 0, {{"box_pos_v", 45, 5}, {"box_neg_v", -45, -5}}},
        {ExtrusionDirection::positive, 2, {{"box_v", 108, 12}, {"box_b", 18, 2}}},
        {ExtrusionDirection::negative, 0, {{"box_v", 90, -10}}},
    };
    for (const auto& c : cases) {
        design = Design::create();
        registered = {};
        auto body = box(10, c.direction, c.offset);
        body->twistDegrees = 90;
        generate(*body);
        // The positions are checked after an update, so this covers the path that recomputes
        // existing points.
        body->updateTopologyPositions(*design);
        for (const auto& [prefix, degrees, z] : c.expected) {
            for (int i = 0; i < 4; ++i) {
                expectClose(registered.at(prefix + std::to_string(i)), turned(i, degrees, z),
                            prefix + std::to_string(i) + " " + displayName(c.direction));
            }
        }
    }
}

TEST_F(TopologyUpdate, DraftedHolesShrinkWhereTheOutlineGrows) {
    auto body = box(5, ExtrusionDirection::positive, 0, std::vector<Points>{kInnerSquare});
    body->draftDegrees = 10;
    generate(*body);
    // These are copies of the coordinates, so the updates below do not change them.
    const V3 outer = registered.at("box_v0"), hole = registered.at("box_h0_v0");
    // Going to 1 and back to 5 has to restore the drafted positions. An update that shifted points
    // from where they last were, or mixed up the outline and hole directions, would not get back
    // there.
    design->variables().setVariableValue(body->refDistance, 1);
    body->updateTopologyPositions(*design);
    design->variables().setVariableValue(body->refDistance, 5);
    body->updateTopologyPositions(*design);
    expectClose(registered.at("box_v0"), outer, "outline back where generation put it");
    expectClose(registered.at("box_h0_v0"), hole, "hole back where generation put it");
}

TEST_F(TopologyUpdate, RevolutionTurnsOnByTheAngleAndStopsAtAWholeTurn) {
    auto body = revolution(90);
    generate(*body);
    design->variables().setVariableValue(body->refAngle, 180);
    body->updateTopologyPositions(*design);
    // The corner is 15 from the axis at x = -5, so half a turn takes it from x = 10 to x = -20.
    expectClose(registered.at("rbody_v1"), V3(-20, 0, 0), "half a turn");
    design->variables().setVariableValue(body->refAngle, 360);
    body->updateTopologyPositions(*design);
    // The point stays at the last valid place and does not go back to x = 10, where a full turn
    // would put it.
    expectClose(registered.at("rbody_v1"), V3(-20, 0, 0), "a whole turn moves nothing");
}

TEST_F(TopologyUpdate, MissingPlaneOrTopologyWarnsAndMovesNothing) {
    LogCapture log;
    // One index past the planes a new design has and one below zero, so both ends of the range are
    // covered.
    for (int index : {3, -1}) {
        auto body = box(5, ExtrusionDirection::positive);
        generate(*body);
        // Changed after generation, which was done with a valid plane; the body therefore has
        // points that a wrong update could move.
        body->sourcePlaneIndex = index;
        design->variables().setVariableValue(body->refDistance, 8);
        body->updateTopologyPositions(*design);
        // Read through the body's own topology, as both rounds register the same names. The height
        // stays 5 although the distance is now 8.
        expectClose(body->topology()->farEndPoints[0]->toVector(), V3(0, 0, 5), "unmoved");
        EXPECT_TRUE(log.contains("Extrude 'box' references missing source plane index " + std::to_string(index) + "."));
    }
    // This body was never generated, so the update has to stop at the missing topology before it
    // looks for points.
    auto bare = revolution(90);
    bare->updateTopologyPositions(*design);
    EXPECT_TRUE(log.contains("Revolve 'rbody' has no topology; skipping topology update."));
}

// The same move as in the direct tests, but started by the design: the refresh finds the body in
// the lists and updates it.
TEST_F(TopologyUpdate, DesignRefreshMovesThePoints) {
    auto body = box(5, ExtrusionDirection::positive);
    generate(*body);
    // Generating does not add the body to the design. Without this line the refresh would not
    // reach it and the points would stay at height 5.
    design->bodies().addBody(body);
    design->variables().setVariableValue(body->refDistance, 9);
    design->refreshDerivedGeometry();
    expectClose(registered.at("box_v2"), V3(10, 10, 9), "after refresh");
}

}  // namespace
