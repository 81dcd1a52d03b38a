#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "Commands/CADScriptExecutor.hpp"
#include "Design/Design.hpp"
#include "Sketch/SketchModel.hpp"
#include "TempFolderTest.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Window/DocumentWindowMenuBridge.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/RecentDocuments.hpp"
#include "Window/WindowDocumentSession.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

class DocumentWindowTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        defaults_.emplace(folder_ / "settings.json");
    }
    void TearDown() override {
        windows_.clear();
        MainQueue::drain();
        TempFolderTest::TearDown();
    }

    std::shared_ptr<DocumentWindowState> window(std::string text, std::optional<fs::path> url = std::nullopt) {
        auto state = DocumentWindowState::create(WindowDocumentSession::create(
            std::move(text), std::move(url), *defaults_, [] { return fs::path(BRENMOOR_SOURCE_DIR) / "python"; }));
        windows_.push_back(state);
        return state;
    }
    fs::path writeScript(const std::string& name, const std::string& text) {
        const fs::path path = folder_ / name;
        std::ofstream(path) << text;
        return path;
    }
    // Serves the main queue until the session's run is over.
    static void finish(WindowDocumentSession& session) {
        MainQueue::runUntil(
            [&session] { return session.runStatus() != WindowRunStatus::running; }, std::chrono::seconds(30));
    }
    // Ends a run the session started and serves the queue until it is over.
    static void stopAndFinish(WindowDocumentSession& session) {
        session.stop();
        finish(session);
    }

    std::optional<UserDefaults> defaults_;
    std::vector<std::shared_ptr<DocumentWindowState>> windows_;
};

}  // namespace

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
        int opened = 0;
        WindowPlatformActions platform;
        platform.openExternally = [&opened](const fs::path&) { ++opened; };
        platform.showInFileManager = [&opened](const fs::path&) { ++opened; };
        const auto model = DocumentWindowMenuBridge::makeMenuModel(window("", c.url), platform);
        const std::string where = c.url ? c.url->string() : "never saved";
        EXPECT_EQ(model.canRevealScript, c.reveal) << where;
        EXPECT_EQ(model.canAddFileToProject, c.reveal) << where;
        EXPECT_EQ(model.canInsertComponentFromFile, c.reveal) << where;
        EXPECT_EQ(model.canConvertToProjectBundle, c.convert) << where;
        EXPECT_EQ(model.canExportFlatScript, c.flat) << where;
        model.openScriptInExternalEditor();
        model.showProjectContents();
        EXPECT_EQ(opened, c.url ? 2 : 0) << where;
    }
    // A bundle's script is its main.py.
    fs::path shown;
    WindowPlatformActions platform;
    platform.showInFileManager = [&shown](const fs::path& path) { shown = path; };
    DocumentWindowMenuBridge::makeMenuModel(window("", fs::path("/p/a.bmcad")), platform).showProjectContents();
    EXPECT_EQ(shown, fs::path("/p/a.bmcad/main.py"));
}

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
    EXPECT_EQ(state->viewMode(), ViewMode::scene3D());
    EXPECT_NE(ViewMode::sketchEdit(0), ViewMode::sketchEdit(1));
}

TEST_F(DocumentWindowTest, ChooseDrawStoresVariantsOnlyForTheirTools) {
    const auto state = window("");
    const auto model = DocumentWindowMenuBridge::makeMenuModel(state);
    model.chooseDraw(SketchMode::drawLine, 2);
    EXPECT_EQ(state->sketchMode(), SketchMode::drawLine);
    EXPECT_EQ(state->currentSubMode(SketchMode::drawLine), 0);
    model.chooseDraw(SketchMode::drawRect, 1);
    EXPECT_EQ(state->rectSubMode(), 1);
    EXPECT_EQ(state->circleSubMode(), 0);
    EXPECT_EQ(state->currentSubMode(SketchMode::drawRect), 1);
    EXPECT_FALSE(state->isInSketchMode());
    model.toggleConstruction();
    EXPECT_TRUE(DocumentWindowMenuBridge::makeMenuModel(state).constructionMode);
}

TEST_F(DocumentWindowTest, SetMeshQualityDropsTheIncrementalCacheWithoutRunning) {
    const auto state = window("");
    const auto& executor = *state->session()->scriptExecutor();
    DocumentWindowMenuBridge::makeMenuModel(state).setMeshQuality(MeshQuality::high);
    EXPECT_EQ(state->session()->design()->meshQuality, MeshQuality::high);
    EXPECT_FALSE(executor.lastSuccessfulRun().has_value());
    EXPECT_FALSE(executor.isExecutingScript());
    MainQueue::drain();
    EXPECT_EQ(state->session()->runStatus(), WindowRunStatus::idle);
    EXPECT_EQ(DocumentWindowMenuBridge::makeMenuModel(state).meshQuality, MeshQuality::high);
}

TEST_F(DocumentWindowTest, UnknownConstraintIsReportedAsTheWindowsActionError) {
    const auto state = window("");
    const auto model = DocumentWindowMenuBridge::makeMenuModel(state);
    EXPECT_FALSE(model.canApplyConstraint("nosuchconstraint"));
    model.applyConstraint("nosuchconstraint");
    const auto& message = state->session()->sketchModel()->actionErrorMessage();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->rfind("Couldn’t apply constraint: ", 0), 0u) << *message;
}

TEST_F(DocumentWindowTest, SavedUnapprovedScriptAsksOnceAndItsApprovalHoldsForOtherPaths) {
    const fs::path script = writeScript("part.py", "x = 1\n");
    const auto first = window("x = 1\n", script);
    auto& session = *first->session();
    session.startIfNeeded();
    EXPECT_TRUE(first->scriptConsent());
    EXPECT_FALSE(session.initialRunDone());
    first->setScriptConsent(true);  // only the session raises it
    EXPECT_TRUE(session.isRequestingScriptConsent());

    session.approveInitialScriptExecution();
    EXPECT_FALSE(session.isRequestingScriptConsent());
    EXPECT_TRUE(session.initialRunDone());
    EXPECT_EQ(session.runStatus(), WindowRunStatus::running);
    const auto approved = defaults_->object(WindowDocumentSession::approvedPathsKey);
    ASSERT_TRUE(approved.has_value());
    EXPECT_EQ(*approved, nlohmann::json::array({fs::canonical(script).string()}));
    stopAndFinish(session);

    // Reached through a link, the same file asks nothing.
    const fs::path link = folder_ / "link.py";
    fs::create_symlink(script, link);
    const auto second = window("x = 1\n", link);
    second->session()->startIfNeeded();
    EXPECT_FALSE(second->scriptConsent());
    EXPECT_TRUE(second->session()->initialRunDone());
    stopAndFinish(*second->session());
}

TEST_F(DocumentWindowTest, FirstRunRules) {
    // The template runs at once, unasked.
    const auto untitled = window(WindowDocumentSession::newDocumentText());
    untitled->session()->startIfNeeded();
    EXPECT_FALSE(untitled->scriptConsent());
    EXPECT_EQ(untitled->session()->runStatus(), WindowRunStatus::running)
        << untitled->session()->scriptExecutor()->lastError().value_or("");
    EXPECT_EQ(untitled->session()->statusText(), "Running…");
    finish(*untitled->session());
    EXPECT_EQ(untitled->session()->statusText(), "Done: 0 bodies");

    // A white-space script on disk neither asks nor runs.
    const auto blank = window(" \n\t\n", writeScript("blank.py", " \n"));
    blank->session()->startIfNeeded();
    EXPECT_FALSE(blank->scriptConsent());
    EXPECT_TRUE(blank->session()->initialRunDone());
    EXPECT_EQ(blank->session()->runStatus(), WindowRunStatus::idle);

    // An untitled script importing another module waits for its first save,
    // which then asks.
    const auto importing = window("import math\nfrom brenmoorcad import *\n");
    importing->session()->startIfNeeded();
    EXPECT_FALSE(importing->scriptConsent());
    EXPECT_FALSE(importing->session()->initialRunDone());
    importing->session()->updateFileURL(writeScript("saved.py", "import math\n"));
    EXPECT_TRUE(importing->scriptConsent());

    // Declined, a new location does not ask again.
    importing->session()->declineInitialScriptExecution();
    EXPECT_FALSE(importing->scriptConsent());
    importing->session()->updateFileURL(writeScript("renamed.py", "import math\n"));
    EXPECT_FALSE(importing->scriptConsent());
    EXPECT_EQ(importing->session()->runStatus(), WindowRunStatus::idle);
}

TEST_F(DocumentWindowTest, RunStatusNamesHowTheRunEnded) {
    const auto failing = window("from brenmoorcad import *\ncad = ZurizireVEZ()\nraise ValueError(\"boom\")\n");
    auto& session = *failing->session();
    session.run();
    finish(session);
    EXPECT_EQ(session.statusText(), "Script failed");
    const auto error = session.scriptExecutor()->lastError().value_or("");
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    EXPECT_NE(error.find("boom"), std::string::npos) << error;

    const auto sleeping = window("import time\ntime.sleep(30)\n");
    sleeping->session()->run();
    MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(200));  // Python is under way
    stopAndFinish(*sleeping->session());
    EXPECT_EQ(sleeping->session()->statusText(), "Stopped");
}

TEST_F(DocumentWindowTest, RecentDocumentsKeepTheLastTenAndTheWindowFrame) {
    RecentDocuments recent(*defaults_);
    for (int i = 0; i < 12; ++i) recent.add("/d/" + std::to_string(i) + ".py");
    recent.add("/d/5.py");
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
    defaults_->set(RecentDocuments::frameKey, nlohmann::json::array({1, 2, 0, 4}));
    EXPECT_FALSE(recent.windowFrame());
}
