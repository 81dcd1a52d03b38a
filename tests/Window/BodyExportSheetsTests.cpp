/*
 * Drives the sheets that export a body or a point from a component being edited and that set a
 * body's colour. A test opens a window on a script, selects something in the scene, and calls a
 * begin method, which fills the window's prompts. It then changes the prompts as a user would,
 * confirms, and reads the outcome from the logged script text or the design. Begin has to come
 * before the prompt is set, because it overwrites the prompt's starting values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Bodies/InstancePart.hpp"
#include "Design/Design.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Window/BodyExportSheets.hpp"
#include "WindowActionFixture.hpp"

using namespace brenmoor;

namespace {

class BodyExportSheetsTest : public WindowActionFixture {
protected:
    // A component with two bodies, the second already exported.
    std::string componentScript() const {
        // body2 is extruded from the edges ab to da, which the lines of blockLines have to define
        // first. Its export is the component's last line, so an export added later is expected
        // directly below it.
        return std::string(preamble) + "\nwith cad.component(\"wheel\"):\n" + blockLines("body1", "    ") +
               "    body2 = cad.extrude(\"xy\", region(loop=[ab, bc, cd, da]), 8)\n    cad.export(body2)\n";
    }
    static std::string scriptText(WindowDocumentSession& session) {
        return session.documentSession().commandLogger()->scriptText();
    }
    // A substring search, so the expected text may span a line break, and a longer line that
    // merely starts with it matches too.
    static bool holdsLine(WindowDocumentSession& session, const std::string& line) {
        return scriptText(session).find(line) != std::string::npos;
    }
};

TEST_F(BodyExportSheetsTest, TheExportNameIsLeftOutWhenBlankOrTheBodysOwn) {
    struct Case {
        std::string typed;
        std::string line;
    };
    // Blanks around the typed name are cut before it is compared with the body's own, so " \tbody1
    // " adds no name argument. In the last case the outer blanks go while the inner quotes stay
    // and are escaped in the script.
    const std::vector<Case> cases = {
        {"body1", "    cad.export(body1)"},
        {" \tbody1  ", "    cad.export(body1)"},
        {"", "    cad.export(body1)"},
        {"Wheel", "    cad.export(body1, name=\"Wheel\")"},
        {"  Big \"W\" ", "    cad.export(body1, name=\"Big \\\"W\\\"\")"},
    };
    const auto state = window(componentScript());
    const auto session = state->session();
    ASSERT_TRUE(becomesComponentEdit(*session));
    BodyExportSheets sheets(state);
    // Held by reference, so it shows what the sheet and setPrompt write later on.
    const WindowPrompts& prompts = state->prompts();
    auto& scene = *session->sceneModel();
    scene.toggleBodySelection("body1");
    scene.toggleBodySelection("body2");
    const std::string before = scriptText(*session);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Takes out the export line the previous case added. With it still there, body1 would
        // count as exported already, and confirming would rewrite that line instead of adding one
        // below body2's.
        session->documentSession().commandLogger()->loadFromScript(before);
        sheets.beginExportSelectedBody();
        ASSERT_EQ(prompts.pendingExportBodyName, "body1");  // the one selected first
        EXPECT_EQ(prompts.exportFriendlyName, "body1");
        state->setPrompt(&WindowPrompts::exportFriendlyName, c.typed);
        sheets.confirmExportSelectedBody();
        EXPECT_FALSE(prompts.pendingExportBodyName);
        // The search includes body2's export line, which pins the position of the new line as well
        // as its text.
        EXPECT_TRUE(holdsLine(*session, "    cad.export(body2)\n" + c.line)) << scriptText(*session);
    }
}

TEST_F(BodyExportSheetsTest, NamingABodyTheComponentExportsRewritesItsExportLine) {
    struct Case {
        std::string exports;
        std::string typed;
        std::string line;
    };
    // A new name is added to a bare export, and an empty one removes the name already there. The
    // third case has two exports of the same body, one of them with the keyword form body=body1,
    // and both have to merge into a single line.
    const std::vector<Case> cases = {
        // The New Component template's last line.
        {"    cad.export(body1)\n", "shell", "    cad.export(body1, name=\"shell\")"},
        {"    cad.export(body1, name=\"shell\")\n", "", "    cad.export(body1)"},
        {"    cad.export(body1)\n    cad.export(body=body1, name=\"old\")\n", "Wheel",
         "    cad.export(body1, name=\"Wheel\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exports);
        const auto state = window(std::string(preamble) + "\nwith cad.component(\"wheel\"):\n" +
                                  blockLines("body1", "    ") + c.exports);
        const auto session = state->session();
        ASSERT_TRUE(becomesComponentEdit(*session));
        BodyExportSheets sheets(state);
        session->sceneModel()->toggleBodySelection("body1");
        sheets.beginExportSelectedBody();
        state->setPrompt(&WindowPrompts::exportFriendlyName, c.typed);
        sheets.confirmExportSelectedBody();
        const std::string text = scriptText(*session);
        EXPECT_TRUE(holdsLine(*session, "4)\n" + c.line)) << text;  // in the place of the first export
        // The first and the last match are at the same place just when a single export is left. No
        // match at all would compare equal too, which the check above rules out.
        EXPECT_EQ(text.find("cad.export("), text.rfind("cad.export(")) << text;
    }
}

TEST_F(BodyExportSheetsTest, ABodyExportedTwiceIsOneObjectUnderTheLaterNameWithAWarning) {
    // Lines 1-2 the preamble, 3 the block, 4-13 the square and its body.
    const auto state = window(std::string(preamble) + "with cad.component(\"wheel\"):\n" + blockLines("body1", "    ") +
                              "    cad.export(body1)\n    cad.export(body1, name=\"shell\")\ninst1 = "
                              "cad.instance(\"wheel\")\n");
    const auto session = state->session();
    const auto instances = session->design()->bodies().componentInstances();
    // The count is asserted before the list is indexed, and a script that failed to run shows its
    // error here.
    ASSERT_EQ(instances.size(), 1u) << session->scriptExecutor()->lastError().value_or("");
    ASSERT_EQ(instances[0]->parts.size(), 1u);
    EXPECT_EQ(instances[0]->parts[0]->exportLabel, "shell");
    EXPECT_EQ(session->scriptExecutor()->lastWarning(),
              "Component 'wheel' exports body 'body1' twice (script lines 14 and 15); one object "
              "is kept, named 'shell'.");
}

TEST_F(BodyExportSheetsTest, AnchorsNeedANameAndASingleTopologyPoint) {
    const auto state = window(componentScript());
    const auto session = state->session();
    ASSERT_TRUE(becomesComponentEdit(*session));
    BodyExportSheets sheets(state);
    const WindowPrompts& prompts = state->prompts();
    auto& scene = *session->sceneModel();

    // A sketch point and an instance's anchor are the wrong kind of point, even as the single
    // selection. Clearing the selection in each round matters, because two selected points would
    // be refused for their number and hide what is tested here.
    for (const auto& point : {PointSelectionID::sketch(0, 1), PointSelectionID::anchor("inst1", "origin")}) {
        scene.clearPointSelection();
        scene.togglePointSelection(point);
        sheets.beginExportSelectedPoint();
        EXPECT_FALSE(prompts.pendingExportPointVariable) << point.rawValue();
    }
    scene.clearPointSelection();
    scene.togglePointSelection(PointSelectionID::topology("body1_top_0"));
    scene.togglePointSelection(PointSelectionID::topology("body1_top_1"));
    sheets.beginExportSelectedPoint();
    EXPECT_FALSE(prompts.pendingExportPointVariable);

    // A second toggle deselects the point, which leaves body1_top_0 as the single topology point
    // that begin accepts.
    scene.togglePointSelection(PointSelectionID::topology("body1_top_1"));
    const std::string before = scriptText(*session);
    sheets.beginExportSelectedPoint();
    ASSERT_EQ(prompts.pendingExportPointVariable, "body1_top_0");
    state->setPrompt(&WindowPrompts::exportPointAnchorName, std::string(" \t "));
    // Confirming a name of blanks closes the prompt but leaves the script as it was.
    sheets.confirmExportSelectedPoint();
    EXPECT_FALSE(prompts.pendingExportPointVariable);
    EXPECT_EQ(scriptText(*session), before);

    sheets.beginExportSelectedPoint();
    // Begin empties the name, so the blanks typed in the previous round do not come back.
    EXPECT_EQ(prompts.exportPointAnchorName, "");
    state->setPrompt(&WindowPrompts::exportPointAnchorName, std::string(" hub "));
    sheets.confirmExportSelectedPoint();
    EXPECT_TRUE(holdsLine(*session, "    cad.export_point(\"hub\", body1_top_0)")) << scriptText(*session);
}

// The script has no component block and no component edit is entered. Both selections would be
// accepted inside an edit, so the prompts can stay empty only because of the missing edit.
TEST_F(BodyExportSheetsTest, OutsideAComponentEditNothingIsExported) {
    const auto state = window(std::string(preamble) + blockLines("body1"));
    const auto session = state->session();
    BodyExportSheets sheets(state);
    const WindowPrompts& prompts = state->prompts();
    session->sceneModel()->toggleBodySelection("body1");
    session->sceneModel()->togglePointSelection(PointSelectionID::topology("body1_top_0"));
    sheets.beginExportSelectedBody();
    sheets.beginExportSelectedPoint();
    EXPECT_FALSE(prompts.pendingExportBodyName);
    EXPECT_FALSE(prompts.pendingExportPointVariable);
}

TEST_F(BodyExportSheetsTest, TheColourLineCarriesTheClampedColourAndFinish) {
    struct Case {
        PickedColor color;
        BodyFinish finish;
        std::string line;
    };
    // Channels are clamped to 0 to 1, scaled to 255 and rounded: 0.72 gives 183.6, so 184 or B8,
    // and 0.5 gives 127.5, so 128 or 80. Alpha adds two digits only below 1; in the last case 1.7
    // is clamped to 1 and adds none.
    const std::vector<Case> cases = {
        {{}, BodyFinish::glossy, "cad.set_color(body1, \"#B3B8BF\", finish=\"glossy\")"},
        {{0.70, 0.72, 0.75, 0.5}, BodyFinish::matte, "cad.set_color(body1, \"#B3B8BF80\", finish=\"matte\")"},
        {{1.2, -0.1, 0.5, 1.7}, BodyFinish::metallic, "cad.set_color(body1, \"#FF0080\", finish=\"metallic\")"},
    };
    const auto state = window(std::string(preamble) + blockLines("body1") +
                              "body2 = cad.extrude(\"xy\", region(loop=[ab, bc, cd, da]), 8)\n");
    const auto session = state->session();
    const WindowPrompts& prompts = state->prompts();
    // The loop below uses the result of findBody without a check, so a body that was not built has
    // to end the test here.
    ASSERT_TRUE(session->design()->bodies().findBody("body1"));
    BodyExportSheets sheets(state);
    sheets.beginSetBodyColor();
    EXPECT_FALSE(state->panelRequests().colorPicker);  // nothing selected

    session->sceneModel()->toggleBodySelection("body1");
    session->sceneModel()->toggleBodySelection("body2");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Removes the look applied by the previous case. Otherwise the sheet would open on that
        // colour, as the end of this test shows, and the default grey expected below would not
        // appear.
        session->design()->bodies().findBody("body1")->setAppearance(std::nullopt);
        sheets.beginSetBodyColor();
        ASSERT_TRUE(state->panelRequests().colorPicker);
        EXPECT_EQ(prompts.colorPickerBodyName, "body1");
        EXPECT_EQ(prompts.pickedColor, PickedColor{});  // the grey of a body without a look
        EXPECT_EQ(prompts.pickedFinish, BodyFinish::glossy);
        state->setPrompt(&WindowPrompts::pickedColor, c.color);
        state->setPrompt(&WindowPrompts::pickedFinish, c.finish);
        sheets.applyPickedColor();
        EXPECT_FALSE(state->panelRequests().colorPicker);
        // body2 is selected too, yet the line names body1 alone: the colour goes to the body
        // selected first.
        EXPECT_EQ(lastLine(*session), c.line);
    }
    // The sheet reopens on the body's own look.
    sheets.beginSetBodyColor();
    // The look of the last case is stored clamped, so 1.2, -0.1, 0.5 and 1.7 come back as 1, 0,
    // 0.5 and 1. Blue is still exactly 0.5 and not the 128/255 that the two digits in the script
    // line stand for.
    EXPECT_EQ(prompts.pickedColor, (PickedColor{1, 0, 0.5, 1}));
    EXPECT_EQ(prompts.pickedFinish, BodyFinish::metallic);
    sheets.cancelColorPicker();
    EXPECT_FALSE(state->panelRequests().colorPicker);
}

TEST_F(BodyExportSheetsTest, WhileTheScriptReplaysTheColourChangesButNoLineIsWritten) {
    const auto state = window(std::string(preamble) + blockLines("body1"));
    const auto session = state->session();
    BodyExportSheets sheets(state);
    session->sceneModel()->toggleBodySelection("body1");
    sheets.beginSetBodyColor();
    state->setPrompt(&WindowPrompts::pickedColor, PickedColor{0, 0, 1, 1});
    const std::string before = session->documentSession().commandLogger()->scriptText();
    // Suspending the logger puts it in the state of a replay. The suspension spans just the apply
    // call, the step that would otherwise write a cad.set_color line.
    session->documentSession().commandLogger()->setSuspended(true);
    sheets.applyPickedColor();
    session->documentSession().commandLogger()->setSuspended(false);
    EXPECT_EQ(session->documentSession().commandLogger()->scriptText(), before);
    // The test sets the colour alone; the glossy finish is the one begin put in the prompt for a
    // body without a look.
    EXPECT_EQ(
        session->design()->bodies().findBody("body1")->appearance(), BodyAppearance(0, 0, 1, 1, BodyFinish::glossy));
}

}  // namespace
