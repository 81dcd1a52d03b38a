/*
 * Checks what happens when bodies are made from detected sketch areas: extruding and revolving
 * through the editor or the model's body edits, and lofting between two planes. A test draws its
 * profiles with script commands, calls finishScript to leave script mode and detect the areas,
 * picks areas by a point inside them, and then runs the edit. Outcomes are read back from the
 * design's body lists and from the command lines the logger holds. Meshes arrive after the edit
 * has returned, so a test that looks at them first lets the main queue run until the model is no
 * longer computing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BodyCommandFixture.hpp"
#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "LogCapture.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/AreaDetection/AreaContentKey.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/SketchBodyEdits.hpp"
#include "SketchRectangle.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "UseCases/ExtrusionPanelModel.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace {

// Profiles drawn by script commands (their lines carry script names), then
// script mode ends and the editor works on the detected areas.
class SketchModelAreaBodiesTest : public BodyCommandTest {
protected:
    // The test thread runs the main queue itself in meshesSettle, so it has to count as the main
    // thread before anything is queued.
    void SetUp() override { MainQueue::markCurrentThreadAsMain(); }

    // Ends script mode: every plane's areas are detected.
    void finishScript() {
        // Script mode has to end first: a detection request made while it is on is merely noted
        // for later and leaves the areas empty.
        model->replay().setExecutingScript(false);
        model->detectAreasForAllPlanes();
    }
    // The active plane's area containing the point.
    std::shared_ptr<Area2DAdapter> areaAt(Point2 point, int plane = 0) const {
        // Searches the plane with the given index, 0 by default, which must exist in the storage
        // list. The first area containing the point wins, so tests pick points well inside an area
        // and not on a shared edge.
        for (const auto& area : model->sketchStore().allSketchStorage()[static_cast<std::size_t>(plane)].areas) {
            if (area->detectedArea.contains(point)) return area;
        }
        return nullptr;
    }
    // The area found is dereferenced, so the point must lie in a detected area of that plane.
    std::string keyAt(Point2 point, int plane = 0) const { return areaContentKey(areaAt(point, plane)->detectedArea); }
    const std::vector<std::string>& lines() const { return model->commandLogger()->commands(); }
    // An empty log gives empty text, so a prefix or substring check fails in the normal way
    // instead of reading the back of an empty list.
    std::string lastLine() const { return lines().empty() ? "" : lines().back(); }
    bool meshesSettle() {
        // The wait is bounded at 60 seconds and its outcome is returned, so a mesh that does not
        // finish fails the caller's assertion instead of hanging the run.
        return MainQueue::runUntil([&] { return !model->isComputing(); }, std::chrono::seconds(60));
    }
    // The selection holds exactly these areas.
    void select(SketchEditorState& editor, const std::vector<std::shared_ptr<Area2DAdapter>>& areas) {
        // Selection works by toggling, so it is emptied first; an area left over from before would
        // otherwise be switched off.
        editor.clearSelection();
        for (const auto& area : areas) editor.toggleSelection(area);
    }
};

TEST_F(SketchModelAreaBodiesTest, AdjacentAreasMakeOneBodyAndSeparateOnesTwoMeshedAsOneBatch) {
    // A 4 × 4 square split by a middle line, and a square apart from it.
    sketch.polygon("xy", "w", {{0, 0}, {2, 0}, {4, 0}, {4, 4}, {2, 4}, {0, 4}});
    // Corners are numbered from 0, so w_p1 is (2, 0) and w_p4 is (2, 4). The line between them
    // splits the square into two 2 × 4 halves that share an edge.
    executor.execute(C::Line2D{"wm", "w_p1", "w_p4"});
    sketch.square("xy", "s", 10, 0, 2);
    finishScript();
    SketchEditorState editor(model);

    // One point in the left half and one in the right: the areas touch along the middle line, so
    // they count as one group and give one body.
    select(editor, {areaAt({1, 2}), areaAt({3, 2})});
    editor.extrudeSelectedAreas(5, ExtrusionDirection::positive);
    ASSERT_EQ(design->bodies().extrudedBodies().size(), 1u);
    EXPECT_TRUE(editor.selectedElements().empty());
    EXPECT_TRUE(editor.selectionOrder().empty());
    // rfind with position 0 matches at the start of the line and nowhere else, so this checks that
    // the line assigns to the body's own name.
    EXPECT_EQ(lastLine().rfind(design->bodies().extrudedBodies()[0]->name() + " = cad.extrude(\"xy\", region(", 0), 0u)
        << lastLine();
    // The first body has to be finished before the log capture below starts, or its message would
    // be counted with the second batch.
    ASSERT_TRUE(meshesSettle());

    LogCapture log;
    // The left half and the distant square do not touch, so this one call adds two bodies: 1 + 2 =
    // 3.
    select(editor, {areaAt({1, 2}), areaAt({11, 1})});
    editor.extrudeSelectedAreas(2, ExtrusionDirection::symmetric, 0, 0, 3);
    ASSERT_EQ(design->bodies().extrudedBodies().size(), 3u);
    // The two zero arguments before the draft leave no trace in the line; draft follows directly
    // on direction.
    EXPECT_NE(lastLine().find(", 2, direction=\"symmetric\", draft=3)"), std::string::npos) << lastLine();
    ASSERT_TRUE(meshesSettle());
    for (const auto& body : design->bodies().extrudedBodies()) {
        EXPECT_TRUE(body->mesh()) << body->name();
    }
    int meshedInExtrude = 0;
    // Each comparison adds 0 or 1. A total of 2 means the two new bodies were meshed and the first
    // one was not meshed again.
    for (const auto& message : log.messages()) meshedInExtrude += message.rfind("Extrude '", 0) == 0;
    EXPECT_EQ(meshedInExtrude, 2);
}

TEST_F(SketchModelAreaBodiesTest, NoAreaSelectedDoesNothing) {
    sketch.square("xy", "s", 0, 0, 2);
    finishScript();
    SketchEditorState editor(model);
    const auto line = model->lines().front();
    // A line is a valid selection but not an area, so the extrusion finds nothing to work on. It
    // must then leave the selection as it is, unlike a successful one, which clears it.
    editor.toggleSelection(line);
    const auto before = lines().size();
    editor.extrudeSelectedAreas(5, ExtrusionDirection::positive);
    EXPECT_TRUE(design->bodies().extrudedBodies().empty());
    EXPECT_EQ(lines().size(), before);
    EXPECT_TRUE(editor.selectedElements().contains(*line));
}

TEST_F(SketchModelAreaBodiesTest, AnUnnamedBoundaryFailsAfterEarlierGroupsAreMeshedAndKeepsTheSelection) {
    sketch.square("xy", "s", 0, 0, 2);
    finishScript();
    // Drawn outside the script: its lines have no names.
    addRectangle(*model, 10, 0, 12, 2);
    // The earlier detection ran before this rectangle was drawn, so a second one is needed to give
    // it an area.
    model->updateAreaDetection(true);
    SketchEditorState editor(model);
    // The two areas are apart and form two groups. The named square is built first; the rectangle
    // from x = 10 to 12 then has no names to derive its loop from, and the call throws.
    select(editor, {areaAt({1, 1}), areaAt({11, 1})});
    try {
        editor.extrudeSelectedAreas(5, ExtrusionDirection::positive);
        FAIL() << "no error";
    } catch (const CADCommandError& error) {
        EXPECT_EQ(error.description(),
                  "Invalid reference: Cannot derive a directed boundary loop for the selected region — boundary "
                  "elements may be unnamed or the merged boundary is open");
    }
    // Both areas stay selected after an error, including the one whose body was made.
    EXPECT_EQ(editor.selectedElements().size(), 2u);
    // The named square's body stays with its line and gets its mesh.
    ASSERT_EQ(design->bodies().extrudedBodies().size(), 1u);
    EXPECT_NE(lastLine().find("cad.extrude("), std::string::npos);
    // Meshing of the finished body was started although the call ended in an exception.
    EXPECT_TRUE(model->isComputing());
    ASSERT_TRUE(meshesSettle());
    EXPECT_TRUE(design->bodies().extrudedBodies()[0]->mesh());
}

TEST_F(SketchModelAreaBodiesTest, NoLineWhileAScriptRunsOrInternalLoggingIsSuppressed) {
    sketch.square("xy", "s", 0, 0, 2);
    finishScript();
    const auto area = areaAt({1, 1});
    const auto before = lines().size();
    // Neither switch stops the edit itself: the same area is extruded under each in turn, which
    // gives two bodies and no new line.
    model->replay().setSuppressingInternalLogging(true);
    model->bodyEdits().extrudeAreas({area}, 1, ExtrusionDirection::positive);
    model->replay().setSuppressingInternalLogging(false);
    // Suppression is off again by now, so script mode alone has to keep the second call out of the
    // log.
    model->replay().setExecutingScript(true);
    model->bodyEdits().extrudeAreas({area}, 1, ExtrusionDirection::positive);
    EXPECT_EQ(design->bodies().extrudedBodies().size(), 2u);
    EXPECT_EQ(lines().size(), before);
}

TEST_F(SketchModelAreaBodiesTest, AnUnnamedAxisIsNamedOnceAndRevolvedAbout) {
    sketch.square("xy", "s", 2, 0, 2);
    finishScript();
    // The points and the axis go straight into the store and not through a command, so the axis
    // has no script name yet. It lies on x = 0, clear of the square from x = 2 to 4.
    auto a = Point2D::create(0, -5);
    auto b = Point2D::create(0, 5);
    model->sketchStore().addPointToStorage(a);
    model->sketchStore().addPointToStorage(b);
    auto axis = Line2D::create(a, b);
    model->sketchStore().addLineToStorage(axis);
    SketchEditorState editor(model);

    select(editor, {areaAt({3, 1})});
    editor.revolveSelectedAreas(*axis, 90);
    const auto named = model->commandLogger()->existingVariableName(*axis);
    ASSERT_TRUE(named);
    // The leading letter is all that is checked; the rest of the generated name is left open.
    EXPECT_EQ(named->rfind("l", 0), 0u);
    const std::string first = lastLine();
    EXPECT_NE(first.find(", ref(\"" + *named + "\"), 90)"), std::string::npos) << first;
    // This call bypasses the editor and goes to the body edits directly. It must find the name
    // given by the first revolve and not make another.
    model->bodyEdits().revolveAreas({areaAt({3, 1})}, *axis, 180);
    EXPECT_EQ(model->commandLogger()->existingVariableName(*axis), named);
    EXPECT_NE(lastLine().find(*named + "\"), 180)"), std::string::npos) << lastLine();
    EXPECT_EQ(design->bodies().revolvedBodies().size(), 2u);
    ASSERT_TRUE(meshesSettle());
}

// The revolve panel shows the refusal of an axis through the profile and
// stays open; an axis along the profile's edge makes the body.
TEST_F(SketchModelAreaBodiesTest, TheRevolvePanelRefusesAnAxisThroughTheProfile) {
    sketch.square("xy", "s", 2, 0, 2);
    // The square spans x = 2 to 4, so the line at x = 3 cuts through it while the one at x = 2
    // runs along its left edge.
    sketch.constructionLine("xy", "through", {3, -5}, {3, 5});
    sketch.constructionLine("xy", "edge", {2, -5}, {2, 5});
    finishScript();
    SketchEditorState editor(model);
    const auto revolveAbout = [&](const std::string& axisName) {
        select(editor, {areaAt({3, 1})});
        const auto axis = context.variable<Line2D>(axisName);
        // A new panel for each attempt, so the message of a refused axis cannot carry over into
        // the next result.
        ExtrusionPanelModel panel(true);
        // The error thrown inside the callback comes back as the panel's message, with false as
        // the result; success gives true and no message.
        const bool done = panel.applyRevolution(true, true, [&](const ExtrusionPanelModel::Revolution& values) {
            editor.revolveSelectedAreas(*axis, values.angleDegrees, values.edgeRadius);
        });
        return std::pair(done, panel.errorMessage);
    };
    // This copies the list; a reference would follow the live log and make the comparison below
    // meaningless.
    const auto before = lines();
    EXPECT_EQ(revolveAbout("through"),
              std::pair(false, std::optional<std::string>(
                                   "Cannot revolve about 'through': the profile crosses the revolve axis")));
    EXPECT_TRUE(design->bodies().revolvedBodies().empty());
    EXPECT_EQ(lines(), before);

    EXPECT_EQ(revolveAbout("edge"), std::pair(true, std::optional<std::string>()));
    ASSERT_EQ(design->bodies().revolvedBodies().size(), 1u);
    // A solid cylinder of radius 2 about x = 2 from y = 0 to 2.
    EXPECT_NEAR(design->bodies().revolvedBodies()[0]->sdf()->evaluate({2, 1, 1}), -1, 1e-4);
    ASSERT_TRUE(meshesSettle());
}

// "top" 10 above XY: a 4 × 4 square split in two on XY, a 2 × 2 square on top.
class SketchModelLoftTest : public SketchModelAreaBodiesTest {
protected:
    void SetUp() override {
        // Overriding SetUp replaces the base version, so the main-thread marking has to be called
        // for here.
        SketchModelAreaBodiesTest::SetUp();
        sketch.parallelPlane("top", 10);
        sketch.polygon("xy", "w", {{0, 0}, {2, 0}, {4, 0}, {4, 4}, {2, 4}, {0, 4}});
        executor.execute(C::Line2D{"wm", "w_p1", "w_p4"});
        sketch.square("top", "t", 1, 1, 2);
        finishScript();
        // "top" was added last, so its index is the last one in the sketch list.
        top = static_cast<int>(model->sketchStore().sketches().size()) - 1;
    }
    int top = 0;
};

TEST_F(SketchModelLoftTest, TwoAdjacentFacesLoftToOneWithTheirRegionsListed) {
    // The keys name the two halves on XY and the square from 1 to 3 on "top", whose centre is (2,
    // 2).
    model->bodyEdits().loftSelectedAreas(0, {keyAt({1, 2}), keyAt({3, 2})}, top, {keyAt({2, 2}, top)});
    ASSERT_EQ(design->bodies().loftedBodies().size(), 1u);
    const auto body = design->bodies().loftedBodies().front();
    EXPECT_EQ(body->startRegionRecipes.size(), 2u);
    EXPECT_EQ(body->endRegionRecipes.size(), 1u);
    // Two start regions are written as a bracketed list, while the single end region stands
    // without brackets.
    EXPECT_NE(lastLine().find(" = cad.loft(start_plane=\"xy\", start_region=[region("), std::string::npos)
        << lastLine();
    EXPECT_NE(lastLine().find("end_plane=\"top\", end_region=region("), std::string::npos) << lastLine();
    // The loft starts from the full 4 × 4 face at z = 0, so a point 0.5 above its left half is
    // inside and the field is negative there.
    EXPECT_LT(body->sdf()->evaluate({1, 2, 0.5f}), 0.0f);
}

TEST_F(SketchModelLoftTest, FacesThatChangedSincePickingFailAndBuildNothing) {
    const std::string gone = "0";  // no area has this key
    struct Case {
        std::vector<std::string> start, end;
        std::string message;
    };
    // The count in the message covers one side. In the last case both sides are gone and the start
    // side is reported, so it is checked first.
    const Case cases[] = {
        {{keyAt({1, 2}), gone},
         {keyAt({2, 2}, top)},
         "Invalid reference: Loft start faces changed since they were picked (1 of 2 not found); pick them again."},
        {{keyAt({1, 2})},
         {gone},
         "Invalid reference: Loft end faces changed since they were picked (1 of 1 not found); pick them again."},
        {{gone, gone},
         {gone},
         "Invalid reference: Loft start faces changed since they were picked (2 of 2 not found); pick them again."},
    };
    const auto before = lines().size();
    for (const auto& c : cases) {
        try {
            model->bodyEdits().loftSelectedAreas(0, c.start, top, c.end);
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would end the
            // test.
            ADD_FAILURE() << c.message;
        } catch (const CADCommandError& error) {
            EXPECT_EQ(error.description(), c.message);
        }
    }
    // Nothing picked on a side, or a plane that is not there: nothing at all.
    model->bodyEdits().loftSelectedAreas(0, {}, top, {keyAt({2, 2}, top)});
    model->bodyEdits().loftSelectedAreas(0, {keyAt({1, 2})}, 99, {keyAt({2, 2}, top)});
    EXPECT_TRUE(design->bodies().loftedBodies().empty());
    EXPECT_EQ(lines().size(), before);
    // A failed loft must not leave a script name behind on an area it did find.
    EXPECT_FALSE(model->commandLogger()->existingVariableName(*areaAt({1, 2})));
}

TEST_F(SketchModelLoftTest, ASuspendedLoggerGetsNoLine) {
    const auto before = lines().size();
    // Suspending the logger holds back the line but not the loft: the body is still built.
    model->commandLogger()->setSuspended(true);
    model->bodyEdits().loftSelectedAreas(0, {keyAt({1, 2})}, top, {keyAt({2, 2}, top)});
    model->commandLogger()->setSuspended(false);
    EXPECT_EQ(design->bodies().loftedBodies().size(), 1u);
    EXPECT_EQ(lines().size(), before);
}

}  // namespace
