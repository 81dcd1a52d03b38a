/*
 * Checks what a document window offers and does, without one on screen. The toolbar, status lines
 * and alerts are plain values built from the window's state, so a test changes the state, builds
 * the value again and presses a button by calling its action. What a user has selected is given as
 * counts and flags in a CADMenuModel, or set in the scene or the sketch editor. Tests that need
 * real geometry run a script to its end first, and the one that looks at scene nodes drains the
 * main queue before it does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "ComponentLibrary/LibraryInsertionRequest.hpp"
#include "Design/Export/ThreeMFExportPresenter.hpp"
#include "Document/DocumentSession.hpp"
#include "FakeWindowPlatform.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/DimensionVariablesPanel.hpp"
#include "SketchView/InPlaceDimensionEditor.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Window/CADMenuModel.hpp"
#include "Window/ComponentsPanelModel.hpp"
#include "Window/DocumentWindowMenuBridge.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/FilletRadiusSheet.hpp"
#include "Window/LibraryBrowserModel.hpp"
#include "Window/StandaloneFactoryInsertModel.hpp"
#include "Window/WindowAlerts.hpp"
#include "Window/WindowBodyOperations.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowMainArea.hpp"
#include "Window/WindowToolbar.hpp"
#include "WindowSessionTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// Holds one window at a time in state_, opened by the test itself; the platform is a fake that
// lasts for the whole test.
class WindowOperationsTest : public WindowSessionTest {
protected:
    void TearDown() override {
        state_.reset();
        WindowSessionTest::TearDown();
    }

    // Another call replaces the window in state_, so a reference from an earlier call must not be
    // used after it.
    DocumentWindowState& open(std::string text = "", std::optional<fs::path> url = std::nullopt) {
        state_ = DocumentWindowState::create(
            WindowDocumentSession::create(
                std::move(text), std::move(url), [] { return fs::path(BRENMOOR_SOURCE_DIR) / "python"; }),
            platform_);
        return *state_;
    }
    // Runs the script in the window's session and waits for the run's end.
    void runToEnd() {
        auto& session = *state_->session();
        session.run();
        finish(session);
        // A failed ASSERT returns from this helper only; the calling test goes on, with the
        // failure recorded.
        ASSERT_EQ(session.runStatus(), WindowRunStatus::done) << session.scriptExecutor()->lastError().value_or("");
    }
    // Takes the mode and the chosen tool from the window but the selection from the menu, so a
    // test can claim selected bodies or areas that no document holds.
    WindowToolbarContent toolbar(const CADMenuModel& menu) const { return WindowToolbar::build(state_, menu); }
    std::vector<std::string> alertTitles(const WindowAlertHandlers& handlers = {}) const {
        std::vector<std::string> titles;
        for (const auto& alert : WindowAlerts::current(state_, handlers)) titles.push_back(alert.title);
        return titles;
    }
    // The reference points into the alert, so the caller keeps the alert in a variable. A title
    // that isn't there throws, which ends the test as a failure instead of returning something to
    // call.
    static const AlertButton& button(const WindowAlert& alert, const std::string& title) {
        for (const auto& candidate : alert.buttons) {
            if (candidate.title == title) return candidate;
        }
        throw std::runtime_error("no button " + title);
    }

    std::shared_ptr<FakeWindowPlatform> platform_ = std::make_shared<FakeWindowPlatform>();
    std::shared_ptr<DocumentWindowState> state_;
};

// Two lines of length 10 that share the point c and meet at a right angle: the corner that the
// fillet sheet rounds.
const std::string kWindowCorner =
    "from brenmoorcad import *\ncad = ZurizireVEZ()\ncad.with_sketch(\"xy\")\n"
    "c = cad.point2d(0, 0)\nl1 = cad.line2d(c, cad.point2d(10, 0))\nl2 = cad.line2d(c, cad.point2d(0, 10))\n";

}  // namespace

TEST_F(WindowOperationsTest, TheBodyToolsFollowTheNumberOfSelectedBodies) {
    open();
    const std::vector<std::string> singleBodyTools{
        "body.inspect", "body.transform", "body.offset", "body.section", "body.project"};
    struct Case {
        int bodies;
        bool boolean, single, remove;
    };
    // Boolean is off below two bodies, the single-body tools want exactly one, delete at least
    // one; hence a second body turns the single tools off again.
    for (const Case& c : {Case{0, false, false, false}, Case{1, false, true, true}, Case{2, true, false, true}}) {
        CADMenuModel menu;
        menu.selectedBodyCount = c.bodies;
        const auto content = toolbar(menu);
        EXPECT_EQ(content.item("body.boolean")->enabled, c.boolean) << c.bodies;
        for (const auto& id : singleBodyTools) EXPECT_EQ(content.item(id)->enabled, c.single) << id << " " << c.bodies;
        EXPECT_EQ(content.item("body.delete")->enabled, c.remove) << c.bodies;
        EXPECT_TRUE(content.item("body.components")->enabled) << c.bodies;
        // Mate and loft follow the points and areas, not the bodies.
        EXPECT_FALSE(content.item("body.mate")->enabled || content.item("body.loft")->enabled) << c.bodies;
        // An item that isn't in the toolbar converts to false; this is absence, not a disabled
        // tool.
        EXPECT_FALSE(content.item("tool.select")) << "the sketch tools are not shown in 3D";
    }
    CADMenuModel menu;
    menu.canMate = menu.canLoft = true;
    EXPECT_TRUE(toolbar(menu).item("body.mate")->enabled && toolbar(menu).item("body.loft")->enabled);
}

TEST_F(WindowOperationsTest, DeletingABooleanTakesItOutOfTheSelectionAndShowsItsOperandsAgain) {
    std::ifstream example(fs::path(BRENMOOR_SOURCE_DIR) / "examples" / "block_minus_bore.py");
    auto& state = open({std::istreambuf_iterator<char>(example), std::istreambuf_iterator<char>()});
    runToEnd();
    // The end of the run is not the end of the scene's update, part of which waits in the main
    // queue.
    MainQueue::drain();
    auto& scene = *state.session()->sceneModel();
    // Searches the children at each call, because a node kept from before the deletion would say
    // nothing about the scene after it. Null means that the body has no node.
    const auto node = [&](const std::string& body) -> std::shared_ptr<SceneNode> {
        for (const auto& child : scene.bodiesNode()->childNodes()) {
            if (child->hasName("body_" + body)) return child;
        }
        return nullptr;
    };
    // The script's difference hides its operands.
    for (const auto* operand : {"cube", "bore"}) {
        ASSERT_TRUE(node(operand)) << operand;
        EXPECT_TRUE(node(operand)->isHidden()) << operand;
    }
    ASSERT_TRUE(node("block"));
    EXPECT_FALSE(node("block")->isHidden());

    scene.toggleBodySelection("block");
    DocumentWindowMenuBridge::makeMenuModel(state_).deleteBodies();
    // The selection is already empty before the queue is drained; the nodes are looked at only
    // after.
    EXPECT_TRUE(scene.selectedBodyNames().empty());
    MainQueue::drain();
    EXPECT_FALSE(node("block"));
    // Checked beside the nodes: the set of hidden names and the nodes' own flags have to agree.
    EXPECT_TRUE(scene.hiddenBodyNames().empty());
    for (const auto* operand : {"cube", "bore"}) {
        ASSERT_TRUE(node(operand)) << operand;
        EXPECT_FALSE(node(operand)->isHidden()) << operand;
    }
}

TEST_F(WindowOperationsTest, ClickingTheActiveToolStepsThroughItsVariants) {
    auto& state = open();
    state.switchSketch(0);
    // Both lambdas build the toolbar anew, since a badge shows the variant at the time of
    // building.
    const auto badge = [this](const std::string& id) { return toolbar(CADMenuModel{}).item(id)->badge; };
    const auto click = [this](const std::string& id) { toolbar(CADMenuModel{}).item(id)->action(); };
    click("tool.drawCircle");  // becomes active with its variant 0
    std::vector<std::optional<std::string>> circle;
    for (int i = 0; i < 3; ++i) {
        click("tool.drawCircle");
        circle.push_back(badge("tool.drawCircle"));
    }
    // A badge is the variant's number counted from one, and the first has none: the circle goes
    // through 1, 2 and back to 0, giving 2, 3 and nothing.
    EXPECT_EQ(circle, (std::vector<std::optional<std::string>>{"2", "3", std::nullopt}));
    // The first click only makes the tool active, the second steps to its second variant; the
    // third goes back, as the rectangle has two.
    click("tool.drawRect");
    click("tool.drawRect");
    EXPECT_EQ(badge("tool.drawRect"), "2");
    click("tool.drawRect");
    EXPECT_EQ(badge("tool.drawRect"), std::nullopt);
    // Another tool keeps the circle's variant; one click comes back to it.
    click("tool.drawCircle");
    click("tool.drawCircle");
    click("tool.drawLine");
    EXPECT_EQ(state.circleSubMode(), 1);
    EXPECT_EQ(badge("tool.drawCircle"), std::nullopt) << "only the active tool shows its badge";
    // Clicking it again leaves it the active tool, so a repeated click doesn't switch drawing off.
    click("tool.drawLine");
    EXPECT_EQ(state.sketchMode(), SketchMode::drawLine);
    click("tool.drawCircle");
    EXPECT_EQ(badge("tool.drawCircle"), "2");
    EXPECT_EQ(toolbar(CADMenuModel{}).item("tool.drawCircle")->tint, ToolbarTint::accent);
}

TEST_F(WindowOperationsTest, TheSketchToolsEnableByToolSelectionAndConstruction) {
    auto& state = open();
    state.switchSketch(1);
    CADMenuModel menu;
    menu.canFillet = menu.canMirror = true;
    EXPECT_TRUE(toolbar(menu).item("sketch.fillet")->enabled);
    EXPECT_TRUE(toolbar(menu).item("sketch.mirror")->enabled);
    EXPECT_FALSE(toolbar(menu).item("sketch.extrudeRevolve")->enabled);
    // The menu still says that both are possible; an active drawing tool overrides it.
    state.chooseDraw(SketchMode::drawLine, 0);
    EXPECT_FALSE(toolbar(menu).item("sketch.fillet")->enabled);
    EXPECT_FALSE(toolbar(menu).item("sketch.mirror")->enabled);
    menu.hasSelectedAreas = true;
    EXPECT_TRUE(toolbar(menu).item("sketch.extrudeRevolve")->enabled);
    state.toggleConstruction();
    EXPECT_EQ(toolbar(menu).item("sketch.construction")->tint, ToolbarTint::orange);
    // The press shows up as a panel request in the window's state; no sheet has to be drawn for
    // the test.
    toolbar(menu).item("sketch.fillet")->action();
    EXPECT_TRUE(state.panelRequests().fillet);

    // The sketches menu: the shown plane checked, three points for a plane.
    menu.sketchNames = {"XY", "YZ", "ZX"};
    auto entries = toolbar(menu).sketchesMenu;
    // Three planes, a separator and two further entries; the size is asserted because the checks
    // below index into the list.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(std::vector<bool>({entries[0].checked, entries[1].checked, entries[2].checked}),
              std::vector<bool>({false, true, false}));
    EXPECT_TRUE(entries[3].separator);
    EXPECT_EQ(entries[4].title, "Create Sketch from Selected Points");
    // Exactly three points: two are too few for a plane and a fourth is refused too.
    for (const int points : {2, 3, 4}) {
        menu.selectedPointCount = points;
        EXPECT_EQ(toolbar(menu).sketchesMenu[4].enabled, points == 3) << points;
    }
    state.returnTo3D();
    // Leaving the sketch hands part of its work to the platform for later; the fake runs it only
    // when told to.
    platform_->runDeferred();
    entries = toolbar(menu).sketchesMenu;
    EXPECT_FALSE(entries[0].checked || entries[1].checked || entries[2].checked);
}

TEST_F(WindowOperationsTest, BusyDisablesTheToolbar) {
    auto& state = open();
    EXPECT_TRUE(toolbar(CADMenuModel{}).enabled);
    // A replay in the middle of its run.
    state.session()->sketchModel()->replay().setReplayingScript(true);
    // Only the replay flag differs from the check before; the menu is the same empty one.
    EXPECT_FALSE(toolbar(CADMenuModel{}).enabled);
    state.session()->sketchModel()->replay().setReplayingScript(false);
    EXPECT_TRUE(toolbar(CADMenuModel{}).enabled);
}

TEST_F(WindowOperationsTest, TheSelectionStatusCountsWhatIsSelected) {
    auto& state = open();
    EXPECT_EQ(WindowMainArea::selectionStatus(state),
              (std::vector<MainAreaText>{{"Double-click a plane to edit sketch", MainAreaColor::primary, ""}}));
    auto& scene = *state.session()->sceneModel();
    // The names need no bodies behind them: the status counts selected identifiers, and the
    // document is empty.
    scene.togglePointSelection(PointSelectionID::topology("p1"));
    const auto status = WindowMainArea::selectionStatus(state);
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[1], (MainAreaText{"1 point(s) selected", MainAreaColor::purple, ""}));
    scene.togglePointSelection(PointSelectionID::topology("p2"));
    scene.toggleBodySelection("b1");
    scene.toggleAreaSelection(AreaSelectionID(0, "k1"));
    // The order is fixed: bodies, areas, points, though the points were selected first.
    EXPECT_EQ(WindowMainArea::selectionStatus(state),
              (std::vector<MainAreaText>{{"Double-click a plane to edit sketch", MainAreaColor::primary, ""},
                                         {"1 body(ies) selected", MainAreaColor::accent, ""},
                                         {"1 area(s) selected", MainAreaColor::green, ""},
                                         {"2 point(s) selected", MainAreaColor::purple, ""}}));
    scene.clearBodySelection();
    scene.clearAreaSelection();
    scene.togglePointSelection(PointSelectionID::topology("p2"));
    EXPECT_EQ(WindowMainArea::projectionToggle(true).text, "Perspective");
    EXPECT_EQ(WindowMainArea::projectionToggle(false).text, "Ortho");
    EXPECT_FALSE(WindowMainArea::componentEditBanner(state));

    // A double-click on plane 2 sets the model's plane, then the mode.
    state.switchSketch(2);
    EXPECT_EQ(state.session()->sketchModel()->currentSketchIndex(), 2);
    EXPECT_EQ(state.viewMode(), ViewMode::sketchEdit(2));
    EXPECT_EQ(WindowMainArea::sketchPlaneLabel(state), "Editing: ZX Plane");
}

TEST_F(WindowOperationsTest, TheFilletSheetReadsThePositiveRadiusItFillets) {
    struct Case {
        const char* text;
        std::optional<double> radius;
    };
    // Stricter than a plane's coordinates about spaces, which are refused, but a comma is read as
    // the decimal sign: 2,5 gives 2.5. Zero, negative and non-finite numbers give no radius
    // either.
    const Case cases[] = {
        {"2,5", 2.5},          {"5", 5.0},          {"1e6", 1e6},         {" 5", std::nullopt},  {"5 ", std::nullopt},
        {"", std::nullopt},    {"0", std::nullopt}, {"-1", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
        {"0x10", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(FilletRadiusSheet::readRadius(c.text), c.radius) << '"' << c.text << '"';

    auto& state = open(kWindowCorner);
    runToEnd();
    auto& editor = state.editorState();
    const auto lines = state.session()->sketchModel()->lines();
    ASSERT_EQ(lines.size(), 2u);
    FilletRadiusSheet sheet;
    EXPECT_EQ(sheet.radiusText, "5");
    // Nothing is selected yet, but the text is what gets reported: the radius is read before the
    // selection is looked at.
    sheet.radiusText = "nan";
    EXPECT_FALSE(sheet.apply(editor));
    EXPECT_EQ(sheet.errorMessage, "Enter a positive radius.");
    // One line: the corner is asked for before the radius is tried.
    editor.toggleSelection(lines[0]);
    sheet.radiusText = "1e6";
    EXPECT_FALSE(sheet.apply(editor));
    EXPECT_EQ(sheet.errorMessage, "Select exactly two lines or arcs that share an endpoint.");
    // With both lines chosen, the last of the three checks is reached: whether the radius fits.
    // The message repeats the text as typed, 1e6 or 20,5, not the number read from it.
    editor.toggleSelection(lines[1]);
    EXPECT_FALSE(sheet.apply(editor));
    EXPECT_EQ(sheet.errorMessage, "Radius 1e6 doesn't fit this corner — it must leave part of both elements.");
    // At a right angle the arc takes its radius off each line, and 20.5 is more than their 10.
    sheet.radiusText = "20,5";
    EXPECT_FALSE(sheet.apply(editor));
    EXPECT_EQ(sheet.errorMessage, "Radius 20,5 doesn't fit this corner — it must leave part of both elements.");
    // This fits: 2.5 comes off each line and 7.5 remains. The script gets the number with a point,
    // though a comma was typed.
    sheet.radiusText = "2,5";
    EXPECT_TRUE(sheet.apply(editor));
    const std::string script = state.session()->sketchModel()->commandLogger()->scriptText();
    EXPECT_NE(script.find("cad.fillet(l1, l2, radius=2.5)"), std::string::npos) << script;
    EXPECT_EQ(state.session()->sketchModel()->arcs().size(), 1u);
}

TEST_F(WindowOperationsTest, ThePlanePickerPassesTheScriptsPlaneNameAndClosesBothPickers) {
    auto& state = open();
    EXPECT_EQ(WindowBodyOperations::planeNames(state), (std::vector<std::string>{"XY", "YZ", "ZX"}));
    using Panels = DocumentWindowState::PanelRequests;
    // Both are open although the pick is for a section, so closing only its own picker would fail
    // the test.
    state.requestPanel(&Panels::sectionPlanePicker);
    state.requestPanel(&Panels::projectPlanePicker);
    // No body is selected: the use case does nothing, the pickers close all the same.
    WindowBodyOperations::pickPlane(state, SectionProjectionUseCases::OperationKind::section, 0);
    EXPECT_FALSE(state.panelRequests().sectionPlanePicker || state.panelRequests().projectPlanePicker);
    EXPECT_FALSE(WindowBodyOperations::inspectedBody(state));
}

TEST_F(WindowOperationsTest, AlertsAskWhileTheirQuestionHoldsAndAnswersEndIt) {
    auto& state = open("", folder_ / "plate.py");
    EXPECT_TRUE(alertTitles().empty());
    state.editorState().setActionErrorMessage("Mirror: select a line last.");
    auto alerts = WindowAlerts::current(state_, {});
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Action Failed");
    EXPECT_EQ(alerts[0].message, "Mirror: select a line last.");
    EXPECT_EQ(button(alerts[0], "OK").role, AlertButtonRole::cancel);
    // The message in the editor is what raises the alert, so OK has to clear it.
    button(alerts[0], "OK").action();
    EXPECT_FALSE(state.editorState().actionErrorMessage());

    // Convert / Keep Flat File / Cancel hand the held insertion on once.
    std::vector<std::string> handed;
    // The handlers write down which of them was called and with which part; Cancel has none and
    // adds nothing to the list.
    WindowAlertHandlers handlers;
    handlers.convertCarrying = [&](const LibraryInsertionRequest& r) { handed.push_back("convert " + r.factory.name); };
    handlers.insertIntoFlatFile = [&](const LibraryInsertionRequest& r) { handed.push_back("flat " + r.factory.name); };
    LibraryInsertionRequest request;
    request.factory.name = "screw_boss";
    for (const char* answer : {"Convert", "Keep Flat File", "Cancel"}) {
        // Set again in each round, since every answer clears it.
        state.setPrompt(&WindowPrompts::pendingLibraryInsertRequest, request);
        alerts = WindowAlerts::current(state_, handlers);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message,
                  "Library parts are stored inside the project so it stays self-contained. Convert “plate.py” to a "
                  "BrenmoorCAD project?");
        button(alerts[0], answer).action();
        EXPECT_FALSE(state.prompts().pendingLibraryInsertRequest) << answer;
        // The held alert still has its button although the question is answered; a second press
        // must not insert the part twice.
        button(alerts[0], answer).action();  // the question has gone: nothing more
    }
    EXPECT_EQ(handed, (std::vector<std::string>{"convert screw_boss", "flat screw_boss"}));

    // Replace runs the addition again; Escape (the cancel button) keeps the file.
    int replaced = 0;
    for (const char* answer : {"Cancel", "Replace"}) {
        // The callback carries the work to do again, so the count tells Replace from Cancel: one
        // call after both rounds.
        state.setPrompt(&WindowPrompts::pendingReplaceFile,
                        PendingReplaceFile{.fileName = "gear.py", .onReplace = [&replaced] { ++replaced; }});
        alerts = WindowAlerts::current(state_, handlers);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, "“gear.py” already exists in the project. Replace it?");
        EXPECT_EQ(button(alerts[0], "Replace").role, AlertButtonRole::destructive);
        EXPECT_EQ(button(alerts[0], "Cancel").role, AlertButtonRole::cancel);
        button(alerts[0], answer).action();
        EXPECT_FALSE(state.prompts().pendingReplaceFile);
    }
    EXPECT_EQ(replaced, 1);
}

TEST_F(WindowOperationsTest, TheConsentAlertRunsOrDeclines) {
    for (const char* answer : {"Run", "Don't Run"}) {
        // Each answer gets a window and a file of its own, so the second round starts without the
        // first one's answer.
        auto& state = open("x = 1\n", folder_ / (std::string(answer) == "Run" ? "run.py" : "skip.py"));
        std::ofstream(*state.session()->fileURL()) << "x = 1\n";
        // Doesn't run the script yet: this raises the consent question, which the alert list then
        // shows.
        state.session()->startIfNeeded();
        const auto alerts = WindowAlerts::current(state_, {});
        ASSERT_EQ(alerts.size(), 1u) << answer;
        EXPECT_EQ(
            alerts[0].message, "This document is a Python script and will run on this computer when opened. Run it?");
        EXPECT_EQ(button(alerts[0], "Don't Run").role, AlertButtonRole::cancel);
        button(alerts[0], answer).action();
        EXPECT_FALSE(state.scriptConsent()) << answer;
        // A run takes a fraction of a second; a declined one never starts,
        // and the look for one that did need only outlast a run.
        const bool ran = MainQueue::runUntil([&state] { return state.session()->runStatus() == WindowRunStatus::done; },
                                             std::chrono::seconds(std::string(answer) == "Run" ? 30 : 5));
        // runUntil tells whether the condition came true in time, so the declined round uses up
        // its five seconds and has to end in false.
        EXPECT_EQ(ran, std::string(answer) == "Run") << answer;
    }
}

// Every alert the window can raise, all at once, then the titles of its
// sheets and other windows: no title, message, button or field names the
// script API's class instead of the program.
TEST_F(WindowOperationsTest, NoAlertNamesTheScriptApisClass) {
    auto& state = open("", folder_ / "plate.py");
    state.editorState().setActionErrorMessage("Mirror: select a line last.");
    state.setPrompt(&WindowPrompts::pendingExportBodyName, std::string("plate"));
    state.setPrompt(&WindowPrompts::pendingExportPointVariable, std::string("corner"));
    // A default request is enough to raise the alert; no button is pressed here, which is also why
    // the replacement below has no callback.
    state.setPrompt(&WindowPrompts::pendingLibraryInsertRequest, LibraryInsertionRequest{});
    state.setPrompt(&WindowPrompts::pendingReplaceFile, PendingReplaceFile{.fileName = "part.py", .onReplace = {}});
    state.setPrompt(
        &WindowPrompts::pendingExportAlert,
        PendingExportAlert{"nothingToExport",
                           {ThreeMFExportTexts::nothingToExportMessage, ThreeMFExportTexts::nothingToExportInformation},
                           {}});
    state.setPrompt(&WindowPrompts::pendingCloseQuestion, std::string("plate.py"));
    const auto alerts = WindowAlerts::current(state_, {});
    // One alert for each of the seven states set above; fewer would mean that a text escaped the
    // search.
    EXPECT_GE(alerts.size(), 7u);
    std::vector<std::string> titles;
    for (const auto& alert : alerts) {
        titles.push_back(alert.title);
        std::vector<std::string> texts{alert.title, alert.message};
        for (const auto& button : alert.buttons) texts.push_back(button.title);
        for (const auto& field : alert.fields) texts.push_back(field.placeholder);
        for (const auto& text : texts) EXPECT_EQ(text.find("ZurizireVEZ"), std::string::npos) << text;
    }
    // Guards the search itself: these titles prove that the alerts were raised and looked through.
    // The export alert isn't among them; only the count above covers it.
    for (const char* expected : {"Action Failed", "Export Body", "Export Point as Anchor", "Convert to Project Bundle?",
                                 "Replace File?", "Unsaved Changes"}) {
        EXPECT_NE(std::find(titles.begin(), titles.end(), expected), titles.end()) << expected;
    }
    // The consent question, the sheets' and the other windows' titles.
    for (const std::string_view text :
         {std::string_view(DocumentSession::consentTitle), std::string_view(DocumentSession::consentMessage),
          std::string_view(FilletRadiusSheet::title), std::string_view(InPlaceDimensionEditor::title),
          std::string_view(DimensionVariablesPanel::title), std::string_view(ComponentsPanelModel::title),
          LibraryBrowserModel::title, StandaloneFactoryInsertModel::title})
        EXPECT_EQ(text.find("ZurizireVEZ"), std::string::npos) << text;
    EXPECT_EQ(state.session()->displayName().find("ZurizireVEZ"), std::string::npos);
}
