#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <Eigen/Geometry>

#include "Commands/PythonTranslationStep.hpp"
#include "ComponentLibrary/LibraryInsertionRequest.hpp"
#include "Design/MeshQuality.hpp"
#include "Utilities/ChangeSignal.hpp"
#include "Utilities/Uuid.hpp"

namespace brenmoor {

class CADScriptExecutor;
class Design;
class SDFPreviewRenderer;
class Scene;
class SceneNode;

// The live preview of the library browser: a factory with the typed
// arguments runs in a throw-away model of its own (design, sketch model,
// executor, two meshing coordinators) inside a private folder that holds a
// copy of its module, and the bodies it builds land in the preview's own
// scene, framed by its camera. The document's model is never touched.
//
// One run at a time: each run carries a token, and a run whose token is no
// longer current drops its results. While the document's script runs no
// preview starts, and a running preview is cancelled when it begins.
// Main thread only; changes are announced by didChange.
class LibraryPreviewController : public std::enable_shared_from_this<LibraryPreviewController> {
public:
    enum class PhaseKind { idle, running, ready, failed };
    struct Phase {
        PhaseKind kind = PhaseKind::idle;
        // What the user is told of a failure.
        std::string message;

        static Phase failed(std::string message) { return {PhaseKind::failed, std::move(message)}; }
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    struct Options {
        // The program's Python modules; empty: the program's own.
        PythonTranslationStep::ResourceFolderLookup pythonResources;
        // Where run folders go; empty: the system's temporary folder.
        std::filesystem::path temporaryFolder;
        // Fine enough that a part's small holes (a 3 mm bore) show: at the
        // coarsest preset a curve may stand a millimetre off its chords.
        MeshQuality meshQuality = MeshQuality::standard;
    };

    static constexpr std::string_view folderPrefix = "bmcad-preview-";

    static std::shared_ptr<LibraryPreviewController> create();
    static std::shared_ptr<LibraryPreviewController> create(Options options);
    ~LibraryPreviewController();
    LibraryPreviewController(const LibraryPreviewController&) = delete;
    LibraryPreviewController& operator=(const LibraryPreviewController&) = delete;

    ChangeSignal didChange;

    const Phase& phase() const { return phase_; }
    // The shown result no longer matches the parameter values.
    bool isStale() const { return isStale_; }
    // The document's own script is running.
    bool documentBusy() const { return documentBusy_; }
    // One more per shown result: a view places its camera again.
    std::int64_t renderGeneration() const { return renderGeneration_; }

    Scene& scene() const { return *scene_; }
    const std::shared_ptr<SceneNode>& bodiesNode() const { return bodiesNode_; }
    const std::shared_ptr<SceneNode>& cameraNode() const { return cameraNode_; }

    // The executor whose runs make the document busy (held weakly); none: never busy.
    void setDocumentExecutor(const std::shared_ptr<CADScriptExecutor>& executor);

    // Cancels what runs and starts a run of the request; returns at once.
    // `done` (optional) learns once whether the run's result is shown.
    void preview(const LibraryPreviewRequest& request, std::function<void(bool shown)> done = {});
    // Abandons the run in flight (its executor stops its own Python child
    // only); a running phase goes back to idle.
    void cancel();
    // A shown result is out of date.
    void markStale();
    // Cancels and clears everything back to idle.
    void reset();
    void shutdown() { reset(); }

    // The folder of the run in flight, if any.
    const std::optional<std::filesystem::path>& tempDir() const { return tempDir_; }
    // The model of the latest run.
    std::shared_ptr<Design> previewDesign() const;

    // The five lines a run executes.
    static std::string previewScript(const LibraryPreviewRequest& request);
    // The box around every shown body in scene coordinates; none without bodies.
    std::optional<Eigen::AlignedBox3f> bodiesBounds() const;
    // Places the camera to see every body, along (1, −1, 1) from their
    // centre; nothing without bodies.
    void frameCamera();

private:
    struct Pipeline;
    struct Run;

    explicit LibraryPreviewController(Options options);
    void watchDocumentExecutor();
    void documentExecutorChanged();
    void startRun(const LibraryPreviewRequest& request, std::function<void(bool)> done);
    void finishRun(const Run& run, const Pipeline& pipeline, bool succeeded, bool cancelled);
    void rebuildBodies(const Design& design);
    void setPhase(Phase phase) { didChange.assign(phase_, std::move(phase)); }

    Options options_;
    Phase phase_;
    bool isStale_ = false;
    bool documentBusy_ = false;
    std::int64_t renderGeneration_ = 0;
    std::unique_ptr<Scene> scene_;
    std::unique_ptr<SDFPreviewRenderer> previews_;
    std::shared_ptr<SceneNode> bodiesNode_;
    std::shared_ptr<SceneNode> cameraNode_;
    std::weak_ptr<CADScriptExecutor> documentExecutor_;
    std::optional<std::uint64_t> documentExecutorConnection_;
    std::shared_ptr<Pipeline> pipeline_;
    std::shared_ptr<Run> run_;
    std::optional<std::filesystem::path> tempDir_;
    std::optional<Uuid> runToken_;
};

}  // namespace brenmoor
