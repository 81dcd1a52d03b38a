/*
 * Drives a document session to check when its script puts it into component editing, what the
 * banner then says and when a new analysis starts. The first test feeds hand-made shapes to the
 * bare decision; the others use a fixture whose analyser counts its calls and can be told to
 * throw. An edit goes from the command logger to the session, waits out a debounce on the manual
 * timers, and is then analysed, the result coming back over the main queue. After an edit, a test
 * expecting a new analysis therefore drains, advances the timers and settles, in that order,
 * before it reads the state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/ComponentShape.hpp"
#include "Document/DocumentSession.hpp"
#include "Document/ZurizireVEZV3Document.hpp"
#include "ManualTimerSource.hpp"
#include "RecordingSceneModel3D.hpp"
#include "ScriptRunLoop.hpp"
#include "SettingsFixture.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The sketch and the exported point make this a component the real analyser accepts; the fixture
// tests start from that.
const std::string bracketComponent = "from brenmoorcad import *\ncad = ZurizireVEZ()\n\n"
                                     "with cad.component(\"bracket\"):\n"
                                     "    cad.with_sketch(\"xy\")\n"
                                     "    p1 = cad.point2d(0, 0)\n"
                                     "    cad.export_point(\"origin\", p1)\n";
// The same block without its sketch and export, which the analyser turns down with a reason.
const std::string brokenComponent = "from brenmoorcad import *\ncad = ZurizireVEZ()\n\n"
                                    "with cad.component(\"bracket\"):\n"
                                    "    p1 = cad.point2d(0, 0)\n";

// A refused shape keeps its reason only where the text attempts a component or uses parameters:
// "no exports" survives, but for "x = 1" the reason "anything" is dropped and there is no banner
// at all.
TEST(ComponentEditState, TheDecisionAndTheBanner) {
    const auto shape = [](bool canonical, std::optional<std::string> name, std::string reason) {
        ComponentShape result;
        result.canonical = canonical;
        result.name = std::move(name);
        result.reason = std::move(reason);
        return result;
    };
    struct Case {
        ComponentShape shape;
        std::string text;
        ComponentEditState state;
        std::optional<std::string> banner;
    };
    const std::vector<Case> cases = {
        {shape(true, "bracket", ""),
         bracketComponent,
         {true, "bracket", std::nullopt},
         "Editing component \u201cbracket\u201d"},
        {shape(true, std::nullopt, ""),
         "with cad.component(x):",
         {true, std::nullopt, std::nullopt},
         "Editing component"},
        {shape(false, "bracket", "no exports"),
         brokenComponent,
         {false, "bracket", "no exports"},
         "Not editable as a component: no exports"},
        {shape(false, std::nullopt, "uses parameters"),
         "p = cad.parametric(f)",
         {false, std::nullopt, "uses parameters"},
         "Not editable as a component: uses parameters"},
        {shape(false, std::nullopt, "anything"), "x = 1\n", {false, std::nullopt, std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto state = DocumentSession::componentEditState(c.shape, c.text);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(state.bannerText(), c.banner);
    }
    // The reason takes part in the comparison; otherwise the state checks above would pass with a
    // wrong one.
    EXPECT_NE((ComponentEditState{false, "a", "one"}), (ComponentEditState{false, "a", "two"}));
}

// The test host with the real analyser, counting its analyses.
class ComponentEditModeTest : public SettingsFixture {
protected:
    // The session goes before the drain, so that whatever its end still queues is run while the
    // base fixture stands.
    void TearDown() override {
        session_.reset();
        MainQueue::drain();
        SettingsFixture::TearDown();
    }
    // The analyser is replaced before the start, so that the analysis of the opening text is
    // counted too and tests can await it with settle(1).
    DocumentSession& open(const std::string& text) {
        auto document = std::make_shared<ZurizireVEZV3Document>(text);
        document_ = document;
        const auto modules = fs::path(BRENMOOR_SOURCE_DIR) / "python";
        session_ = DocumentSession::create(document, folder_ / "part.py", std::make_shared<RecordingSceneModel3D>(),
                                           timers_, [modules] { return std::optional(modules); });
        session_->setComponentAnalyzer([this, modules](const std::string& script) {
            ++analyses_;
            // Counting in a destructor covers a return and a throw alike, so settle also sees the
            // end of a failed analysis.
            struct Finished {
                std::atomic<int>& count;
                ~Finished() { ++count; }
            } finished{finished_};
            if (failing_) throw std::runtime_error("no Python");
            return ComponentShape::analyze(script, modules);
        });
        // Saved and never approved: the script waits for consent and does not run.
        session_->startIfNeeded();
        return *session_;
    }
    // Serves the main queue until the analyses asked for have ended and their
    // results, if any, have been applied (a failed analysis posts nothing).
    void settle(int analyses) {
        serveMainQueueWhileWatching([&] { return finished_ >= analyses; }, 30s);
        ASSERT_GE(finished_, analyses);
        // The count rises before the analyser has handed back its shape, so the result may still
        // be on its way. The condition never holds, which keeps the queue served for the full 50
        // ms.
        serveMainQueueUntil([] { return false; }, 50ms);
    }

    std::shared_ptr<ManualTimerSource> timers_ = std::make_shared<ManualTimerSource>();
    std::shared_ptr<ZurizireVEZV3Document> document_;
    std::shared_ptr<DocumentSession> session_;
    // Starts and ends are counted over the whole test, across sessions: after a second open,
    // settle wants the running total, not 1 again.
    std::atomic<int> analyses_{0};
    std::atomic<int> finished_{0};
    std::atomic<bool> failing_{false};
};

// One session passes through all three outcomes: an editable component, a refused one with its
// reason, and a script without any component.
TEST_F(ComponentEditModeTest, TheScriptsShapeSwitchesTheModeAndTheLoggersInsertion) {
    auto& session = open(bracketComponent);
    settle(1);
    EXPECT_EQ(session.componentEdit().bannerText(), "Editing component \u201cbracket\u201d");
    EXPECT_TRUE(session.commandLogger()->componentInsertionActive());

    session.commandLogger()->loadFromScript(brokenComponent);
    // The drain lets the edit reach the session and start its debounce, which the advance then
    // runs out.
    MainQueue::drain();
    timers_->advance(300ms);
    settle(2);
    EXPECT_FALSE(session.componentEdit().editing);
    ASSERT_TRUE(session.componentEdit().reason);
    EXPECT_EQ(*session.componentEdit().bannerText(), "Not editable as a component: " + *session.componentEdit().reason);
    EXPECT_FALSE(session.commandLogger()->componentInsertionActive());

    session.commandLogger()->loadFromScript("from brenmoorcad import *\ncad = ZurizireVEZ()\nx = 1\n");
    MainQueue::drain();
    timers_->advance(300ms);
    settle(3);
    EXPECT_EQ(session.componentEdit().bannerText(), std::nullopt);
}

TEST_F(ComponentEditModeTest, QuickEditsAreAnalysedOnceAndAFailedAnalysisChangesNothing) {
    auto& session = open(bracketComponent);
    settle(1);
    // Ten edits 50 ms apart take 500 ms, yet start no analysis, because each restarts the wait.
    // The last edit is 50 ms old after the loop, so 250 ms more make the 300 ms that set it off.
    for (int i = 0; i < 10; ++i) {
        session.commandLogger()->appendCommand("    x" + std::to_string(i) + " = " + std::to_string(i));
        MainQueue::drain();
        timers_->advance(50ms);
    }
    EXPECT_EQ(analyses_, 1);
    timers_->advance(250ms);
    settle(2);
    EXPECT_EQ(analyses_, 2);

    // The failing analysis still ends and counts as the third, so settle returns, but the state
    // must stay the earlier one.
    failing_ = true;
    const auto before = session.componentEdit();
    session.commandLogger()->loadFromScript("x = 1\n");
    MainQueue::drain();
    timers_->advance(300ms);
    settle(3);
    EXPECT_EQ(session.componentEdit(), before);
}

// A run rebuilds the lines as they were: their mode stands without another
// analysis, unless the last one failed.
TEST_F(ComponentEditModeTest, UnchangedLinesAreAnalysedAgainOnlyAfterAFailure) {
    // With the first analysis failed, no shape is known for these lines, and the refresh has to
    // ask again although the text is the same.
    failing_ = true;
    auto& session = open(bracketComponent);
    settle(1);
    EXPECT_FALSE(session.componentEdit().editing);

    failing_ = false;
    session.refreshComponentEditMode();
    settle(2);
    EXPECT_TRUE(session.componentEdit().editing);

    session.commandLogger()->loadFromScript(bracketComponent);
    MainQueue::drain();
    timers_->advance(300ms);
    // Neither the reload nor this refresh may start an analysis, as the lines equal those last
    // analysed with success. With no end to wait for, the queue is served for a while and the
    // count compared.
    session.refreshComponentEditMode();
    serveMainQueueUntil([] { return false; }, 50ms);
    EXPECT_EQ(analyses_, 2);
    EXPECT_TRUE(session.componentEdit().editing);

    session.commandLogger()->loadFromScript(brokenComponent);
    MainQueue::drain();
    timers_->advance(300ms);
    settle(3);
    EXPECT_FALSE(session.componentEdit().editing);
}

TEST_F(ComponentEditModeTest, ExportsWorkOnlyInTheMode) {
    // The failure keeps this session out of the mode although its text is a proper component, so
    // both exports must leave the lines alone.
    failing_ = true;
    auto& plain = open(bracketComponent);
    settle(1);
    const auto lines = plain.commandLogger()->commands();
    plain.exportBodyFromComponent("plate", std::nullopt);
    plain.exportPointFromComponent("p1", "corner");
    EXPECT_EQ(plain.commandLogger()->commands(), lines);

    failing_ = false;
    // This replaces the first session, so the reference plain must not be used from here on.
    auto& editing = open(bracketComponent);
    settle(2);
    ASSERT_TRUE(editing.componentEdit().editing);
    const auto before = editing.commandLogger()->commands().size();
    editing.exportBodyFromComponent("plate", "Plate");
    EXPECT_EQ(editing.commandLogger()->commands().size(), before + 1);
}

}  // namespace
