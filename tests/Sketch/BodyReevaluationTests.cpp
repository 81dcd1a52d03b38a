/*
 * Checks how a re-evaluation pass brings bodies back in line with the sketch and the variables
 * they were made from. The fixture draws named lines, extrudes or revolves them with a region
 * recipe and a parametric signature, and keeps the name map that a pass uses to find the lines
 * again. A test then changes a variable, a corner, an axis or the map, runs a pass and compares
 * the names of the rebuilt bodies, in order, with the expected ones. Fields are compared by
 * pointer to tell a kept one from a rebuilt one, and sampled at points that only the new shape
 * contains. Bodies whose region cannot be found keep their last geometry, which the log reports as
 * stale.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "Commands/BodyParametricSignature.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Design/Bodies/BodyTopologyService.hpp"
#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/MultiLoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Bodies/TransformedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"
#include "LogCapture.hpp"
#include "RecordingSketchModel.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/AreaDetection/RegionIntent.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Services/BodyReevaluationService.hpp"
#include "Sketch/Services/RegionReplayResolutionService.hpp"

using namespace brenmoor;

namespace {

// A sketch model that counts the plane detections of region resolution:
// each one saves the active plane's lists first.
std::shared_ptr<SketchModel> makeCountingSketchModel(const std::shared_ptr<Design>& design, int& snapshots) {
    auto model = makeSketchModel(design);
    // The slot holds a reference to the caller's counter, so the counter has to outlive the model.
    model->sketchStore().snapshotSaved.connect([&snapshots](int) { ++snapshots; });
    return model;
}

// Closed polygons of named lines on plane 0 with shared corners, and bodies
// extruded from them as the extrude command leaves them: recipe, field,
// signature and topology.
class BodyReevaluationTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    // Declared before the model, whose slot refers to it: it is initialised first and destroyed
    // last.
    int snapshots = 0;
    std::shared_ptr<SketchModel> model = makeCountingSketchModel(design, snapshots);
    // The elements by the names that recipes use. Removing an entry makes each recipe that
    // mentions it unresolvable.
    BodyReevaluationService::NameToElement names;
    LogCapture log;

    // The tests read detailed log lines, so the level is lowered to debug. The override is set
    // through a static call and would outlast the fixture, hence the reset in TearDown.
    void SetUp() override { AppLogSettings::setOverride(AppLogLevel::debug); }
    void TearDown() override { AppLogSettings::setOverride(std::nullopt); }

    struct Polygon {
        std::vector<std::shared_ptr<Point2D>> corners;
        std::vector<std::string> lineNames;
    };

    // Lines prefix0 … prefix(n−1) around the corners, counter-clockwise.
    Polygon polygon(const std::string& prefix, const std::vector<Point2>& corners, int plane = 0) {
        Polygon result;
        // Neighbouring lines share these point objects, so moving one corner's p later moves the
        // ends of both lines that meet there.
        for (const auto& c : corners) result.corners.push_back(Point2D::create(c));
        for (std::size_t i = 0; i < corners.size(); ++i) {
            auto line = Line2D::create(result.corners[i], result.corners[(i + 1) % corners.size()]);
            model->sketchStore().addLineToStorage(line, plane);
            const std::string name = prefix + std::to_string(i);
            names[name] = std::static_pointer_cast<Element2D>(line);
            result.lineNames.push_back(name);
        }
        return result;
    }
    // Corner 0 is the lower left and corner 2 the upper right, so square("b", 10, 0) has corner 2
    // at (12, 2).
    Polygon square(const std::string& prefix, double x, double y, double size = 2) {
        return polygon(prefix, {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}});
    }

    // The intent holds line names, not coordinates, which is why a later pass can find the region
    // again after the corners have moved.
    static std::shared_ptr<const RegionIntent> intentOf(const Polygon& profile) {
        RegionIntent::Loop loop;
        for (const auto& n : profile.lineNames) loop.push_back({n, false});
        return std::make_shared<const RegionIntent>(loop, std::nullopt, std::vector<Eigen::Vector2d>{});
    }

    // The distance becomes a variable, so a test can change the height through refDistance without
    // touching the body. The profile's names must already be in the map, because the region is
    // resolved from them right away.
    std::shared_ptr<ExtrudedBody> extrude(const std::string& name, const Polygon& profile, double distance = 2) {
        const auto intent = intentOf(profile);
        // This resolution detects the plane too and so raises the snapshot counter; tests that
        // count detections reset it after building their bodies.
        const auto area = RegionReplayResolutionService(std::make_shared<AreaBoundaryResolutionService>())
                              .resolveArea(0, *intent, "Extrude", *design, *model, names);
        auto body = ExtrudedBody::create(
            Uuid(), name, SketchProfile{0, area.boundary, area.curvedBoundary, area.holes, area.curvedHoles},
            design->variables().makeVarRef(distance), ExtrusionDirection::positive);
        body->regionRecipe = BodyRegionRecipe(intent, 0);
        body->setSdf(body->makeSDF(*design));
        // Records the inputs that the field was just built from. A pass that arrives at the same
        // inputs can skip the rebuild.
        body->parametricSignature = signature(*body);
        BodyTopologyService().generateExtrudeTopology(*body, name, *design->referenceSystem().list()[0], 0,
                                                      body->curvedBoundary, body->boundary, *design,
                                                      [](const std::shared_ptr<Point3D>&, const std::string&) {});
        design->bodies().addBody(body);
        return body;
    }

    // The square s from (2, 0) to (4, 2) turned a quarter turn about the
    // line "ax".
    std::shared_ptr<RevolvedBody> revolveSquareAbout(const std::shared_ptr<Line2D>& axis) {
        const auto intent = intentOf(square("s", 2, 0));
        // The body stores the axis by this name, and a pass looks the line up in the map to read
        // where it is now.
        names["ax"] = std::static_pointer_cast<Element2D>(axis);
        const auto area = RegionReplayResolutionService(std::make_shared<AreaBoundaryResolutionService>())
                              .resolveArea(0, *intent, "Revolve", *design, *model, names);
        // Copies of the end points: moving the line afterwards leaves the body's own axis as it
        // was until a pass updates it.
        const Eigen::Vector2d axis1 = axis->point1->p, axis2 = axis->point2->p;
        const auto body = RevolvedBody::create(
            Uuid(), "r", SketchProfile{0, area.boundary, area.curvedBoundary, area.holes, area.curvedHoles}, axis1,
            axis2, design->variables().makeVarRef(90));
        body->axisLineName = "ax";
        body->regionRecipe = BodyRegionRecipe(intent, 0);
        body->setSdf(body->makeSDF(*design));
        body->parametricSignature =
            BodyParametricSignature::revolve(body->boundary, body->holes, 0, *design, axis1, axis2, 90, 0);
        design->bodies().addBody(body);
        return body;
    }

    // Reads the distance from its variable at the time of the call, so it has to be taken while
    // the value still matches the field.
    std::int64_t signature(const ExtrudedBody& body) const {
        return BodyParametricSignature::extrude(body.boundary, body.holes, 0, *design,
                                                *design->variables().variableValue(body.refDistance), body.direction, 0,
                                                0, ExtrudedBody::polygonCentroid(body.boundary), 0, 0);
    }

    std::shared_ptr<BooleanBody> unite(const std::string& name, std::vector<std::string> inputs) {
        auto body = BooleanBody::create(Uuid(), name, CSGOperation::union_, std::move(inputs));
        std::vector<std::shared_ptr<const SDFEvaluable>> fields;
        // The inputs must already be in the design and have their fields. The names are read from
        // the body because the parameter has been moved from.
        for (const auto& input : body->inputBodyNames) fields.push_back(design->bodies().findBody(input)->sdf());
        body->composeSDF(fields);
        design->bodies().addBody(body);
        return body;
    }

    // A move of the source's current field; not yet in the design.
    std::shared_ptr<TransformedBody> makeMove(const std::string& name, const Body& source, double dx) {
        // A shift by dx along x. The field wraps the one the source has at this moment, so a
        // source rebuilt later is not followed until a pass renews this body.
        const auto spec = BodyTransformSpec::translate({dx, 0, 0});
        auto body = TransformedBody::create(Uuid(), name, source.name(), spec, spec.matrix(*design));
        body->setSdf(std::make_shared<const SDFTransformed>(source.sdf(), body->transform, 1.0));
        return body;
    }

    // Runs one pass and returns the names of the rebuilt bodies in the order the service reports
    // them. The services are new each time, so no detection is carried over from an earlier pass.
    std::vector<std::string> reevaluate() {
        BodyReevaluationService service(
            std::make_shared<RegionReplayResolutionService>(std::make_shared<AreaBoundaryResolutionService>()));
        std::vector<std::string> rebuilt;
        for (const auto& body : service.reevaluateBodies(*design, *model, names)) rebuilt.push_back(body->name());
        return rebuilt;
    }

    bool logged(const std::string& message) const { return log.contains(message); }
    // For messages with a measured time in the middle, of which only the ending can be predicted.
    bool loggedEnding(const std::string& ending) const {
        for (const auto& m : log.messages()) {
            if (m.size() >= ending.size() && m.compare(m.size() - ending.size(), ending.size(), ending) == 0) {
                return true;
            }
        }
        return false;
    }
    // The field is negative inside the body and positive outside.
    static float at(const Body& body, float x, float y, float z) { return body.sdf()->evaluate({x, y, z}); }
};

using Names = std::vector<std::string>;

}  // namespace

// Which bodies a pass finds regions for: profile bodies and lofts made from
// sketch regions; bodies built on others, multi-lofts and instances never.
TEST(BodyReevaluationRegions, EachKindAnswersTheRegionsAPassFindsAgain) {
    auto design = Design::create();
    // Each recipe gets its own plane index, which then serves to tell the recipes apart in the
    // results.
    auto recipe = [](int plane) {
        return BodyRegionRecipe(std::make_shared<const RegionIntent>(RegionIntent::Loop{{"l1", false}}, std::nullopt,
                                                                     std::vector<Eigen::Vector2d>{{1, 1}}),
                                plane);
    };
    const SketchProfile profile{0, {{0, 0}, {1, 0}, {0, 1}}, std::nullopt, std::nullopt, std::nullopt};
    auto extruded =
        ExtrudedBody::create(Uuid(), "e", profile, design->variables().makeVarRef(5), ExtrusionDirection::positive);
    auto revolved = RevolvedBody::create(Uuid(), "r", profile, {0, 0}, {0, 1}, design->variables().makeVarRef(360));
    auto lofted = LoftedBody::create(Uuid(), "l", profile, profile);
    auto plainExtruded =
        ExtrudedBody::create(Uuid(), "p", profile, design->variables().makeVarRef(5), ExtrusionDirection::positive);
    extruded->regionRecipe = recipe(0);
    revolved->regionRecipe = recipe(1);
    // A loft answers its start recipes first and then its end recipes, in their stored order: 0
    // and 2, then 3.
    lofted->startRegionRecipes = {recipe(0), recipe(2)};
    lofted->endRegionRecipes = {recipe(3)};

    struct Case {
        BodyHandle body;
        std::vector<int> planes;
    };
    // The plain extrusion has no recipe and yields nothing, although its kind can carry one.
    const std::vector<Case> cases{
        {extruded, {0}},
        {revolved, {1}},
        {lofted, {0, 2, 3}},
        {plainExtruded, {}},
        {MultiLoftedBody::create(Uuid(), "m", {0, 1}, {{}, {}}, {std::nullopt, std::nullopt}), {}},
        {BooleanBody::create(Uuid(), "u", CSGOperation::union_, {"e"}), {}},
        {TransformedBody::create(Uuid(), "t", "e", BodyTransformSpec::copy(), Eigen::Matrix4d::Identity()), {}},
        {ComponentInstanceBody::create(Uuid(), "i", "bracket", std::nullopt, {}, {}, Eigen::Matrix4d::Identity()), {}},
    };
    for (const auto& c : cases) {
        std::vector<int> planes;
        for (const auto* found : BodyReevaluationService::regionRecipes(c.body)) planes.push_back(found->planeIndex());
        EXPECT_EQ(planes, c.planes) << asBody(c.body)->name();
    }
}

TEST_F(BodyReevaluationTest, AnUnchangedBodyIsSkippedAndOnePlaneIsDetectedOnce) {
    extrude("a", square("a", 0, 0));
    extrude("b", square("b", 5, 0));
    const auto field = design->bodies().findBody("a")->sdf();
    // Extruding a and b has already detected the plane; from here on just the pass is counted.
    snapshots = 0;
    EXPECT_EQ(reevaluate(), Names{});
    // Both recipes lie on plane 0 and share its one detection.
    EXPECT_EQ(snapshots, 1);
    // The same pointer, so the field was kept and not replaced by an equal one.
    EXPECT_EQ(design->bodies().findBody("a")->sdf(), field);
    EXPECT_TRUE(loggedEnding("ms, SDF unchanged (skipped rebuild)"));
    bool sawPrefix = false;
    for (const auto& m : log.messages()) sawPrefix = sawPrefix || m.rfind("[Reeval] Extrude 'b': resolve ", 0) == 0;
    EXPECT_TRUE(sawPrefix);
}

TEST_F(BodyReevaluationTest, APlaneReadAgainAfterAnotherIsStillDetectedOnce) {
    // Recipes on plane 0, then two on a plane index without storage, then
    // on plane 0 again.
    extrude("a", square("a", 0, 0));
    for (const char* name : {"x", "y"}) {
        const auto profile = square(name, 5, 0);
        // The extrusion itself resolves on plane 0 and gives the body a valid shape. The recipe is
        // swapped only afterwards, so the pass has geometry to keep when plane 7 fails.
        extrude(name, profile)->regionRecipe = BodyRegionRecipe(intentOf(profile), 7);
    }
    extrude("b", square("b", 10, 0));
    snapshots = 0;
    EXPECT_EQ(reevaluate(), Names{});
    // One detection of plane 0; plane 7 is tried once for each of its
    // recipes, as a failure is not kept.
    EXPECT_EQ(snapshots, 3);
    EXPECT_TRUE(logged("Extrude 'x' region no longer resolves — keeping last geometry (stale)."));
    EXPECT_TRUE(logged("Extrude 'y' region no longer resolves — keeping last geometry (stale)."));
    // The failures on plane 7 in between do not spoil what was found for plane 0.
    EXPECT_FALSE(logged("Extrude 'b' region no longer resolves — keeping last geometry (stale)."));
}

TEST_F(BodyReevaluationTest, ADistanceValueOrAMovedCornerRebuildsTheField) {
    const auto a = extrude("a", square("a", 0, 0));
    design->variables().setVariableValue(a->refDistance, 5);
    EXPECT_EQ(reevaluate(), Names{"a"});
    // Height 4.5 is above the old top at 2 and below the new one at 5.
    EXPECT_LT(at(*a, 1, 1, 4.5f), 0);
    // The rebuild also renewed the signature, so a second pass with the same values has nothing to
    // do.
    EXPECT_EQ(reevaluate(), Names{});

    const auto b = square("b", 10, 0);
    const auto body = extrude("b", b);
    // Moves the upper right corner from (12, 2) to (13, 3), and with it the two lines that share
    // it.
    b.corners[2]->p = {13, 3};
    EXPECT_EQ(reevaluate(), Names{"b"});
    // Outside the old square, which ended at 12, but just inside the stretched corner.
    EXPECT_LT(at(*body, 12.7f, 2.7f, 1), 0);
    // The boundary still has four vertices, so the wireframe's base is refreshed along with the
    // field.
    EXPECT_TRUE(body->topology()->baseVertices2D[2].isApprox(Eigen::Vector2d(13, 3)));
}

TEST_F(BodyReevaluationTest, AStaleBodyKeepsItsGeometryAndSoDoBodiesBuiltOnIt) {
    const auto profile = square("s", 0, 0);
    const auto b = extrude("b", profile);
    const auto other = extrude("c", square("c", 5, 0));
    const auto u = unite("u", {"b", "c"});
    // A boolean with a single input whose field is an offset of that input, here by 0.5.
    const auto o = BooleanBody::create(Uuid(), "o", CSGOperation::union_, {"b"});
    o->setSdf(std::make_shared<const SDFOffset>(b->sdf(), 0.5f));
    design->bodies().addBody(o);
    const auto bField = b->sdf();
    const auto uField = u->sdf();

    // Without the name of its second line the profile of b cannot be found. Its corner moves too,
    // but that must not show until the name is back.
    const auto saved = names.at(profile.lineNames[1]);
    names.erase(profile.lineNames[1]);
    design->variables().setVariableValue(other->refDistance, 4);
    profile.corners[0]->p = {-1, -1};
    // The union is rebuilt because c changed, with b taking part through its old field.
    EXPECT_EQ(reevaluate(), (Names{"c", "u"}));
    EXPECT_TRUE(logged("Extrude 'b' region no longer resolves — keeping last geometry (stale)."));
    EXPECT_EQ(b->sdf(), bField);
    EXPECT_NE(u->sdf(), uField);
    // The offset's only input did not change: it keeps its field.
    EXPECT_EQ(dynamic_cast<const SDFOffset*>(o->sdf().get())->inner, bField);

    // Once the region resolves again, the body and its dependants follow.
    names[profile.lineNames[1]] = saved;
    // Now b picks up the corner moved earlier, and u and o follow it. The body c is up to date and
    // is left out.
    EXPECT_EQ(reevaluate(), (Names{"b", "u", "o"}));
    // Outside the original square, whose corner was at (0, 0), and inside the one drawn out to
    // (-1, -1).
    EXPECT_LT(at(*b, -0.5f, -0.5f, 1), 0);
}

TEST_F(BodyReevaluationTest, AnOffsetBodyKeepsItsDistanceAroundTheNewField) {
    const auto b = extrude("b", square("s", 0, 0));
    const auto o = BooleanBody::create(Uuid(), "o", CSGOperation::union_, {"b"});
    o->setSdf(std::make_shared<const SDFOffset>(b->sdf(), 0.5f));
    design->bodies().addBody(o);
    design->variables().setVariableValue(b->refDistance, 6);
    EXPECT_EQ(reevaluate(), (Names{"b", "o"}));
    // The body must still have an offset node as its field, not a plain union of its one input.
    const auto* node = dynamic_cast<const SDFOffset*>(o->sdf().get());
    ASSERT_TRUE(node);
    // The node wraps the new field of b, and its distance of 0.5 is carried over.
    EXPECT_EQ(node->inner, b->sdf());
    EXPECT_FLOAT_EQ(node->offset, 0.5f);
}

TEST_F(BodyReevaluationTest, DependantsFollowTheirOperandsWhateverTheListOrder) {
    const auto b1 = extrude("b1", square("p", 0, 0));
    extrude("b2", square("q", 5, 0));
    // move(bool_union(b1, b2)) made before its operand exists in the lists:
    // a transform of a boolean, and a transform of a later transform.
    const auto t = makeMove("t", *design->bodies().findBody("b1"), 0);
    // Points the move at a union that is not in the design yet; its field, taken from b1, is a
    // placeholder until the pass.
    t->sourceBodyName = "u";
    const auto t2 = makeMove("t2", *b1, 10);
    const auto later = makeMove("later", *t2, 5);
    design->bodies().addBody(t);
    // Listed ahead of t2, its source, just as t is listed ahead of u. Going through the bodies in
    // list order would build both on outdated fields.
    design->bodies().addBody(later);
    design->bodies().addBody(t2);
    unite("u", {"b1", "b2"});
    design->variables().setVariableValue(b1->refDistance, 7);
    const auto rebuilt = reevaluate();
    // Each body comes after its source: u before t, and t2 before later. Nothing changed for b2,
    // so it is missing.
    EXPECT_EQ(rebuilt, (Names{"b1", "u", "t", "t2", "later"}));
    EXPECT_LT(at(*t, 1, 1, 6.5f), 0);
    // The two moves add up to 10 + 5 = 15 along x, so x = 16 corresponds to x = 1 in b1, and 6.5
    // is below its new height of 7.
    EXPECT_LT(at(*later, 16, 1, 6.5f), 0);
}

TEST_F(BodyReevaluationTest, AChangedVertexCountRebuildsButKeepsTheWireframe) {
    const auto profile = square("s", 0, 0);
    const auto b = extrude("b", profile);
    // The recipe now names a pentagon: the body follows it, the topology's
    // base vertices stay the square's.
    const auto pentagon = polygon("f", {{10, 0}, {12, 0}, {13, 1}, {12, 2}, {10, 2}});
    RegionIntent::Loop loop;
    for (const auto& n : pentagon.lineNames) loop.push_back({n, false});
    b->regionRecipe =
        BodyRegionRecipe(std::make_shared<const RegionIntent>(loop, std::nullopt, std::vector<Eigen::Vector2d>{}), 0);
    // A copy, so the comparison after the pass is with the old vertices and not with the list
    // itself.
    const auto before = b->topology()->baseVertices2D;
    EXPECT_EQ(reevaluate(), Names{"b"});
    EXPECT_TRUE(logged("Body 'b' boundary vertex count changed (4 → 5); topology wireframe not refreshed."));
    EXPECT_EQ(b->topology()->baseVertices2D, before);
    // The boundary does follow the pentagon, although the wireframe keeps four vertices.
    EXPECT_EQ(b->boundary.size(), 5u);
}

TEST_F(BodyReevaluationTest, TheExecutorEntryClearsTheMeshesOfRebuiltBodiesOnly) {
    const auto a = extrude("a", square("s", 0, 0));
    const auto b = extrude("b", square("t", 5, 0));
    CADCommandExecutor executor(design, model);
    // The executor resolves names through its own context, so the lines have to be registered
    // there as well.
    for (const auto& [name, value] : names) executor.context().setVariable(name, value);
    // Both bodies share one mesh object; comparing pointers later shows which of them still has
    // it.
    const auto mesh = std::make_shared<const ExtrudedMesh>();
    a->setMesh(mesh);
    b->setMesh(mesh);

    executor.bodies().reevaluateBodyRecipes();
    // A pass that rebuilds nothing writes no summary line.
    for (const auto& m : log.messages()) EXPECT_EQ(m.find("Re-evaluated"), std::string::npos) << m;
    EXPECT_EQ(a->mesh(), mesh);

    // Changes the height of a from 2 to 3 and leaves b alone.
    design->variables().setVariableValue(a->refDistance, 3);
    executor.bodies().reevaluateBodyRecipes();
    EXPECT_TRUE(logged("Re-evaluated 1 parametric body(ies) against final geometry."));
    EXPECT_FALSE(a->mesh());
    EXPECT_EQ(b->mesh(), mesh);
}

TEST_F(BodyReevaluationTest, ARevolvedBodyFollowsItsAxisLineAndStaysWhenTheAxisCollapses) {
    const auto axis = Line2D::create(Point2D::create(Point2(0, 0)), Point2D::create(Point2(0, 10)));
    const auto body = revolveSquareAbout(axis);
    EXPECT_EQ(reevaluate(), Names{});

    // Moves the axis to x = 1, still clear of the square, which begins at x = 2.
    axis->point1->p = {1, 0};
    axis->point2->p = {1, 10};
    EXPECT_EQ(reevaluate(), Names{"r"});
    EXPECT_EQ(body->axisPoint1, Eigen::Vector2d(1, 0));

    // An axis without direction: the body keeps its last geometry.
    const auto field = body->sdf();
    // Both ends are now at (1, 0), which leaves the axis without a direction.
    axis->point2->p = {1, 0};
    EXPECT_EQ(reevaluate(), Names{});
    EXPECT_TRUE(logged("Revolve 'r' region no longer resolves — keeping last geometry (stale)."));
    EXPECT_EQ(body->sdf(), field);
    // The body's own axis stays whole as well: the collapsed end point is not taken over.
    EXPECT_EQ(body->axisPoint2, Eigen::Vector2d(1, 10));
}

// An edit that moves the profile across its axis would fold it into another
// part: the body keeps its last geometry until the axis is clear again.
TEST_F(BodyReevaluationTest, ARevolvedBodyStaysWhileItsAxisCrossesTheProfile) {
    const auto axis = Line2D::create(Point2D::create(Point2(0, 0)), Point2D::create(Point2(0, 10)));
    const auto body = revolveSquareAbout(axis);
    const auto field = body->sdf();
    // At x = 3 the axis runs through the middle of the square, which spans x from 2 to 4.
    axis->point1->p = {3, 0};
    axis->point2->p = {3, 10};
    EXPECT_EQ(reevaluate(), Names{});
    EXPECT_TRUE(logged("Revolve 'r': the profile crosses the revolve axis — keeping last geometry (stale)."));
    // The body itself is marked as stale, beside the log message.
    EXPECT_TRUE(body->isStale());
    EXPECT_EQ(body->sdf(), field);

    // Along the profile's edge the axis touches it: the body follows.
    axis->point1->p = {2, 0};
    axis->point2->p = {2, 10};
    EXPECT_EQ(reevaluate(), Names{"r"});
    // A successful rebuild clears the mark again.
    EXPECT_FALSE(body->isStale());
    EXPECT_NE(body->sdf(), field);
}
