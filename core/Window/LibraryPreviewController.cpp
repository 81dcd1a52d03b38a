/*
 * Builds one library part by running a short script in a throw-away design and shows its bodies in
 * a scene of its own. preview() cancels the run before it, has the module vendored into a private
 * temporary folder and starts an executor. When the script ends, the callback removes the folder,
 * and finishRun() fills the scene and frames the camera, but only if the run's token still equals
 * runToken_. That token decides which run may change the controller, so cancelling means clearing
 * it first. While the document's own executor is busy, a running preview is cancelled and no new
 * one starts.
 */
#include "Window/LibraryPreviewController.hpp"

#include <cmath>
#include <limits>

#include "Commands/CADScriptExecutor.hpp"
#include "ComponentLibrary/LibraryVendoringService.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Platform/PrivateFolder.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "Scene3D/Graph/Scene.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SDFPreviewRenderer.hpp"
#include "Scene3D/SceneGraphBuilder.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogSource.hpp"
#include "Utilities/MainQueue.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

// The throw-away model of one run; nothing of it is shared with the document.
struct LibraryPreviewController::Pipeline {
    std::shared_ptr<Design> design;
    std::shared_ptr<BodyMeshGenerationCoordinator> sketchCoordinator;
    std::shared_ptr<SketchModel> sketchModel;
    std::shared_ptr<BodyMeshGenerationCoordinator> executorCoordinator;
    std::shared_ptr<CADScriptExecutor> executor;
};

// A run's token and its private folder, removed when the run ends.
struct LibraryPreviewController::Run {
    // Compared with runToken_ at the end of the run; a run that was cancelled or replaced no
    // longer matches.
    Uuid token;
    // Can be emptied before the run ends, by the next run or by reset().
    std::unique_ptr<PrivateTemporaryFolder> folder;
};

namespace {

std::shared_ptr<SceneNode> previewLightNode(SceneLightType type, float intensity) {
    auto node = SceneNode::create();
    node->setLight(SceneLight{type, intensity, {1, 1, 1, 1}});
    return node;
}

// The runtime error comes first, then the executor's other error; the fixed text is left for a
// failure that recorded neither.
std::string previewFailureMessage(const CADScriptExecutor& executor) {
    if (executor.lastRuntimeError()) return executor.lastRuntimeError()->description();
    if (executor.lastError()) return *executor.lastError();
    return "Preview failed";
}

struct PreviewBounds {
    // The bounds start inside out, so the first point replaces both. The maximum starts at minus
    // max(), because numeric_limits' min() is the smallest positive float.
    Eigen::Vector3f minimum = Eigen::Vector3f::Constant(std::numeric_limits<float>::max());
    Eigen::Vector3f maximum = Eigen::Vector3f::Constant(-std::numeric_limits<float>::max());
    bool metGeometry = false;

    // fmin and fmax pass over a NaN operand.
    void accumulate(const SceneNode& node) {
        if (const auto box = node.boundingBox()) {
            const Eigen::Matrix4f world = node.worldTransform();
            // The three bits of the number pick the greater or the lesser side on x, y and z:
            // corner 5 (binary 101) is greatest x, least y, greatest z. All eight are transformed,
            // since a rotation can make any of them the outermost.
            for (int corner = 0; corner < 8; ++corner) {
                const Eigen::Vector3f local(corner & 1 ? box->max().x() : box->min().x(),
                                            corner & 2 ? box->max().y() : box->min().y(),
                                            corner & 4 ? box->max().z() : box->min().z());
                const Eigen::Vector3f point = (world * local.homogeneous()).head<3>();
                for (int axis = 0; axis < 3; ++axis) {
                    minimum[axis] = std::fmin(minimum[axis], point[axis]);
                    maximum[axis] = std::fmax(maximum[axis], point[axis]);
                }
            }
            metGeometry = true;
        }
        // Children count even when the node itself has no box.
        for (const auto& child : node.childNodes()) accumulate(*child);
    }
};

}  // namespace

std::shared_ptr<LibraryPreviewController> LibraryPreviewController::create() { return create(Options{}); }

std::shared_ptr<LibraryPreviewController> LibraryPreviewController::create(Options options) {
    return std::shared_ptr<LibraryPreviewController>(new LibraryPreviewController(std::move(options)));
}

LibraryPreviewController::LibraryPreviewController(Options options)
    : options_(std::move(options)), scene_(std::make_unique<Scene>()),
      previews_(std::make_unique<SDFPreviewRenderer>()), bodiesNode_(SceneNode::create()),
      cameraNode_(SceneNode::create()) {
    // An empty option means the platform's temporary folder.
    if (options_.temporaryFolder.empty()) options_.temporaryFolder = TemporaryDirectory::path();
    // Light intensities in the renderer's units: 1 is full strength.
    const auto& root = scene_->rootNode();
    root->addChildNode(previewLightNode(SceneLightType::ambient, 0.4f));
    auto key = previewLightNode(SceneLightType::directional, 0.8f);
    key->setPosition({200, 400, 300});
    key->lookAt({0, 0, 0}, Eigen::Vector3f::UnitZ());
    root->addChildNode(key);
    // Only this node's children are exchanged between previews; the lights and the camera node
    // stay.
    bodiesNode_->setName("bodies");
    root->addChildNode(bodiesNode_);
    // The scene graph's default field of view (60° vertical).
    cameraNode_->setCamera(SceneCamera{.zNear = 0.1, .zFar = 10000});
    cameraNode_->setPosition({300, -300, 300});
    cameraNode_->lookAt({0, 0, 0}, Eigen::Vector3f::UnitZ(), -Eigen::Vector3f::UnitZ());
    root->addChildNode(cameraNode_);
    scene_->setLightingEnvironment({SceneColor::grey(0.55f), 1.0f});
}

// The document's executor may outlive the controller, so the connection is taken back here; if the
// executor is already gone, there is nothing to disconnect.
LibraryPreviewController::~LibraryPreviewController() {
    const auto executor = documentExecutor_.lock();
    if (executor && documentExecutorConnection_) executor->didChange.disconnect(*documentExecutorConnection_);
}

// Null before the first run and after reset(). After a cancelled or failed run it is still that
// run's design.
std::shared_ptr<Design> LibraryPreviewController::previewDesign() const {
    return pipeline_ ? pipeline_->design : nullptr;
}

// ---- The document's executor ----

void LibraryPreviewController::setDocumentExecutor(const std::shared_ptr<CADScriptExecutor>& executor) {
    // The former executor is let go first, or its changes would go on setting documentBusy_.
    if (const auto previous = documentExecutor_.lock(); previous && documentExecutorConnection_) {
        previous->didChange.disconnect(*documentExecutorConnection_);
    }
    documentExecutorConnection_.reset();
    documentExecutor_ = executor;
    if (!executor) {
        didChange.assign(documentBusy_, false);
        return;
    }
    std::weak_ptr<LibraryPreviewController> weakSelf = weak_from_this();
    documentExecutorConnection_ = executor->didChange.connect([weakSelf] {
        if (const auto self = weakSelf.lock()) self->documentExecutorChanged();
    });
    // Asked once at the start, so that a script already running counts without waiting for the
    // next change.
    documentExecutorChanged();
}

void LibraryPreviewController::documentExecutorChanged() {
    const auto executor = documentExecutor_.lock();
    // An executor that no longer exists counts as idle.
    const bool busy = executor && executor->isExecutingScript();
    didChange.assign(documentBusy_, busy);
    // The document's script goes first: a preview still running gives way, a finished one stays.
    if (busy && phase_.kind == PhaseKind::running) cancel();
}

// ---- Runs ----

std::string LibraryPreviewController::previewScript(const LibraryPreviewRequest& request) {
    // For the factory gear of module gears in library shapes with teeth set to 12, the script
    // imports gear from lib.shapes.gears and calls gear(cad, teeth=12). Values go in as they
    // stand, so they must already be Python expressions.
    std::string call = "cad";
    for (const auto& argument : request.arguments) call += ", " + argument.name + "=" + argument.value;
    return "from brenmoorcad import *\ncad = ZurizireVEZ()\nfrom lib." + request.library.name + "." +
           request.module.moduleName + " import " + request.factory.name + "\npart_preview = " + request.factory.name +
           "(" + call + ")\ninst_preview = cad.instance(part_preview)";
}

void LibraryPreviewController::preview(const LibraryPreviewRequest& request, std::function<void(bool shown)> done) {
    // Everything the run starts, wherever it runs, logs as the browser.
    const AppLogSources::Scope browser(AppLogSource::libraryBrowser);
    // Clears the old token, so the end of the former run cannot be taken for the end of this one.
    cancel();
    startRun(request, std::move(done));
}

void LibraryPreviewController::startRun(const LibraryPreviewRequest& request, std::function<void(bool)> done) {
    // Holds done by reference and serves only the early returns; further down done is moved into
    // the script's callback.
    const auto finish = [&done](bool shown) {
        if (done) done(shown);
    };
    // The refused run reports false at once and starts nothing.
    if (documentBusy_) return finish(false);
    auto run = std::make_shared<Run>();
    runToken_ = run->token;
    setPhase({PhaseKind::running, {}});
    // A folder an abandoned run still holds goes now.
    if (run_) run_->folder.reset();
    run_ = run;
    try {
        run->folder = std::make_unique<PrivateTemporaryFolder>(
            options_.temporaryFolder,
            PrivateTemporaryFolder::ExactName{std::string(folderPrefix) + Uuid::generate().toString()});
        tempDir_ = run->folder->path();
        // Must come before the script starts, because the script imports the module from this
        // folder.
        LibraryVendoringService::vendor(
            request.module.moduleName, request.library.url, request.library.name, run->folder->path(), false, true);
    } catch (const std::exception& error) {
        // No callback will follow this failure, so the folder, the phase and done are all settled
        // here.
        run->folder.reset();
        tempDir_.reset();
        setPhase(Phase::failed(error.what()));
        return finish(false);
    }

    // Each run gets its own design and executor, so nothing an earlier script made can show up in
    // this one.
    auto pipeline = std::make_shared<Pipeline>();
    pipeline->design = Design::create();
    pipeline->sketchCoordinator = BodyMeshGenerationCoordinator::create(BodyMeshGenerationCoordinator::meshQueueName);
    pipeline->sketchModel = SketchModel::create(pipeline->design, nullptr, pipeline->sketchCoordinator, nullptr);
    pipeline->executorCoordinator = BodyMeshGenerationCoordinator::create(BodyMeshGenerationCoordinator::meshQueueName);
    pipeline->executor = CADScriptExecutor::create(
        pipeline->design, pipeline->sketchModel, pipeline->executorCoordinator, nullptr, options_.pythonResources);
    pipeline->design->meshQuality = options_.meshQuality;
    pipeline->design->setWorkingDirectory(run->folder->path());
    // Kept so that cancel() can stop the executor and previewDesign() can hand out the design.
    pipeline_ = pipeline;

    // The callback owns the run and the pipeline but holds the controller weakly: both last until
    // the script ends, even if reset() or a newer run has dropped them.
    std::weak_ptr<LibraryPreviewController> weakSelf = weak_from_this();
    pipeline->executor->executeScriptThen(
        previewScript(request), true,
        [weakSelf, run, pipeline, done = std::move(done)](const ScriptRunEnd& end) mutable {
            // Done whether or not the controller still exists or the run is still current.
            run->folder.reset();
            bool shown = false;
            if (const auto self = weakSelf.lock()) {
                // The end of an outdated run leaves phase and scene alone; its done still hears
                // false.
                if (self->runToken_ == run->token) {
                    self->finishRun(*run, *pipeline, end.succeeded, end.cancelled);
                    shown = self->phase_.kind == PhaseKind::ready;
                }
            }
            // The executor calls this from inside its own run: it must not
            // be the last owner of itself here.
            MainQueue::post([released = std::move(pipeline)] {});
            if (done) done(shown);
        });
}

// Called only for the current run. Bodies shown by an earlier preview stay in the scene if this
// one is cancelled or fails.
void LibraryPreviewController::finishRun(const Run&, const Pipeline& pipeline, bool succeeded, bool cancelled) {
    tempDir_.reset();
    // Asked before success, so that a stopped script returns to the idle phase instead of showing
    // an error.
    if (cancelled) return setPhase({});
    if (!succeeded) return setPhase(Phase::failed(previewFailureMessage(*pipeline.executor)));
    // The order matters: the camera is framed from the new bodies, and the phase turns ready only
    // when both are in place.
    rebuildBodies(*pipeline.design);
    frameCamera();
    setPhase({PhaseKind::ready, {}});
    didChange.assign(isStale_, false);
    ++renderGeneration_;
    didChange.markChanged();
}

void LibraryPreviewController::cancel() {
    const AppLogSources::Scope browser(AppLogSource::libraryBrowser);
    // Cleared before the executor is told to stop, so even a callback arriving during that call
    // finds no matching token.
    runToken_.reset();
    if (pipeline_) pipeline_->executor->stopExecution();
    // A ready or failed phase is kept; only reset() clears those.
    if (phase_.kind == PhaseKind::running) setPhase({});
}

void LibraryPreviewController::markStale() {
    if (phase_.kind == PhaseKind::ready) didChange.assign(isStale_, true);
}

void LibraryPreviewController::reset() {
    // Comes first, while pipeline_ still leads to the executor that has to be stopped.
    cancel();
    bodiesNode_->removeAllChildNodes();
    setPhase({});
    didChange.assign(isStale_, false);
    // The callback may still share the run, so dropping run_ alone would leave the folder in place
    // until the script ends.
    if (run_) run_->folder.reset();
    run_.reset();
    tempDir_.reset();
    pipeline_.reset();
    didChange.markChanged();
}

// ---- Scene ----

void LibraryPreviewController::rebuildBodies(const Design& design) {
    bodiesNode_->removeAllChildNodes();
    for (const auto& node : SceneGraphBuilder::buildBodyNodes(design, std::nullopt, *previews_)) {
        bodiesNode_->addChildNode(node);
    }
}

std::optional<Eigen::AlignedBox3f> LibraryPreviewController::bodiesBounds() const {
    PreviewBounds bounds;
    bounds.accumulate(*bodiesNode_);
    // With no box met, the inside-out starting values must not reach the caller.
    if (!bounds.metGeometry) return std::nullopt;
    return Eigen::AlignedBox3f(bounds.minimum, bounds.maximum);
}

// Fits a sphere around the bodies' box into the view, with 1.4 times the distance as margin. A
// cube of side 100 has a half diagonal of about 86.6; at 60 degrees that gives 150, times 1.4 is
// 210. Without a camera or any bodies the view stays as it was.
void LibraryPreviewController::frameCamera() {
    if (!cameraNode_->camera()) return;
    const auto bounds = bodiesBounds();
    if (!bounds) return;
    const Eigen::Vector3f centre = (bounds->min() + bounds->max()) / 2;
    // The lower limit keeps a box without extent from giving distance zero, which would put the
    // camera in the centre and both clipping planes at zero.
    const float radius = std::max((bounds->max() - bounds->min()).norm() / 2, 0.001f);
    const float fieldOfView = static_cast<float>(cameraNode_->camera()->fieldOfView) * 3.1415925f / 180;
    const float distance = radius / std::tan(fieldOfView / 2) * 1.4f;
    // Dividing by the root of three gives the direction length one, so the camera stands exactly
    // at the distance: for 210, about 121 from the centre along each axis.
    cameraNode_->setPosition(centre + distance * Eigen::Vector3f(1, -1, 1) / std::sqrt(3.0f));
    cameraNode_->lookAt(centre, Eigen::Vector3f::UnitZ(), -Eigen::Vector3f::UnitZ());
    // Near and far follow the content, so a tiny part stays in view.
    auto camera = *cameraNode_->camera();
    camera.zNear = distance * 0.01f;
    camera.zFar = distance * 100.0f;
    cameraNode_->setCamera(camera);
}

}  // namespace brenmoor
