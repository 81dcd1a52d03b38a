// The window's start as a user waits for it, beside a headless render of the
// same script in the same run: "window/plate_with_holes" starts a process
// that opens the plate example in a window (its path approved, so no
// question is asked) and ends at the first frame the 3D view shows after the
// run reads "Done: 3 bodies"; "render/plate_with_holes" runs `brenmoorcad
// render` on it. Wall time per start; --benchmark_enable_random_interleaving
// alternates their repetitions. Run under xvfb-run -a -s "-screen 0
// 1600x1000x24". The window process is this program started again with
// --window-child: the window's own code, built from the same sources as the
// window program, with a hook that notices the frame. "floor/empty_window"
// is the part of it that is not ours: the same program started as a bare
// QApplication showing an empty OpenGL widget of the window's size, ended by
// its first swap.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QOpenGLWidget>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "ChildRun.hpp"
#include "Shell/WindowApplication.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/MainQueue.hpp"
#include "View3D/SceneView3D.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view windowChildFlag = "--window-child";
constexpr std::string_view floorChildFlag = "--floor-child";
constexpr const char* expectedStatus = "Done: 3 bodies";

fs::path plateScript() { return fs::canonical(fs::path(BRENMOOR_SOURCE_DIR) / "examples" / "plate_with_holes.py"); }

// The child: the window program's start, ended (exit 0) by the first frame
// the 3D view paints once the run is done and the sketch model idle; exit 1
// when that does not come within a minute.
void watchForTheDoneFrame(brenmoor::WindowApplication& shell) {
    if (shell.windows().empty()) std::_Exit(1);
    brenmoor::DocumentWindow* window = shell.windows().front();
    const auto done = [window] {
        const auto& session = *window->state()->session();
        return session.statusText() == expectedStatus && !session.sketchModel()->isBusy();
    };
    static bool armed = false;
    for (auto* view : window->findChildren<brenmoor::SceneView3D*>()) {
        // The window composes the views it has just painted: a view that
        // painted in this pass while the run was done shows its end, and
        // the swap that follows ends the start. A pass that did not paint
        // the view (another widget changed) shows an older picture.
        QObject::connect(view, &QOpenGLWidget::aboutToCompose, [view, done, painted = std::uint64_t{0}]() mutable {
            if (view->frameCount() == painted) return;
            painted = view->frameCount();
            armed = armed || done();
        });
        QObject::connect(view, &QOpenGLWidget::frameSwapped, [] {
            if (!armed) return;
            std::fflush(nullptr);
            std::_Exit(0);
        });
    }
    // A view whose last frame came before the end is asked for another.
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, [window, done] {
        if (armed || !done()) return;
        armed = true;
        for (auto* view : window->findChildren<brenmoor::SceneView3D*>()) view->update();
    });
    poll->start(1);
    QTimer::singleShot(std::chrono::minutes(1), [] { std::_Exit(1); });
}

int runWindowChild(char* self, char* script) {
    brenmoor::MainQueue::markCurrentThreadAsMain();
    char* arguments[] = {self, script, nullptr};
    return brenmoor::WindowApplication::run(2, arguments, watchForTheDoneFrame);
}

// The floor: Qt, its display plugin, the OpenGL driver and context, and one
// swap of a cleared window as large as the document window.
int runFloorChild(int argc, char** argv) {
    QApplication application(argc, argv);
    QOpenGLWidget window;
    window.setFormat(brenmoor::SceneView3D::surfaceFormat());
    window.resize(1400, 900);
    QObject::connect(&window, &QOpenGLWidget::frameSwapped, [] {
        std::fflush(nullptr);
        std::_Exit(0);
    });
    window.show();
    QTimer::singleShot(std::chrono::minutes(1), [] { std::_Exit(1); });
    return QApplication::exec();
}

// A settings folder in which the script's path is approved, so that the
// window runs it without asking.
fs::path approvedSettingsFolder(const fs::path& script) {
    const fs::path folder = fs::temp_directory_path() / ("bench-window-start-" + std::to_string(::getpid()));
    fs::create_directories(folder / "brenmoorcad");
    std::ofstream(folder / "brenmoorcad" / "settings.json")
        << "{\"ZurizireVEZ.approvedScriptDocumentPaths\": [\"" << script.string() << "\"]}\n";
    return folder;
}

void timeChild(benchmark::State& state, const std::vector<std::string>& arguments) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto run = benchsupport::runProgram(arguments);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!run.succeeded()) {
            state.SkipWithError("the start failed");
            break;
        }
    }
}

void registerStarts(const std::string& self, const fs::path& script) {
    const auto timed = [](benchmark::internal::Benchmark* run) {
        run->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
    };
    timed(benchmark::RegisterBenchmark("window/plate_with_holes", [self, script](benchmark::State& state) {
        timeChild(state, {self, std::string(windowChildFlag), script.string()});
    }));
    timed(benchmark::RegisterBenchmark("floor/empty_window", [self](benchmark::State& state) {
        timeChild(state, {self, std::string(floorChildFlag)});
    }));
    const fs::path output = fs::temp_directory_path() / ("bench-window-start-" + std::to_string(::getpid()) + ".3mf");
    timed(benchmark::RegisterBenchmark("render/plate_with_holes", [script, output](benchmark::State& state) {
        timeChild(state, {BRENMOOR_EXECUTABLE, "render", script.string(), "-o", output.string()});
    }));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && argv[1] == windowChildFlag) return runWindowChild(argv[0], argv[2]);
    if (argc == 2 && argv[1] == floorChildFlag) return runFloorChild(argc, argv);
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "bench_WindowStart: needs a display (run it under xvfb-run)\n");
        return 1;
    }
    const fs::path script = plateScript();
    const fs::path settings = approvedSettingsFolder(script);
    ::setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
    std::error_code readError;
    const std::string self = fs::read_symlink("/proc/self/exe", readError).string();
    registerStarts(self, script);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(settings, ignored);
    return 0;
}
