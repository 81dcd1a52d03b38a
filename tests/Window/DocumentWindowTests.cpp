/*
 * Exercises a document window without a real desktop: menu flags and actions, sketch tools,
 * prompts, script consent, run status, recent documents and the surface picker. Each test creates
 * a DocumentWindowState around a session and a fake platform, acts on it directly or through a
 * menu model, and reads the state back. Menu models are snapshots, so a test makes a new one to
 * see the effect of an action. Scripts run in real Python and report through the main queue, so
 * results are read only after finish() or a served wait.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "Commands/CADScriptExecutor.hpp"
#include "Design/Bodies/BodyAppearance.hpp"
#include "Design/Design.hpp"
#include "Document/DocumentSession.hpp"
#include "FakeWindowPlatform.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Window/DocumentWindowMenuBridge.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/RecentDocuments.hpp"
#include "Window/ScriptPanelModel.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "WindowSessionTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

class DocumentWindowTest : public WindowSessionTest {
protected:
    // The base class comes first because the settings file goes into the folder it sets up; that
    // is also why defaults_ is optional rather than built with the fixture.
    void SetUp() override {
        WindowSessionTest::SetUp();
        defaults_.emplace(folder_ / "settings.json");
    }
    void TearDown() override {
        // Releases the windows while the base fixture is still set up, before its own teardown
        // runs.
        windows_.clear();
        WindowSessionTest::TearDown();
    }

    // Points the session at the source tree's python folder, so scripts import the modules from
    // there. The fixture keeps the window, so a test may use a menu model or session without
    // holding the state itself.
    std::shared_ptr<DocumentWindowState> window(std::string text, std::optional<fs::path> url = std::nullopt) {
        auto state = DocumentWindowState::create(
            WindowDocumentSession::create(
                std::move(text), std::move(url), [] { return fs::path(BRENMOOR_SOURCE_DIR) / "python"; }),
            platform_);
        windows_.push_back(state);
        return state;
    }
    fs::path writeScript(const std::string& name, const std::string& text) {
        const fs::path path = folder_ / name;
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the path is returned.
        std::ofstream(path) << text;
        return path;
    }
    // A script that leaves `mark` in the test's folder once Python runs it,
    // then sleeps for twice the time finish() waits.
    std::string sleeper(const std::string& mark) const {
        // The path goes into a raw Python string, so backslashes in it are not read as escapes.
        // The file is closed at once, so the mark exists before the sleep begins.
        return "import time\nopen(r'" + (folder_ / mark).string() + "', 'w').close()\ntime.sleep(60)\n";
    }
    // Serves the queue until a sleeper left its mark (nothing is posted when
    // it appears).
    bool pythonRuns(const std::string& mark) const {
        // The predicate looks at the file system directly and gives up after 60 seconds, returning
        // false.
        return serveMainQueueWhileWatching([&] { return fs::exists(folder_ / mark); }, std::chrono::seconds(60));
    }
    // Ends a run the session started and serves the queue until it is over.
    static void stopAndFinish(WindowDocumentSession& session) {
        session.stop();
        finish(session);
    }

    std::shared_ptr<FakeWindowPlatform> platform_ = std::make_shared<FakeWindowPlatform>();
    std::optional<UserDefaults> defaults_;
    std::vector<std::shared_ptr<DocumentWindowState>> windows_;
};

}  // namespace

// The fourth line is empty, so the first command added starts on a line of its own.
TEST_F(DocumentWindowTest, NewDocumentTextIsTheFourLineTemplate) {
    EXPECT_EQ(WindowDocumentSession::newDocumentText(),
              "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\n");
}

TEST_F(DocumentWindowTest, FileFlagsFollowTheDocumentsLocation) {
    struct Case {
        std::optional<fs::path> url;
        bool reveal, convert, flat;
    };
    const Case cases[] = {
        {std::nullopt, false, false, false},
        {fs::path("/tmp/part.py"), true, true, false},
        {fs::path("/tmp/Part.BMCAD"), true, false, true},
    };
    for (const Case& c : cases) {
        platform_->openedExternally.clear();
        platform_->revealed.clear();
        const auto model = DocumentWindowMenuBridge::makeMenuModel(window("", c.url));
        const std::string where = c.url ? c.url->string() : "never saved";
        EXPECT_EQ(model.canRevealScript, c.reveal) << where;
        EXPECT_EQ(model.canAddFileToProject, c.reveal) << where;
        EXPECT_EQ(model.canInsertComponentFromFile, c.reveal) << where;
        EXPECT_EQ(model.canConvertToProjectBundle, c.convert) << where;
        EXPECT_EQ(model.canExportFlatScript, c.flat) << where;
        model.openScriptInExternalEditor();
        model.showProjectContents();
        // With a location, the two actions leave two requests on the platform; without one they do
        // nothing, rather than open an empty path.
        EXPECT_EQ(platform_->openedExternally.size() + platform_->revealed.size(), c.url ? 2u : 0u) << where;
    }
    // A bundle's script is its main.py.
    platform_->revealed.clear();
    DocumentWindowMenuBridge::makeMenuModel(window("", fs::path("/p/a.bmcad"))).showProjectContents();
    EXPECT_EQ(platform_->revealed, std::vector<fs::path>{fs::path("/p/a.bmcad/main.py")});
}

// Tries the nearest index on either side of the valid range 0 to 2. A bad index must change
// neither the view nor the current plane.
TEST_F(DocumentWindowTest, SwitchSketchIgnoresIndicesOutsideThePlanes) {
    const auto state = window("");
    const auto model = DocumentWindowMenuBridge::makeMenuModel(state);
    const int planes = static_cast<int>(model.sketchNames.size());
    ASSERT_EQ(planes, 3);
    for (const int index : {-1, planes}) {
        model.switchSketch(index);
        EXPECT_FALSE(state->isInSketchMode()) << index;
        EXPECT_EQ(state->session()->sketchModel()->currentSketchIndex(), 0) << index;
    }
    model.switchSketch(1);
    EXPECT_EQ(state->viewMode(), ViewMode::sketchEdit(1));
    EXPECT_EQ(state->session()->sketchModel()->currentSketchIndex(), 1);
    // The next model shows it; returning to 3D leaves the plane as it is.
    EXPECT_TRUE(DocumentWindowMenuBridge::makeMenuModel(state).isInSketchMode);
    model.returnTo3D();
    // The return to 3D is deferred, so the view changes only once the platform runs what was put
    // off.
    platform_->runDeferred();
    EXPECT_EQ(state->viewMode(), ViewMode::scene3D());
    // Two sketch views are equal only if their plane is the same, so moving from one plane to
    // another counts as a change of view.
    EXPECT_NE(ViewMode::sketchEdit(0), ViewMode::sketchEdit(1));
}

TEST_F(DocumentWindowTest, ChooseDrawStoresVariantsOnlyForTheirTools) {
    const auto state = window("");
    const auto model = DocumentWindowMenuBridge::makeMenuModel(state);
    // The line tool has no variants: it becomes the active tool, but the 2 is dropped and its
    // variant reads 0.
    model.chooseDraw(SketchMode::drawLine, 2);
    EXPECT_EQ(state->sketchMode(), SketchMode::drawLine);
    EXPECT_EQ(state->currentSubMode(SketchMode::drawLine), 0);
    model.chooseDraw(SketchMode::drawRect, 1);
    EXPECT_EQ(state->rectSubMode(), 1);
    EXPECT_EQ(state->circleSubMode(), 0);
    EXPECT_EQ(state->currentSubMode(SketchMode::drawRect), 1);
    // Choosing a tool from the menu does not by itself open a sketch.
    EXPECT_FALSE(state->isInSketchMode());
    model.toggleConstruction();
    EXPECT_TRUE(DocumentWindowMenuBridge::makeMenuModel(state).constructionMode);
}

TEST_F(DocumentWindowTest, ANewWindowStartsWithTheSheetsDefaultsAndKeepsItsStateAcrossANewLocation) {
    const auto state = window("");
    const WindowPrompts& prompts = state->prompts();
    std::vector<std::string> rows;
    for (const auto& point : prompts.coordinateInputs) rows.push_back(point[0] + "," + point[1] + "," + point[2]);
    EXPECT_EQ(rows, (std::vector<std::string>{"0,0,0", "10,0,0", "0,10,0"}));
    EXPECT_EQ(std::string(WindowPrompts::coordinateRowLabels[2]), "Point 3");
    const auto& color = prompts.pickedColor;
    // Compares the colour as it would be written in hexadecimal: B3, B8 and BF are 179, 184 and
    // 191 of 255.
    EXPECT_EQ(
        BodyAppearance(color.red, color.green, color.blue, color.alpha, prompts.pickedFinish).hexString(), "#B3B8BF");
    EXPECT_EQ(prompts.pickedFinish, BodyFinish::glossy);
    EXPECT_FALSE(prompts.pendingLibraryInsertRequest || prompts.pendingReplaceFile ||
                 prompts.pendingStandaloneFactory || prompts.pendingExportBodyName ||
                 prompts.pendingExportPointVariable || prompts.colorPickerBodyName);
    EXPECT_EQ(state->panelRequests(), DocumentWindowState::PanelRequests{});
    EXPECT_EQ(state->viewMode(), ViewMode::scene3D());
    EXPECT_EQ(state->sketchMode(), SketchMode::select);

    // The first save hands the session its location; nothing else is new.
    state->requestPanel(&DocumentWindowState::PanelRequests::coordinatePlaneSheet);
    state->setPrompt(&WindowPrompts::coordinatePlaneName, std::string("Top"));
    // Kept as a plain address to show that the session is the same object afterwards, not an equal
    // new one.
    const auto* session = state->session().get();
    state->session()->updateFileURL(folder_ / "part.py");
    EXPECT_EQ(state->session().get(), session);
    EXPECT_EQ(state->session()->fileURL(), folder_ / "part.py");
    EXPECT_TRUE(state->panelRequests().coordinatePlaneSheet);
    EXPECT_EQ(state->prompts().coordinatePlaneName, "Top");
}

// takePrompt() hands the prompt over and clears it in one step, so a second answer finds nothing
// and the action cannot run twice.
TEST_F(DocumentWindowTest, AnAnswerTakesItsQuestionOnce) {
    const auto state = window("");
    int replaced = 0;
    state->setPrompt(&WindowPrompts::pendingReplaceFile,
                     PendingReplaceFile{.fileName = "gear.py", .onReplace = [&replaced] { ++replaced; }});
    // The id is read before the prompt is taken, since nothing is left to read it from afterwards.
    // A newly made request gets a different one, even for a question of the same kind.
    const auto first = state->prompts().pendingReplaceFile->id;
    auto taken = state->takePrompt(&WindowPrompts::pendingReplaceFile);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->fileName, "gear.py");
    taken->onReplace();
    EXPECT_EQ(replaced, 1);
    EXPECT_FALSE(state->prompts().pendingReplaceFile);
    EXPECT_FALSE(state->takePrompt(&WindowPrompts::pendingReplaceFile));
    EXPECT_NE(PendingReplaceFile{}.id, first);
}

// The three tools are chosen one after another and checked only at the end, so each must keep its
// variant while another is active. The remaining tools report 0.
TEST_F(DocumentWindowTest, SubModesBelongToTheCircleEllipseAndRectangleTools) {
    const auto state = window("");
    state->chooseDraw(SketchMode::drawCircle, 2);
    state->chooseDraw(SketchMode::drawEllipse, 1);
    state->chooseDraw(SketchMode::drawRect, 1);
    const std::pair<SketchMode, int> expected[] = {
        {SketchMode::drawCircle, 2}, {SketchMode::drawEllipse, 1}, {SketchMode::drawRect, 1}, {SketchMode::select, 0},
        {SketchMode::drawLine, 0},   {SketchMode::drawSpline, 0},  {SketchMode::drawArc, 0},  {SketchMode::trim, 0},
        {SketchMode::pan, 0},        {SketchMode::zoom, 0},
    };
    for (const auto& [mode, subMode] : expected) EXPECT_EQ(state->currentSubMode(mode), subMode);
}

// Each call puts off a step of its own, so two run. The second finds the window already in 3D and
// changes nothing further.
TEST_F(DocumentWindowTest, ReturnTo3DActsOnTheNextTurnOnly) {
    const auto state = window("");
    state->switchSketch(2);
    state->chooseDraw(SketchMode::trim, 0);
    state->returnTo3D();
    state->returnTo3D();
    // Nothing happens in the click itself.
    EXPECT_EQ(state->viewMode(), ViewMode::sketchEdit(2));
    EXPECT_EQ(state->sketchMode(), SketchMode::trim);
    EXPECT_EQ(platform_->runDeferred(), 2);
    EXPECT_EQ(state->viewMode(), ViewMode::scene3D());
    EXPECT_EQ(state->sketchMode(), SketchMode::select);
    EXPECT_EQ(state->editorState().toolMode(), SketchMode::select);
    // Leaving the sketch view keeps the plane chosen, so only the view and the tool are reset.
    EXPECT_EQ(state->session()->sketchModel()->currentSketchIndex(), 2);
}

// The new quality is stored on the design, but the script waits for the user to run it again.
TEST_F(DocumentWindowTest, SetMeshQualityDropsTheIncrementalCacheWithoutRunning) {
    const auto state = window("");
    const auto& executor = *state->session()->scriptExecutor();
    DocumentWindowMenuBridge::makeMenuModel(state).setMeshQuality(MeshQuality::high);
    EXPECT_EQ(state->session()->design()->meshQuality, MeshQuality::high);
    EXPECT_FALSE(executor.lastSuccessfulRun().has_value());
    EXPECT_FALSE(executor.isExecutingScript());
    // Without draining, a run merely posted for later would go unnoticed by the status check.
    MainQueue::drain();
    EXPECT_EQ(state->session()->runStatus(), WindowRunStatus::idle);
    EXPECT_EQ(DocumentWindowMenuBridge::makeMenuModel(state).meshQuality, MeshQuality::high);
}

// applyConstraint() does not rely on the menu having disabled the item: called anyway, it leaves a
// message on the editor state.
TEST_F(DocumentWindowTest, UnknownConstraintIsReportedAsTheWindowsActionError) {
    const auto state = window("");
    const auto model = DocumentWindowMenuBridge::makeMenuModel(state);
    EXPECT_FALSE(model.canApplyConstraint("nosuchconstraint"));
    model.applyConstraint("nosuchconstraint");
    const auto& message = state->editorState().actionErrorMessage();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->rfind("Couldn’t apply constraint: ", 0), 0u) << *message;
}

// A script opened from a file waits for consent before it runs. The window's setter can withdraw
// the request but not raise it, so a dialog that writes its own state back cannot ask again.
TEST_F(DocumentWindowTest, ConsentBindingOnlyLowersTheSessionsFlag) {
    const fs::path script = writeScript("part.py", "x = 1\n");
    const auto state = window("x = 1\n", script);
    state->session()->startIfNeeded();
    EXPECT_TRUE(state->scriptConsent());
    state->setScriptConsent(true);  // only the session raises it
    EXPECT_TRUE(state->session()->isRequestingScriptConsent());
    state->setScriptConsent(false);
    EXPECT_FALSE(state->scriptConsent());
    MainQueue::drain();
    EXPECT_EQ(state->session()->runStatus(), WindowRunStatus::idle);
    // Declining must not record the path as approved, or the next opening would run the script
    // without asking.
    EXPECT_FALSE(defaults_->object(DocumentSession::approvedPathsKey).has_value());
}

// An untitled document holding the template needs no consent, so startIfNeeded() runs it straight
// away. The template creates nothing, hence 0 bodies.
TEST_F(DocumentWindowTest, NewDocumentRunsAtOnceAndReportsItsBodies) {
    const auto untitled = window(WindowDocumentSession::newDocumentText());
    untitled->session()->startIfNeeded();
    EXPECT_FALSE(untitled->scriptConsent());
    finish(*untitled->session());
    EXPECT_EQ(untitled->session()->statusText(), "Done: 0 bodies");
}

// Three endings are told apart: an exception in the script, a stop through the session, and a stop
// that reaches the executor without passing through the session.
TEST_F(DocumentWindowTest, RunStatusNamesHowTheRunEnded) {
    const auto failing = window("from brenmoorcad import *\ncad = ZurizireVEZ()\nraise ValueError(\"boom\")\n");
    auto& session = *failing->session();
    session.run();
    finish(session);
    EXPECT_EQ(session.statusText(), "Script failed");
    const auto error = session.scriptExecutor()->lastError().value_or("");
    // The raise stands on the script's third line, so the message must count lines as the user
    // sees them in the editor.
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    EXPECT_NE(error.find("boom"), std::string::npos) << error;

    const auto sleeping = window(sleeper("asleep"));
    sleeping->session()->run();
    // Waits until the script is really running; a stop given earlier would test a run that had not
    // reached Python.
    ASSERT_TRUE(pythonRuns("asleep"));
    stopAndFinish(*sleeping->session());
    EXPECT_EQ(sleeping->session()->statusText(), "Stopped");

    // Stop in the script pane stops the executor's run, which publishes no error.
    const auto paneStopped = window(sleeper("asleep again"));
    auto& stoppedSession = *paneStopped->session();
    stoppedSession.run();
    ASSERT_TRUE(pythonRuns("asleep again"));
    // The pane shares the session's executor and logger, so its stop() bypasses session.stop(),
    // and the session has to recognise the ending by itself.
    ScriptPanelModel pane(
        stoppedSession.documentSession().commandLogger(), stoppedSession.scriptExecutor(), std::nullopt, std::nullopt);
    pane.stop();
    finish(stoppedSession);
    EXPECT_EQ(stoppedSession.statusText(), "Stopped");
}

TEST_F(DocumentWindowTest, ARunThatEndsWithinTheTurnItBeganIsReported) {
    // Without the program's Python modules the first run fails as it starts.
    const auto session = WindowDocumentSession::create(
        WindowDocumentSession::newDocumentText(), std::nullopt, [] { return std::optional<fs::path>(); });
    session->startIfNeeded();
    // Waits for the status text itself rather than for a run in progress, which may be over before
    // anyone could observe it.
    EXPECT_TRUE(MainQueue::runUntil([&] { return session->statusText() == "Script failed"; }, std::chrono::seconds(10)))
        << session->statusText();
}

// Twelve paths leave 11 down to 2, newest first. Adding 5 again moves it to the front without a
// second copy, so the list stays at ten and still ends with 2.
TEST_F(DocumentWindowTest, RecentDocumentsKeepTheLastTenAndTheWindowFrame) {
    RecentDocuments recent(*defaults_);
    for (int i = 0; i < 12; ++i) recent.add("/d/" + std::to_string(i) + ".py");
    recent.add("/d/5.py");
    // Reads through a second object, so the list must come from the settings and not from the
    // first object's memory.
    const auto paths = RecentDocuments(*defaults_).paths();
    ASSERT_EQ(paths.size(), 10u);
    EXPECT_EQ(paths[0], "/d/5.py");
    EXPECT_EQ(paths[1], "/d/11.py");
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/d/5.py"), 1);
    EXPECT_EQ(paths.back(), "/d/2.py");
    recent.clear();
    EXPECT_TRUE(recent.paths().empty());

    EXPECT_FALSE(recent.windowFrame());
    recent.setWindowFrame({10, 20, 1400, 900});
    EXPECT_EQ(RecentDocuments(*defaults_).windowFrame(), (RecentDocuments::Frame{10, 20, 1400, 900}));
    // Writes a frame whose third number is 0 behind the object's back. It must count as no frame
    // at all, since a window could not be restored to that size.
    defaults_->set(RecentDocuments::frameKey, nlohmann::json::array({1, 2, 0, 4}));
    EXPECT_FALSE(recent.windowFrame());
}

// The script makes three bodies, but the two that the part was made from stay in the scene hidden.
// The status counts all three.
TEST_F(DocumentWindowTest, ThePlateShowsItsPartAndHidesItsSources) {
    std::ifstream file(fs::path(BRENMOOR_SOURCE_DIR) / "examples" / "plate_with_holes.py");
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto state = window(text);
    state->session()->run();
    finish(*state->session());
    EXPECT_EQ(state->session()->statusText(), "Done: 3 bodies");
    std::vector<std::pair<std::string, bool>> rows;
    const auto& scene = *state->session()->sceneModel();
    for (const auto& node : scene.bodiesNode()->childNodes())
        rows.emplace_back(node->name()->substr(5), node->isHidden());
    EXPECT_EQ(scene.visibility().allBodyNames(), (std::vector<std::string>{"plate", "block", "part"}));
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>>{{"plate", true}, {"block", true}, {"part", false}}));
}

TEST_F(DocumentWindowTest, TheSurfacePickerShowsAtThePressAndHandsOnWhatIsPicked) {
    std::ifstream file(fs::path(BRENMOOR_SOURCE_DIR) / "examples" / "constrained_bar.py");
    const auto state = window(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
    state->session()->run();
    finish(*state->session());
    auto& scene = *state->session()->sceneModel();
    const std::vector<PointSelectionID> points{PointSelectionID::topology("bar_top_0"),
                                               PointSelectionID::topology("bar_top_1"),
                                               PointSelectionID::topology("bar_top_2")};
    // One candidate of each kind: a body without triangles to tint, and a face that brings its
    // corner points and a triangle for the highlight.
    const std::vector<SurfacePickCandidate> candidates{{.id = 0,
                                                        .kind = SurfacePickCandidate::Body{"bar"},
                                                        .title = "bar",
                                                        .subtitle = "Select body",
                                                        .highlightTriangles = {}},
                                                       {.id = 1,
                                                        .kind = SurfacePickCandidate::Face{"bar", points},
                                                        .title = "bar · top face",
                                                        .subtitle = "New sketch plane",
                                                        .highlightTriangles = {{0, 0, 6}, {80, 0, 6}, {80, 12, 6}}}};

    // A press 20 above the bottom of a 500 high view: 480 below the top.
    state->showSurfacePicker({120, 20}, 500, candidates);
    EXPECT_TRUE(state->showingSurfacePicker());
    EXPECT_EQ(state->surfacePickPoint(), Eigen::Vector2d(120, 480));
    EXPECT_EQ(state->surfacePickCandidates().size(), 2u);
    // Showing the candidates picks none of them, so the menu does not offer a sketch on a face
    // yet.
    EXPECT_FALSE(DocumentWindowMenuBridge::makeMenuModel(state).hasSelectedAreaFace);

    // Hovering the face tints it; closing the picker takes the tint away.
    state->hoverSurfaceCandidate(&candidates[1]);
    EXPECT_TRUE(scene.surfaceHoverNode());
    // Closing without a pick must clear the tint too, as no further hover event can be counted on
    // to do it.
    state->setShowingSurfacePicker(false);
    EXPECT_FALSE(scene.surfaceHoverNode());

    // A face: its points, the selection untouched, the menu offers the sketch.
    scene.toggleBodySelection("bar");
    state->showSurfacePicker({120, 20}, 500, candidates);
    state->pickSurfaceFace(candidates[1]);
    EXPECT_FALSE(state->showingSurfacePicker());
    EXPECT_EQ(state->selectedFacePointIDs(), points);
    EXPECT_EQ(scene.selectedBodyNames(), (std::vector<std::string>{"bar"}));
    EXPECT_TRUE(DocumentWindowMenuBridge::makeMenuModel(state).hasSelectedAreaFace);

    // A body becomes the only selection.
    scene.togglePointSelection(points[0]);
    state->showSurfacePicker({120, 20}, 500, candidates);
    state->pickSurfaceBody("bar");
    EXPECT_FALSE(state->showingSurfacePicker());
    EXPECT_TRUE(scene.selectedPointIDs().empty());
    // The body was already selected. Picking it must leave it selected, where a toggle would have
    // removed it.
    EXPECT_EQ(scene.selectedBodyNames(), (std::vector<std::string>{"bar"}));
}
