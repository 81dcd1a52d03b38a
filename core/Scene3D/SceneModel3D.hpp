#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "Design/Meshing/MeshExportEntry.hpp"
#include "Scene3D/ContentSphere.hpp"
#include "Scene3D/Graph/SceneColor.hpp"
#include "Scene3D/SDFPreviewRenderer.hpp"
#include "Scene3D/SceneGraphBuilder.hpp"
#include "Scene3D/SceneProjection.hpp"
#include "Scene3D/SceneVisibility.hpp"
#include "UseCases/AreaSelectionID.hpp"
#include "UseCases/PointSelectionID.hpp"
#include "UseCases/UseCaseScene.hpp"
#include "Utilities/ChangeSignal.hpp"

namespace brenmoor {

class CADScriptExecutor;
class Design;
class Plane3D;
class Scene;
class SectionProjectionUseCases;
class SceneNode;
class SketchModel;
class SDFEvaluable;
struct ExtrudedMesh;
struct BodyAppearance;
struct BodyRayHit;
struct SurfacePickCandidate;
namespace BodyFacePicker {
struct CandidatePoint;
}

// One document's 3D scene: the graph under four groups ("planes",
// "sketchGeometry", "bodies", "topology") beside lights, camera and origin
// axes, rebuilt from the design as it changes, with the selection the view
// and the panels read and change; its parts hold the visibility and the
// projection. That state lives here, not in the nodes, so every rebuild
// applies it again. Nothing below the scene asks it to rebuild: it follows
// the design (its bodies, its planes, which bodies it hides), the sketch
// model and the script executor (a run's whole model) by their didChange.
// Main thread only; one coalesced didChange per turn for the published
// state (the scene's own changes come through the scene's didChange).
class SceneModel3D : public UseCaseScene {
public:
    using BoundingSphere = ContentSphere;

    // The design must outlive the scene model; the sketch model is held weakly.
    SceneModel3D(std::shared_ptr<Design> design, std::weak_ptr<SketchModel> sketchModel = {});
    ~SceneModel3D() override;
    SceneModel3D(const SceneModel3D&) = delete;
    SceneModel3D& operator=(const SceneModel3D&) = delete;

    ChangeSignal didChange;

    Scene& scene() const { return *scene_; }
    const std::shared_ptr<SceneNode>& planesNode() const { return planesNode_; }
    const std::shared_ptr<SceneNode>& sketchGeometryNode() const { return sketchGeometryNode_; }
    const std::shared_ptr<SceneNode>& bodiesNode() const { return bodiesNode_; }
    const std::shared_ptr<SceneNode>& topologyNode() const { return topologyNode_; }
    const std::shared_ptr<SceneNode>& cameraNode() const { return cameraNode_; }
    const SceneGraphBuilder::TopologyPointMap& topologyPoint3DMap() const override { return topologyPoint3DMap_; }
    const SDFPreviewRenderer& previews() const { return previews_; }
    // The sketch model's storage feeds the sketch geometry; set once the
    // document session has made it. The scene follows its body changes and
    // its meshing.
    void attachSketchModel(const std::shared_ptr<SketchModel>& sketchModel);
    // After each announced turn of the source (an owner of body meshes: the
    // design, the sketch model, the script executor), the bodies that
    // changed are redrawn. The source may outlive the scene.
    void followBodyChanges(ChangeSignal& source);
    // The script executor's fresh meshes are redrawn, the whole scene is
    // built again when its whole model changed (wholeModelRevision), and its
    // meshing shows in isGeneratingMesh. The executor may outlive the scene.
    void followScriptExecutor(const std::shared_ptr<CADScriptExecutor>& executor);
    // A section or projection being computed shows in isGeneratingMesh.
    void followSectionProjection(const std::shared_ptr<SectionProjectionUseCases>& sections);
    // The platform's window background, which the view sets as it appears.
    void setWindowBackground(const SceneColor& color);

    // ---- Rebuild and refresh ----
    void rebuildScene();
    void refreshBodyNodes(const std::vector<std::string>& names, bool refreshTopology);
    // Redraws the nodes of the bodies whose field or mesh is not the one they
    // show, and the topology when a field changed or a body came or went.
    void refreshChangedBodies();
    std::uint64_t sceneRevision() const { return sceneRevision_; }
    // Whether a followed owner of mesh work is meshing: the "generating mesh"
    // indicator. Announced by didChange when it turns.
    bool isGeneratingMesh() const;

    // ---- Parts ----
    SceneVisibility& visibility() { return visibility_; }
    const SceneVisibility& visibility() const { return visibility_; }
    SceneProjection& projection() { return projection_; }
    const SceneProjection& projection() const { return projection_; }

    // ---- Content ----
    // The centre and half diagonal of the world box of everything under the
    // four groups (hidden nodes included); nothing when no node has geometry.
    std::optional<BoundingSphere> contentBoundingSphere() const;

    // ---- Body visibility (the visibility part holds the rest) ----
    // The names of the bodies hidden in the 3D view, by the user or at the
    // design's request (a boolean hides its operands); the view's own state,
    // kept through every rebuild and re-run.
    const std::set<std::string>& hiddenBodyNames() const { return hiddenBodyNames_; }
    // Replaces the set, applies it to the nodes and announces the change.
    void setHiddenBodyNames(std::set<std::string> names);
    void setBodyHidden(const std::string& name, bool hidden);
    // Shows or hides each body node by the hidden names and the view's
    // all-bodies and all-components flags.
    void updateBodyVisibility();

    // ---- Selection and highlights ----
    const std::vector<AreaSelectionID>& selectedAreaIDs() const override { return selectedAreaIDs_; }
    const std::vector<PointSelectionID>& selectedPointIDs() const override { return selectedPointIDs_; }
    const std::optional<std::string>& hoverBodyName() const { return hoverBodyName_; }
    void setHoverBodyName(std::optional<std::string> name);
    void toggleBodySelection(const std::string& name);
    void clearBodySelection() override;
    // Drops the named bodies from the selection; the others keep their order.
    void deselectBodies(const std::vector<std::string>& names);
    void togglePointSelection(const PointSelectionID& id);
    void clearPointSelection() override;
    void toggleAreaSelection(const AreaSelectionID& id);
    void clearAreaSelection() override;
    void updateBodyHighlights() override;
    void updatePointHighlights() override;
    void updateAreaHighlights() override;
    std::optional<PointSelectionID> parseAnchorNodeName(const std::string& name) const;
    std::optional<Eigen::Vector3f> worldPositionOfPoint(const PointSelectionID& id) const override;
    std::vector<MeshExportEntry> selectedMeshExports() const;

    // ---- Long press: bodies and planar faces to choose from ----
    // One choice per body hit, then one per distinct planar face hit.
    std::vector<SurfacePickCandidate> surfacePickCandidates(const std::vector<BodyRayHit>& rayHits) const;
    // A face shows as a yellow overlay "surfaceHover" on the root, a body as
    // the hovered body; nothing clears both.
    void setSurfaceHoverHighlight(const SurfacePickCandidate* candidate);
    const std::shared_ptr<SceneNode>& surfaceHoverNode() const { return surfaceHoverNode_; }

private:
    // What a body's node was built from; held, so that a freed object's
    // address reused by a new one is never taken for the old.
    struct ShownBody {
        std::shared_ptr<const SDFEvaluable> field;
        std::shared_ptr<const ExtrudedMesh> mesh;
        bool operator==(const ShownBody&) const = default;
    };
    friend class SceneVisibility;

    void followSketchModel(const std::shared_ptr<SketchModel>& sketchModel);
    void followDesign();
    // Whether a script builds the model: its run announces the whole model
    // when done, and the scene waits for that.
    bool isScriptBuildingModel() const;
    // After each announced turn of `source` (an owner of mesh work), whether
    // it still works is read again through `isWorking`, which holds the
    // owner weakly: the source may outlive the scene.
    void followMeshing(ChangeSignal& source, std::function<bool()> isWorking);
    std::map<std::string, ShownBody> currentBodies() const;
    // A script's request to hide or show a body; see followRunChoices.
    void requestBodyHidden(const std::string& name, bool hidden);
    // A run that builds the model anew (Rebuild All, a reopened file) makes
    // the bodies it had again and sends their hide and show requests again:
    // the user's choices for the bodies the scene showed before the run
    // stand, the requests decide for the bodies the run adds.
    void followRunChoices(bool wholeRun, bool executing);
    void rebuildTopology();
    void clearAllNodes();
    void reapplyState();
    void raiseSceneRevision();
    void addOriginAxes();
    std::optional<BodyAppearance> bodyAppearance(const std::string& name) const;
    std::vector<BodyFacePicker::CandidatePoint> bodyCandidatePoints(const std::string& name) const;

    std::shared_ptr<Design> design_;
    std::weak_ptr<SketchModel> sketchModel_;
    std::unique_ptr<Scene> scene_;
    std::set<std::string> hiddenBodyNames_;
    std::shared_ptr<SceneNode> planesNode_;
    std::shared_ptr<SceneNode> sketchGeometryNode_;
    std::shared_ptr<SceneNode> bodiesNode_;
    std::shared_ptr<SceneNode> topologyNode_;
    std::shared_ptr<SceneNode> cameraNode_;
    SceneGraphBuilder::Nodes bodyNodes_;
    SceneGraphBuilder::TopologyPointMap topologyPoint3DMap_;
    SceneGraphBuilder::BodySourcePlaneMap bodySourcePlaneMap_;
    SDFPreviewRenderer previews_;

    std::vector<AreaSelectionID> selectedAreaIDs_;
    std::vector<PointSelectionID> selectedPointIDs_;
    SceneVisibility visibility_{*this};
    SceneProjection projection_{*this};
    std::vector<std::function<bool()>> meshingSources_;
    bool announcedGeneratingMesh_ = false;
    std::uint64_t sceneRevision_ = 0;
    std::optional<std::string> hoverBodyName_;
    std::shared_ptr<SceneNode> surfaceHoverNode_;
    std::map<std::string, ShownBody> shownBodies_;
    // While a run goes on: the bodies shown and the hidden set at its start,
    // and whether it builds the whole model.
    struct ChoicesBeforeRun {
        std::set<std::string> shown;
        std::set<std::string> hidden;
        bool wholeRun = false;
    };
    std::optional<ChoicesBeforeRun> choicesBeforeRun_;
    // The design's sketch planes the plane and sketch groups were built from.
    // Nothing until the first rebuild.
    std::optional<std::vector<std::shared_ptr<Plane3D>>> shownPlanes_;
    // Lets the observers of sources that outlive the scene find it gone.
    std::shared_ptr<SceneModel3D*> self_ = std::make_shared<SceneModel3D*>(this);
};

}  // namespace brenmoor
