/*
 * Starts six scripts through one prestart object and checks that Python is already running before
 * the sessions are handed over, then that they end as a window's own start would. The paths passed
 * in and the documents given back share one order, so the index picks the case: good, failing,
 * unapproved, missing, repeated, untitled. The sessions are finished one after another on the main
 * thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Commands/CADScriptExecutor.hpp"
#include "Design/Design.hpp"
#include "Document/DocumentSession.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowSessionPrestart.hpp"
#include "WindowSessionTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

class WindowSessionPrestartTest : public WindowSessionTest {
protected:
    // Approval is recorded before the path is made canonical. The file must exist by then, since
    // fs::canonical throws on a missing one. The canonical form is what the test later compares
    // with the session's fileURL.
    fs::path writeScript(const std::string& name, const std::string& text, bool approved) {
        const fs::path path = folder_ / name;
        std::ofstream(path) << text;
        if (approved) DocumentSession::approveScriptPath(path);
        return fs::canonical(path);
    }
    static WindowSessionPrestart::PythonResourceLookup resources() {
        return [] { return std::optional<fs::path>(fs::path(BRENMOOR_SOURCE_DIR) / "python"); };
    }
};

}  // namespace

TEST_F(WindowSessionPrestartTest, TheFirstRunsBeginBeforeTheHandOverAndEndAsAWindowsStartWould) {
    std::ifstream plateFile(fs::path(BRENMOOR_SOURCE_DIR) / "examples" / "plate_with_holes.py");
    // The extra parentheses around the first iterator keep this a variable; without them it would
    // parse as a function declaration.
    const std::string plateText((std::istreambuf_iterator<char>(plateFile)), std::istreambuf_iterator<char>());
    // Python leaves a mark as it runs: the head start is seen before any window exists.
    const fs::path mark = folder_ / "ran";
    const fs::path plate =
        writeScript("plate.py", "open(" + std::string("r'") + mark.string() + "', 'w').close()\n" + plateText, true);
    const fs::path failing =
        writeScript("failing.py", "from brenmoorcad import *\ncad = ZurizireVEZ()\nraise ValueError(\"boom\")\n", true);
    const fs::path unapproved = writeScript("unapproved.py", plateText, false);
    const fs::path missing = folder_ / "missing.py";

    WindowSessionPrestart prestart({plate, failing, unapproved, missing, plate, std::nullopt}, resources());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // This wait only sleeps and serves no queue, so the mark must appear without help from the
    // main thread. It gives up after 30 seconds, and the check below then reports the failure.
    while (!fs::exists(mark) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(fs::exists(mark)) << "Python did not start before the hand-over";
    auto& documents = prestart.handOver();
    // Fatal on a mismatch, because the code below indexes up to documents[5].
    ASSERT_EQ(documents.size(), 6u);
    EXPECT_TRUE(MainQueue::isMainThread());

    auto& plateSession = *documents[0].session;
    finish(plateSession);
    EXPECT_EQ(plateSession.statusText(), "Done: 3 bodies");
    EXPECT_EQ(
        plateSession.sceneModel()->visibility().allBodyNames(), (std::vector<std::string>{"plate", "block", "part"}));
    EXPECT_EQ(plateSession.fileURL(), plate);
    // The count shown is the design's, also after an edit that made no run.
    plateSession.design()->bodies().removeBody("part");
    EXPECT_EQ(plateSession.statusText(), "Done: 2 bodies");

    // A script that fails still shows its error.
    auto& failingSession = *documents[1].session;
    finish(failingSession);
    EXPECT_EQ(failingSession.statusText(), "Script failed");
    const auto error = failingSession.scriptExecutor()->lastError().value_or("");
    EXPECT_NE(error.find("boom"), std::string::npos) << error;

    // A path never approved asks first and runs nothing until answered.
    auto& asking = *documents[2].session;
    EXPECT_TRUE(asking.isRequestingScriptConsent());
    // The predicate is never true, so this serves the main queue for the whole 100 ms, time in
    // which a run begun without consent would show.
    MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(asking.runStatus(), WindowRunStatus::idle);
    EXPECT_TRUE(asking.design()->bodies().allBodies().empty());
    asking.approveInitialScriptExecution();
    finish(asking);
    EXPECT_EQ(asking.statusText(), "Done: 3 bodies");

    // An unreadable file, and a second mention of one, are left to the window program.
    EXPECT_FALSE(documents[3].session);
    EXPECT_FALSE(documents[4].session);

    auto& untitled = *documents[5].session;
    finish(untitled);
    EXPECT_FALSE(untitled.fileURL());
    EXPECT_EQ(untitled.statusText(), "Done: 0 bodies");
}
