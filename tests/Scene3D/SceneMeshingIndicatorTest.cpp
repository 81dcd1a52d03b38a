#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Commands/CADScriptExecutor.hpp"
#include "CountingMeshGenerator.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "FlagTurns.hpp"
#include "ProfileBodies.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Sketch/SketchBodyMeshing.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;
using namespace std::chrono_literals;

namespace {

// A window's scene over a design with one extrusion that has a field but no
// mesh, meshed through a generator the test can hold.
struct MeshingScene {
    MeshingScene() {
        MainQueue::drain();
        body->setSdf(body->makeSDF(*design));
        design->bodies().addBody(body);
        scene->followScriptExecutor(executor);
    }

    CountingMeshGenerator meshes;
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator =
        BodyMeshGenerationCoordinator::create("test meshing", std::nullopt, meshes.generator());
    std::shared_ptr<SketchModel> sketchModel = SketchModel::create(design, nullptr, coordinator);
    // Without a sketch model: the run's empty command text leaves the body
    // standing, and its finalization meshes it.
    std::shared_ptr<CADScriptExecutor> executor = CADScriptExecutor::create(design, {}, coordinator);
    std::shared_ptr<SceneModel3D> scene = std::make_shared<SceneModel3D>(design, sketchModel);
    std::shared_ptr<ExtrudedBody> body = profilebodies::extrusion(
        design, profilebodies::rectangle(0, 0, 10, 10), 10, ExtrusionDirection::positive, 0, "box");
    FlagTurns indicator{scene->didChange, [this] { return scene->isGeneratingMesh(); }};
    // Whether the road's own end came: a run's completion; an edit has none to wait for.
    bool runEnded = false;
};

struct MeshingRoad {
    std::string name;
    std::function<void(MeshingScene&)> start;
};

}  // namespace

// The "generating mesh" indicator follows what the owners of the work
// publish: on while a batch is held, off once its meshes are in.
TEST(SceneMeshingIndicator, ShowsWhileABatchIsMeshedAndNotAfter) {
    const std::vector<MeshingRoad> roads = {
        {"script run",
         [](MeshingScene& s) {
             s.executor->execute("", true, false, [&s](const ScriptRunEnd&) { s.runEnded = true; });
         }},
        {"sketch edit",
         [](MeshingScene& s) {
             s.sketchModel->bodyMeshing().generateBodyMeshesAsync({s.body}, "Extrude");
             s.runEnded = true;
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        MeshingScene s;
        EXPECT_FALSE(s.scene->isGeneratingMesh());
        s.meshes.hold(true);
        road.start(s);
        ASSERT_TRUE(MainQueue::runUntil([&] { return s.indicator.turns() == std::vector<bool>{true}; }, 10s));
        EXPECT_TRUE(s.scene->isGeneratingMesh());
        EXPECT_FALSE(s.body->mesh());

        s.meshes.hold(false);
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                return s.runEnded && s.indicator.turns() == std::vector<bool>{true, false};
            },
            10s));
        EXPECT_FALSE(s.scene->isGeneratingMesh());
        EXPECT_TRUE(s.body->mesh());
        EXPECT_EQ(s.meshes.calls(), 1);
    }
}
