/*
 * Runs the offset, boolean, transform and loft use cases against a real design, sketch model and
 * command log, with a counting mesh generator and a recording scene in place of the mesher and the
 * window. A test typically selects bodies by name, calls a use case, and then checks the new body,
 * its script line, the inputs asked to be hidden and the selection. Meshes arrive later through
 * the main queue, so tests that start meshing pump that queue before they look at a mesh or
 * finish. Cached meshes and transformed copies need no such wait.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "Commands/CADCommandLogger.hpp"
#include "CountingMeshGenerator.hpp"
#include "Design/Bodies/BodyTransformSpec.hpp"
#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/TransformedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "LogCapture.hpp"
#include "ProfileBodies.hpp"
#include "RecordingSceneModel3D.hpp"
#include "RequestedHiding.hpp"
#include "Sketch/SketchBodyMeshing.hpp"
#include "Sketch/SketchModel.hpp"
#include "UseCases/BodyOperationUseCases.hpp"
#include "UseCases/BooleanPanelModel.hpp"
#include "UseCases/OffsetPanelModel.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;
using namespace std::chrono_literals;

namespace body_operation_use_cases {

// Gives each test two overlapping cubes, body1 from x = 0 to 10 and body2 from x = 5 to 15, and
// the helpers to select bodies, drive the panels and check the log.
class BodyOperationUseCasesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tasks left over from an earlier test would otherwise run during this test's first wait.
        MainQueue::drain();
        box("body1", 0);
        box("body2", 5);
    }

    // A 10 mm cube at (x, 0, 0), with its field.
    std::shared_ptr<ExtrudedBody> box(const std::string& name, double x) {
        auto body = profilebodies::extrusion(
            design, profilebodies::rectangle(x, 0, 10, 10), 10, ExtrusionDirection::positive, 0, name);
        // The use cases work on fields, so the body gets its own before it joins the design. The
        // caller receives the same shared body and can take the field away again.
        body->setSdf(body->makeSDF(*design));
        design->bodies().addBody(body);
        return body;
    }
    void select(std::vector<std::string> names) { scene->setSelectedBodyNames(std::move(names)); }
    // Runs main-queue tasks until the coordinator is idle and the sketch model has stopped
    // computing. It returns false after five seconds, so callers assert on the result.
    bool awaitMeshes() {
        return MainQueue::runUntil([&] { return !coordinator->hasActiveWork() && !sketchModel->isComputing(); }, 5s);
    }
    std::size_t lineCount() const { return logger().commands().size(); }
    // The operation's line is written once, and the script leaves every input
    // the operation hides out of exports, as the window shows them.
    void expectOperationLines(const std::string& line, const std::set<std::string>& hidden) const {
        const auto& all = logger().commands();
        const auto at = std::find(all.begin(), all.end(), line);
        // A fatal assertion leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_NE(at, all.end()) << line;
        EXPECT_EQ(std::count(all.begin(), all.end(), line), 1) << line;
        for (const auto& name : hidden) {
            // Searches from the end, because a body can be hidden by several operations in one
            // test and only its latest set_export line decides whether it is exported.
            const auto last = std::find_if(all.rbegin(), all.rend(), [&name](const std::string& written) {
                return written.starts_with(name + ".set_export(");
            });
            ASSERT_NE(last, all.rend()) << name << " after " << line;
            EXPECT_EQ(*last, name + ".set_export(False)");
        }
    }
    CADCommandLogger& logger() const { return *sketchModel->commandLogger(); }
    // The panels as the window drives them: the typed text, then the use case.
    bool offsetPanel(const std::string& text, std::optional<std::string>& message) {
        OffsetPanelModel panel;
        panel.distanceText = text;
        // The use case runs inside the panel's callback. The panel knows nothing of the selected
        // body, so a message about that body's size comes from the use case, and it arrives as a
        // false result with text and not as an exception.
        const bool done = panel.applyOffset([&](double distance) { useCases.offsetSelectedBody(distance); });
        message = panel.errorMessage;
        return done;
    }
    // Leaves the operation at the panel's default, which the expected messages show to be a union,
    // and fixes the count at 2, so the selection must hold two bodies.
    bool booleanPanel(const std::string& radius, std::optional<std::string>& message) {
        BooleanPanelModel panel(2);
        panel.blend = BlendMode::smooth;
        panel.radiusText = radius;
        const bool done = panel.combine([&](const BooleanPanelModel::Values& values) {
            useCases.applyBoolean(values.operation, values.blendMode, values.blendRadius);
        });
        message = panel.errorMessage;
        return done;
    }
    std::size_t bodyCount() const { return design->bodies().allBodies().size(); }

    // The members from here on depend on the ones above them: the coordinator takes the generator,
    // the sketch model takes the design and coordinator, and the use cases take the design, model
    // and scene. Keep this order, since members are built from top to bottom and destroyed in
    // reverse, which lets the generator outlive the coordinator.
    CountingMeshGenerator meshes;
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator =
        BodyMeshGenerationCoordinator::create("test meshing", 2, meshes.generator());
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> sketchModel =
        SketchModel::create(design, nullptr, coordinator, std::make_shared<BodyMeshCache>());
    std::shared_ptr<RecordingSceneModel3D> scene = std::make_shared<RecordingSceneModel3D>();
    BodyOperationUseCases useCases{design, sketchModel, scene};
    // Collects names across calls, so tests that loop over cases clear it before each one.
    RequestedHiding hidden{*design};
};

TEST_F(BodyOperationUseCasesTest, SelectionsThatDoNotFitChangeNothing) {
    // "nosuch" is a selected name without a body, so the last case has two names but only one
    // field to combine. Negative zero has its own row because it must count as zero despite its
    // sign.
    const struct {
        const char* what;
        std::vector<std::string> selection;
        std::function<void(BodyOperationUseCases&)> call;
    } cases[] = {
        {"offset of two bodies", {"body1", "body2"}, [](auto& u) { u.offsetSelectedBody(2); }},
        {"offset by 0", {"body1"}, [](auto& u) { u.offsetSelectedBody(0); }},
        {"offset by -0", {"body1"}, [](auto& u) { u.offsetSelectedBody(-0.0); }},
        {"offset of no body", {"nosuch"}, [](auto& u) { u.offsetSelectedBody(2); }},
        {"transform of two bodies",
         {"body1", "body2"},
         [](auto& u) { u.applyTransform(BodyTransformSpec::copy(), true); }},
        {"boolean of one body", {"body1"}, [](auto& u) { u.applyBoolean(CSGOperation::union_, BlendMode::sharp, 0); }},
        {"boolean with one field",
         {"body1", "nosuch"},
         [](auto& u) { u.applyBoolean(CSGOperation::union_, BlendMode::sharp, 0); }},
    };
    for (const auto& c : cases) {
        select(c.selection);
        const auto bodies = bodyCount();
        const auto lines = lineCount();
        c.call(useCases);
        EXPECT_EQ(bodyCount(), bodies) << c.what;
        EXPECT_EQ(lineCount(), lines) << c.what;
        // A refused call leaves the selection as it was, whereas a successful one empties it.
        EXPECT_EQ(scene->selectedBodyNames(), c.selection) << c.what;
        EXPECT_TRUE(hidden.names.empty()) << c.what;
    }
    EXPECT_EQ(meshes.calls(), 0);
}

// The offset and boolean panels refuse what the script would refuse, in
// the script's words, before a body is made or a line written; the
// selection stays for another try.
TEST_F(BodyOperationUseCasesTest, ValuesTheScriptRefusesAreRefusedInTheirPanelsAndChangeNothing) {
    const std::string range = " must lie within the working range of ±1000000 mm (1 km), not 2000000";
    // The limits follow from the cubes. Growing body1 by 999995 is within range as a distance, but
    // its far side at 10 would reach 1000005. The two cubes' common box has a diagonal of sqrt(15²
    // + 10² + 10²) = sqrt(425), about 20.62, which is the largest radius allowed. The rows with
    // -20 and -5.5 name the same limit of 5, one far beyond it and one just past it.
    const struct {
        std::vector<std::string> selection;
        std::function<bool(std::optional<std::string>&)> apply;
        std::string message;
    } cases[] = {
        {{"body1"}, [&](auto& message) { return offsetPanel("2000000", message); }, "offset(): distance" + range},
        // The cube's centre lies 5 mm inside it: shrunk by more, nothing is left.
        {{"body1"},
         [&](auto& message) { return offsetPanel("-20", message); },
         "offset(): distance -20 leaves nothing of the body; give an inward offset of less than 5"},
        {{"body1"},
         [&](auto& message) { return offsetPanel("-5.5", message); },
         "offset(): distance -5.5 leaves nothing of the body; give an inward offset of less than 5"},
        {{"body1"},
         [&](auto& message) { return offsetPanel("999995", message); },
         "offset(): the result reaches 1000005 mm from the origin, beyond the working range of ±1000000 mm (1 km)"},
        {{"body1", "body2"},
         [&](auto& message) { return booleanPanel("2000000", message); },
         "bool_union(): radius" + range},
        // Together the two cubes span 15 x 10 x 10.
        {{"body1", "body2"},
         [&](auto& message) { return booleanPanel("100", message); },
         "bool_union(): radius 100 is larger than the bodies it blends (20.62 mm across); give a radius of at most "
         "20.62"},
    };
    for (const auto& c : cases) {
        select(c.selection);
        const auto bodies = bodyCount();
        const auto lines = lineCount();
        std::optional<std::string> message;
        EXPECT_FALSE(c.apply(message)) << c.message;
        // Compares the whole text, so the numbers worked out for the body are checked along with
        // the wording.
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(bodyCount(), bodies) << c.message;
        EXPECT_EQ(lineCount(), lines) << c.message;
        EXPECT_EQ(scene->selectedBodyNames(), c.selection) << c.message;
        EXPECT_TRUE(hidden.names.empty()) << c.message;
    }
    EXPECT_EQ(meshes.calls(), 0);
}

// A grown body is valid at any size within the working range: an offset of
// 25 on the 10 mm cube, more than its 17.32 mm diagonal, is taken.
TEST_F(BodyOperationUseCasesTest, AnOffsetLargerThanTheBodyGrowsIt) {
    select({"body1"});
    std::optional<std::string> message;
    ASSERT_TRUE(offsetPanel("25", message)) << message.value_or("");
    // An offset result is kept among the boolean bodies, newest last. Its name is generated, so
    // the test reads it back instead of assuming one.
    const auto name = design->bodies().booleanBodies().back()->name();
    expectOperationLines(name + " = cad.offset(body1, distance=25)", {"body1"});
    // The point lies 25 mm above the cube's top at z = 10, so after growing by 25 it sits on the
    // new surface, where the field is 0.
    EXPECT_NEAR(design->bodies().findSDF(name)->evaluate(Eigen::Vector3f(5, 5, 35)), 0, 1e-4f);
    ASSERT_TRUE(awaitMeshes());
}

// Shrunk by less than its centre lies inside, a cube keeps a smaller cube:
// 4.5 of the 10 mm cube's 5 leaves one 1 mm across.
TEST_F(BodyOperationUseCasesTest, AnInwardOffsetShallowerThanTheBodysMiddleIsTaken) {
    select({"body1"});
    std::optional<std::string> message;
    ASSERT_TRUE(offsetPanel("-4.5", message)) << message.value_or("");
    const auto name = design->bodies().booleanBodies().back()->name();
    expectOperationLines(name + " = cad.offset(body1, distance=-4.5)", {"body1"});
    // The centre has a distance of -5 in the source, and shrinking adds 4.5: -5 + 4.5 = -0.5,
    // still inside.
    EXPECT_NEAR(design->bodies().findSDF(name)->evaluate(Eigen::Vector3f(5, 5, 5)), -0.5f, 1e-4f);
    ASSERT_TRUE(awaitMeshes());
}

TEST_F(BodyOperationUseCasesTest, OffsetShrinksACopyHidesTheSourceAndMeshesIt) {
    select({"body1"});
    // Starts before the call, so the message written when the mesh arrives is caught too.
    LogCapture log;
    useCases.offsetSelectedBody(-1.5);
    const auto name = design->bodies().booleanBodies().back()->name();
    EXPECT_EQ(name.rfind("bool", 0), 0u);
    expectOperationLines(name + " = cad.offset(body1, distance=-1.5)", {"body1"});
    EXPECT_EQ(hidden.names, std::set<std::string>{"body1"});
    EXPECT_TRUE(scene->selectedBodyNames().empty());
    // The centre lies 5 mm inside the cube, 3.5 mm inside the shrunk copy.
    EXPECT_NEAR(design->bodies().findSDF(name)->evaluate(Eigen::Vector3f(5, 5, 5)), -3.5f, 1e-4f);
    // One millimetre below the top face, this point was inside the source at -1; with 1.5 added it
    // is 0.5 outside the copy.
    EXPECT_NEAR(design->bodies().findSDF(name)->evaluate(Eigen::Vector3f(5, 5, 9)), 0.5f, 1e-4f);
    ASSERT_TRUE(awaitMeshes());
    EXPECT_NE(design->bodies().findBody(name)->mesh(), nullptr);
    EXPECT_TRUE(log.contains("Offset '" + name + "' meshed on fake"));
}

TEST_F(BodyOperationUseCasesTest, OffsetsByDifferentDistancesMeshApart) {
    for (double distance : {2.0, 5.0, 2.0}) {
        // Selected anew in each round, because a successful offset clears the selection.
        select({"body1"});
        useCases.offsetSelectedBody(distance);
        // Waiting in each round puts the first mesh in the cache before the third offset asks for
        // it.
        ASSERT_TRUE(awaitMeshes());
    }
    // The third repeats the first and takes its cached mesh.
    EXPECT_EQ(meshes.calls(), 2);
}

TEST_F(BodyOperationUseCasesTest, BooleanLinesFollowTheEffectiveBlend) {
    box("body3", 20);
    // Sets the requested blend beside the one that takes effect. A blend of three bodies falls
    // back to sharp with radius 0, and so does a smooth blend of radius 0. The script line then
    // omits both arguments, so a replay gives the same body. The names keep the order of
    // selection, as the row with body2 before body1 shows; for a difference that order decides the
    // result.
    const struct {
        std::vector<std::string> selection;
        CSGOperation operation;
        BlendMode blend;
        double radius;
        std::string arguments;
        BlendMode effectiveBlend;
        float effectiveRadius;
    } cases[] = {
        {{"body1", "body2"},
         CSGOperation::union_,
         BlendMode::smooth,
         2.5,
         "(body1, body2, blend=\"smooth\", radius=2.5)",
         BlendMode::smooth,
         2.5f},
        {{"body1", "body2"},
         CSGOperation::difference,
         BlendMode::chamfer,
         3,
         "(body1, body2, blend=\"chamfer\", radius=3)",
         BlendMode::chamfer,
         3},
        {{"body1", "body2", "body3"},
         CSGOperation::union_,
         BlendMode::smooth,
         2,
         "(body1, body2, body3)",
         BlendMode::sharp,
         0},
        {{"body2", "body1"}, CSGOperation::intersection, BlendMode::smooth, 0, "(body2, body1)", BlendMode::sharp, 0},
        {{"body1", "body2"}, CSGOperation::difference, BlendMode::sharp, 0, "(body1, body2)", BlendMode::sharp, 0},
    };
    const std::map<CSGOperation, std::string> words = {{CSGOperation::union_, "bool_union"},
                                                       {CSGOperation::difference, "bool_difference"},
                                                       {CSGOperation::intersection, "bool_intersection"}};
    for (const auto& c : cases) {
        hidden.names.clear();
        select(c.selection);
        useCases.applyBoolean(c.operation, c.blend, c.radius);
        const auto body = design->bodies().booleanBodies().back();
        // Each operation gets a fresh body name, so its line can be required to occur exactly once
        // even though earlier cases used the same inputs.
        expectOperationLines(body->name() + " = cad." + words.at(c.operation) + c.arguments,
                             std::set<std::string>(c.selection.begin(), c.selection.end()));
        EXPECT_EQ(body->blendMode, c.effectiveBlend) << c.arguments;
        EXPECT_EQ(body->blendRadius, c.effectiveRadius) << c.arguments;
        EXPECT_EQ(hidden.names, std::set<std::string>(c.selection.begin(), c.selection.end()));
        EXPECT_TRUE(scene->selectedBodyNames().empty());
        ASSERT_TRUE(awaitMeshes());
    }
}

TEST_F(BodyOperationUseCasesTest, ANameWithoutAFieldStaysAnInputAndIsHidden) {
    // The body stays in the design and only its field is removed. Placing it in the middle of the
    // selection shows that the names after it are still used.
    box("body3", 20)->setSdf(nullptr);
    select({"body1", "body3", "body2"});
    useCases.applyBoolean(CSGOperation::union_, BlendMode::sharp, 0);
    const auto body = design->bodies().booleanBodies().back();
    // The name without a field keeps its place in the inputs, which are neither filtered nor
    // sorted.
    EXPECT_EQ(body->inputBodyNames, (std::vector<std::string>{"body1", "body3", "body2"}));
    expectOperationLines(body->name() + " = cad.bool_union(body1, body3, body2)", {"body1", "body2", "body3"});
    EXPECT_EQ(hidden.names, (std::set<std::string>{"body1", "body2", "body3"}));
    // The union of the two cubes that have fields: inside both, outside the gap.
    EXPECT_LT(body->sdf()->evaluate(Eigen::Vector3f(12, 5, 5)), 0);
    // x = 25 is the middle of body3's cube, which runs from 20 to 30, so a positive value shows
    // that this body added nothing.
    EXPECT_GT(body->sdf()->evaluate(Eigen::Vector3f(25, 5, 5)), 0);
    ASSERT_TRUE(awaitMeshes());
}

TEST_F(BodyOperationUseCasesTest, AnEqualBooleanReusesTheCachedMeshWithoutTheCoordinator) {
    select({"body1", "body2"});
    useCases.applyBoolean(CSGOperation::union_, BlendMode::smooth, 2);
    ASSERT_TRUE(awaitMeshes());
    // Asserted because the rest of the test relies on exactly one mesh having been made and
    // cached.
    ASSERT_EQ(meshes.calls(), 1);
    select({"body1", "body2"});
    // Created after the first boolean has finished, so the exact list of messages below holds the
    // second one's alone.
    LogCapture log;
    useCases.applyBoolean(CSGOperation::union_, BlendMode::smooth, 2);
    const auto second = design->bodies().booleanBodies().back();
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Boolean '" + second->name() + "' reused cached mesh (fake)"});
    // Read without waiting: a cached mesh is attached during the call itself.
    EXPECT_NE(second->mesh(), nullptr);
    EXPECT_FALSE(sketchModel->bodyMeshing().isGeneratingMesh());
    EXPECT_FALSE(coordinator->hasActiveWork());
    EXPECT_EQ(meshes.calls(), 1);
}

TEST_F(BodyOperationUseCasesTest, AResultForADeletedBodyIsDroppedWithAWarning) {
    // Holding the generator keeps the job unfinished, so the body can be removed while its mesh is
    // still due.
    meshes.hold(true);
    select({"body1"});
    useCases.offsetSelectedBody(1);
    const auto name = design->bodies().booleanBodies().back()->name();
    EXPECT_TRUE(sketchModel->bodyMeshing().isGeneratingMesh());
    design->bodies().removeBody(name);
    LogCapture log;
    // Released only after the removal, so the result finds no body to go to.
    meshes.hold(false);
    ASSERT_TRUE(awaitMeshes());
    EXPECT_TRUE(log.contains("Offset '" + name + "' no longer exists; dropping mesh result"));
    // A dropped result must still end the busy state, or the model would go on reporting a mesh in
    // progress.
    EXPECT_FALSE(sketchModel->bodyMeshing().isGeneratingMesh());
}

TEST_F(BodyOperationUseCasesTest, ATransformedCopyCarriesTheSourceMeshWithoutMeshing) {
    ExtrudedMesh triangle;
    triangle.vertices = {Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(1, 0, 0), Eigen::Vector3f(0, 1, 0)};
    triangle.normals.assign(3, Eigen::Vector3f(0, 0, 1));
    triangle.indices = {0, 1, 2};
    // Set directly on the source, so the generator's count stays at 0 and shows at the end that no
    // copy was meshed.
    design->bodies().findBody("body1")->setMesh(std::make_shared<const ExtrudedMesh>(triangle));
    // Vertex 1 starts at (1, 0, 0). Moving by (1, 2, 3) takes it to (2, 2, 3), the mirror and the
    // scale by -1 in x take it to (-1, 0, 0), and the quarter turn about z takes it to (0, 1, 0).
    // The mirror and the negative scale reverse orientation, so the triangle's last two indices
    // swap to keep its winding facing outwards; the move and the rotation keep 0, 1, 2.
    const struct {
        BodyTransformSpec spec;
        bool hide;
        std::string call;
        std::vector<std::uint32_t> indices;
        Eigen::Vector3f secondVertex;
    } cases[] = {
        {BodyTransformSpec::translate({1, 2, 3}), true, "cad.move(body1, 1, 2, 3)", {0, 1, 2}, {2, 2, 3}},
        {BodyTransformSpec::mirror("yz"), false, "cad.mirror_body(body1, plane=\"yz\")", {0, 2, 1}, {-1, 0, 0}},
        {BodyTransformSpec::scale({-1, 1, 1}), true, "cad.scale(body1, sx=-1, sy=1, sz=1)", {0, 2, 1}, {-1, 0, 0}},
        {BodyTransformSpec::rotate({0, 0, 1}, 90, {0, 0, 0}),
         false,
         "cad.rotate(body1, axis=(0, 0, 1), angle=90, center=(0, 0, 0))",
         {0, 1, 2},
         {0, 1, 0}},
    };
    for (const auto& c : cases) {
        hidden.names.clear();
        select({"body1"});
        useCases.applyTransform(c.spec, c.hide);
        const auto body = design->bodies().bodiesOfKind<TransformedBody>().back();
        EXPECT_EQ(body->name().rfind("tbody", 0), 0u);
        // With hiding off the set is empty, so only the operation's own line is checked.
        expectOperationLines(
            body->name() + " = " + c.call, c.hide ? std::set<std::string>{"body1"} : std::set<std::string>{});
        ASSERT_NE(body->mesh(), nullptr) << c.call;
        EXPECT_EQ(body->mesh()->indices, c.indices) << c.call;
        EXPECT_TRUE(body->mesh()->vertices[1].isApprox(c.secondVertex, 1e-5f)) << c.call;
        EXPECT_EQ(hidden.names.contains("body1"), c.hide) << c.call;
        EXPECT_TRUE(scene->selectedBodyNames().empty());
    }
    // Without a source mesh the copy has none, and nothing is meshed.
    select({"body2"});
    // body2 was built with a field but no mesh. The copy succeeds without one and does not start
    // meshing to fill the gap.
    useCases.applyTransform(BodyTransformSpec::copy(), true);
    EXPECT_EQ(design->bodies().bodiesOfKind<TransformedBody>().back()->mesh(), nullptr);
    EXPECT_FALSE(coordinator->hasActiveWork());
    EXPECT_EQ(meshes.calls(), 0);
}

TEST_F(BodyOperationUseCasesTest, FreshNamesSkipNamesTheReloadedScriptDeclares) {
    // Declares tbody20 and bool4 in the script without making bodies for them, so a search of the
    // design alone would not find these names taken.
    logger().loadFromScript(
        "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\ntbody20 = cad.copy(body1)\n"
        "bool4 = cad.copy(body1)\n");
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        select({"body1"});
        useCases.applyTransform(BodyTransformSpec::copy(), false);
        names.insert(design->bodies().bodiesOfKind<TransformedBody>().back()->name());
    }
    select({"body1"});
    useCases.offsetSelectedBody(1);
    names.insert(design->bodies().booleanBodies().back()->name());
    // Twenty copies and one offset must give 21 names; a repeated name would collapse in the set
    // and lower the count.
    EXPECT_EQ(names.size(), 21u);
    EXPECT_FALSE(names.contains("tbody20"));
    EXPECT_FALSE(names.contains("bool4"));
    ASSERT_TRUE(awaitMeshes());
}

TEST_F(BodyOperationUseCasesTest, WhileAReplaySuspendsTheLoggerTheModelChangesWithoutALine) {
    // Puts the model in the state it has while a script is replayed, when the lines being run must
    // not be written a second time.
    sketchModel->replay().setScriptExecutionMode(true);
    const auto lines = lineCount();
    select({"body1", "body2"});
    useCases.applyBoolean(CSGOperation::union_, BlendMode::sharp, 0);
    select({"body1"});
    useCases.offsetSelectedBody(1);
    select({"body1"});
    useCases.applyTransform(BodyTransformSpec::copy(), true);
    sketchModel->replay().setScriptExecutionMode(false);
    // Counted after the mode is switched off, so lines held back and written on leaving it would
    // show up as well.
    EXPECT_EQ(lineCount(), lines);
    // Two, because the boolean and the offset are both kept as boolean bodies.
    EXPECT_EQ(design->bodies().booleanBodies().size(), 2u);
    EXPECT_EQ(design->bodies().bodiesOfKind<TransformedBody>().size(), 1u);
    ASSERT_TRUE(awaitMeshes());
}

TEST_F(BodyOperationUseCasesTest, LoftsNeedAreasOnExactlyTwoPlanes) {
    // Valid plane indices run from 0 to one below this count, so the count itself is the first
    // index out of range.
    const auto planes = static_cast<std::int64_t>(design->referenceSystem().list().size());
    // The number of distinct planes matters, not the number of areas: three areas on planes 0 and
    // 1 are offered, while three areas on three planes are not. An index below 0 or past the last
    // plane rules the selection out.
    const struct {
        std::vector<AreaSelectionID> areas;
        bool offered;
    } cases[] = {
        {{{0, "a"}, {0, "b"}}, false},           {{{0, "a"}, {1, "b"}, {1, "c"}}, true},
        {{{0, "a"}, {1, "b"}, {2, "c"}}, false}, {{{0, "a"}, {planes, "b"}}, false},
        {{{-1, "a"}, {1, "b"}}, false},          {{}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(useCases.areasOnDifferentPlanes(c.areas), c.offered) << c.areas.size();

    // One plane: nothing, the selection included.
    scene->areas = {{0, "a"}, {0, "b"}};
    useCases.loft(scene->areas);
    // The request is turned away before any loft is tried, so the areas stay selected, unlike
    // after the failed loft in the next test.
    EXPECT_EQ(scene->areas.size(), 2u);
}

TEST_F(BodyOperationUseCasesTest, ARefusedLoftIsReportedAndClearsTheAreaSelection) {
    // Planes 0 and 1 are two different planes, so the request passes the plane check and fails
    // only because no area is called "gone".
    scene->areas = {{0, "gone"}, {1, "gone"}};
    LogCapture log;
    useCases.loft(scene->areas);
    EXPECT_TRUE(scene->areas.empty());
    const auto entries = log.entries();
    ASSERT_FALSE(entries.empty());
    const auto& first = entries.front();
    EXPECT_EQ(first.message.rfind("Loft failed: ", 0), 0u) << first.message;
    // Something must follow the prefix, so that the user is given a reason.
    EXPECT_GT(first.message.size(), std::string("Loft failed: ").size());
    EXPECT_EQ(first.category, AppLogCategory::design);
    ASSERT_TRUE(logger().lastError().has_value());
    // The failure reaches two places with the same text: the application log, and the command
    // logger's last error with its own prefix.
    EXPECT_EQ(logger().lastError()->description(), "Command logging error: " + first.message);
    EXPECT_TRUE(design->bodies().loftedBodies().empty());
    EXPECT_EQ(meshes.calls(), 0);
}

}  // namespace body_operation_use_cases
