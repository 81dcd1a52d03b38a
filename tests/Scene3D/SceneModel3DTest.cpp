/*
 * Checks how a 3D scene model turns a design's bodies and planes into nodes and keeps them up to
 * date. A body with a field but no mesh is shown by a preview node, which has an entry in the
 * preview table if its field is plain, and a mesh replaces that preview. Updates come by direct
 * calls or by change signals that take effect when the main queue runs, so tests of signals drain
 * it before they look at the nodes. The revision counter and the identity of node pointers show
 * whether a body was redrawn or left alone. The last test uses the preview renderer without a
 * scene.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ChangeCount.hpp"
#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/TransformedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Vector3D.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "ProfileBodies.hpp"
#include "Scene3D/Graph/Scene.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SDFPreviewRenderer.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "SceneNodeLookup.hpp"
#include "Utilities/ChangeSignal.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace {

// Extrusions with fields but no meshes: each gets a preview box and an entry.
struct FieldBodiesScene {
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SceneModel3D> scene;

    // Each pair is a body's name and the index of the plane it stands on. The bodies enter the
    // design before the scene is made, so the first rebuild already finds them.
    explicit FieldBodiesScene(const std::vector<std::pair<std::string, int>>& bodies) {
        double x = 0;
        for (const auto& [name, plane] : bodies) {
            auto body = profilebodies::extrusion(
                design, profilebodies::rectangle(x, 0, 10, 10), 5, ExtrusionDirection::positive, plane, name);
            // The field is set by hand because no meshing runs here; without it a body would have
            // neither a mesh nor a preview.
            body->setSdf(body->makeSDF(*design));
            design->bodies().addBody(body);
            // The step of 20 starts the rectangles at x = 0, 20, 40, so the bodies do not overlap.
            x += 20;
        }
        scene = std::make_shared<SceneModel3D>(design);
        scene->rebuildScene();
    }
};

}  // namespace

TEST(SceneModel3D, ANewSceneHasItsFurnitureAndNoContent) {
    auto design = Design::create();
    SceneModel3D scene(design);
    const auto& camera = *scene.cameraNode();
    EXPECT_TRUE(camera.position().isApprox(Eigen::Vector3f(300, -300, 300)));
    Eigen::Matrix3f rotation = camera.transform().block<3, 3>(0, 0);
    EXPECT_TRUE((rotation * -Eigen::Vector3f::UnitZ()).isApprox(Eigen::Vector3f(-1, 1, -1).normalized(), 1e-5f));
    EXPECT_GT((rotation * Eigen::Vector3f::UnitY()).z(), 0);
    EXPECT_DOUBLE_EQ(camera.camera()->zNear, 0.1);
    EXPECT_DOUBLE_EQ(camera.camera()->zFar, 10000);
    EXPECT_FALSE(camera.camera()->usesOrthographicProjection);
    // The axes and lights are in the scene by now, but they do not count as content.
    EXPECT_FALSE(scene.contentBoundingSphere());

    // Root: two lights, camera, four groups, three axes.
    EXPECT_EQ(childNames(*scene.scene().rootNode()),
              (std::vector<std::string>{"<none>", "<none>", "<none>", "planes", "sketchGeometry", "bodies", "topology",
                                        "<none>", "<none>", "<none>"}));
    const auto& root = scene.scene().rootNode()->childNodes();
    const Eigen::Vector3f tips[] = {{100, 0, 0}, {0, 100, 0}, {0, 0, 100}};
    for (int axis = 0; axis < 3; ++axis) {
        // The axes follow two lights, the camera and four groups, so they begin at child 7. Adding
        // furniture before them would move this index.
        const auto& node = *root[7 + axis];
        // Each axis is 100 long and centred in its own space, so its ends are at local y = 50 and
        // -50. The node has to turn it and push it out by 50 for the base to sit at the origin.
        Eigen::Vector4f tip = node.worldTransform() * Eigen::Vector4f(0, 50, 0, 1);
        Eigen::Vector4f base = node.worldTransform() * Eigen::Vector4f(0, -50, 0, 1);
        EXPECT_TRUE(tip.head<3>().isApprox(tips[axis], 1e-4f)) << axis;
        EXPECT_LT(base.head<3>().norm(), 1e-4f) << axis;
    }
    EXPECT_EQ(root[0]->light()->type, SceneLightType::ambient);
    EXPECT_FLOAT_EQ(root[1]->light()->intensity, 0.8f);

    scene.projection().toggleProjection();
    // The scale is half the camera's distance from the origin: the length of (300, -300, 300) is
    // about 519.62, and half of that is 259.81.
    EXPECT_NEAR(scene.cameraNode()->camera()->orthographicScale, 259.81, 0.01);
    scene.cameraNode()->setPosition({0, 0, 100});
    scene.projection().setUsesOrthographicProjection(true);  // the same value applies again
    // Moving the camera does not by itself ask for a new scale; applying the projection again
    // does, and half of 100 is 50.
    EXPECT_NEAR(scene.cameraNode()->camera()->orthographicScale, 50, 1e-9);
    scene.projection().toggleProjection();
    EXPECT_FALSE(scene.cameraNode()->camera()->usesOrthographicProjection);
    // Going back to perspective leaves the last orthographic scale in the camera.
    EXPECT_NEAR(scene.cameraNode()->camera()->orthographicScale, 50, 1e-9);
}

TEST(SceneModel3D, RefreshingBodiesReplacesOnlyTheirNodes) {
    FieldBodiesScene fixture({{"A", 0}, {"B", 0}, {"C", 0}});
    auto& scene = *fixture.scene;
    ChangeCount changes(scene.didChange);
    const auto revision = scene.sceneRevision();
    // An empty set of names is no work: neither the revision nor the signal may move, or views
    // would redraw for nothing.
    scene.refreshBodyNodes({}, false);
    EXPECT_EQ(scene.sceneRevision(), revision);
    EXPECT_EQ(changes.emitted(), 0);

    auto oldB = childNamed(*scene.bodiesNode(), "body_B");
    scene.refreshBodyNodes({"A"}, false);
    // The old node of A is taken out and the new one is added at the end, so the order changes
    // while B and C stay as they were.
    EXPECT_EQ(childNames(*scene.bodiesNode()), (std::vector<std::string>{"body_B", "body_C", "body_A"}));
    EXPECT_EQ(childNamed(*scene.bodiesNode(), "body_B"), oldB);
    EXPECT_EQ(scene.sceneRevision(), revision + 1);
    EXPECT_EQ(changes.emitted(), 1);

    // A node that is not a body node stays.
    auto foreign = SceneNode::create();
    scene.bodiesNode()->addChildNode(foreign);
    fixture.design->bodies().removeBody("B");
    // The body is already gone from the design, so the refresh only takes away its node and its
    // preview entry and has nothing to put in their place.
    scene.refreshBodyNodes({"B"}, false);
    EXPECT_EQ(childNames(*scene.bodiesNode()), (std::vector<std::string>{"body_C", "body_A", "<none>"}));
    EXPECT_FALSE(scene.previews().entry("body_B"));
    EXPECT_TRUE(scene.previews().entry("body_A"));

    scene.rebuildScene();
    EXPECT_EQ(scene.sceneRevision(), revision + 3);
    // A full rebuild empties the group, the foreign node included, and fills it in the design's
    // order. That is why A comes before C again.
    EXPECT_EQ(childNames(*scene.bodiesNode()), (std::vector<std::string>{"body_A", "body_C"}));
}

TEST(SceneModel3D, BodiesAnOwnerAnnouncesAreRedrawnAfterItsTurn) {
    FieldBodiesScene fixture({{"A", 0}, {"B", 0}});
    auto& scene = *fixture.scene;
    ChangeSignal owner;
    scene.followBodyChanges(owner);
    // Lets announcements left over from the setup run out, so that the revision read next is a
    // steady starting point.
    MainQueue::drain();
    const auto revision = scene.sceneRevision();
    // Holding the old nodes keeps them alive. A new node can then not get the address of a freed
    // one, which would spoil the pointer comparisons below.
    const auto oldA = childNamed(*scene.bodiesNode(), "body_A");
    const auto oldB = childNamed(*scene.bodiesNode(), "body_B");

    // Nothing changed: an announcement redraws nothing.
    owner.markChanged();
    MainQueue::drain();
    EXPECT_EQ(scene.sceneRevision(), revision);

    // A fresh mesh replaces its body's preview, and only that node.
    ExtrudedMesh triangle;
    triangle.vertices = {Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(1, 0, 0), Eigen::Vector3f(0, 1, 0)};
    triangle.normals.assign(3, Eigen::Vector3f(0, 0, 1));
    triangle.indices = {0, 1, 2};
    // Setting the mesh on the body is not what the scene listens to here; the owner's signal on
    // the next line tells it to look.
    fixture.design->bodies().findBody("A")->setMesh(std::make_shared<const ExtrudedMesh>(triangle));
    owner.markChanged();
    EXPECT_EQ(scene.sceneRevision(), revision);  // not before the turn ends
    MainQueue::drain();
    EXPECT_EQ(scene.sceneRevision(), revision + 1);
    const auto newA = childNamed(*scene.bodiesNode(), "body_A");
    ASSERT_TRUE(newA);
    EXPECT_NE(newA, oldA);
    // With a mesh in place the preview is no longer needed, so its entry has to go together with
    // the old node.
    EXPECT_FALSE(scene.previews().entry("body_A"));
    EXPECT_EQ(childNamed(*scene.bodiesNode(), "body_B"), oldB);

    // The design announces its own list changes: a removed body's node goes.
    fixture.design->bodies().removeBody("B");
    MainQueue::drain();
    EXPECT_FALSE(childNamed(*scene.bodiesNode(), "body_B"));
    EXPECT_EQ(childNamed(*scene.bodiesNode(), "body_A"), newA);
}

TEST(SceneModel3D, WhatTheDesignHidesAndItsNewPlanesShowAfterItsTurn) {
    FieldBodiesScene fixture({{"A", 0}, {"B", 0}});
    auto& scene = *fixture.scene;
    const auto& design = fixture.design;
    ChangeCount announced(scene.didChange);
    // Looks the node up anew on each call, because an update may have replaced it since the last
    // one.
    const auto body = [&](const char* name) { return childNamed(*scene.bodiesNode(), name); };

    // A command or an edit asks the design to hide and show bodies, knowing no scene.
    design->bodyVisibilityRequests().hide("A");
    EXPECT_EQ(announced.emitted(), 1);
    EXPECT_TRUE(body("body_A")->isHidden());
    EXPECT_FALSE(body("body_B")->isHidden());
    EXPECT_EQ(scene.hiddenBodyNames(), std::set<std::string>{"A"});
    design->bodyVisibilityRequests().show("A");
    EXPECT_EQ(announced.emitted(), 1);
    EXPECT_FALSE(body("body_A")->isHidden());

    // A plane added to the design brings its node, and keeps what is hidden.
    design->bodyVisibilityRequests().hide("B");
    // Counted before the plane is added, this number is also the new node's index: with three
    // planes present the new one is "plane_3". The name "top" plays no part in it.
    const auto planes = scene.planesNode()->childNodes().size();
    auto normal = Vector3D::create(design, 0, 0, 1);
    normal->fixAll();
    auto origin = Point3D::create(design, 0, 0, 5);
    origin->fixAll();
    auto plane = Plane3D::create(design, origin, normal);
    plane->fixAll();
    design->referenceSystem().add(plane, "top");
    // Several changes were made since the last count, so only the fact of an announcement is
    // fixed, not the number.
    EXPECT_GE(announced.emitted(), 1);
    EXPECT_EQ(scene.planesNode()->childNodes().size(), planes + 1);
    EXPECT_TRUE(childNamed(*scene.planesNode(), "plane_" + std::to_string(planes)));
    EXPECT_TRUE(body("body_B")->isHidden());
    EXPECT_FALSE(body("body_A")->isHidden());

    // A re-run clears the design's geometry and builds it again: what was
    // hidden stays hidden.
    design->clearAllGeometry();
    // Hidden bodies are remembered by name and not by node or body, so the set outlives the bodies
    // themselves.
    EXPECT_EQ(scene.hiddenBodyNames(), std::set<std::string>{"B"});
}

TEST(SceneModel3D, HiddenAndSelectedStateSurvivesRebuilds) {
    FieldBodiesScene fixture({{"A", 0}, {"B", 2}});
    auto& scene = *fixture.scene;
    scene.setBodyHidden("A", true);
    scene.toggleBodySelection("B");
    scene.rebuildScene();
    auto a = childNamed(*scene.bodiesNode(), "body_A");
    auto b = childNamed(*scene.bodiesNode(), "body_B");
    EXPECT_TRUE(a->isHidden());
    EXPECT_FALSE(b->isHidden());
    // The blue tint marks the selection. The node is a new one made by the rebuild, so the colours
    // must have been applied again from the remembered names.
    EXPECT_EQ(b->firstMaterial()->diffuse, (SceneColor{0.3f, 0.5f, 0.9f, 1.0f}));
    EXPECT_EQ(b->firstMaterial()->emission, (SceneColor{0.1f, 0.2f, 0.4f, 1.0f}));
    scene.toggleBodySelection("B");
    // Deselecting recolours the existing node: b is still the pointer fetched before the toggle.
    EXPECT_EQ(b->firstMaterial()->diffuse, (SceneColor{0.7f, 0.72f, 0.75f, 1.0f}));
    EXPECT_EQ(b->firstMaterial()->emission, (SceneColor{0, 0, 0, 1}));
    EXPECT_TRUE(scene.selectedBodyNames().empty());

    // Hiding plane 2 hides its square, its sketch and its bodies' topology,
    // never the bodies.
    scene.visibility().togglePlaneVisibility(2);
    EXPECT_TRUE(childNamed(*scene.planesNode(), "plane_2")->isHidden());
    EXPECT_FALSE(childNamed(*scene.planesNode(), "plane_0")->isHidden());
    EXPECT_FALSE(b->isHidden());
    scene.visibility().setAllSketchesVisible(false);
    for (const auto& plane : scene.planesNode()->childNodes()) EXPECT_TRUE(plane->isHidden());
    scene.visibility().setAllSketchesVisible(true);
    // The switch for all sketches and each plane's own state are kept apart. Turning the switch on
    // again brings back plane 1 but not plane 2, which was hidden on its own.
    EXPECT_TRUE(childNamed(*scene.planesNode(), "plane_2")->isHidden());
    EXPECT_FALSE(childNamed(*scene.planesNode(), "plane_1")->isHidden());
}

TEST(SceneModel3D, ComponentGroupsSortByCodePoint) {
    auto design = Design::create();
    // The first element spells out std::pair to give the list its type, and the other braces
    // convert to it. Instance "b" comes before "a" to show that instances are sorted too.
    for (auto [instance, component] : {std::pair{"b", "axle"}, {"a", "axle"}, {"x", "Bolt"}}) {
        design->bodies().addBody(ComponentInstanceBody::create(
            Uuid(), instance, component, std::nullopt, {}, {}, Eigen::Matrix4d::Identity()));
    }
    SceneModel3D scene(design);
    auto groups = scene.visibility().componentGroups();
    ASSERT_EQ(groups.size(), 2u);
    // Capital letters have lower code points than small ones, so "Bolt" precedes "axle"; an order
    // that ignores case would swap them.
    EXPECT_EQ(groups[0].component, "Bolt");
    EXPECT_EQ(groups[1].component, "axle");
    ASSERT_EQ(groups[1].instances.size(), 2u);
    EXPECT_EQ(groups[1].instances[0].name, "a");
    EXPECT_FALSE(scene.visibility().isComponentHidden("axle"));
}

TEST(SDFPreviewRenderer, PlainFieldsGetPreviewBoxesOthersGhosts) {
    auto design = Design::create();
    SDFPreviewRenderer previews;
    auto flat = profilebodies::extrusion(design, profilebodies::rectangle(0, 0, 10, 6), 0);
    auto node = previews.createPreviewNode("flat", flat->makeSDF(*design));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->name(), "body_flat");
    ASSERT_EQ(node->geometry()->kind(), SceneGeometry::Kind::box);
    // The preview box reaches 2 beyond the body on each side: a height of 0 becomes 4, and a width
    // of 10 becomes 14. A flat body thus still gets a box with some depth.
    EXPECT_NEAR(node->geometry()->dimensions().z(), 4, 1e-5f);
    EXPECT_NEAR(node->geometry()->dimensions().x(), 14, 1e-4f);
    EXPECT_TRUE(node->firstMaterial()->usesFieldPreviewProgram);
    auto first = previews.entry("body_flat");
    ASSERT_TRUE(first);
    EXPECT_TRUE(previews.createPreviewNode("flat", flat->makeSDF(*design)));
    // A second preview under the same name replaces the entry instead of adding one.
    EXPECT_EQ(previews.entryCount(), 1u);
    EXPECT_NE(previews.entry("body_flat"), first);

    // A loft, a boolean and a transformed body: ghosts, no entries.
    auto lower = profilebodies::extrusion(
        design, profilebodies::rectangle(0, 0, 10, 10), 5, ExtrusionDirection::positive, 0, "lower");
    auto upper = profilebodies::extrusion(
        design, profilebodies::rectangle(5, 5, 10, 10), 5, ExtrusionDirection::positive, 0, "upper");
    design->bodies().addBody(lower);
    design->bodies().addBody(upper);
    lower->setSdf(lower->makeSDF(*design));
    upper->setSdf(upper->makeSDF(*design));
    int top = profilebodies::horizontalPlane(design, 10);
    auto loft = profilebodies::loft(0, profilebodies::square(5), top, profilebodies::square(3));
    auto boolean = BooleanBody::create(Uuid(), "union", CSGOperation::union_, {"lower", "upper"});
    // The operands' fields are passed in the order of the names given to create, so both bodies
    // need their fields set before this call.
    boolean->composeSDF({lower->sdf(), upper->sdf()});
    auto moved = TransformedBody::create(Uuid(), "moved", "lower", BodyTransformSpec::translate({1, 2, 3}),
                                         BodyTransformSpec::translate({1, 2, 3}).matrix(*design));
    moved->setSdf(std::make_shared<SDFTransformed>(lower->sdf(), moved->transform, 1.0));
    for (const std::shared_ptr<const Body>& body : std::vector<std::shared_ptr<const Body>>{loft, boolean, moved}) {
        // The loft was given no field of its own, so it is made here; the other two carry theirs
        // already.
        auto field = body == loft ? loft->makeSDF(*design) : body->sdf();
        ASSERT_TRUE(field) << body->name();
        auto ghost = previews.createPreviewNode(body->name(), field);
        ASSERT_TRUE(ghost) << body->name();
        EXPECT_TRUE(SDFPreviewRenderer::isGhostProxy(*ghost)) << body->name();
        EXPECT_FLOAT_EQ(ghost->firstMaterial()->diffuse.alpha, 0.18f);
        auto box = field->boundingBox();
        EXPECT_TRUE(ghost->position().isApprox((box.min + box.max) / 2)) << body->name();
    }
    // The one entry is still that of "flat": ghosts are drawn without the table.
    EXPECT_EQ(previews.entryCount(), 1u);

    // Each scene keeps its own table.
    SDFPreviewRenderer other;
    other.createPreviewNode("A", flat->makeSDF(*design));
    // Both renderers use the name "A" with different fields. If they shared a table, this call
    // would replace the other's entry and the two lookups would agree.
    previews.createPreviewNode("A", lower->makeSDF(*design));
    EXPECT_NE(other.entry("body_A"), previews.entry("body_A"));
    previews.clearAll();
    EXPECT_TRUE(other.entry("body_A"));
}
