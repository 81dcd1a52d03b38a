#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "Design/MeshQuality.hpp"
#include "Scene3D/SurfacePickCandidate.hpp"
#include "Sketch/SketchDimensionKind.hpp"
#include "SketchView/SketchMode.hpp"
#include "UseCases/PointSelectionID.hpp"
#include "Utilities/ChangeSignal.hpp"
#include "Window/WindowPrompts.hpp"

namespace brenmoor {

class DocumentCloseGuard;
class ProjectFileActions;
class SketchEditorState;
class WindowDocumentSession;
class WindowPlatform;

// Which main view fills a document window.
struct ViewMode {
    // None: the 3D scene; else the sketch editor on that plane.
    std::optional<int> sketchPlaneIndex;

    static ViewMode scene3D() { return {}; }
    static ViewMode sketchEdit(int planeIndex) { return {planeIndex}; }
    bool isSketchEdit() const { return sketchPlaneIndex.has_value(); }
    bool operator==(const ViewMode&) const = default;
};

// One document window's own state: the main view, the sketch tool and its
// variants, the flags of the sheets and panels, the questions waiting for an
// answer, over the window's document session and the desktop it runs on.
// Two windows of one document would have two of these. Main thread only;
// changes (its own and the session's) are announced by didChange.
class DocumentWindowState : public std::enable_shared_from_this<DocumentWindowState> {
public:
    // Without a platform: one whose choosers cancel (see WindowPlatform).
    static std::shared_ptr<DocumentWindowState> create(std::shared_ptr<WindowDocumentSession> session,
                                                       std::shared_ptr<WindowPlatform> platform = nullptr);
    ~DocumentWindowState();
    DocumentWindowState(const DocumentWindowState&) = delete;
    DocumentWindowState& operator=(const DocumentWindowState&) = delete;

    ChangeSignal didChange;

    const std::shared_ptr<WindowDocumentSession>& session() const { return session_; }
    WindowPlatform& platform() const { return *platform_; }
    // The actions on files around the document (project, library, components).
    ProjectFileActions& projectFiles() const { return *projectFiles_; }
    // Closing the window, with the question a modified document asks.
    DocumentCloseGuard& closeGuard() const { return *closeGuard_; }
    SketchEditorState& editorState() { return *editorState_; }
    const SketchEditorState& editorState() const { return *editorState_; }

    const ViewMode& viewMode() const { return viewMode_; }
    bool isInSketchMode() const { return viewMode_.isSketchEdit(); }
    SketchMode sketchMode() const { return sketchMode_; }
    int circleSubMode() const { return circleSubMode_; }
    int ellipseSubMode() const { return ellipseSubMode_; }
    int rectSubMode() const { return rectSubMode_; }
    // The variant of the circle, ellipse and rectangle tools; 0 for the others.
    int currentSubMode(SketchMode mode) const;
    bool constructionMode() const { return constructionMode_; }
    const std::optional<SketchDimensionKind>& menuDimensionKind() const { return menuDimensionKind_; }
    // Some selected sketch element is an area.
    bool hasSelectedAreas() const;

    // The popovers and sheets shown while their flag is set.
    struct PanelRequests {
        bool variables = false;
        bool fillet = false;
        bool extrusion = false;
        bool boolean = false;
        bool offset = false;
        bool transform = false;
        bool bodyInspector = false;
        bool sectionPlanePicker = false;
        bool projectPlanePicker = false;
        bool createPlaneNameSheet = false;
        bool coordinatePlaneSheet = false;
        bool colorPicker = false;
        bool operator==(const PanelRequests&) const = default;
    };
    const PanelRequests& panelRequests() const { return panels_; }
    void requestPanel(bool PanelRequests::*panel) { setPanel(panel, true); }
    void setPanel(bool PanelRequests::*panel, bool shown);

    // The questions waiting for an answer and the texts typed for them.
    const WindowPrompts& prompts() const { return prompts_; }
    template <typename Field, typename Value>
    void setPrompt(Field WindowPrompts::*field, Value&& value) {
        prompts_.*field = std::forward<Value>(value);
        didChange.markChanged();
    }
    // Takes a pending value out, clearing it: an answer acts on what it
    // took, and on nothing when the question has gone meanwhile.
    template <typename T>
    std::optional<T> takePrompt(std::optional<T> WindowPrompts::*field) {
        std::optional<T> taken = std::move(prompts_.*field);
        prompts_.*field = std::nullopt;
        if (taken) didChange.markChanged();
        return taken;
    }

    // ---- Actions ----
    // Back to the 3D scene on the next turn of the main queue, after the
    // event being handled: the select tool, the 3D view, the parametric
    // bodies evaluated again and the scene rebuilt.
    void returnTo3D();
    // Edits the plane of that index (reloaded when it is already current);
    // an index outside the planes changes nothing.
    void switchSketch(int index);
    // The tool, and its variant for the circle, ellipse and rectangle tools.
    void chooseDraw(SketchMode mode, int subMode);
    // A toolbar click on a tool: the active tool steps to its next variant
    // (wrapping), another tool becomes active with the variant it had.
    void clickTool(SketchMode mode);
    void toggleConstruction();
    void setMenuDimensionKind(std::optional<SketchDimensionKind> kind);
    // Sets the design's quality and drops the executor's incremental cache;
    // nothing runs until the next run, which replays everything.
    void setMeshQuality(MeshQuality quality);

    // The "Run Python Script?" alert's binding over the session's flag:
    // writing false lowers it (declining, when no answer did), writing true
    // does nothing.
    bool scriptConsent() const;
    void setScriptConsent(bool value);

    // ---- The surface picker a long press in the 3D view opens ----
    const std::vector<SurfacePickCandidate>& surfacePickCandidates() const { return surfacePickCandidates_; }
    // Where the picker points, in the main area (origin top left).
    const Eigen::Vector2d& surfacePickPoint() const { return surfacePickPoint_; }
    bool showingSurfacePicker() const { return showingSurfacePicker_; }
    // The three points of the face last picked.
    const std::vector<PointSelectionID>& selectedFacePointIDs() const { return selectedFacePointIDs_; }
    // A long press at `location` (origin bottom left) of a view that high.
    void showSurfacePicker(const Eigen::Vector2d& location, double viewHeight,
                           std::vector<SurfacePickCandidate> candidates);
    // Closing the picker (a pick or a dismissal) clears its hover highlight.
    void setShowingSurfacePicker(bool showing);
    // The body alone becomes the selection.
    void pickSurfaceBody(const std::string& name);
    // A face's points become the selected face; the selection stays.
    void pickSurfaceFace(const SurfacePickCandidate& candidate);
    // Forgotten once a plane was made through points.
    void clearSelectedFacePoints() { didChange.assign(selectedFacePointIDs_, {}); }
    void hoverSurfaceCandidate(const SurfacePickCandidate* candidate);

private:
    DocumentWindowState(std::shared_ptr<WindowDocumentSession> session, std::shared_ptr<WindowPlatform> platform);

    std::shared_ptr<WindowDocumentSession> session_;
    std::shared_ptr<WindowPlatform> platform_;
    std::shared_ptr<ProjectFileActions> projectFiles_;
    std::unique_ptr<SketchEditorState> editorState_;
    std::unique_ptr<DocumentCloseGuard> closeGuard_;
    ViewMode viewMode_;
    SketchMode sketchMode_ = SketchMode::select;
    int circleSubMode_ = 0;
    int ellipseSubMode_ = 0;
    int rectSubMode_ = 0;
    bool constructionMode_ = false;
    std::optional<SketchDimensionKind> menuDimensionKind_;
    PanelRequests panels_;
    WindowPrompts prompts_;
    std::vector<SurfacePickCandidate> surfacePickCandidates_;
    Eigen::Vector2d surfacePickPoint_ = Eigen::Vector2d::Zero();
    bool showingSurfacePicker_ = false;
    std::vector<PointSelectionID> selectedFacePointIDs_;
};

}  // namespace brenmoor
