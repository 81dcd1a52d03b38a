/*
 * Runs script text that defines components and checks what their instances become in the design: a
 * block from component_begin to component_end exports bodies and points, and instance() places
 * them as parts and anchors. The tests join script fragments, run them through the fixture's
 * CADScriptExecutor, then read the outcome from the shared design, the captured log, the
 * executor's last error or its frame counters. Design, model and executor are built afresh for
 * each test, so a test with several runs sees what its earlier runs left behind. Further tests
 * cover mates, which place instances against points, and the cache that keeps a component's built
 * frame between full replays.
 */
#include <gtest/gtest.h>

#include <Eigen/LU>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Commands/ComponentFrame.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Constraints/InstanceMateConstraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Export/ThreeMFExporter.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Design/Meshing/BodyMeshGenerationJob.hpp"
#include "LogCapture.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/NumericFormatting.hpp"

using namespace brenmoor;

namespace {

// A 10 × 10 square on "xy" named with `prefix`, extruded by `height` into `body`.
std::string componentBox(const std::string& prefix, const std::string& body, double height) {
    // The text is ten script lines: with_sketch, four points, four edges and the extrusion. Names
    // are the prefix plus a fixed ending, so prefix "q" gives qa to qd and the edges qab, qbc, qcd
    // and qda, which some tests use by name. Error tests count script lines and the cache test
    // expects 13 commands for a whole block, so a line added here shifts those numbers.
    const std::string p = prefix;
    return "with_sketch(xy)\n" + p + "a = point2d(0, 0)\n" + p + "b = point2d(10, 0)\n" + p + "c = point2d(10, 10)\n" +
           p + "d = point2d(0, 10)\n" + p + "ab = line2d(" + p + "a, " + p + "b)\n" + p + "bc = line2d(" + p + "b, " +
           p + "c)\n" + p + "cd = line2d(" + p + "c, " + p + "d)\n" + p + "da = line2d(" + p + "d, " + p + "a)\n" +
           body + " = extrude(xy, region=region(loop=[" + p + "ab, " + p + "bc, " + p + "cd, " + p +
           "da]), distance=" + std::to_string(height) + ")\n";
}

// Component "comp": a box 10 × 10 × 20 exported, anchors base (5, 5, 0) and tip (5, 5, 20).
const std::string kPeg = "component_begin(name=comp, label=Peg)\n" + componentBox("q", "box", 20) +
                         "base = point(5, 5, 0)\ntip = point(5, 5, 20)\ncomponent_export(box)\n"
                         "component_export_point(base, base)\ncomponent_export_point(tip, tip)\n"
                         "component_end()\n";

Eigen::Vector3d positionOf(const Point3D& point) { return {point.x(), point.y(), point.z()}; }

// Shared setup for the tests: one design, meshing coordinator, sketch model and executor, wired
// together, plus a log capture. The lookup helpers read the design as the last successful run left
// it.
class ComponentInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The override is a static setting that outlives the fixture, so TearDown takes it back;
        // otherwise the debug level would carry over into the tests that follow.
        AppLogSettings::setOverride(AppLogLevel::debug);
        // Set before the test body, so a test that is about quality can still choose its own
        // before its first run.
        design->meshQuality = MeshQuality::preview;
    }
    void TearDown() override { AppLogSettings::setOverride(std::nullopt); }

    bool run(const std::string& commandText) { return runSucceeds(*executor, commandText); }
    // An empty string stands for no error, so the result can be compared or streamed into an
    // assertion without a check.
    std::string error() const { return executor->lastError().value_or(""); }
    bool loggedWithPrefix(const std::string& prefix) const {
        const auto messages = log.messages();
        // rfind with start position 0 can match only at the very beginning, which makes it a
        // prefix test. It serves for messages that end in a figure the test does not fix, such as
        // the solver's error.
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& message) { return message.rfind(prefix, 0) == 0; });
    }

    std::shared_ptr<ComponentInstanceBody> instance(const std::string& name) const {
        for (const auto& body : design->bodies().componentInstances()) {
            if (body->name() == name) return body;
        }
        // Null means that no instance has this name. partNames and anchor dereference the result
        // directly, so a test asserts that its run succeeded before it calls them.
        return nullptr;
    }
    std::vector<std::string> partNames(const std::string& name) const {
        std::vector<std::string> names;
        for (const auto& part : instance(name)->parts) names.push_back(part->name());
        return names;
    }
    Eigen::Vector3d anchor(const std::string& instanceName, const std::string& anchorName) const {
        return positionOf(*instance(instanceName)->anchors.at(anchorName));
    }

    // Members are initialised in the order they are declared. The model takes the design and the
    // coordinator, and the executor takes all three, so these lines cannot be reordered freely.
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator = BodyMeshGenerationCoordinator::create("test.mesh");
    std::shared_ptr<SketchModel> model = SketchModel::create(design, nullptr, coordinator);
    std::shared_ptr<CADScriptExecutor> executor = CADScriptExecutor::create(design, model, coordinator);
    LogCapture log;
};

}  // namespace

TEST_F(ComponentInstanceTest, PartsAreNamedAfterTheInstanceAndTheExports) {
    // The two bodies are extruded from the same square to opposite sides of the sketch plane. One
    // is exported under its own name and the other under the name web, so both ways of naming a
    // part show up in a single instance.
    const std::string twoBodies = "component_begin(name=pair)\n" + componentBox("q", "a", 5) +
                                  "b = extrude(xy, region=region(loop=[qab, qbc, qcd, qda]), distance=-5)\n"
                                  "component_export(a)\ncomponent_export(b, web)\ncomponent_end()\n";
    // A component exporting an instance of another, under an export name.
    const std::string nested = "component_begin(name=outer)\ninner = instance(comp)\n"
                               "component_export(inner, peg)\ncomponent_end()\n";
    ASSERT_TRUE(run(kPeg + twoBodies + nested + "i0 = instance(comp)\ni1 = instance(pair)\ni2 = instance(outer)\n"))
        << error();
    // A lone part takes the instance's name alone. With two parts each name is the instance, an
    // underscore, then the export name or, without one, the body's name: i1_a and i1_web.
    EXPECT_EQ(partNames("i0"), std::vector<std::string>{"i0"});
    EXPECT_EQ(partNames("i1"), (std::vector<std::string>{"i1_a", "i1_web"}));
    EXPECT_EQ(partNames("i2"), std::vector<std::string>{"i2"});
    // The single part of i2 is not named after its export, so the label peg is kept on the part
    // itself.
    EXPECT_EQ(instance("i2")->parts.front()->exportLabel, "peg");
    EXPECT_EQ(instance("i0")->componentDisplayName, "Peg");
    EXPECT_TRUE(log.contains("Instance 'i1' of 'pair' (2 part(s), identity) placed."));
    EXPECT_TRUE(log.contains("Instance 'inner' of 'comp' in 'outer' (1 part(s), identity) placed."));
    // Parts are meshed and exported like bodies; the component's own bodies stay in their frame.
    EXPECT_EQ(design->bodies().findBody("box"), nullptr);
    ASSERT_TRUE(design->bodies().findBody("i1_web"));
    EXPECT_TRUE(design->bodies().findBody("i1_web")->mesh());

    const auto summaries = executor->componentSummaries();
    // The summaries come in name order, not script order: outer is defined after pair but listed
    // before it.
    ASSERT_EQ(summaries.size(), 3u);
    EXPECT_EQ(summaries[0], (ComponentSummary{"comp", "Peg", {"box"}, {"base", "tip"}}));
    EXPECT_EQ(summaries[1].name, "outer");
    EXPECT_EQ(summaries[2].name, "pair");
}

namespace {

// The enclosed volume, summed about the first vertex: far from the origin
// the terms about the origin would cancel away the digits that matter.
double enclosedVolume(const ExtrudedMesh& mesh) {
    // An empty mesh has no first vertex to take as origin, so it returns before front() is called.
    if (mesh.vertices.empty()) return 0;
    const Eigen::Vector3d origin = mesh.vertices.front().cast<double>();
    double volume = 0;
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const Eigen::Vector3d a = mesh.vertices[mesh.indices[i]].cast<double>() - origin;
        const Eigen::Vector3d b = mesh.vertices[mesh.indices[i + 1]].cast<double>() - origin;
        const Eigen::Vector3d c = mesh.vertices[mesh.indices[i + 2]].cast<double>() - origin;
        // Each triangle and the origin span a tetrahedron whose signed volume is a·(b×c)/6. Those
        // facing away from the origin add and those facing it subtract, so for a closed,
        // outward-wound mesh the sum is the enclosed volume. A mesh wound inwards gives a negative
        // result, which the caller's comparison with 1 would catch.
        volume += a.dot(b.cross(c)) / 6;
    }
    return volume;
}

// Closed by index as a 3MF file holds it (each position once): every
// directed edge once, and once the other way.
bool closedByIndex(const ExtrudedMesh& faceted) {
    const ExtrudedMesh mesh = ThreeMFExporter::coalescedMesh(faceted);
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        // Each triangle counts its three edges in winding order: (0, 1, 2) counts 0→1, 1→2 and
        // 2→0. The neighbour across the first edge must then count 1→0; a hole lacks that entry,
        // and a neighbour wound the wrong way counts 0→1 a second time.
        for (int k = 0; k < 3; ++k) ++edges[{mesh.indices[i + k], mesh.indices[i + (k + 1) % 3]}];
    }
    // all_of holds for an empty range, so without the first test a mesh that has no triangles
    // would pass as closed.
    return !edges.empty() && std::all_of(edges.begin(), edges.end(), [&](const auto& edge) {
        const auto reverse = edges.find({edge.first.second, edge.first.first});
        return edge.second == 1 && reverse != edges.end() && reverse->second == 1;
    });
}

}  // namespace

// A 3 × 3 × 2 mm triangular prism (9 mm³) placed ever farther along x, up
// to where its far side touches the working range's end: the instance keeps
// the component's volume and a closed mesh, without warnings.
TEST_F(ComponentInstanceTest, InstancesAreExactFarFromTheOrigin) {
    const std::string prism = "component_begin(name=prism)\nwith_sketch(xy)\nt1 = point2d(0, 0)\nt2 = point2d(3, 0)\n"
                              "t3 = point2d(0, 3)\ns1 = line2d(t1, t2)\ns2 = line2d(t2, t3)\ns3 = line2d(t3, t1)\n"
                              "wedge = extrude(xy, region=region(loop=[s1, s2, s3]), distance=2)\n"
                              "component_export(wedge)\ncomponent_end()\n";
    // The last offset puts the prism's far side at 999997 + 3 = 1000000, exactly the end of the
    // range, which must still be accepted.
    for (const double x : {0.0, 1e3, 8e3, 1e5, 1e6 - 3}) {
        SCOPED_TRACE(x);
        log.take(AppLogCategory::mesh);
        const std::string placed = "i = instance(prism, translate=(" + NumericFormatting::pythonRepr(x) + ", 0, 0))\n";
        ASSERT_TRUE(run(prism + placed)) << error();
        const auto mesh = instance("i")->parts.front()->mesh();
        ASSERT_TRUE(mesh);
        // The base triangle has an area of 3 · 3 / 2 = 4.5, times the height 2 gives 9. Dividing
        // by it makes the tolerance relative to the prism's volume.
        EXPECT_NEAR(enclosedVolume(*mesh) / 9, 1, 1e-6);
        EXPECT_TRUE(closedByIndex(*mesh));
        ASSERT_TRUE(instance("i")->parts.front()->meshValidation());
        EXPECT_FALSE(instance("i")->parts.front()->meshValidation()->isSuspicious());
        // The prism covers x to x + 3, so a tolerance of 3 fits whichever vertex comes first and
        // still shows that the mesh was moved to x.
        EXPECT_NEAR(mesh->vertices.front().x(), x, 3);
        // Entries that matter less than a warning have a greater level value, so this rejects
        // warnings and anything more severe.
        for (const auto& entry : log.entries()) EXPECT_GT(entry.level, AppLogLevel::warning) << entry.message;
    }
    // A millimetre farther, the prism would reach x = 1000001.
    EXPECT_FALSE(run(prism + "i = instance(prism, translate=(999998, 0, 0))\n"));
    EXPECT_NE(error().find("Script line 12: instance(): the result reaches 1000001 mm from the origin, beyond the "
                           "working range"),
              std::string::npos)
        << error();
}

TEST_F(ComponentInstanceTest, TheTransformPlacesPartsAndAnchors) {
    ASSERT_TRUE(run(kPeg + "i1 = instance(comp, scale=2, translate=(30, 0, 0))\n")) << error();
    EXPECT_TRUE(log.contains("Instance 'i1' of 'comp' (1 part(s), scale+move) placed."));
    // Scaling comes before the move: tip (5, 5, 20) becomes (10, 10, 40), then (40, 10, 40).
    // Moving first would give x = (5 + 30) · 2 = 70.
    EXPECT_TRUE(anchor("i1", "tip").isApprox(Eigen::Vector3d(40, 10, 40)));
    // Anchors are fixed points of the document, bound as <instance>_<anchor>.
    const auto bound = std::dynamic_pointer_cast<Point3D>(executor->executor().context().resolveElement3D("i1_tip"));
    ASSERT_TRUE(bound);
    // The same object, not an equal copy: the name a script uses and the instance's anchor table
    // share one point, so the two cannot drift apart.
    EXPECT_EQ(bound, instance("i1")->anchors.at("tip"));
    EXPECT_TRUE(design->variables().isVariableFixed(bound->refX));
    // The local position stays in the component's own coordinates, before scale and move, while
    // the anchor itself holds the placed position.
    EXPECT_TRUE(instance("i1")->anchorLocals.at("base").isApprox(Eigen::Vector3d(5, 5, 0)));
    // The part's field is the box scaled and moved: (35, 10, 20) lies on its side wall.
    const auto field = instance("i1")->parts.front()->sdf();
    // The placed box spans x 30 to 50, y 0 to 20 and z 0 to 40. This point is 5 inside the walls x
    // = 30 and y = 20, and the next is 5 outside x = 50. Distances must be scaled with the shape:
    // in the component's own frame this point is only 2.5 from a wall.
    EXPECT_NEAR(field->evaluate({35, 15, 20}), -5, 1e-3);
    EXPECT_NEAR(field->evaluate({55, 10, 20}), 5, 1e-3);

    // The script's placement turns first and moves after; an exported point
    // is reachable as <instance>_<anchor>.
    const std::string withHole = "component_begin(name=plate)\n" + componentBox("q", "box", 2) +
                                 "hole = point(5, 5, 2)\ncomponent_export(box)\n"
                                 "component_export_point(hole, hole)\ncomponent_end()\n";
    ASSERT_TRUE(run(withHole + "i1 = instance(plate, translate=(0, 0, 10), axis=(1, 0, 0), angle=90)\n")) << error();
    EXPECT_TRUE(log.contains("Instance 'i1' of 'plate' (1 part(s), rotate+move) placed."));
    const auto hole = std::dynamic_pointer_cast<Point3D>(executor->executor().context().resolveElement3D("i1_hole"));
    ASSERT_TRUE(hole);
    // A quarter turn about x takes (x, y, z) to (x, -z, y), so the hole at (5, 5, 2) goes to (5,
    // -2, 5), and the move lifts it to (5, -2, 15). Moving first would end at (5, -12, 5).
    EXPECT_TRUE(positionOf(*hole).isApprox(Eigen::Vector3d(5, -2, 15))) << positionOf(*hole).transpose();
}

TEST_F(ComponentInstanceTest, AnExportedPointThatIsNoPointCostsOneWarningAndThatAnchorOnly) {
    // The anchor edge names qab, a line of the sketch, where a point is expected. The run still
    // succeeds and the valid anchor tip is placed as usual.
    const std::string script = "component_begin(name=comp)\n" + componentBox("q", "box", 2) +
                               "tip = point(1, 2, 3)\ncomponent_export(box)\ncomponent_export_point(edge, qab)\n"
                               "component_export_point(tip, tip)\ncomponent_end()\ni1 = instance(comp)\n";
    ASSERT_TRUE(run(script)) << error();
    EXPECT_TRUE(log.contains("Instance 'i1': exported point 'qab' (anchor 'edge') did not resolve."));
    EXPECT_EQ(instance("i1")->anchors.size(), 1u);
    EXPECT_TRUE(anchor("i1", "tip").isApprox(Eigen::Vector3d(1, 2, 3)));
}

TEST_F(ComponentInstanceTest, ComponentAndMateErrorsNameTheScriptLine) {
    const std::string noExport = "component_begin(name=comp)\nz = point(0, 0, 0)\ncomponent_end()\n";
    const std::string missingBody = "component_begin(name=comp)\ncomponent_export(nothing)\ncomponent_end()\n";
    // Every script line ends in a newline, so the number of newlines is the number of lines in
    // kPeg. The instance is then the first line after it and the mate the second, hence after(2).
    // Counting keeps the expected messages right when kPeg changes.
    const int pegLines = static_cast<int>(std::count(kPeg.begin(), kPeg.end(), '\n'));
    const auto after = [&](int extra) { return std::to_string(pegLines + extra); };
    // Each case is a complete script and the exact error it must give. The component cases show
    // that an instance needs its component defined above it, and that a bad or absent export is
    // reported at the line that places the instance, not inside the block.
    const struct {
        std::string script;
        std::string error;
    } cases[] = {
        {"i1 = instance(comp)\n" + kPeg,
         "Validation error: Script line 1: Instance 'i1' references unknown component 'comp'."},
        {noExport + "i1 = instance(comp)\n",
         "Validation error: Script line 4: Component 'comp' exports no body to instance."},
        {missingBody + "i1 = instance(comp)\n",
         "Validation error: Script line 4: Component 'comp' exported bodies have no SDF."},
        {kPeg + "i1 = instance(comp)\nmate_coincident(i9, base, origin_xy)\n",
         "Validation error: Script line " + after(2) + ": Mate references unknown instance 'i9'."},
        {kPeg + "i1 = instance(comp)\nmate_coincident(i1, side, i1_tip)\n",
         "Validation error: Script line " + after(2) + ": Instance 'i1' has no exported anchor 'side'."},
        {kPeg + "i1 = instance(comp)\nmate(i1, base, nope)\n",
         "Validation error: Script line " + after(2) + ": Mate target point 'nope' not found."},
        {kPeg + "i1 = instance(comp)\nmate_align(instance=i1, anchor1=base, anchor2=tip, target1=origin_xy, "
                "target2=nope)\n",
         "Validation error: Script line " + after(2) + ": Mate-align targets 'origin_xy'/'nope' not found."},
        {kPeg + "i1 = instance(comp)\nmate_align(instance=i1, anchor1=base, anchor2=side, target1=origin_xy, "
                "target2=i1_tip)\n",
         "Validation error: Script line " + after(2) + ": Instance 'i1' is missing anchor 'base' or 'side'."},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(run(c.script)) << c.script;
        EXPECT_EQ(error(), c.error) << c.script;
    }
}

TEST_F(ComponentInstanceTest, CoincidentAndAlignMatesMoveTheInstanceAtOnce) {
    ASSERT_TRUE(run(kPeg + "a = instance(comp, translate=(30, 0, 0))\nb = instance(comp, axis=(1, 0, 0), angle=90)\n"
                           "mate_coincident(b, base, a.tip, offset=(0, 0, 5))\n"))
        << error();
    // The tip of a is at (35, 5, 20), and the offset raises the target to z = 25. The mate only
    // shifts b and keeps its quarter turn: base to tip, (0, 0, 20) in the component, points along
    // (0, -20, 0), so the tip ends at y = 5 - 20 = -15.
    EXPECT_TRUE(anchor("b", "base").isApprox(Eigen::Vector3d(35, 5, 25)));
    EXPECT_TRUE(anchor("b", "tip").isApprox(Eigen::Vector3d(35, -15, 25)));
    EXPECT_TRUE(log.contains("Mate: 'b.base' → 'a.tip'."));

    // Anchors onto two targets in the opposite direction: a half turn, no mirror.
    ASSERT_TRUE(run(kPeg +
                    "p = point(0, 0, 100)\nq = point(0, 0, 50)\nc = instance(comp)\n"
                    "mate_align(instance=c, anchor1=base, anchor2=tip, target1=p, target2=q, offset=(1, 0, 0))\n"))
        << error();
    // The first anchor lands on its target plus the offset. The second only sets the direction: p
    // to q points down, so tip lies 20 below base at z = 80, although q is at z = 50. The instance
    // is not stretched to reach it.
    EXPECT_TRUE(anchor("c", "base").isApprox(Eigen::Vector3d(1, 0, 100)));
    EXPECT_TRUE(anchor("c", "tip").isApprox(Eigen::Vector3d(1, 0, 80)));
    const Eigen::Matrix3d turn = instance("c")->transform.topLeftCorner<3, 3>();
    // A determinant of 1 tells a rotation from a mirror image, which would put both anchors in the
    // right place but give -1.
    EXPECT_NEAR(turn.determinant(), 1, 1e-12);
    EXPECT_TRUE(log.contains("Mate-align: 'c' [base→tip] onto [p→q]."));

    // Anchors or targets at one place give no direction: refused on their line.
    const int line = static_cast<int>(std::count(kPeg.begin(), kPeg.end(), '\n')) + 4;
    EXPECT_FALSE(run(kPeg + "p = point(7, 0, 0)\nq = point(7, 0, 0)\nc = instance(comp)\n"
                            "mate_align(instance=c, anchor1=base, anchor2=tip, target1=p, target2=q)\n"));
    // Only the start of the message is compared, so text after this sentence does not matter to
    // the test.
    EXPECT_EQ(error().rfind("Validation error: Script line " + std::to_string(line) +
                                ": Mate-align targets 'p' and 'q' are at the same place: they give no direction to "
                                "align to.",
                            0),
              0u)
        << error();
    // Here the targets differ, but tip is given for both anchors, so it is the anchor side that
    // has no direction.
    EXPECT_FALSE(run(kPeg + "p = point(7, 0, 0)\nq = point(7, 0, 1)\nc = instance(comp)\n"
                            "mate_align(instance=c, anchor1=tip, anchor2=tip, target1=p, target2=q)\n"));
    EXPECT_EQ(error().rfind("Validation error: Script line " + std::to_string(line) +
                                ": Mate-align anchors 'tip' and 'tip' of instance 'c' are at the same place: they give "
                                "no direction to align.",
                            0),
              0u)
        << error();
}

TEST_F(ComponentInstanceTest, SolvedMatesShareThePlacementAndMeetTheirTargets) {
    // The targets are 20 apart, just like base and tip, so a rigid placement can meet both mates.
    // It takes a turn as well as a move, since the anchors start out along z and the targets lie
    // along y.
    ASSERT_TRUE(run(kPeg + "p = point(0, 0, 0)\nq = point(0, 20, 0)\nc = instance(comp)\n"
                           "mate(c, base, p)\nmate(c, tip, q)\n"))
        << error();
    const auto c = instance("c");
    ASSERT_TRUE(c->placementDOFs);
    int mates = 0;
    for (const auto& constraint : design->constraints()) {
        if (const auto* mate = dynamic_cast<const InstanceMateConstraint*>(constraint.get())) {
            ++mates;
            // Both constraints must refer to the instance's own placement variables. With separate
            // variables each mate could be met on its own while the instance had no one placement
            // that satisfied both.
            EXPECT_EQ(mate->refTx, c->placementDOFs->tx);
            EXPECT_EQ(mate->refRz, c->placementDOFs->rz);
        }
    }
    EXPECT_EQ(mates, 2);
    EXPECT_LT((anchor("c", "base") - Eigen::Vector3d(0, 0, 0)).norm(), 1e-4);
    EXPECT_LT((anchor("c", "tip") - Eigen::Vector3d(0, 20, 0)).norm(), 1e-4);
    // The count is of instances, not mates: two mates on c make one solved instance.
    EXPECT_TRUE(loggedWithPrefix("Solved 1 mated instance(s): converged (err "));

    // Without a solved mate nothing is solved or said.
    log.clear();
    ASSERT_TRUE(run(kPeg + "c = instance(comp)\n")) << error();
    EXPECT_FALSE(loggedWithPrefix("Solved "));
}

TEST_F(ComponentInstanceTest, ARotatedInstanceWhoseSolvedMateHoldsStaysPut) {
    // The turn takes tip (5, 5, 20) to (5, -20, 5), which is p, so the mate holds before the solve
    // begins. One point mate leaves the rotation free, so many other placements would satisfy it
    // too; the test requires that the solve keeps the given one.
    ASSERT_TRUE(run(kPeg + "p = point(5, -20, 5)\nc = instance(comp, axis=(1, 0, 0), angle=90)\n"
                           "mate(c, tip, p)\n"))
        << error();
    Eigen::Matrix4d expected = Eigen::Matrix4d::Identity();
    // Filled row by row, this is the quarter turn about x: y goes to z, and z goes to minus y. The
    // translation stays zero.
    expected.topLeftCorner<3, 3>() << 1, 0, 0, 0, 0, -1, 0, 1, 0;
    EXPECT_TRUE(instance("c")->transform.isApprox(expected, 1e-9)) << instance("c")->transform;
}

TEST_F(ComponentInstanceTest, ChainedSolvedMatesMeetBothMates) {
    // b's base onto a's tip, while a itself is solved onto p: both hold after the one solve.
    ASSERT_TRUE(run(kPeg + "p = point(50, 0, 0)\na = instance(comp)\nb = instance(comp)\n"
                           "mate(b, base, a.tip)\nmate(a, base, p)\n"))
        << error();
    EXPECT_LT((anchor("a", "base") - Eigen::Vector3d(50, 0, 0)).norm(), 1e-4);
    EXPECT_LT((anchor("b", "base") - anchor("a", "tip")).norm(), 1e-4);
    // The distance between the anchors stays 20, so the solve met the mates by moving the
    // instances and not by scaling them.
    EXPECT_NEAR((anchor("a", "tip") - anchor("a", "base")).norm(), 20, 1e-6);
}

TEST_F(ComponentInstanceTest, PlacingFromTheUserInterfaceWritesOneLineEach) {
    // No run has built the component yet, so the call only logs why it cannot place anything.
    executor->placeComponentInstance("comp", {});
    EXPECT_TRUE(log.contains("Cannot place instance of 'comp': run the script first so the component is built."));
    // The same placement as a script line: the line reads the turn first.
    ASSERT_TRUE(run(kPeg + "i1 = instance(comp, translate=(0, 0, 10), axis=(1, 0, 0), angle=90)\n")) << error();
    const auto before = model->commandLogger()->commands().size();
    // A move listed before a turn is placed as its written line makes it on
    // the next run: turned about the component's origin, then moved.
    executor->placeComponentInstance(
        "comp", {BodyTransformSpec::translate({0, 0, 10}), BodyTransformSpec::rotate({1, 0, 0}, 90, {0, 0, 0})});
    executor->placeComponentInstance("comp", {});
    const auto& lines = model->commandLogger()->commands();
    // One line for each successful placement, counted from after the run, so the script's own
    // commands do not matter.
    ASSERT_EQ(lines.size(), before + 2);
    const auto placed = design->bodies().componentInstances();
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_NE(placed[1]->name(), placed[2]->name());
    EXPECT_EQ(placed[1]->name().rfind("inst", 0), 0u);
    EXPECT_EQ(lines[before].rfind(placed[1]->name() + " = cad.instance(\"comp\"", 0), 0u) << lines[before];
    for (const char* name : {"base", "tip"}) {
        EXPECT_TRUE(positionOf(*placed[1]->anchors.at(name)).isApprox(positionOf(*placed[0]->anchors.at(name))))
            << name << ": " << positionOf(*placed[1]->anchors.at(name)).transpose();
    }
    // Turned first, base (5, 5, 0) becomes (5, 0, 5) and is then lifted to (5, 0, 15). Applied in
    // the order listed, it would end at (5, -10, 5), and the picture would change at the next run
    // of the written line.
    EXPECT_TRUE(positionOf(*placed[1]->anchors.at("base")).isApprox(Eigen::Vector3d(5, 0, 15)));
    // The box turned up about x and lifted: (5, -10, 15) is inside, (5, 5, 15) outside.
    const auto field = placed[1]->parts.front()->sdf();
    // The placed box spans x 0 to 10, y -20 to 0 and z 10 to 20, so the first point is 5 from its
    // nearest walls and the second 5 beyond y = 0.
    EXPECT_NEAR(field->evaluate({5, -10, 15}), -5, 1e-3);
    EXPECT_NEAR(field->evaluate({5, 5, 15}), 5, 1e-3);
    MainQueue::drain();
}

// ---- The frame cache across full replays ------------------------------------

namespace {

// Component `name`: a box `height` high, exported.
std::string boxComponent(const std::string& name, double height) {
    return "component_begin(name=" + name + ")\n" + componentBox(name + "_", name + "_box", height) +
           "component_export(" + name + "_box)\ncomponent_end()\n";
}

// Adds to the base fixture what the frame cache tests need. Incremental execution is off, so each
// run replays the whole script and a skipped block can only be the work of the frame cache.
class ComponentFrameCacheTest : public ComponentInstanceTest {
protected:
    void SetUp() override {
        ComponentInstanceTest::SetUp();
        executor->setIncrementalExecutionEnabled(false);
    }
    std::pair<int, int> reusedAndRebuilt() const {
        // First reused, then rebuilt, for the last run only. A block that is not handled through
        // the cache appears in neither number, so the two need not add up to the number of
        // components.
        return {executor->componentFramesReusedLastRun(), executor->componentFramesRebuiltLastRun()};
    }
    // Whether the instance's part holds the point.
    bool holds(const std::string& instanceName, const Eigen::Vector3f& point) const {
        // The field is negative inside, so a point exactly on the surface does not count as held.
        return instance(instanceName)->parts.front()->sdf()->evaluate(point) < 0;
    }
};

}  // namespace

TEST_F(ComponentFrameCacheTest, AnUnchangedBlockIsReusedAndAnEditedOneRebuilt) {
    const std::string script = boxComponent("a", 5) + boxComponent("b", 5) + "ia = instance(a)\nib = instance(b)\n";
    ASSERT_TRUE(run(script)) << error();
    // The first run finds nothing cached and builds both frames; the same text run again must
    // reuse both.
    EXPECT_EQ(reusedAndRebuilt(), std::make_pair(0, 2));
    log.clear();
    ASSERT_TRUE(run(script)) << error();
    EXPECT_EQ(reusedAndRebuilt(), std::make_pair(2, 0));
    // The 13 skipped commands are the block's whole text: begin, the ten lines of the box, the
    // export and the end.
    EXPECT_TRUE(log.contains("Component 'a' unchanged — reusing cached frame (skipping 13 command(s))."));
    EXPECT_TRUE(holds("ia", {5, 5, 4}));
    EXPECT_EQ(executor->componentSummaries().size(), 2u);

    // The edit of b's height rebuilds b only.
    const std::string edited = boxComponent("a", 5) + boxComponent("b", 8) + "ia = instance(a)\nib = instance(b)\n";
    ASSERT_TRUE(run(edited)) << error();
    EXPECT_EQ(reusedAndRebuilt(), std::make_pair(1, 1));
    // A point at z = 7 is inside the box of height 8 but above the old one of height 5, so this
    // fails if the stale frame is placed.
    EXPECT_TRUE(holds("ib", {5, 5, 7}));

    // Without its last instance a component's entry goes; then it is built again.
    ASSERT_TRUE(run(boxComponent("a", 5) + boxComponent("b", 8) + "ib = instance(b)\n")) << error();
    // Only b counts here. The block of a has no instance, so it is neither reused nor rebuilt as a
    // frame.
    EXPECT_EQ(reusedAndRebuilt(), std::make_pair(1, 0));
    EXPECT_NE(design->bodies().findBody("a_box"), nullptr) << "a block no instance uses builds into the document";
    ASSERT_TRUE(run(edited)) << error();
    // The text of a is the same as in the earlier runs, yet it is rebuilt, since the run without
    // its instance dropped the entry; b was in use throughout and is reused.
    EXPECT_EQ(reusedAndRebuilt(), std::make_pair(1, 1));

    executor->resetRunHistory();
    ASSERT_TRUE(run(edited)) << error();
    // Clearing the run history clears the cached frames as well, so the same script builds both
    // again.
    EXPECT_EQ(reusedAndRebuilt(), std::make_pair(0, 2));
}

TEST_F(ComponentFrameCacheTest, AFrameIsBuiltAtTheDocumentsQualityAndRebuiltWhenItChanges) {
    const std::string script = boxComponent("a", 5) + "ia = instance(a)\n";
    design->meshQuality = MeshQuality::ultra;
    ASSERT_TRUE(run(script)) << error();
    EXPECT_EQ(reusedAndRebuilt(), std::make_pair(0, 1));
    ASSERT_TRUE(run(script)) << error();
    EXPECT_EQ(reusedAndRebuilt(), std::make_pair(1, 0));
    // Its curved profiles would be discretised for the old quality.
    design->meshQuality = MeshQuality::preview;
    ASSERT_TRUE(run(script)) << error();
    EXPECT_EQ(reusedAndRebuilt(), std::make_pair(0, 1));
}

TEST_F(ComponentFrameCacheTest, ABlockWithoutItsEndOrWithANameUsedTwiceIsNeverCached) {
    std::string open = boxComponent("a", 5) + "ia = instance(a)\n" + boxComponent("b", 5);
    // rfind takes the last component_end, the one of b, and leaves the block of a complete.
    open.erase(open.rfind("component_end()\n"));
    open += "component_export_point(tip, b_a)\n";
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(run(open + "\nib = instance(b)\n")) << error();
        // The first pass gives (0, 1) and the second (1, 0), both for a alone. The open block
        // still builds and can be instanced, but it is counted in neither number.
        EXPECT_EQ(reusedAndRebuilt(), std::make_pair(pass, 1 - pass)) << "a is cached, b is not";
    }

    // Two blocks named gear (a factory called twice): each instance takes the block before it.
    const std::string gears =
        boxComponent("gear", 5) + "g1 = instance(gear)\n" + boxComponent("gear", 10) + "g2 = instance(gear)\n";
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(run(gears)) << error();
        EXPECT_EQ(reusedAndRebuilt(), std::make_pair(0, 0));
        // At z = 7 the box of height 5 is passed and the one of height 10 is not, so the two
        // checks tell which block each instance took. A frame looked up by name alone would give
        // both the same box. The second pass shows that the first left nothing to reuse.
        EXPECT_FALSE(holds("g1", {5, 5, 7}));
        EXPECT_TRUE(holds("g2", {5, 5, 7}));
    }
}

TEST_F(ComponentFrameCacheTest, SolverWarningsOfAFrameArePublishedUnderItsName) {
    using Warnings = std::vector<std::string>;
    // The warnings to record in the document and in each of the two frames, and the one text the
    // executor must publish for them. An empty optional means that there is nothing to publish.
    struct Case {
        const char* what;
        Warnings document;
        Warnings bracket;
        Warnings pin;
        std::optional<std::string> published;
    };
    // The document's warnings come before those of the frames, and the first of all is shown with
    // a count of the rest. In the last case w1 is shown while w2 and v make the 2 more. The script
    // defines pin before bracket, so the result also proves that frames go by name and not by
    // script order.
    const Case cases[] = {
        {"none", {}, {}, {}, std::nullopt},
        {"one in a frame", {}, {"w"}, {}, "[component bracket] w"},
        {"the document's first", {"a"}, {"w"}, {}, "a (+1 more solver warning(s) — see console)"},
        {"frames in name order",
         {},
         {"w1", "w2"},
         {"v"},
         "[component bracket] w1 (+2 more solver warning(s) — see console)"},
    };
    // Declared outside the loop, because the last run below repeats the script of the final case.
    std::string script;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // New heights each time: the blocks are built again and their parts meshed afresh.
        const double height = 5 + static_cast<double>(i);
        script = boxComponent("pin", height) + boxComponent("bracket", height) +
                 "ib = instance(bracket)\nip = instance(pin)\n";
        // Recorded while the run meshes, as a block's solve records them into its frame.
        executor->setMeshResultObserver([&](const BodyMeshGenerationResult&, std::size_t, std::size_t) {
            for (const auto& w : c.document) executor->executor().execution().recordSolverWarning(w);
            for (const auto& w : c.bracket)
                executor->componentFrames().at("bracket")->executor->execution().recordSolverWarning(w);
            for (const auto& w : c.pin)
                executor->componentFrames().at("pin")->executor->execution().recordSolverWarning(w);
        });
        ASSERT_TRUE(run(script)) << error();
        // Both frames are new in each case, so no warning of the case before can be left in them.
        EXPECT_EQ(reusedAndRebuilt(), std::make_pair(0, 2));
        EXPECT_EQ(executor->lastWarning(), c.published);
    }
    // A reused frame is the one its warnings were recorded in: they stand.
    executor->setMeshResultObserver(nullptr);
    ASSERT_TRUE(run(script)) << error();
    EXPECT_EQ(reusedAndRebuilt(), std::make_pair(2, 0));
    EXPECT_EQ(executor->lastWarning(), cases[std::size(cases) - 1].published);
}

TEST_F(ComponentInstanceTest, ConflictingSolvedMatesWarnAfterTheirIterations) {
    // Base and tip are 20 apart; their targets 50: no placement meets both.
    ASSERT_TRUE(run(kPeg + "p = point(0, 0, 0)\nq = point(0, 0, 50)\nc = instance(comp)\n"
                           "mate(c, base, p)\nmate(c, tip, q)\n"))
        << error();
    // The anchors fall 30 short of the targets' distance, and the best placement splits this into
    // 15 at each end. The residual error is the sum of squares, 15² + 15² = 450.
    const std::string warning =
        "Assembly mate solve did not converge (residual error 450 after 200 iterations). Instance placements may "
        "not satisfy all mates.";
    EXPECT_TRUE(log.contains("Solved 1 mated instance(s): maxIterations (err 4.50e+02)."));
    EXPECT_TRUE(log.contains(warning));
    // The mates belong to the document and not to a component's frame, so the warning is stored
    // there and published without a component prefix. The run itself still counts as a success.
    EXPECT_EQ(executor->executor().execution().solverWarnings(), std::vector<std::string>{warning});
    EXPECT_EQ(executor->lastWarning(), warning);
    // The placements are applied all the same: the least-squares middle.
    EXPECT_LT((anchor("c", "base") - Eigen::Vector3d(0, 0, 15)).norm(), 1e-3);
    // Base is pulled up 15 from its target at z = 0 and tip stays 15 below its own at z = 50,
    // which keeps them 20 apart.
    EXPECT_LT((anchor("c", "tip") - Eigen::Vector3d(0, 0, 35)).norm(), 1e-3);
}
