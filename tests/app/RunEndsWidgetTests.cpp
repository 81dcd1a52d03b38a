#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Commands/CADScriptExecutor.hpp"
#include "Commands/PythonRun.hpp"
#include "Design/Design.hpp"
#include "RunTreeScripts.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "WindowApplicationTest.hpp"

using namespace brenmoor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr auto kEndBound = std::chrono::duration_cast<std::chrono::milliseconds>(RunTreeScripts::endBound);
// The largest projection takes a minute and a half of a quiet machine's
// processor: a loop it blocked, or a Stop it ignored, would take that long.
// Half of it.
constexpr std::chrono::milliseconds kProjectionStopBound = 45s;

// The document's window, from the test's file, with its first run approved.
class RunEndsWidgetTest : public WindowApplicationTest {
protected:
    DocumentWindow* openRunning(const std::string& text) {
        const auto path = folder_ / "s.py";
        { std::ofstream(path) << text; }
        auto session =
            WindowDocumentSession::create(text, path, [] { return fs::path(BRENMOOR_SOURCE_DIR) / "python"; });
        DocumentWindow* window = application_->openStarted(session, path);
        session->startIfNeeded();
        if (session->isRequestingScriptConsent()) session->approveInitialScriptExecution();
        return window;
    }
    bool scriptIsReady() const {
        return QTest::qWaitFor([&] { return fs::exists(folder_ / "ready"); }, 20000);
    }
    // A click on a disabled button does nothing, so Stop is pressed once the
    // pane shows it enabled, as a person sees it before clicking.
    static void pressStop(DocumentWindow& window) {
        auto* stop = window.findChild<QPushButton*>("stopButton");
        ASSERT_TRUE(QTest::qWaitFor([stop] { return stop->isEnabled(); }, 20000)) << "Stop never enabled";
        stop->click();
    }
    // Held apart from the window, which goes once closed.
    static std::shared_ptr<CADScriptExecutor> executorOf(DocumentWindow& window) {
        return window.state()->session()->scriptExecutor();
    }
    // This process's run folders in the temporary folder.
    static std::vector<std::string> runFolders() {
        const std::string prefix = "zurizirevez_script_" + std::to_string(::getpid()) + "_";
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ignored)) {
            const auto name = entry.path().filename().string();
            if (name.starts_with(prefix)) names.push_back(name);
        }
        return names;
    }
};

// The processor time the worker pool's threads have taken so far, in clock
// ticks (utime and stime of "/proc/self/task/<id>/stat").
long workerTicks() {
    long ticks = 0;
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ignored)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "brenmoor.worker") continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        for (int n = 0; n < 11 && fields >> field; ++n) {
        }
        long user = 0, system = 0;
        fields >> user >> system;
        ticks += user + system;
    }
    return ticks;
}

// Waits until the workers take no processor time for a tenth of a second;
// answers when that quiet began.
std::optional<std::chrono::steady_clock::time_point> workersQuiet(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto since = std::chrono::steady_clock::now();
    long seen = workerTicks();
    while (std::chrono::steady_clock::now() < deadline) {
        QTest::qWait(20);
        const long now = workerTicks();
        if (now != seen) {
            seen = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= 100ms) {
            return since;
        }
    }
    return std::nullopt;
}

}  // namespace

// The window's two ends of a run, Stop and closing it, for each way a script
// resists: once the run is over, nothing of its tree and no run folder is left.
TEST_F(RunEndsWidgetTest, StopAndCloseLeaveNoProcessOfTheRunsTree) {
    const std::pair<const char*, std::function<void(DocumentWindow&)>> ends[] = {
        {"Stop", [](DocumentWindow& window) { pressStop(window); }},
        {"close", [](DocumentWindow& window) { window.close(); }},
    };
    for (const auto& [endName, end] : ends) {
        for (const auto& script : RunTreeScripts::all()) {
            SCOPED_TRACE(std::string(endName) + ", " + script.name);
            fs::remove(folder_ / "ready");
            fs::remove(folder_ / "pids");
            QPointer<DocumentWindow> window = openRunning(script.text);
            auto executor = executorOf(*window);
            ASSERT_TRUE(scriptIsReady());
            const auto members = RunTreeScripts::readIds(folder_ / "pids");
            ASSERT_FALSE(members.empty());
            const auto runsFolders = runFolders();
            ASSERT_FALSE(runsFolders.empty());
            end(*window);
            EXPECT_TRUE(QTest::qWaitFor([] { return !PythonRun::anyRunning(); }, static_cast<int>(kEndBound.count())));
            EXPECT_TRUE(QTest::qWaitFor([&] { return !executor->isExecutingScript(); }, 5000));
            EXPECT_EQ(RunTreeScripts::remaining(members, 0ms), std::vector<pid_t>{});
            // The run's own folder goes with it. An open window keeps a Python
            // ready for its next run, with a folder of its own.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    const auto now = runFolders();
                    return std::none_of(runsFolders.begin(), runsFolders.end(), [&](const std::string& name) {
                        return std::find(now.begin(), now.end(), name) != now.end();
                    });
                },
                10000));
            // Once the window is gone, nothing is left: neither that Python nor
            // a short run of the session's own (the component analysis).
            if (window) window->close();
            executor.reset();
            EXPECT_TRUE(QTest::qWaitFor([] { return runFolders().empty(); }, 10000));
        }
    }
}

// A projection at the largest grid the command takes runs for minutes: the
// window serves its events meanwhile, and Stop ends the run at once.
TEST_F(RunEndsWidgetTest, StopEndsAProjectionAtTheLargestGridAtOnce) {
    DocumentWindow* window = openRunning("from brenmoorcad import *\ncad = ZurizireVEZ()\n"
                                         "cad.with_sketch('xy')\n"
                                         "a = cad.point2d(0, 10)\nb = cad.point2d(30, 10)\n"
                                         "c = cad.point2d(30, 20)\nd = cad.point2d(0, 20)\n"
                                         "ab = cad.line2d(a, b)\nbc = cad.line2d(b, c)\n"
                                         "cd = cad.line2d(c, d)\nda = cad.line2d(d, a)\n"
                                         "s = cad.point2d(0, 0)\ne = cad.point2d(30, 0)\n"
                                         "axis = cad.line2d(s, e, construction=True)\n"
                                         "tube = cad.revolve('xy', region(loop=[ab, bc, cd, da]), axis, 360)\n"
                                         "shadow = cad.project(tube, 'xy', resolution=4096, depth_samples=1024)\n");
    CADScriptExecutor& executor = *executorOf(*window);
    // The tube is built: the projection, the last command, is under way.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return executor.isExecutingScript() && !executor.design()->bodies().allBodies().empty(); }, 30000));
    bool served = false;
    QTimer::singleShot(0, [&served] { served = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return served; }, static_cast<int>(kProjectionStopBound.count())))
        << "the loop serves events during the projection";
    EXPECT_TRUE(executor.isExecutingScript());

    // Normally within a few tens of milliseconds.
    const auto clicked = std::chrono::steady_clock::now();
    pressStop(*window);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !executor.isExecutingScript(); }, static_cast<int>(kProjectionStopBound.count())));
    const auto ended = std::chrono::steady_clock::now() - clicked;
    // The projection's worker looks at the stop flag between columns of
    // samples: it is quiet within a few milliseconds too.
    const auto quiet = workersQuiet(kProjectionStopBound);
    ASSERT_TRUE(quiet) << "the projection's worker kept working after Stop";
    const auto milliseconds = [](auto duration) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    };
    std::cout << "Stop to the run's end: " << milliseconds(ended)
              << " ms; to its worker's end: " << milliseconds(std::max(*quiet - clicked, ended)) << " ms\n";
    EXPECT_TRUE(executor.lastRunWasStopped());
    window->close();
}
