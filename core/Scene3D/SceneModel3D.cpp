/*
 * Keeps a scene graph in step with a design by comparing what the nodes were built from with what
 * the design holds now. Change signals lead either to rebuildScene, which empties the four groups
 * and fills them again, or to refreshChangedBodies, which replaces just the body nodes that
 * differ. Both record what is now shown, apply the view state to the new nodes and then raise the
 * scene revision. The hidden set from before a script run is kept aside and merged back once the
 * run has ended.
 */
#include "Scene3D/SceneModel3D.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "Commands/CADScriptExecutor.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/InstancePart.hpp"
#include "Design/Design.hpp"
#include "Scene3D/Graph/Scene.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Sketch/SketchBodyMeshing.hpp"
#include "Sketch/SketchModel.hpp"
#include "UseCases/SectionProjectionUseCases.hpp"

namespace brenmoor {

namespace {

std::shared_ptr<SceneNode> sceneGroupNode(const char* name) {
    auto node = SceneNode::create();
    node->setName(name);
    return node;
}

std::shared_ptr<SceneNode> sceneLightNode(SceneLightType type, float intensity) {
    auto node = SceneNode::create();
    node->setLight(SceneLight{type, intensity, {1, 1, 1, 1}});
    return node;
}

void installSceneNodes(const SceneGraphBuilder::Nodes& nodes, SceneNode& parent) {
    for (const auto& node : nodes) parent.addChildNode(node);
}

}  // namespace

// Makes the fixed part of the graph and the connections, not the design's nodes. The groups start
// empty and shownPlanes_ stays unset until rebuildScene, so a design change before that takes the
// body refresh path.
SceneModel3D::SceneModel3D(std::shared_ptr<Design> design, std::weak_ptr<SketchModel> sketchModel)
    : design_(std::move(design)), sketchModel_(std::move(sketchModel)), scene_(std::make_unique<Scene>()),
      planesNode_(sceneGroupNode("planes")), sketchGeometryNode_(sceneGroupNode("sketchGeometry")),
      bodiesNode_(sceneGroupNode("bodies")), topologyNode_(sceneGroupNode("topology")),
      cameraNode_(SceneNode::create()) {
    // Light intensities in the renderer's units: 1 is full strength.
    const auto& root = scene_->rootNode();
    root->addChildNode(sceneLightNode(SceneLightType::ambient, 0.4f));
    auto directional = sceneLightNode(SceneLightType::directional, 0.8f);
    directional->setPosition({200, 400, 300});
    directional->lookAt({0, 0, 0}, Eigen::Vector3f::UnitZ());
    root->addChildNode(directional);
    scene_->setLightingEnvironment({SceneColor::grey(0.55f), 1.0f});

    // The field of view is ours to choose: 60° vertical.
    cameraNode_->setCamera(SceneCamera{.zNear = 0.1, .zFar = 10000, .fieldOfView = 60});
    cameraNode_->setPosition({300, -300, 300});
    cameraNode_->lookAt({0, 0, 0}, Eigen::Vector3f::UnitZ(), -Eigen::Vector3f::UnitZ());
    root->addChildNode(cameraNode_);

    for (const auto& group : {planesNode_, sketchGeometryNode_, bodiesNode_, topologyNode_}) root->addChildNode(group);
    addOriginAxes();

    selectedBodyNamesChanged.connect([this] { didChange.markChanged(); });
    followDesign();
    if (auto model = sketchModel_.lock()) followSketchModel(model);
}

// A new or removed sketch plane changes the planes and the sketch geometry:
// the scene is built again whole; other changes redraw the bodies that
// changed. The design's requests to hide or show a body change the scene's
// own hidden set.
void SceneModel3D::followDesign() {
    // The observer holds self_ weakly because the signal may outlive the scene: self_ goes with
    // the scene, the lock then fails and the observer does nothing. A captured this would dangle.
    design_->didChange.connect([weakSelf = std::weak_ptr<SceneModel3D*>(self_)] {
        const auto self = weakSelf.lock();
        if (!self) return;
        SceneModel3D& scene = **self;
        if (scene.isScriptBuildingModel()) return;
        // The list holds shared pointers, so this compares the identity and order of the planes,
        // not their contents: a plane edited in place counts as unchanged, a replaced one brings
        // the full rebuild.
        if (scene.shownPlanes_ && *scene.shownPlanes_ != scene.design_->referenceSystem().list()) {
            scene.rebuildScene();
        } else {
            scene.refreshChangedBodies();
        }
    });
    design_->bodyVisibilityRequests().requested.connect(
        [weakSelf = std::weak_ptr<SceneModel3D*>(self_)](const std::string& name, bool hidden) {
            if (const auto self = weakSelf.lock()) (*self)->requestBodyHidden(name, hidden);
        });
}

// Without a sketch model, or once it is gone, the answer is no and changes are drawn at once.
bool SceneModel3D::isScriptBuildingModel() const {
    const auto model = sketchModel_.lock();
    return model && model->replay().isExecutingScript();
}

void SceneModel3D::attachSketchModel(const std::shared_ptr<SketchModel>& sketchModel) {
    sketchModel_ = sketchModel;
    if (sketchModel) followSketchModel(sketchModel);
}

void SceneModel3D::followSketchModel(const std::shared_ptr<SketchModel>& sketchModel) {
    followBodyChanges(sketchModel->didChange);
    followMeshing(sketchModel->didChange, [weak = std::weak_ptr(sketchModel)] {
        const auto model = weak.lock();
        return model && model->bodyMeshing().isGeneratingMesh();
    });
}

void SceneModel3D::followScriptExecutor(const std::shared_ptr<CADScriptExecutor>& executor) {
    // The observer keeps its own shown, starting at the revision current on connecting, so earlier
    // runs do not count. With 3 shown, a turn during the run that still reads 3 refreshes bodies;
    // the turn that reads 4 rebuilds the scene and stores 4.
    executor->didChange.connect([weakSelf = std::weak_ptr<SceneModel3D*>(self_), weakExecutor = std::weak_ptr(executor),
                                 shown = executor->wholeModelRevision()]() mutable {
        const auto self = weakSelf.lock();
        const auto running = weakExecutor.lock();
        if (!self || !running) return;
        const bool wholeRun = running->wholeModelRevision() != shown;
        const bool executing = running->isExecutingScript();
        // Taken before the scene shows what the run made.
        if (executing) (*self)->followRunChoices(wholeRun, true);
        if (wholeRun) {
            shown = running->wholeModelRevision();
            (*self)->rebuildScene();
        } else {
            (*self)->refreshChangedBodies();
        }
        // Has to come after the rebuild: the merge looks names up in shownBodies_, which must
        // already describe the bodies the run made.
        if (!executing) (*self)->followRunChoices(wholeRun, false);
    });
    followMeshing(executor->didChange, [weak = std::weak_ptr(executor)] {
        const auto running = weak.lock();
        return running && running->isGeneratingMesh();
    });
}

void SceneModel3D::followSectionProjection(const std::shared_ptr<SectionProjectionUseCases>& sections) {
    followMeshing(sections->didChange, [weak = std::weak_ptr(sections)] {
        const auto computing = weak.lock();
        return computing && computing->isComputing();
    });
}

// Adds one more owner to ask. With two owners working, the end of one leaves isGeneratingMesh
// true; the flag goes off when the last one stops.
void SceneModel3D::followMeshing(ChangeSignal& source, std::function<bool()> isWorking) {
    meshingSources_.push_back(std::move(isWorking));
    source.connect([weakSelf = std::weak_ptr<SceneModel3D*>(self_)] {
        if (auto self = weakSelf.lock()) {
            SceneModel3D& scene = **self;
            scene.didChange.assign(scene.announcedGeneratingMesh_, scene.isGeneratingMesh());
        }
    });
}

bool SceneModel3D::isGeneratingMesh() const {
    return std::any_of(
        meshingSources_.begin(), meshingSources_.end(), [](const auto& isWorking) { return isWorking(); });
}

void SceneModel3D::followBodyChanges(ChangeSignal& source) {
    source.connect([weakSelf = std::weak_ptr<SceneModel3D*>(self_)] {
        if (auto self = weakSelf.lock()) (*self)->refreshChangedBodies();
    });
}

std::map<std::string, SceneModel3D::ShownBody> SceneModel3D::currentBodies() const {
    std::map<std::string, ShownBody> bodies;
    for (const auto& body : design_->bodies().allBodies()) bodies[body->name()] = ShownBody{body->sdf(), body->mesh()};
    return bodies;
}

void SceneModel3D::refreshChangedBodies() {
    // While a script builds the model, the scene waits for the run's whole model.
    if (isScriptBuildingModel()) return;
    // Say A and B are shown and the design now holds B with a new mesh object, and C. The first
    // pass lists A as gone and B as changed, the second adds C. A and C ask for new topology; B's
    // mesh alone would not. Pointers are compared, so an equal mesh in a new object still counts
    // as changed.
    const auto current = currentBodies();
    std::vector<std::string> changed;
    bool topologyChanged = false;
    for (const auto& [name, shown] : shownBodies_) {
        auto now = current.find(name);
        if (now == current.end()) {
            changed.push_back(name);
            topologyChanged = true;
        } else if (!(now->second == shown)) {
            changed.push_back(name);
            topologyChanged = topologyChanged || now->second.field != shown.field;
        }
    }
    for (const auto& [name, body] : current) {
        if (shownBodies_.contains(name)) continue;
        changed.push_back(name);
        topologyChanged = true;
    }
    refreshBodyNodes(changed, topologyChanged);
}

SceneModel3D::~SceneModel3D() = default;

void SceneModel3D::setWindowBackground(const SceneColor& color) { scene_->setBackground(color); }

void SceneModel3D::addOriginAxes() {
    constexpr float quarter = std::numbers::pi_v<float> / 2;
    struct Axis {
        SceneColor color;
        Eigen::Vector3f position;
        Eigen::Vector3f angles;
    };
    // The cylinder runs along Y, so the Y axis needs no turn: -90° about Z lays it on X, and +90°
    // about X stands it on Z. Moving it by 50, half its length of 100, makes each axis run from 0
    // to 100.
    const Axis axes[] = {
        {{1, 0, 0, 1}, {50, 0, 0}, {0, 0, -quarter}},
        {{0, 1, 0, 1}, {0, 50, 0}, {0, 0, 0}},
        {{0, 0, 1, 1}, {0, 0, 50}, {quarter, 0, 0}},
    };
    auto cylinder = SceneGeometry::cylinder(0.5f, 100);
    for (const auto& axis : axes) {
        auto node = SceneNode::create(cylinder);
        SceneMaterial material;
        material.diffuse = axis.color;
        node->setMaterials({material});
        node->setEulerAngles(axis.angles);
        node->setPosition(axis.position);
        scene_->rootNode()->addChildNode(node);
    }
}

void SceneModel3D::rebuildScene() {
    auto sketchModel = sketchModel_.lock();
    // The order matters: the current sketch is saved and the derived geometry renewed before the
    // build reads them, and the old nodes and previews go before the new ones come in.
    if (sketchModel) sketchModel->saveSketchSnapshot(sketchModel->currentSketchIndex());
    design_->refreshDerivedGeometry();
    clearAllNodes();
    previews_.clearAll();
    auto result = SceneGraphBuilder::build(*design_, sketchModel.get(), previews_);
    // Copied rather than moved, because the same list is installed under bodiesNode_ below.
    bodyNodes_ = result.bodyNodes;
    topologyPoint3DMap_ = std::move(result.topologyPoint3DMap);
    bodySourcePlaneMap_ = std::move(result.bodySourcePlaneMap);
    installSceneNodes(result.planeNodes, *planesNode_);
    installSceneNodes(result.sketchGeometryNodes, *sketchGeometryNode_);
    installSceneNodes(result.bodyNodes, *bodiesNode_);
    installSceneNodes(result.topologyNodes, *topologyNode_);
    // Later announcements are compared with these two records; left stale, they would cause the
    // same redraw again.
    shownBodies_ = currentBodies();
    shownPlanes_ = design_->referenceSystem().list();
    reapplyState();
    raiseSceneRevision();
}

// Replaces the nodes of the named bodies and leaves the others in place. A name the design no
// longer has loses its node, preview data and record. An empty list returns early and raises no
// revision.
void SceneModel3D::refreshBodyNodes(const std::vector<std::string>& names, bool refreshTopology) {
    const std::set<std::string> wanted(names.begin(), names.end());
    if (wanted.empty()) return;
    auto matches = [&](const std::shared_ptr<SceneNode>& node) {
        // The 5 is the length of the prefix: a node named body_Box stands for the body Box.
        return node->nameStartsWith("body_") && wanted.contains(node->name()->substr(5));
    };
    for (const auto& node : bodyNodes_) {
        if (!matches(node)) continue;
        node->removeFromParentNode();
        previews_.removePreviewData(node->name()->substr(5));
    }
    std::erase_if(bodyNodes_, matches);
    auto fresh = SceneGraphBuilder::buildBodyNodes(*design_, wanted, previews_);
    bodyNodes_.insert(bodyNodes_.end(), fresh.begin(), fresh.end());
    installSceneNodes(fresh, *bodiesNode_);
    bodySourcePlaneMap_ = SceneGraphBuilder::buildBodySourcePlaneMap(*design_);
    const auto current = currentBodies();
    // Just the redrawn names are recorded. Another body that has also changed keeps its old
    // record, so the next refreshChangedBodies still finds it.
    for (const auto& name : wanted) {
        auto now = current.find(name);
        if (now == current.end()) {
            shownBodies_.erase(name);
        } else {
            shownBodies_[name] = now->second;
        }
    }
    if (refreshTopology) rebuildTopology();
    reapplyState();
    raiseSceneRevision();
}

// Renews the topology group alone, with the anchors last as in a full build. It raises no revision
// itself; refreshBodyNodes does so afterwards.
void SceneModel3D::rebuildTopology() {
    design_->refreshDerivedGeometry();
    topologyNode_->removeAllChildNodes();
    auto [nodes, map] = SceneGraphBuilder::buildTopologyNodes(*design_);
    auto anchors = SceneGraphBuilder::buildAnchorNodes(*design_);
    nodes.insert(nodes.end(), anchors.begin(), anchors.end());
    topologyPoint3DMap_ = std::move(map);
    installSceneNodes(nodes, *topologyNode_);
    visibility_.updateAnchorVisibility();
}

void SceneModel3D::clearAllNodes() {
    for (const auto& group : {planesNode_, sketchGeometryNode_, bodiesNode_, topologyNode_})
        group->removeAllChildNodes();
    bodyNodes_.clear();
    topologyPoint3DMap_.clear();
}

// Area highlights are not applied again: a new fill starts in its normal
// colour while the selection keeps it.
void SceneModel3D::reapplyState() {
    updateBodyHighlights();
    updateBodyVisibility();
    visibility_.updateAnchorVisibility();
    visibility_.updatePlaneVisibility();
    updatePointHighlights();
}

void SceneModel3D::setHiddenBodyNames(std::set<std::string> names) {
    if (names == hiddenBodyNames_) return;
    hiddenBodyNames_ = std::move(names);
    updateBodyVisibility();
    didChange.markChanged();
}

void SceneModel3D::requestBodyHidden(const std::string& name, bool hidden) {
    // The first request of a run may arrive before the executor's announcement is handled, so the
    // snapshot is taken here, before the request alters the hidden set. Passing false leaves it to
    // a later call to mark the run as a whole one.
    if (isScriptBuildingModel()) followRunChoices(false, true);
    setBodyHidden(name, hidden);
}

// While executing, the first call takes the snapshot and later ones just gather wholeRun; the call
// after the run merges and drops it. Say A and B were shown with A hidden, and the run hides B and
// a new C: the set {A, B, C} ends as {A, C}, since B returns to shown and C follows its request.
void SceneModel3D::followRunChoices(bool wholeRun, bool executing) {
    if (executing) {
        if (!choicesBeforeRun_) {
            ChoicesBeforeRun before{{}, hiddenBodyNames_, false};
            for (const auto& [name, body] : shownBodies_) before.shown.insert(name);
            choicesBeforeRun_ = std::move(before);
        }
        choicesBeforeRun_->wholeRun = choicesBeforeRun_->wholeRun || wholeRun;
        return;
    }
    if (!choicesBeforeRun_) return;
    const auto before = std::move(*choicesBeforeRun_);
    choicesBeforeRun_.reset();
    // After a run that did not build the whole model, its hide and show requests stand, even for
    // bodies that were there before.
    if (!before.wholeRun && !wholeRun) return;
    auto names = hiddenBodyNames_;
    for (const auto& name : before.shown) {
        if (!shownBodies_.contains(name)) continue;
        if (before.hidden.contains(name)) {
            names.insert(name);
        } else {
            names.erase(name);
        }
    }
    setHiddenBodyNames(std::move(names));
}

void SceneModel3D::setBodyHidden(const std::string& name, bool hidden) {
    auto names = hiddenBodyNames_;
    // insert and erase report whether the set really changed, so hiding a body already hidden does
    // nothing.
    if (hidden ? names.insert(name).second : names.erase(name) > 0) setHiddenBodyNames(std::move(names));
}

void SceneModel3D::updateBodyVisibility() {
    std::set<std::string> partNames;
    for (const auto& part : design_->bodies().instanceParts()) partNames.insert(part->name());
    for (const auto& node : bodiesNode_->childNodes()) {
        if (!node->nameStartsWith("body_")) continue;
        std::string name = node->name()->substr(5);
        bool shown = partNames.contains(name) ? visibility_.allComponentsVisible() : visibility_.allBodiesVisible();
        node->setHidden(!shown || hiddenBodyNames().contains(name));
    }
}

void SceneModel3D::raiseSceneRevision() { didChange.assign(sceneRevision_, sceneRevision_ + 1); }

std::optional<SceneModel3D::BoundingSphere> SceneModel3D::contentBoundingSphere() const {
    constexpr float largest = std::numeric_limits<float>::max();
    Eigen::Vector3f lo = Eigen::Vector3f::Constant(largest);
    Eigen::Vector3f hi = Eigen::Vector3f::Constant(-largest);
    bool found = false;
    std::function<void(const SceneNode&, const Eigen::Matrix4f&)> accumulate = [&](const SceneNode& node,
                                                                                   const Eigen::Matrix4f& parent) {
        Eigen::Matrix4f world = parent * node.transform();
        if (auto box = node.boundingBox()) {
            // The three bits of corner choose min or max for each axis: 5 is binary 101, so max x,
            // min y, max z. All eight are needed because a rotation can make any of them outermost
            // in the world.
            for (int corner = 0; corner < 8; ++corner) {
                Eigen::Vector3f local(corner & 1 ? box->max().x() : box->min().x(),
                                      corner & 2 ? box->max().y() : box->min().y(),
                                      corner & 4 ? box->max().z() : box->min().z());
                Eigen::Vector3f p = (world * local.homogeneous()).head<3>();
                for (int axis = 0; axis < 3; ++axis) {
                    // A NaN never replaces the value it is compared with.
                    if (p[axis] < lo[axis]) lo[axis] = p[axis];
                    if (p[axis] > hi[axis]) hi[axis] = p[axis];
                }
            }
            found = true;
        }
        for (const auto& child : node.childNodes()) accumulate(*child, world);
    };
    // accumulate multiplies in each node's own transform, so the walk starts from the parent's;
    // starting from the group's world transform would apply the group's twice.
    for (const auto& group : {bodiesNode_, sketchGeometryNode_, planesNode_, topologyNode_}) {
        accumulate(
            *group, group->parent() ? group->parent()->worldTransform() : Eigen::Matrix4f(Eigen::Matrix4f::Identity()));
    }
    if (!found) return std::nullopt;
    // A box from (0, 0, 0) to (60, 80, 0) has a diagonal of 100, giving centre (30, 40, 0) and
    // radius 50.
    return BoundingSphere{(lo + hi) * 0.5f, 0.5f * (hi - lo).norm()};
}

}  // namespace brenmoor
