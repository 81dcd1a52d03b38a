/*
 * Keeps one document window's view, tool, panel and picker state, and passes requests on to the
 * session, the sketch editor and the platform. The actions write their fields through didChange or
 * mark it afterwards, and create() forwards the session's and the editor's signals into it, so an
 * observer needs only that one. Going back to 3D is deferred through the platform; the other
 * actions take effect at once.
 */
#include "Window/DocumentWindowState.hpp"

#include "Commands/CADScriptExecutor.hpp"
#include "Design/Design.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Sketch/SketchBodyMeshing.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Window/DocumentCloseGuard.hpp"
#include "Window/ProjectFileActions.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowPlatform.hpp"

namespace brenmoor {

std::shared_ptr<DocumentWindowState> DocumentWindowState::create(std::shared_ptr<WindowDocumentSession> session,
                                                                 std::shared_ptr<WindowPlatform> platform) {
    if (!platform) platform = std::make_shared<WindowPlatform>();
    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<DocumentWindowState> state(new DocumentWindowState(std::move(session), std::move(platform)));
    // The state owns the session and the editor, whose signals keep this callback. A shared
    // pointer captured here would form a cycle, and the window would never be destroyed.
    const std::weak_ptr<DocumentWindowState> weak = state;
    auto forward = [weak] {
        if (auto self = weak.lock()) self->didChange.markChanged();
    };
    state->session_->didChange.connect(forward);
    state->editorState_->didChange.connect(forward);
    // Needs a finished shared pointer to the state, which the constructor cannot supply, so
    // projectFiles() may be used only after this point.
    state->projectFiles_ = ProjectFileActions::create(state);
    return state;
}

// Members initialise in declaration order: the editor reads session_, which must not be null, and
// the close guard receives the window before viewMode_ and the later fields exist, so it must not
// read them while being built.
DocumentWindowState::DocumentWindowState(std::shared_ptr<WindowDocumentSession> session,
                                         std::shared_ptr<WindowPlatform> platform)
    : session_(std::move(session)), platform_(std::move(platform)),
      editorState_(std::make_unique<SketchEditorState>(session_->sketchModel())),
      closeGuard_(std::make_unique<DocumentCloseGuard>(*this)) {}

// Defined here because the header only forward-declares the types its unique_ptr members must
// delete.
DocumentWindowState::~DocumentWindowState() = default;

int DocumentWindowState::currentSubMode(SketchMode mode) const {
    switch (mode) {
        case SketchMode::drawCircle: return circleSubMode_;
        case SketchMode::drawEllipse: return ellipseSubMode_;
        case SketchMode::drawRect: return rectSubMode_;
        default: return 0;
    }
}

bool DocumentWindowState::hasSelectedAreas() const { return !editorState_->selectedAreas().empty(); }

// The member pointer picks the flag, so one setter serves the whole struct: &PanelRequests::fillet
// with true sets panels_.fillet.
void DocumentWindowState::setPanel(bool PanelRequests::*panel, bool shown) { didChange.assign(panels_.*panel, shown); }

void DocumentWindowState::returnTo3D() {
    // Holds the window weakly, since it may close before the deferred call runs.
    platform_->defer([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // The select tool stores no variant, so the circle, ellipse and rectangle tools keep
        // theirs for the next sketch.
        self->chooseDraw(SketchMode::select, self->currentSubMode(SketchMode::select));
        self->didChange.assign(self->viewMode_, ViewMode::scene3D());
        // Must come before the rebuild, so that the scene is built from the bodies as just
        // evaluated.
        self->session_->sketchModel()->bodyMeshing().reevaluateParametricBodies();
        self->session_->sceneModel()->rebuildScene();
        // The scene may not announce a rebuild that changed nothing it shows.
        self->didChange.markChanged();
    });
}

void DocumentWindowState::switchSketch(int index) {
    const auto& sketchModel = session_->sketchModel();
    // With three sketches, 0 to 2 pass; -1 and 3 leave both model and view alone.
    if (index < 0 || index >= static_cast<int>(sketchModel->sketchStore().sketchNames().size())) return;
    // The model switches first: it saves the old plane and loads the new one.
    sketchModel->planes().setCurrentSketchIndex(index);
    didChange.assign(viewMode_, ViewMode::sketchEdit(index));
}

// A variant is stored as given, without a range check, so callers keep it below the tool's
// subModeCount. Tools without variants ignore it.
void DocumentWindowState::chooseDraw(SketchMode mode, int subMode) {
    didChange.assign(sketchMode_, mode);
    editorState_->setToolMode(mode);
    if (mode == SketchMode::drawCircle) didChange.assign(circleSubMode_, subMode);
    if (mode == SketchMode::drawEllipse) didChange.assign(ellipseSubMode_, subMode);
    if (mode == SketchMode::drawRect) didChange.assign(rectSubMode_, subMode);
}

void DocumentWindowState::clickTool(SketchMode mode) {
    const int subMode = currentSubMode(mode);
    const int variants = traits(mode).subModeCount;
    // An active tool with three variants at 2 goes to (2 + 1) % 3 = 0, while an inactive one at 2
    // comes back at 2. The test for more than one variant also keeps the modulus from being zero.
    chooseDraw(mode, sketchMode_ == mode && variants > 1 ? (subMode + 1) % variants : subMode);
}

void DocumentWindowState::toggleConstruction() { didChange.assign(constructionMode_, !constructionMode_); }

void DocumentWindowState::setMenuDimensionKind(std::optional<SketchDimensionKind> kind) {
    didChange.assign(menuDimensionKind_, kind);
}

void DocumentWindowState::setMeshQuality(MeshQuality quality) {
    session_->design()->meshQuality = quality;
    session_->scriptExecutor()->invalidateIncrementalCache();
    didChange.markChanged();
}

bool DocumentWindowState::scriptConsent() const { return session_->isRequestingScriptConsent(); }

void DocumentWindowState::setScriptConsent(bool value) {
    // The session lowers its flag only with an answer: an alert closed
    // without one declines.
    if (!value && session_->isRequestingScriptConsent()) session_->declineInitialScriptExecution();
}

void DocumentWindowState::showSurfacePicker(const Eigen::Vector2d& location, double viewHeight,
                                            std::vector<SurfacePickCandidate> candidates) {
    // The list stays filled after the picker closes, until the next long press replaces it.
    surfacePickCandidates_ = std::move(candidates);
    // The y axis turns over: the area's origin is its top left.
    surfacePickPoint_ = {location.x(), viewHeight - location.y()};
    // Set directly, because setShowingSurfacePicker returns early when the picker is already open
    // and would not announce the new candidates and point.
    showingSurfacePicker_ = true;
    didChange.markChanged();
}

void DocumentWindowState::setShowingSurfacePicker(bool showing) {
    // A dismissal reported after a pick has already closed the picker ends here, without a second
    // announcement.
    if (showing == showingSurfacePicker_) return;
    showingSurfacePicker_ = showing;
    if (!showing) session_->sceneModel()->setSurfaceHoverHighlight(nullptr);
    didChange.markChanged();
}

void DocumentWindowState::pickSurfaceBody(const std::string& name) {
    setShowingSurfacePicker(false);
    auto& scene = *session_->sceneModel();
    scene.clearPointSelection();
    scene.clearAreaSelection();
    // Needed before the toggle: a body already selected would otherwise be switched off instead of
    // becoming the selection.
    scene.clearBodySelection();
    scene.toggleBodySelection(name);
}

void DocumentWindowState::pickSurfaceFace(const SurfacePickCandidate& candidate) {
    setShowingSurfacePicker(false);
    // A candidate of another kind closes the picker but leaves the earlier face points in place.
    if (const auto* face = std::get_if<SurfacePickCandidate::Face>(&candidate.kind)) {
        didChange.assign(selectedFacePointIDs_, face->pointIDs);
    }
}

void DocumentWindowState::hoverSurfaceCandidate(const SurfacePickCandidate* candidate) {
    session_->sceneModel()->setSurfaceHoverHighlight(candidate);
}

}  // namespace brenmoor
