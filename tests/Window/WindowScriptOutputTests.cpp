// What a script run in the window writes below Python's own stream (the
// descriptor itself, a child process, a C library) is shown in the console
// as the script's output, and every call still reaches the model.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Design/Bodies/Body.hpp"
#include "Design/Design.hpp"
#include "Utilities/ConsoleLog.hpp"
#include "Utilities/MainQueue.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "WindowSessionTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// The fixture keeps its own console log beside the session, so a test can read what was logged
// after a run. Teardown disconnects the log first, then lets the session go, and leaves the base
// fixture for last.
class WindowScriptOutputTest : public WindowSessionTest {
protected:
    void TearDown() override {
        console_->disconnect();
        session_.reset();
        WindowSessionTest::TearDown();
    }

    std::shared_ptr<ConsoleLog> console_ = ConsoleLog::create();
    std::shared_ptr<WindowDocumentSession> session_;
};

TEST_F(WindowScriptOutputTest, TextWrittenBelowPythonsStreamIsShownInTheConsoleBetweenWholeCommands) {
    // "out" written between every two calls, each time another way.
    const std::vector<std::string> ways = {
        "os.write(1, b'out')",     "subprocess.run(['printf', 'out'])",
        "os.system('printf out')", "libc.write(1, b'out', 3)",
        "print('out', end='')",    "os.write(1, b'out')",
    };
    const std::vector<std::string> calls = {
        "cad.with_sketch('xy')",  "a = cad.point2d(0, 0)",
        "b = cad.point2d(20, 0)", "c = cad.point2d(20, 20)",
        "d = cad.point2d(0, 20)", "ab = cad.line2d(a, b)",
        "bc = cad.line2d(b, c)",  "cd = cad.line2d(c, d)",
        "da = cad.line2d(d, a)",  "t = cad.extrude('xy', region(loop=[ab, bc, cd, da]), 7)",
    };
    std::string script =
        WindowDocumentSession::newDocumentText() + "import ctypes, os, subprocess\n" + "libc = ctypes.CDLL(None)\n";
    // Ten calls leave nine gaps. The six ways are taken in turn by i % 6, so gaps 6, 7 and 8 use
    // the first three again, and nothing is written after the last call.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        script += calls[i] + "\n";
        if (i + 1 < calls.size()) script += ways[i % ways.size()] + "\n";
    }
    // The log is connected before the session exists, so the run's first output is already
    // collected.
    console_->connectToAppLogger();
    session_ =
        WindowDocumentSession::create(script, std::nullopt, [] { return fs::path(BRENMOOR_SOURCE_DIR) / "python"; });
    session_->run();
    finish(*session_);
    MainQueue::drain();
    ASSERT_EQ(session_->runStatus(), WindowRunStatus::done) << session_->statusText();

    const auto bodies = session_->design()->bodies().allBodies();
    ASSERT_EQ(bodies.size(), 1u);
    std::string shown;
    for (const auto& entry : console_->entries()) {
        // The prefix is 15 characters long, so substr(15) leaves the script's text alone. The
        // pieces are joined because one write may not match one entry.
        if (entry.message.starts_with("Script output: ")) shown += entry.message.substr(15);
    }
    std::string expected;
    // Comparing with exactly nine times "out" catches lost text, doubled text and stray text
    // alike.
    for (std::size_t i = 0; i + 1 < calls.size(); ++i) expected += "out";
    EXPECT_EQ(shown, expected);
}

}  // namespace
