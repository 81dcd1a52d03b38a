#include <gtest/gtest.h>

#include "Scene3D/Graph/Scene.hpp"
#include "Scene3D/Graph/SceneCamera.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SceneDrawBatches.hpp"
#include "Scene3D/SceneDrawList.hpp"

using namespace brenmoor;

namespace {

using BatchVertices = std::vector<Eigen::Vector3f>;
using BatchIndices = std::vector<std::uint32_t>;

SceneMaterial batchTint(float red) {
    SceneMaterial material;
    material.diffuse = {red, 0.2f, 0.2f, 0.15f};
    material.lightingModel = SceneLightingModel::constant;
    material.isDoubleSided = true;
    material.writesToDepthBuffer = false;
    return material;
}

// A unit triangle in the x–y plane, moved to `position`.
std::shared_ptr<SceneNode> batchTriangle(SceneNode& parent, const std::string& name, const Eigen::Vector3f& position,
                                         const SceneMaterial& material) {
    auto node = SceneNode::create(
        SceneGeometry::triangles(std::make_shared<const BatchVertices>(BatchVertices{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                 nullptr, std::make_shared<const BatchIndices>(BatchIndices{0, 1, 2})));
    node->setName(name);
    node->setPosition(position);
    node->setMaterials({material});
    parent.addChildNode(node);
    return node;
}

std::shared_ptr<SceneNode> batchMarker(SceneNode& parent, const Eigen::Vector3f& position,
                                       const SceneMaterial& material) {
    auto node = SceneNode::create(SceneGeometry::sphere(0.5f));
    node->setPosition(position);
    node->setMaterials({material});
    parent.addChildNode(node);
    return node;
}

std::shared_ptr<SceneNode> batchGroup(Scene& scene) {
    auto group = SceneNode::create();
    scene.rootNode()->addChildNode(group);
    return group;
}

std::shared_ptr<SceneNode> batchCamera(Scene& scene, const Eigen::Vector3f& position) {
    auto camera = SceneNode::create();
    camera->setCamera(SceneCamera{.zNear = 1, .zFar = 200});
    camera->setPosition(position);
    scene.rootNode()->addChildNode(camera);
    return camera;
}

}  // namespace

// The translucent unlit children of one node with one material become one
// item in world coordinates, sorted at the centre of their joint bounds;
// another material, another parent, a lit or an opaque item stays alone.
TEST(SceneDrawBatchesTest, OneNodesTranslucentUnlitChildrenOfOneMaterialAreOneItem) {
    Scene scene;
    auto camera = batchCamera(scene, {0, 0, 50});
    auto fills = batchGroup(scene);
    batchTriangle(*fills, "a", {0, 0, -10}, batchTint(0.9f));
    batchTriangle(*fills, "other", {0, 0, 0.5f}, batchTint(0.5f));
    batchTriangle(*fills, "b", {4, 0, 10}, batchTint(0.9f));
    batchTriangle(*batchGroup(scene), "elsewhere", {0, 0, 5}, batchTint(0.9f));
    SceneMaterial lit = batchTint(0.9f);
    lit.lightingModel = SceneLightingModel::blinn;
    batchTriangle(*fills, "lit", {0, 0, 1}, lit);
    SceneMaterial opaque = batchTint(0.9f);
    opaque.diffuse.alpha = 1;
    batchTriangle(*fills, "opaque", {0, 0, 20}, opaque);

    SceneDrawBatches batches;
    const auto list = SceneDrawList::build(scene, *camera, {100, 100}, &batches);
    std::vector<std::string> names;
    for (const auto& item : list.items) names.push_back(item.name);
    // The joined a + b sorts at z = 0, the centre of its bounds: behind "other".
    EXPECT_EQ(names, (std::vector<std::string>{"opaque", "", "other", "lit", "elsewhere"}));
    const auto& joined = list.items[1];
    EXPECT_EQ(joined.batch, 1u);
    EXPECT_TRUE(joined.world.isIdentity());
    EXPECT_EQ(joined.geometry->vertices(),
              (BatchVertices{{0, 0, -10}, {1, 0, -10}, {0, 1, -10}, {4, 0, 10}, {5, 0, 10}, {4, 1, 10}}));
    EXPECT_EQ(joined.geometry->indices(), (BatchIndices{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(list.batchLength(1), 1u);
    EXPECT_EQ(batches.keptGeometryCount(), 1u);
}

// Markers of one parent and material sort at their joint centre and lie side
// by side, one run drawn by one call, even with another item between them
// in depth.
TEST(SceneDrawBatchesTest, MarkersOfOneNodeAndMaterialLieSideBySide) {
    Scene scene;
    auto camera = batchCamera(scene, {0, 0, 50});
    SceneMaterial wire = batchTint(1);
    wire.diffuse.alpha = 0.8f;
    wire.isDoubleSided = false;
    auto topology = batchGroup(scene);
    batchMarker(*topology, {0, 0, -10}, wire);
    batchMarker(*topology, {0, 0, 10}, wire);
    batchTriangle(*batchGroup(scene), "between", {0, 0, 1}, batchTint(0.5f));

    SceneDrawBatches batches;
    const auto list = SceneDrawList::build(scene, *camera, {100, 100}, &batches);
    ASSERT_EQ(list.items.size(), 3u);
    EXPECT_EQ(list.items[0].style, SceneDrawList::Style::sphereMarker);
    EXPECT_EQ(list.items[0].viewDepth, 50);
    EXPECT_EQ(list.batchLength(0), 2u);
    EXPECT_EQ(list.items[2].name, "between");
    // Markers need no joined geometry.
    EXPECT_EQ(batches.keptGeometryCount(), 0u);
}

// A joined geometry is made when its members or their places change, not
// when the camera moves; one no frame uses is let go.
TEST(SceneDrawBatchesTest, JoinedGeometryIsKeptUntilItsMembersChange) {
    Scene scene;
    auto camera = batchCamera(scene, {0, 0, 50});
    auto fills = batchGroup(scene);
    batchTriangle(*fills, "a", {0, 0, 0}, batchTint(0.9f));
    auto moved = batchTriangle(*fills, "b", {2, 0, 0}, batchTint(0.9f));
    SceneDrawBatches batches;
    auto joinedOf = [&] { return SceneDrawList::build(scene, *camera, {100, 100}, &batches).items.at(0).geometry; };

    const auto first = joinedOf();
    camera->setPosition({10, 20, 40});
    EXPECT_EQ(joinedOf(), first);
    moved->setPosition({3, 0, 0});
    const auto second = joinedOf();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->vertices()[3], Eigen::Vector3f(3, 0, 0));
    moved->removeFromParentNode();
    const auto alone = SceneDrawList::build(scene, *camera, {100, 100}, &batches);
    ASSERT_EQ(alone.items.size(), 1u);
    EXPECT_EQ(alone.items[0].name, "a");
    EXPECT_EQ(batches.keptGeometryCount(), 0u);
}

// Lines stay lines; a member's primitives naming a vertex past its own list
// are dropped before its indices are moved past the others'.
TEST(SceneDrawBatchesTest, JoinedGeometryKeepsEachMembersValidPrimitivesInPlace) {
    auto segment = SceneGeometry::lines(std::make_shared<const BatchVertices>(BatchVertices{{0, 0, 0}, {1, 0, 0}}),
                                        std::make_shared<const BatchIndices>(BatchIndices{0, 1, 1, 2}));
    Eigen::Matrix4f shifted = Eigen::Matrix4f::Identity();
    shifted.block<3, 1>(0, 3) = Eigen::Vector3f(0, 5, 0);
    shifted(0, 0) = 2;
    SceneDrawBatches::Joined members{{segment, segment}, {Eigen::Matrix4f::Identity(), shifted}, nullptr};
    const auto joined = SceneDrawBatches::joinedGeometry(members);
    EXPECT_TRUE(joined->isLines());
    EXPECT_EQ(joined->vertices(), (BatchVertices{{0, 0, 0}, {1, 0, 0}, {0, 5, 0}, {2, 5, 0}}));
    EXPECT_EQ(joined->indices(), (BatchIndices{0, 1, 2, 3}));
}
