#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "Commands/CADScriptExecutor.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/MainQueue.hpp"

// A script of examples/ run as the program runs it: Python, the executor,
// the sketch model and background meshing, with an optional scene model
// attached as the document window attaches it.
struct ExampleDesignRun {
    std::shared_ptr<brenmoor::Design> design = brenmoor::Design::create();
    std::shared_ptr<brenmoor::BodyMeshGenerationCoordinator> coordinator =
        brenmoor::BodyMeshGenerationCoordinator::create("example meshing");
    std::shared_ptr<brenmoor::SketchModel> sketchModel = brenmoor::SketchModel::create(design, nullptr, coordinator);
    std::shared_ptr<brenmoor::CADScriptExecutor> executor = brenmoor::CADScriptExecutor::create(
        design, sketchModel, coordinator, nullptr,
        [] { return std::optional<std::filesystem::path>(std::filesystem::path(BRENMOOR_SOURCE_DIR) / "python"); });

    ExampleDesignRun() = default;
    // Meshing through another generator (one that waits, for instance).
    explicit ExampleDesignRun(brenmoor::BodyMeshGenerator generator)
        : coordinator(
              brenmoor::BodyMeshGenerationCoordinator::create("example meshing", std::nullopt, std::move(generator))) {}

    static std::string exampleText(const std::string& fileName) {
        std::ifstream file(std::string(BRENMOOR_SOURCE_DIR) + "/examples/" + fileName);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // The scene follows the whole model, the meshes and the meshing the
    // executor announces, as the window's scene does.
    void attach(const std::shared_ptr<brenmoor::SceneModel3D>& scene) { scene->followScriptExecutor(executor); }

    // Runs the example and serves the main queue until the named body (any
    // exported body when the name is empty) has a mesh and no meshing is
    // left; whether all of that happened.
    bool run(const std::string& fileName, const std::string& meshedBody = {}) {
        if (!runSucceeds(*executor, exampleText(fileName), true, true)) return false;
        const bool done = serveMainQueueUntil([&] {
            bool meshed = meshedBody.empty() ? !design->bodies().allMeshExports().empty()
                                             : design->bodies().findMesh(meshedBody) != nullptr;
            return meshed && !coordinator->hasActiveWork();
        });
        // The announcements of the last turn reach their observers.
        brenmoor::MainQueue::drain();
        return done;
    }
};
