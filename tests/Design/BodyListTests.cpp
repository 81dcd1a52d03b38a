/*
 * Exercises the body lists of a design: adding, ordering, finding, exporting and removing bodies,
 * and what a removal does to the points and variables that a body brought along. Small helpers
 * build bodies without adding them to a list, so a test decides itself when and in which order
 * addBody is called. Bodies refer to each other by name, while their lengths, angles and points
 * live as variables in the design, and the tests read these back after a removal or a cleanup.
 * Change announcements are counted too: willChange is seen at once, didChange after the main queue
 * has been drained.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ChangeCount.hpp"
#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/MultiLoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Bodies/TransformedBody.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "DesignTestSupport.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;
using namespace designtest;

namespace {
// Small bodies without geometry: the lists only read names, ids, flags,
// meshes, topology points and the links between bodies.
std::shared_ptr<ExtrudedBody> extrusion(const std::shared_ptr<Design>& design, const std::string& name) {
    // The distance becomes a design variable holding 5, which the cleanup test later reads back
    // through refDistance. Nothing is added to the lists here; the caller has to do that.
    return ExtrudedBody::create(Uuid(), name,
                                SketchProfile{0, {{0, 0}, {1, 0}, {0, 1}}, std::nullopt, std::nullopt, std::nullopt},
                                design->variables().makeVarRef(5), ExtrusionDirection::positive);
}

// The axis runs along y through the origin and the profile spans x from 1 to 2, so the two do not
// touch. The 360 is stored as a design variable and read back by the cleanup test.
std::shared_ptr<RevolvedBody> revolution(const std::shared_ptr<Design>& design, const std::string& name) {
    return RevolvedBody::create(Uuid(), name,
                                SketchProfile{0, {{1, 0}, {2, 0}, {2, 1}}, std::nullopt, std::nullopt, std::nullopt},
                                {0, 0}, {0, 1}, design->variables().makeVarRef(360));
}

// Inputs are plain names and nothing checks here that such bodies exist. The dependents test
// relies on this when it names inputs that are never added.
std::shared_ptr<BooleanBody> boolean(const std::string& name, std::vector<std::string> inputs) {
    return BooleanBody::create(Uuid(), name, CSGOperation::union_, std::move(inputs));
}

// The source is given by name as well, so a transform can be added before, or without, the body it
// copies.
std::shared_ptr<TransformedBody> transformed(const std::string& name, const std::string& source) {
    return TransformedBody::create(Uuid(), name, source, BodyTransformSpec::copy(), Eigen::Matrix4d::Identity());
}

// Builds an instance together with its part objects. With an empty name list it has no parts,
// which the removal of a never placed instance makes use of.
std::shared_ptr<ComponentInstanceBody> instance(const std::string& name, const std::vector<std::string>& partNames) {
    auto inst = ComponentInstanceBody::create(
        Uuid(), name, "bracket", std::nullopt, partNames, {}, Eigen::Matrix4d::Identity());
    // create gets the part names, but the part objects are pushed here by hand, in the same order,
    // so parts[i] carries partNames[i].
    for (const auto& partName : partNames) {
        inst->parts.push_back(InstancePart::create(Uuid(), partName, partName, nullptr, std::nullopt, true));
    }
    return inst;
}

// Makes a point on the x axis with its coordinates fixed, so that a test can see the list entry,
// the variables and the fixed marks disappear when the point is detached.
std::shared_ptr<Point3D> fixedPoint(const std::shared_ptr<Design>& design, double x) {
    auto p = Point3D::create(design, x, 0, 0);
    p->fixAll();
    return p;
}

// The smallest mesh with a face: three vertices and one index triple. It gives a body something to
// export without running any mesher.
std::shared_ptr<const ExtrudedMesh> triangle() {
    auto mesh = std::make_shared<ExtrudedMesh>();
    mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->indices = {0, 1, 2};
    return mesh;
}

// Asks whether a value exists, not what it is, so a coordinate of 0 still counts. One remaining
// variable makes the result true; expecting false therefore demands that x, y and z are gone
// together.
bool hasVariables(const Design& design, const Point3D& p) {
    return design.variables().variableValue(p.refX) || design.variables().variableValue(p.refY) ||
           design.variables().variableValue(p.refZ);
}

// Keeps the order of the list, so comparing the result checks the sequence as well as the content.
std::vector<std::string> names(const std::vector<std::shared_ptr<Body>>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) out.push_back(b->name());
    return out;
}
}  // namespace

// Observers learn of a change of the lists from the design's didChange, once
// per turn; a request that changes nothing announces nothing.
TEST(DesignBodyLists, ChangesOfTheListsAreAnnouncedOncePerTurn) {
    auto design = Design::create();
    auto first = extrusion(design, "first");
    auto second = extrusion(design, "second");
    ChangeCount changes(design->didChange);
    struct Case {
        const char* what;
        std::function<void()> change;
        // Counts this step alone and not a running total: the expected values go 1, 0, 0, 1, 1
        // down the table.
        int emissions;
    };
    // The steps share one design and build on each other, so their order matters. Adding second
    // before first leaves the list as second, first. A constant key then changes nothing, while
    // the later key of 0 for first swaps the two and is announced. The last step needs first to be
    // still there.
    const std::vector<Case> cases = {
        {"two bodies added",
         [&] {
             design->bodies().addBody(second);
             design->bodies().addBody(first);
         },
         1},
        {"an absent name removed", [&] { design->bodies().removeBody(std::string("absent")); }, 0},
        {"already in order", [&] { design->bodies().orderBodies([](const Body&) { return 0; }); }, 0},
        {"reordered",
         [&] { design->bodies().orderBodies([](const Body& body) { return body.name() == "first" ? 0 : 1; }); }, 1},
        {"a body removed", [&] { design->bodies().removeBody(std::string("first")); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(changes.emitted(), c.emissions);
    }
}

// Three things answer to the name A here: an extrusion, an instance and that instance's part.
// Taking them away one after another shows which one the lookup prefers.
TEST(DesignBodyLists, LookupsFollowTheSearchOrder) {
    auto design = Design::create();
    auto a = extrusion(design, "A");
    auto inst = instance("A", {"A"});
    // The instance goes in before the extrusion, so finding the extrusion first shows that the
    // kind decides and not the order of addition.
    design->bodies().addBody(inst);
    design->bodies().addBody(a);

    EXPECT_EQ(design->bodies().findBody("A"), a);
    design->bodies().removeBody(a);
    // Parts are searched before instances by name.
    EXPECT_EQ(design->bodies().findBody("A"), inst->parts[0]);
    design->bodies().removeBody(std::string("A"));  // instance parts are not removable by name
    EXPECT_TRUE(design->bodies().componentInstances().empty());
    // The part left together with its instance, so neither of them answers to the name now.
    EXPECT_EQ(design->bodies().findBody("A"), nullptr);
    design->bodies().removeBody(std::string("A"));  // nothing left: nothing happens
}

// Compares the two flat views of the lists: allBodies, which puts the parts in place of an
// instance, and handles, which keeps the instance itself.
TEST(DesignBodyLists, OneListKeepsKindsTogetherInTheirOrderOfAddition) {
    auto design = Design::create();
    auto inst = instance("inst1", {"inst1_part"});
    auto united = boolean("u1", {"e1"});
    auto e1 = extrusion(design, "e1");
    auto moved = transformed("t1", "e1");
    auto r1 = revolution(design, "r1");
    auto e2 = extrusion(design, "e2");
    auto multi = MultiLoftedBody::create(Uuid(), "m1", {0, 1}, {{}, {}}, {std::nullopt, std::nullopt});
    auto loft = LoftedBody::create(Uuid(), "l1", SketchProfile{0, {}, std::nullopt, std::nullopt, std::nullopt},
                                   SketchProfile{1, {}, std::nullopt, std::nullopt, std::nullopt});
    // The kinds are mixed on purpose. For example, e2 is added after r1 and t1 but has to be
    // listed right behind e1, because extrusions stay together.
    for (const BodyHandle& body : std::vector<BodyHandle>{inst, united, e1, moved, r1, e2, multi, loft}) {
        design->bodies().addBody(body);
    }

    // Export and the scene take the bodies kind by kind, each kind in the
    // order its bodies came.
    const std::vector<std::string> exported{"e1", "e2", "r1", "l1", "m1", "u1", "t1", "inst1_part"};
    EXPECT_EQ(names(design->bodies().allBodies()), exported);
    std::vector<std::string> listed;
    for (const auto& body : design->bodies().handles()) listed.push_back(asBody(body)->name());
    // Same order as above except for the last entry, which is inst1 itself where allBodies had
    // inst1_part.
    EXPECT_EQ(listed, (std::vector<std::string>{"e1", "e2", "r1", "l1", "m1", "u1", "t1", "inst1"}));
    EXPECT_EQ(design->bodies().extrudedBodies(), (std::vector<std::shared_ptr<ExtrudedBody>>{e1, e2}));
    // Index 4 is the multi loft, behind two extrusions, a revolution and a loft. Asking the same
    // handle for another kind gives null instead of a wrong cast.
    EXPECT_EQ(bodyOfKind<MultiLoftedBody>(design->bodies().handles()[4]), multi);
    EXPECT_EQ(bodyOfKind<LoftedBody>(design->bodies().handles()[4]), nullptr);

    // Ordering moves bodies within their kind only.
    design->bodies().orderBodies([](const Body& body) { return body.name() == "e2" || body.name() == "t1" ? 0u : 1u; });
    // e2 with key 0 overtakes e1 with key 1. t1 also has key 0 but stays behind u1, since the two
    // are of different kinds.
    EXPECT_EQ(names(design->bodies().allBodies()),
              (std::vector<std::string>{"e2", "e1", "r1", "l1", "m1", "u1", "t1", "inst1_part"}));

    // Removing bodies leaves the others where they were.
    design->bodies().removeBody(r1);
    // The boolean goes although it names e1 as input, and e1 is left alone: a removal does not
    // spread to the inputs.
    design->bodies().removeBody(united);
    EXPECT_EQ(
        names(design->bodies().allBodies()), (std::vector<std::string>{"e2", "e1", "l1", "m1", "t1", "inst1_part"}));
}

// Bodies are added in the reverse of the listing order, so the expected lists cannot come out
// right by accident.
TEST(DesignBodyLists, IdentityLookupsAndFlatLists) {
    auto design = Design::create();
    auto body = extrusion(design, "body1");
    auto rev = revolution(design, "rbody2");
    auto moved = transformed("moved", "body1");
    auto inst = instance("bracket1", {"bracket1_left", "bracket1_right"});
    design->bodies().addBody(inst);
    design->bodies().addBody(moved);
    design->bodies().addBody(rev);
    design->bodies().addBody(body);

    EXPECT_EQ(names(design->bodies().allBodies()),
              (std::vector<std::string>{"body1", "rbody2", "moved", "bracket1_left", "bracket1_right"}));
    // The transformed body is in allBodies but not in this list, while the instance parts are in
    // both.
    EXPECT_EQ(names(design->bodies().dualContouredBodies()),
              (std::vector<std::string>{"body1", "rbody2", "bracket1_left", "bracket1_right"}));
    EXPECT_EQ(design->bodies().instanceParts().size(), 2u);

    EXPECT_EQ(design->bodies().findBody(rev->id()), rev);
    EXPECT_EQ(design->bodies().findBody(inst->id()), inst);
    // A part has its own id and is found by it, apart from the id of the instance that holds it.
    EXPECT_EQ(design->bodies().findBody(inst->parts[1]->id()), inst->parts[1]);
    // A newly made Uuid belongs to no body, so the lookup has to give null and not some default
    // body.
    EXPECT_EQ(design->bodies().findBody(Uuid()), nullptr);
    EXPECT_EQ(design->bodies().findBody("nothing"), nullptr);
    EXPECT_EQ(design->bodies().findMesh("nothing"), nullptr);
    // The body exists but has no report yet, so the result is empty just as it would be for an
    // unknown name. A caller cannot tell the two apart from this call.
    EXPECT_FALSE(design->bodies().findMeshValidation("body1").has_value());

    body->setMesh(triangle());
    body->setMeshValidation(MeshValidationReport{1, 0, 0});
    // The mesh was set after the body had been added, so the lookup has to go to the body itself
    // and not to something stored when it was added.
    EXPECT_EQ(design->bodies().findMesh("body1"), body->mesh());
    EXPECT_EQ(design->bodies().findMeshValidation("body1"), (MeshValidationReport{1, 0, 0}));
}

// The instance does not count itself: one extrusion plus two parts gives 3, not 4.
TEST(DesignBodyLists, OneExtrusionAndAnInstanceOfTwoPartsGiveThreeBodies) {
    auto design = Design::create();
    design->bodies().addBody(extrusion(design, "body1"));
    design->bodies().addBody(instance("inst", {"inst_a", "inst_b"}));
    EXPECT_EQ(design->bodies().allBodies().size(), 3u);
}

// The order is such that a caller can work through the list from the front without meeting a body
// that a later entry still builds on.
TEST(DesignBodyLists, DependentsComeDeepestFirst) {
    {
        auto design = Design::create();
        design->bodies().addBody(extrusion(design, "A"));
        design->bodies().addBody(extrusion(design, "B"));
        design->bodies().addBody(boolean("C", {"A", "B"}));
        design->bodies().addBody(transformed("D", "C"));
        // C uses A directly, and D uses C. They are found in the order C, D and returned the other
        // way round, so D comes first.
        EXPECT_EQ(design->bodies().dependentBodyNames("A"), (std::vector<std::string>{"D", "C"}));
        EXPECT_EQ(design->bodies().dependentBodyNames("B"), (std::vector<std::string>{"D", "C"}));
        // A body that nothing uses gives an empty list; the body asked about is not among its own
        // dependents.
        EXPECT_TRUE(design->bodies().dependentBodyNames("D").empty());
    }
    {
        // Booleans are scanned before transforms in each pass, so B waits a pass.
        auto design = Design::create();
        // In the first pass the boolean B is looked at while T is not yet known to depend on A. T
        // is then found, and the second pass picks up B through T. Reversed, this gives B, T.
        // Other uses neither A nor T and stays out.
        design->bodies().addBody(boolean("B", {"T", "X"}));
        design->bodies().addBody(transformed("T", "A"));
        design->bodies().addBody(boolean("Other", {"X", "Y"}));
        EXPECT_EQ(design->bodies().dependentBodyNames("A"), (std::vector<std::string>{"B", "T"}));
    }
}

// Fills every place where a topology can hold points, then checks that removal reaches all of them
// and spares what a constraint still needs.
TEST(DesignBodyLists, RemovingABodyDetachesItsTopologyPoints) {
    auto design = Design::create();
    auto body = extrusion(design, "box");
    BodyTopology topology;
    // The places filled hold 2 far, 1 negative, 1 base, 1 far hole and 1 negative hole point,
    // which makes the 6 expected from allPoints below.
    topology.farEndPoints = {fixedPoint(design, 1), fixedPoint(design, 2)};
    topology.negativeEndPoints = std::vector{fixedPoint(design, 3)};
    topology.baseEndPoints = std::vector{fixedPoint(design, 4)};
    HoleTopology hole;
    hole.farEndPoints = {fixedPoint(design, 5)};
    hole.negativeEndPoints = std::vector{fixedPoint(design, 6)};
    topology.holeTopologies = std::vector{hole};
    body->setTopology(topology);
    design->bodies().addBody(body);
    design->bodies().addBody(body);  // the same object twice: one removal takes both entries

    // A mate on one topology point keeps that point's variables.
    auto mated = topology.farEndPoints[0];
    auto target = Point3D::create(design, 9, 9, 9);
    VarRef gap = design->variables().makeVarRef(0);
    PointPointDistance::create(design, mated, target, gap);

    int announcements = 0;
    // Connected after the setup, so points, constraint and addBody are not counted. The count is
    // read without draining the main queue, which means willChange has to fire during the call.
    design->willChange.connect([&] { ++announcements; });
    design->bodies().removeBody(body);

    EXPECT_TRUE(design->bodies().extrudedBodies().empty());
    EXPECT_GT(announcements, 0);
    // The local topology shares its points with the body, so they can still be inspected after the
    // design has let go of them.
    auto all = topology.allPoints();
    ASSERT_EQ(all.size(), 6u);
    for (const auto& p : all) {
        EXPECT_FALSE(listed(*design, p.get()));
        // The mated point has passed the listing check above like the others: it leaves the
        // element list, and just its variables stay for the constraint.
        if (p == mated) continue;
        EXPECT_FALSE(hasVariables(*design, *p));
        // The fixed mark has to go along with the variable, not just the value.
        EXPECT_FALSE(design->variables().isVariableFixed(p->refX));
    }
    // The value is the 1 given to fixedPoint. It has to stay fixed too, or the constraint could
    // start to move a point that was held before.
    EXPECT_EQ(design->variables().variableValue(mated->refX), 1.0);
    EXPECT_TRUE(design->variables().isVariableFixed(mated->refX));

    // Removing an absent body still announces and changes nothing.
    announcements = 0;
    design->bodies().removeBody(body);
    EXPECT_EQ(announcements, 1);
    announcements = 0;
    // By name the body is looked up first, so a miss is silent, whereas removal by pointer above
    // announces once even when there is nothing to remove.
    design->bodies().removeBody(std::string("absent"));
    EXPECT_EQ(announcements, 0);
}

// Booleans are not part of this test, since they carry no topology. The four other kinds here each
// get one far point, which is enough to show that their removal detaches it.
TEST(DesignBodyLists, EveryKindWithTopologyDetachesItsPoints) {
    auto design = Design::create();
    // A generic lambda keeps the concrete pointer type, so the result can go to the removeBody
    // overload for its own kind.
    auto withPoint = [&](auto body) {
        BodyTopology topology;
        topology.farEndPoints = {fixedPoint(design, 1)};
        body->setTopology(topology);
        return body;
    };
    auto rev = withPoint(revolution(design, "r"));
    auto loft =
        withPoint(LoftedBody::create(Uuid(), "l", SketchProfile{0, {}, std::nullopt, std::nullopt, std::nullopt},
                                     SketchProfile{3, {}, std::nullopt, std::nullopt, std::nullopt}));
    auto multi = withPoint(MultiLoftedBody::create(Uuid(), "m", {0, 3}, {{}, {}}, {std::nullopt, std::nullopt}));
    auto moved = withPoint(transformed("t", "r"));
    design->bodies().addBody(rev);
    design->bodies().addBody(loft);
    design->bodies().addBody(multi);
    design->bodies().addBody(moved);

    design->bodies().removeBody(rev);
    design->bodies().removeBody(loft);
    design->bodies().removeBody(multi);
    design->bodies().removeBody(moved);
    EXPECT_TRUE(design->bodies().allBodies().empty());
    for (const std::shared_ptr<BodyWithTopology>& body :
         std::vector<std::shared_ptr<BodyWithTopology>>{rev, loft, multi, moved}) {
        // The removed body still holds its topology, so the point can be reached through it.
        // Removal cuts the tie to the design and does not empty the body.
        auto p = body->topology()->farEndPoints[0];
        EXPECT_FALSE(listed(*design, p.get())) << body->kindLabel();
        EXPECT_FALSE(hasVariables(*design, *p)) << body->kindLabel();
    }
}

// Anchors are points held by an instance under a name. They are released in two ways here: by an
// explicit call that keeps the instance, and as part of removing it.
TEST(DesignBodyLists, InstancesFreeTheirAnchors) {
    auto design = Design::create();
    auto inst = instance("inst", {"inst"});
    auto first = fixedPoint(design, 1);
    auto second = fixedPoint(design, 2);
    inst->anchors = {{"hole", first}, {"tip", second}};
    design->bodies().addBody(inst);

    // Releases the points in the design but touches neither the map nor the list of instances, as
    // the checks below show. Until the map is replaced, it holds points the design no longer
    // knows.
    design->bodies().freeInstanceAnchors(inst);
    EXPECT_EQ(inst->anchors.size(), 2u);  // the caller empties the map
    EXPECT_EQ(design->bodies().componentInstances().size(), 1u);
    EXPECT_FALSE(listed(*design, first.get()));
    EXPECT_FALSE(hasVariables(*design, *second));

    auto third = fixedPoint(design, 3);
    // A new map with a live point replaces the old one, so the removal below has something of its
    // own to release.
    inst->anchors = {{"pin", third}};
    design->bodies().removeBody(inst);
    EXPECT_TRUE(design->bodies().componentInstances().empty());
    EXPECT_FALSE(listed(*design, third.get()));
    EXPECT_FALSE(hasVariables(*design, *third));
}

// A body is exported when it has a mesh and its export flag is set. Each of the three extrusions
// covers one combination, and an instance takes part through its part.
TEST(DesignBodyLists, MeshExportsTakeExportedBodiesWithMeshes) {
    auto design = Design::create();
    auto ready = extrusion(design, "ready");
    auto pending = extrusion(design, "pending");  // marked for export, no mesh yet
    auto hidden = extrusion(design, "hidden");    // meshed, not exported
    auto inst = instance("inst", {"inst"});
    ready->setMesh(triangle());
    ready->setMeshValidation(MeshValidationReport{1, 3, 0});
    ready->setAppearance(BodyAppearance(1, 0, 0, 1, BodyFinish::matte));
    hidden->setMesh(triangle());
    hidden->setShouldExport(false);
    inst->parts[0]->setMesh(triangle());
    // The three extrusions have the same type and fit in one braced list; the instance has another
    // type and is added on its own.
    for (const auto& b : {ready, pending, hidden}) design->bodies().addBody(b);
    design->bodies().addBody(inst);

    auto entries = design->bodies().allMeshExports();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "ready");
    EXPECT_EQ(entries[0].mesh.indices, ready->mesh()->indices);
    EXPECT_EQ(entries[0].validation, (MeshValidationReport{1, 3, 0}));
    EXPECT_EQ(entries[0].color, BodyAppearance(1, 0, 0, 1, BodyFinish::matte));
    // This entry comes from the part, which has the same name as its instance. It has a mesh but
    // no appearance, so the colour stays empty.
    EXPECT_EQ(entries[1].name, "inst");
    EXPECT_FALSE(entries[1].color.has_value());

    // The instance's flag reaches its parts.
    inst->setShouldExport(false);
    // The part drops out and ready is left as the single entry.
    EXPECT_EQ(design->bodies().allMeshExports().size(), 1u);
}

// The cleanup drops variables that nothing refers to. Bodies have to count as users of theirs, or
// a cleanup would wipe distances, angles and placements still in use.
TEST(DesignBodyLists, BodyVariablesSurviveReferenceCleanup) {
    auto design = Design::create();
    auto body = extrusion(design, "body1");
    auto rev = revolution(design, "rbody1");
    auto inst = instance("inst", {"inst"});
    inst->placementDOFs = InstancePlacementDOFs{design->variables().makeVarRef(0), design->variables().makeVarRef(0),
                                                design->variables().makeVarRef(0), design->variables().makeVarRef(0),
                                                design->variables().makeVarRef(0), design->variables().makeVarRef(0)};
    design->bodies().addBody(body);
    design->bodies().addBody(rev);
    design->bodies().addBody(inst);
    // Held by a local variable alone and by nothing in the design, so the cleanup has to drop it.
    VarRef loose = design->variables().makeVarRef(1);

    // The cleanup is called with the state lock held, here and below.
    design->withStateLock([&] { design->variables().cleanUnusedRefs(); });
    EXPECT_FALSE(design->variables().variableValue(loose).has_value());
    EXPECT_EQ(design->variables().variableValue(body->refDistance), 5.0);
    EXPECT_EQ(design->variables().variableValue(rev->refAngle), 360.0);
    EXPECT_TRUE(design->variables().variableValue(inst->placementDOFs->rz).has_value());

    design->bodies().removeBody(body);
    design->withStateLock([&] { design->variables().cleanUnusedRefs(); });
    // The test still holds the body, but that does not count: once it is out of the lists, its
    // distance is free to be dropped.
    EXPECT_FALSE(design->variables().variableValue(body->refDistance).has_value());
    EXPECT_EQ(design->variables().variableValue(rev->refAngle), 360.0);
}

namespace {
// Records whether the design asked it to follow the variables.
class TrackingExtrusion : public ExtrudedBody {
public:
    // The profile is empty because the override below computes nothing from it. The variable still
    // has to be a real one of the design.
    TrackingExtrusion(VarRef distance)
        : ExtrudedBody(Uuid(), "tracked", SketchProfile{0, {}, std::nullopt, std::nullopt, std::nullopt}, distance,
                       ExtrusionDirection::positive) {}
    // Replaces the real update by a counter, so the points do not move and the test sees just
    // whether the call came.
    void updateTopologyPositions(Design&) override { ++updates; }
    int updates = 0;
};
}  // namespace

TEST(DesignBodyLists, RefreshMovesPlanesAndTopologiesOnly) {
    auto design = Design::create();
    auto withTopology = std::make_shared<TrackingExtrusion>(design->variables().makeVarRef(1));
    auto without = std::make_shared<TrackingExtrusion>(design->variables().makeVarRef(1));
    // An empty topology is enough: having one at all decides whether the refresh calls the body.
    withTopology->setTopology(BodyTopology{});
    design->bodies().addBody(withTopology);
    design->bodies().addBody(without);

    auto plane = Plane3D::create(design, Point3D::create(design, 0, 0, 0), Vector3D::create(design, 1, 0, 0));
    // The plane starts at the origin facing along x, but these three points lie at z = 2. Their
    // edges (1, 0, 0) and (0, 1, 0) have the cross product (0, 0, 1), so the refresh has to turn
    // the normal to +z and lift the origin to 2.
    plane->definingPoints = {
        {Point3D::create(design, 0, 0, 2), Point3D::create(design, 1, 0, 2), Point3D::create(design, 0, 1, 2)}};
    design->referenceSystem().add(plane, "lid");

    design->refreshDerivedGeometry();
    EXPECT_EQ(withTopology->updates, 1);
    EXPECT_EQ(without->updates, 0);
    EXPECT_DOUBLE_EQ(plane->origin->z(), 2);
    EXPECT_DOUBLE_EQ(plane->normal->z(), 1);
}

// Instances are checked separately because allBodies lists their parts; an instance left behind
// without parts would not show there.
TEST(DesignBodyLists, ClearingTheDesignEmptiesEveryList) {
    auto design = Design::create();
    design->bodies().addBody(extrusion(design, "a"));
    design->bodies().addBody(revolution(design, "b"));
    design->bodies().addBody(boolean("c", {"a", "b"}));
    design->bodies().addBody(transformed("d", "c"));
    design->bodies().addBody(instance("e", {"e"}));
    design->clearAllGeometry();
    EXPECT_TRUE(design->bodies().allBodies().empty());
    EXPECT_TRUE(design->bodies().componentInstances().empty());
    EXPECT_EQ(design->variables().nextRef(), 12_ref);
}

TEST(DesignBodyLists, AViewHearsOfOneTurnsChangesOnceAfterTheTurn) {
    auto design = Design::create();
    // Delivers whatever creating the design has queued before the counter is connected, so that
    // the count starts from zero.
    MainQueue::drain();
    int emissions = 0;
    design->didChange.connect([&] { ++emissions; });

    std::vector<std::shared_ptr<ExtrudedBody>> added;
    // With the boolean and the removal that follow, this makes 102 list changes in one turn, which
    // must add up to a single emission.
    for (int i = 0; i < 100; ++i) {
        added.push_back(extrusion(design, "b" + std::to_string(i)));
        design->bodies().addBody(added.back());
    }
    design->bodies().addBody(boolean("u", {"b0", "b1"}));
    design->bodies().removeBody(added[3]);
    EXPECT_EQ(emissions, 0) << "nothing is emitted inside the turn";
    MainQueue::drain();
    EXPECT_EQ(emissions, 1);
    // 100 were added and one was removed; the boolean is not an extrusion and does not count here.
    EXPECT_EQ(design->bodies().extrudedBodies().size(), 99u);

    // Removals that find nothing change nothing.
    design->bodies().removeBody(added[3]);
    // Removal by pointer also has to cope with bodies that were never in a list, for kinds other
    // than extrusions too.
    design->bodies().removeBody(boolean("never added", {}));
    design->bodies().removeBody(instance("never placed", {}));
    MainQueue::drain();
    EXPECT_EQ(emissions, 1);

    // A change elsewhere in the design is announced the same way.
    Point3D::create(design, 1, 2, 3);
    MainQueue::drain();
    EXPECT_EQ(emissions, 2);

    design->clearAllGeometry();
    MainQueue::drain();
    EXPECT_EQ(emissions, 3);
    // The design is already empty, yet this clear is announced as well, unlike a removal that
    // finds nothing.
    design->clearAllGeometry();
    MainQueue::drain();
    EXPECT_EQ(emissions, 4) << "a reset makes the reference elements again";
}

// Looks at the bodies alone; none of them is added to the design's lists.
TEST(Bodies, KindLabelsAndInstanceViews) {
    auto design = Design::create();
    auto diff = BooleanBody::create(Uuid(), "d", CSGOperation::difference, {"a", "b"});
    auto mirror =
        TransformedBody::create(Uuid(), "m", "a", BodyTransformSpec::mirror("XY"), Eigen::Matrix4d::Identity());
    auto inst = instance("i", {"i_a", "i_b"});
    EXPECT_EQ(extrusion(design, "x")->kindLabel(), "Extrude");
    EXPECT_EQ(revolution(design, "r")->kindLabel(), "Revolve");
    EXPECT_EQ(diff->kindLabel(), "Boolean (difference)");
    EXPECT_EQ(mirror->kindLabel(), "Transform (mirror)");
    // The bracket is the component name given by the helper, not the name i of the instance.
    EXPECT_EQ(inst->kindLabel(), "Instance (bracket)");
    EXPECT_EQ(inst->parts[0]->kindLabel(), "Instance part");
    EXPECT_FALSE(diff->topology().has_value());

    // A new body exports, has no overrides and no mesh.
    auto fresh = extrusion(design, "fresh");
    EXPECT_TRUE(fresh->shouldExport());
    // These values are optional or pointers, so the combined test is false only when none of the
    // four is set.
    EXPECT_FALSE(fresh->meshQuality() || fresh->meshCellSize() || fresh->appearance() || fresh->mesh());
    // Profile bodies make their own field; composed ones have none of their own.
    EXPECT_NE(fresh->makeSDF(*design), nullptr);
    EXPECT_EQ(diff->makeSDF(*design), nullptr);

    // The instance keeps no mesh and pushes its look down to every part.
    inst->setMesh(triangle());
    inst->setMeshValidation(MeshValidationReport{});
    EXPECT_EQ(inst->mesh(), nullptr);
    EXPECT_FALSE(inst->meshValidation().has_value());
    // One part is switched off by itself first. Setting the instance afterwards overrides it, so
    // the last call wins and a part's own choice is not kept.
    inst->parts[1]->setShouldExport(false);
    inst->setShouldExport(true);
    EXPECT_TRUE(inst->parts[1]->shouldExport());
    inst->setAppearance(BodyAppearance(0, 0, 1, 1, BodyFinish::glass));
    EXPECT_EQ(inst->parts[0]->appearance(), inst->appearance());
}
