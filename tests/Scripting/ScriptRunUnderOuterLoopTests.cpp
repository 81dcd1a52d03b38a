// A script run inside a host whose event loop owns the main queue (as a GUI
// toolkit's does): every task posted to the main thread waits in the host's
// own queue, which only the host's loop runs. A run started from one of those
// tasks must finish without anyone pumping MainQueue by hand.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Commands/CADScriptExecutor.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Design/Meshing/MeshExportEntry.hpp"
#include "PythonRunFixture.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The host's queue, installed as MainQueue's poster while it lives.
class OuterLoop {
public:
    OuterLoop() {
        MainQueue::setPoster([queue = queue_](MainQueue::Task task) {
            {
                std::lock_guard lock(queue->mutex);
                queue->tasks.push_back(std::move(task));
            }
            queue->wake.notify_all();
        });
    }
    ~OuterLoop() { MainQueue::setPoster({}); }
    OuterLoop(const OuterLoop&) = delete;
    OuterLoop& operator=(const OuterLoop&) = delete;

    // Runs the host's tasks as they come until `done` answers true; false
    // when the time ran out first.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::minutes(1)) {
        const auto deadline = Clock::now() + timeout;
        while (!done()) {
            MainQueue::Task task;
            {
                std::unique_lock lock(queue_->mutex);
                if (!queue_->wake.wait_until(lock, deadline, [this] { return !queue_->tasks.empty(); })) return done();
                task = std::move(queue_->tasks.front());
                queue_->tasks.pop_front();
            }
            task();
        }
        return true;
    }

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<MainQueue::Task> tasks;
    };
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

// Stops the run as soon as the executor announces its meshing.
class StopWhenMeshing {
public:
    explicit StopWhenMeshing(CADScriptExecutor& executor) {
        executor.didChange.connect([stop = stop_, &executor] {
            if (executor.isGeneratingMesh() && *stop) std::exchange(*stop, nullptr)();
        });
    }
    void setStop(std::function<void()> stop) { *stop_ = std::move(stop); }

private:
    // Shared with the observer: the executor may outlive this object.
    std::shared_ptr<std::function<void()>> stop_ = std::make_shared<std::function<void()>>();
};

// The objects the command line renders one input with.
struct RenderModel {
    explicit RenderModel(const fs::path& folder) {
        design->setWorkingDirectory(folder);
        design->meshQuality = MeshQuality::preview;
    }
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<BodyMeshCache> cache = std::make_shared<BodyMeshCache>();
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator = BodyMeshGenerationCoordinator::create("test.mesh");
    std::shared_ptr<SketchModel> sketchModel = SketchModel::create(design, nullptr, coordinator, cache);
    std::shared_ptr<CADScriptExecutor> executor =
        CADScriptExecutor::create(design, sketchModel, coordinator, cache, [] { return std::optional(modules()); });

    static fs::path modules() { return fs::path(BRENMOOR_SOURCE_DIR) / "python"; }
};

// Every exported body's name and mesh, in export order.
struct Meshes {
    std::vector<std::string> names;
    std::vector<std::vector<Eigen::Vector3f>> vertices;
    std::vector<std::vector<std::uint32_t>> indices;
    bool operator==(const Meshes&) const = default;
};

Meshes meshesOf(Design& design) {
    Meshes meshes;
    for (auto& entry : design.bodies().allMeshExports()) {
        meshes.names.push_back(entry.name);
        meshes.vertices.push_back(std::move(entry.mesh.vertices));
        meshes.indices.push_back(std::move(entry.mesh.indices));
    }
    return meshes;
}

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

}  // namespace

class ScriptRunUnderOuterLoopTest : public PythonRunTest {};

TEST_F(ScriptRunUnderOuterLoopTest, EveryExampleFinishesWithTheMeshesOfTheCommandLinesLoop) {
    const fs::path examples = fs::path(BRENMOOR_SOURCE_DIR) / "examples";
    std::vector<fs::path> scripts;
    for (const auto& entry : fs::directory_iterator(examples)) {
        if (entry.path().extension() == ".py") scripts.push_back(entry.path());
    }
    ASSERT_FALSE(scripts.empty());
    for (const auto& script : scripts) {
        const std::string text = readText(script);

        RenderModel plain(examples);
        const auto expected = runToEnd(*plain.executor, text, true, true);
        ASSERT_TRUE(expected && expected->succeeded) << script << ": " << plain.executor->lastError().value_or("");

        RenderModel hosted(examples);
        std::vector<ScriptRunEnd> ends;
        {
            OuterLoop host;
            MainQueue::post([&] {
                hosted.executor->execute(text, true, true, [&](const ScriptRunEnd& end) { ends.push_back(end); });
            });
            ASSERT_TRUE(host.runUntil([&] { return !ends.empty(); })) << script << ": the run never ended";
        }
        ASSERT_EQ(ends.size(), 1u) << script;
        EXPECT_TRUE(ends[0].succeeded) << script << ": " << hosted.executor->lastError().value_or("");
        EXPECT_FALSE(ends[0].cancelled) << script;
        EXPECT_FALSE(hosted.executor->isExecutingScript()) << script;
        const Meshes meshes = meshesOf(*hosted.design);
        EXPECT_FALSE(meshes.names.empty()) << script;
        EXPECT_TRUE(meshes == meshesOf(*plain.design)) << script;
    }
}

TEST_F(ScriptRunUnderOuterLoopTest, AStopPostedMidRunEndsItPromptlyWithOneCallback) {
    // While Python runs (the script reports its process group, then sleeps),
    // and while the meshes are made. The report appears whole (renamed into
    // place), so a stop sent as soon as it exists cannot find it empty.
    const std::string sleeper = "import os, time\n"
                                "with open('started.part', 'w') as f: f.write(str(os.getpgid(0)))\n"
                                "os.replace('started.part', 'started')\n"
                                "time.sleep(30)\n";
    const std::string meshed = readText(fs::path(BRENMOOR_SOURCE_DIR) / "examples" / "block_minus_bore.py");
    for (const bool duringPython : {true, false}) {
        SCOPED_TRACE(duringPython ? "during Python" : "during meshing");
        RenderModel model(work_);
        StopWhenMeshing meshingStop(*model.executor);
        std::vector<ScriptRunEnd> ends;
        std::optional<Clock::time_point> stopped;
        const auto stop = [&] {
            stopped = Clock::now();
            model.executor->stopExecution();
        };
        OuterLoop host;
        MainQueue::post([&] {
            model.executor->execute(
                duringPython ? sleeper : meshed, true, true, [&](const ScriptRunEnd& end) { ends.push_back(end); });
        });
        std::thread stopper;
        if (duringPython) {
            stopper = std::thread([&] {
                if (waitForFile("started")) MainQueue::post(stop);
            });
        } else {
            meshingStop.setStop(stop);
        }
        const bool ended = host.runUntil([&] { return !ends.empty(); }, std::chrono::seconds(20));
        if (stopper.joinable()) stopper.join();
        ASSERT_TRUE(ended);
        ASSERT_TRUE(stopped) << "the stop came after the run";
        // A stop that left Python to its end would take its 30 s.
        EXPECT_LT(Clock::now() - *stopped, std::chrono::seconds(15));
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_TRUE(ends[0].cancelled);
        EXPECT_TRUE(ends[0].succeeded) << "a stopped run publishes no error";
        EXPECT_FALSE(model.executor->lastError());
        EXPECT_FALSE(model.executor->isExecutingScript());
        if (duringPython) {
            const pid_t group = std::stoi(readText(work_ / "started"));
            EXPECT_EQ(::kill(-group, 0), -1) << "Python's process group is gone";
        }
        // Whatever was still under way reports nothing more.
        host.runUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(ends.size(), 1u);
    }
}
