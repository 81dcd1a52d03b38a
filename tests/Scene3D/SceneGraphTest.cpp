/*
 * Checks scene nodes and ray picking, from one node's transform up to thousands of triangles. The
 * node tests fix how a child's transform composes with its parent's and how primitives lie in
 * their own space. The picking tests build small trees, make a ray by hand or from a camera and a
 * viewport point, and compare the hits by node name, triangle index and distance. Where both pick
 * methods run on one ray, the brute force scan is the reference that the bounding volume tree has
 * to match. One further test counts how often a scene announces the changes of its nodes.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <random>

#include "ChangeCount.hpp"
#include "Scene3D/Graph/Scene.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/Graph/ScenePicking.hpp"
#include "Scene3D/Graph/TriangleBVH.hpp"

using namespace brenmoor;

namespace {

using GraphVertices = std::vector<Eigen::Vector3f>;
using GraphIndices = std::vector<std::uint32_t>;

// Takes the arrays by value, so a test can build several meshes from the same vectors. The
// geometry then shares them as constant data, and three consecutive indices make one triangle.
std::shared_ptr<const SceneGeometry> graphMesh(GraphVertices vertices, GraphIndices indices) {
    return SceneGeometry::triangles(std::make_shared<const GraphVertices>(std::move(vertices)), nullptr,
                                    std::make_shared<const GraphIndices>(std::move(indices)));
}

// Nodes are single-sided unless asked otherwise, so a ray through a closed box reports the face it
// enters and not the one it leaves. The name is what the tests later recognise a hit by.
std::shared_ptr<SceneNode> graphNode(std::shared_ptr<const SceneGeometry> geometry, std::string name,
                                     bool doubleSided = false) {
    auto node = SceneNode::create(std::move(geometry));
    node->setName(std::move(name));
    SceneMaterial material;
    material.isDoubleSided = doubleSided;
    node->setMaterials({material});
    return node;
}

// Keeps the order of the hits, so comparing the result checks which nodes were met and their
// sorting at once. An unnamed node shows as "?" and still takes its place in the list.
std::vector<std::string> graphHitNames(const std::vector<SceneHit>& hits) {
    std::vector<std::string> names;
    for (const auto& hit : hits) names.push_back(hit.node->name().value_or("?"));
    return names;
}

}  // namespace

TEST(SceneGraph, ChildWorldPositionIsParentTransformTimesLocalPoint) {
    auto parent = SceneNode::create();
    parent->setEulerAngles({0, 0, std::numbers::pi_v<float> / 2});
    parent->setPosition({10, 0, 0});
    auto child = SceneNode::create();
    child->setPosition({1, 2, 3});
    parent->addChildNode(child);
    // The quarter turn about z takes (1, 2, 3) to (-2, 1, 3), and the parent's position then adds
    // 10 to x, which gives (8, 1, 3). The literal below guards against a transform and a world
    // position that are wrong in the same way.
    Eigen::Vector4f expected = parent->transform() * Eigen::Vector4f(1, 2, 3, 1);
    EXPECT_TRUE(child->worldPosition().isApprox(expected.head<3>(), 1e-5f));
    EXPECT_TRUE(child->worldPosition().isApprox(Eigen::Vector3f(8, 1, 3), 1e-5f));

    // Moving a node to another parent takes it from the first.
    auto other = SceneNode::create();
    other->addChildNode(child);
    EXPECT_TRUE(parent->childNodes().empty());
    EXPECT_EQ(child->parent(), other.get());
    child->removeFromParentNode();
    EXPECT_TRUE(other->childNodes().empty());
    // Without a parent the world position falls back to the child's own position, which the moves
    // between parents left alone.
    EXPECT_TRUE(child->worldPosition().isApprox(Eigen::Vector3f(1, 2, 3)));
}

TEST(SceneGraph, LookAtTurnsTheLocalFrontToTheTargetWithUpKept) {
    auto camera = SceneNode::create();
    camera->setPosition({300, -300, 300});
    // The arguments are the target, the world's up direction and the local axis that has to point
    // at the target. A camera looks along its own -z, hence the negative unit vector.
    camera->lookAt({0, 0, 0}, Eigen::Vector3f::UnitZ(), -Eigen::Vector3f::UnitZ());
    Eigen::Matrix3f rotation = camera->transform().block<3, 3>(0, 0);
    EXPECT_TRUE((rotation * -Eigen::Vector3f::UnitZ()).isApprox(Eigen::Vector3f(-1, 1, -1).normalized(), 1e-5f));
    // The view falls along (-1, 1, -1), so the camera's up axis cannot be vertical: its z is about
    // 0.82, the square root of 2/3. The bound of 0.5 only has to rule out a camera that is upside
    // down or on its side.
    EXPECT_GT((rotation * Eigen::Vector3f::UnitY()).z(), 0.5f);
    EXPECT_NEAR((rotation * Eigen::Vector3f::UnitX()).z(), 0, 1e-5f);  // no roll
    // A determinant of 1 means a pure rotation; a mirrored basis could pass the direction checks
    // above but would give -1.
    EXPECT_NEAR(rotation.determinant(), 1, 1e-5f);
}

TEST(SceneGraph, PrimitivesAreCentredWithTheirAxes) {
    auto cylinder = SceneNode::create(SceneGeometry::cylinder(0.5f, 100));
    cylinder->setEulerAngles({std::numbers::pi_v<float> / 2, 0, 0});
    cylinder->setPosition({0, 0, 50});
    auto box = *cylinder->boundingBox();
    // The box is in the node's local space: the cylinder still runs along y from -50 to 50,
    // although the node is turned and moved.
    EXPECT_TRUE(box.min().isApprox(Eigen::Vector3f(-0.5f, -50, -0.5f)));
    // The turn about x takes local +y to world +z, so the upper end (0, 50, 0) lands at z = 50 +
    // 50 = 100.
    Eigen::Vector4f top = cylinder->worldTransform() * Eigen::Vector4f(0, 50, 0, 1);
    EXPECT_TRUE(top.head<3>().isApprox(Eigen::Vector3f(0, 0, 100), 1e-4f));
    EXPECT_FALSE(SceneNode::create()->boundingBox());
    auto plane = SceneGeometry::plane(200, 100);
    EXPECT_TRUE(plane->boundingBox().max().isApprox(Eigen::Vector3f(100, 50, 0)));
}

TEST(ScenePicking, BoxesBehindAHiddenSphereAreHitNearThenFarInBothProjections) {
    Scene scene;
    auto camera = SceneNode::create();
    camera->setCamera(SceneCamera{.zNear = 0.1, .zFar = 1000, .orthographicScale = 20});
    scene.rootNode()->addChildNode(camera);
    auto sphere = graphNode(SceneGeometry::sphere(2), "sphere");
    sphere->setPosition({0.37f, 0.21f, -5});
    sphere->setHidden(true);
    auto near = graphNode(SceneGeometry::box({2, 2, 2}), "near");
    // Off the axis a little, so that the ray misses the faces' diagonals.
    near->setPosition({0.3f, 0.1f, -10});
    auto far = graphNode(SceneGeometry::box({2, 2, 2}), "far");
    far->setPosition({0.3f, 0.1f, -20});
    // A line list on the axis is never hit.
    auto lines =
        graphNode(SceneGeometry::lines(std::make_shared<const GraphVertices>(GraphVertices{{0, 0, -1}, {0, 0, -30}}),
                                       std::make_shared<const GraphIndices>(GraphIndices{0, 1})),
                  "lines");
    // Added farthest first: the order comes from distance, not the tree.
    for (const auto& node : {far, near, sphere, lines}) scene.rootNode()->addChildNode(node);

    for (bool orthographic : {false, true}) {
        // The settings are copied, changed and set again, so the two passes differ in the
        // projection alone.
        auto settings = *camera->camera();
        settings.usesOrthographicProjection = orthographic;
        camera->setCamera(settings);
        for (auto method : {ScenePickMethod::boundingVolumeHierarchy, ScenePickMethod::bruteForce}) {
            // The middle of an 800 by 600 viewport gives a ray straight down the camera's -z axis
            // in both projections, so one set of expected distances serves both.
            SceneRay ray = ScenePicking::rayThroughViewportPoint(*camera, {800, 600}, {400, 300});
            auto hits = ScenePicking::hitTest(*scene.rootNode(), ray, method);
            ASSERT_EQ(graphHitNames(hits), (std::vector<std::string>{"near", "far"})) << orthographic;
            // The near box is centred at z = -10 and is 2 deep, so its front face lies at -9. The
            // far box gives 19 in the same way.
            EXPECT_NEAR(hits[0].distance, 9, 1e-4f);
            EXPECT_NEAR(hits[1].distance, 19, 1e-4f);
            EXPECT_TRUE(hits[0].worldPoint.isApprox(Eigen::Vector3f(0, 0, -9), 1e-4f));
        }
    }
    // The sphere stood in the ray's way all along, so only its hidden state kept it out of the
    // earlier hits.
    sphere->setHidden(false);
    auto hits = ScenePicking::hitTest(
        *scene.rootNode(), ScenePicking::rayThroughViewportPoint(*camera, {800, 600}, {400, 300}));
    EXPECT_EQ(graphHitNames(hits), (std::vector<std::string>{"sphere", "near", "far"}));
}

TEST(ScenePicking, ViewportCornersSpanTheFieldOfViewAndTheOrthographicScale) {
    auto camera = SceneNode::create();
    camera->setCamera(SceneCamera{.fieldOfView = 60, .orthographicScale = 10});
    SceneRay top = ScenePicking::rayThroughViewportPoint(*camera, {400, 200}, {200, 0});
    // The field of view is vertical: the middle of the top edge lies half of 60 degrees above the
    // axis, which is pi / 6.
    EXPECT_NEAR(std::atan2(top.direction.y(), -top.direction.z()), std::numbers::pi / 6, 1e-5);
    auto settings = *camera->camera();
    settings.usesOrthographicProjection = true;
    camera->setCamera(settings);
    SceneRay corner = ScenePicking::rayThroughViewportPoint(*camera, {400, 200}, {0, 200});
    // The orthographic scale is half the visible height. Viewport y grows downwards, so (0, 200)
    // is the lower left corner: y is -10, and x is -10 times the aspect ratio 400 / 200, which is
    // -20.
    EXPECT_TRUE(corner.origin.isApprox(Eigen::Vector3f(-20, -10, 0)));
    EXPECT_TRUE(corner.direction.isApprox(-Eigen::Vector3f::UnitZ()));
}

TEST(ScenePicking, MeshHitsNameTheirTriangleAndFacing) {
    // Triangle 0 faces +z (counter-clockwise from above), triangle 1 faces -z
    // at z = -1, and triangle 2 names a vertex that does not exist.
    GraphVertices vertices{{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, {-1, -1, -1}, {1, -1, -1}, {0, 1, -1}};
    // Index 9 is past the six vertices. Triangle 2 has to be left out by both methods without
    // shifting the numbers of the others.
    GraphIndices indices{0, 1, 2, 3, 5, 4, 0, 1, 9};
    SceneRay down{{0, 0, 5}, {0, 0, -1}};
    for (bool doubleSided : {false, true}) {
        auto node = graphNode(graphMesh(vertices, indices), "mesh", doubleSided);
        for (auto method : {ScenePickMethod::boundingVolumeHierarchy, ScenePickMethod::bruteForce}) {
            auto hits = ScenePicking::hitTest(*node, down, method);
            // The ray comes from above, so triangle 1 shows its back and counts only for a
            // double-sided material. It lies at distance 6, behind triangle 0 at 5.
            ASSERT_EQ(hits.size(), doubleSided ? 2u : 1u);
            EXPECT_EQ(hits[0].triangleIndex, 0u);
            EXPECT_NEAR(hits[0].distance, 5, 1e-5f);
            if (doubleSided) {
                EXPECT_EQ(hits[1].triangleIndex, 1u);
            }
        }
    }
    // The second triangle seen from below is a front face.
    auto node = graphNode(graphMesh(vertices, indices), "mesh");
    auto hits = ScenePicking::hitTest(*node, SceneRay{{0, 0, -5}, {0, 0, 1}});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].triangleIndex, 1u);
}

TEST(ScenePicking, TreeAndPlainScanFindTheSameHitsOnATransformedSoup) {
    // The fixed seed repeats the same soup with one toolchain. The standard leaves the
    // distributions' exact output to the library, so no expectation below names a particular
    // triangle or count.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-10, 10);
    std::uniform_real_distribution<float> offset(-1, 1);
    GraphVertices vertices;
    GraphIndices indices;
    for (std::uint32_t t = 0; t < 3000; ++t) {
        Eigen::Vector3f centre(coordinate(random), coordinate(random), coordinate(random));
        for (int corner = 0; corner < 3; ++corner) {
            vertices.push_back(centre + Eigen::Vector3f(offset(random), offset(random), offset(random)));
            indices.push_back(static_cast<std::uint32_t>(vertices.size() - 1));
        }
    }
    auto geometry = graphMesh(vertices, indices);
    auto parent = SceneNode::create();
    parent->setEulerAngles({0.3f, -0.7f, 1.1f});
    parent->setPosition({5, -2, 1});
    auto node = graphNode(geometry, "soup", true);
    parent->addChildNode(node);
    // The tree is built on demand: the geometry has none until picking asks for it, and it keeps
    // the one it got, as the check after the loop shows.
    EXPECT_FALSE(geometry->hasBoundingVolumeHierarchy());
    std::size_t total = 0;
    for (int i = 0; i < 200; ++i) {
        SceneRay ray{{coordinate(random), coordinate(random), 40},
                     Eigen::Vector3f(offset(random), offset(random), -4).normalized()};
        auto tree = ScenePicking::hitTest(*parent, ray);
        auto plain = ScenePicking::hitTest(*parent, ray, ScenePickMethod::bruteForce);
        ASSERT_EQ(tree.size(), plain.size());
        for (std::size_t k = 0; k < tree.size(); ++k) {
            EXPECT_EQ(tree[k].triangleIndex, plain[k].triangleIndex);
            // The distances are compared exactly, without a tolerance. Both methods therefore have
            // to run the same arithmetic for each triangle, and the tree may only decide which
            // triangles are tried.
            EXPECT_EQ(tree[k].distance, plain[k].distance);
        }
        total += tree.size();
    }
    // Without enough hits the comparison above would pass on empty lists and prove nothing.
    EXPECT_GT(total, 100u);
    EXPECT_TRUE(geometry->hasBoundingVolumeHierarchy());
    EXPECT_GT(geometry->boundingVolumeHierarchy().nodeCount(), 100u);
}

TEST(Scene, ChangesOfItsNodesAreAnnouncedOncePerTurn) {
    Scene scene;
    ChangeCount changes(scene.didChange);
    auto group = SceneNode::create();
    scene.rootNode()->addChildNode(group);
    auto node = SceneNode::create();
    group->addChildNode(node);
    node->setHidden(true);
    node->setPosition({1, 2, 3});
    // Four changes, two added nodes and two new properties, arrive as one announcement. Each call
    // of emitted() counts only what came since the call before, which is why the last one here can
    // expect 0.
    EXPECT_EQ(changes.emitted(), 1);
    // A detached node no longer reaches the scene.
    node->removeFromParentNode();
    EXPECT_EQ(changes.emitted(), 1);
    node->setHidden(false);
    EXPECT_EQ(changes.emitted(), 0);
}

TEST(ScenePicking, TreeKeepsHitsOnTheFacesOfItsBoxes) {
    // A flat grid of unit squares: every leaf box is flat and shares its
    // sides with grid lines, so rays through grid lines meet triangles right
    // on box faces, where rounding of the box test must not cull them.
    GraphVertices vertices;
    GraphIndices indices;
    constexpr int side = 40;
    for (int j = 0; j <= side; ++j) {
        for (int i = 0; i <= side; ++i) vertices.emplace_back(static_cast<float>(i), static_cast<float>(j), 0.0f);
    }
    for (std::uint32_t j = 0; j < side; ++j) {
        for (std::uint32_t i = 0; i < side; ++i) {
            std::uint32_t a = j * (side + 1) + i;
            // Each square is split along its diagonal into two triangles, counter-clockwise seen
            // from +z, where the rays start. With 41 vertices in a row, the square at i = 1, j = 2
            // has a = 83 and the triangles 83, 84, 125 and 83, 125, 124.
            indices.insert(indices.end(), {a, a + 1, a + side + 2, a, a + side + 2, a + side + 1});
        }
    }
    auto node = graphNode(graphMesh(vertices, indices), "grid");
    std::mt19937 random(11);
    std::uniform_real_distribution<float> along(0.5f, side - 0.5f);
    std::uniform_int_distribution<int> line(1, side - 1);
    int missed = 0;
    for (int k = 0; k < 4000; ++k) {
        Eigen::Vector3f origin(13.3f, -20.7f, 30.1f);
        // Odd turns aim at a line of constant x and even turns at one of constant y. The lines run
        // from 1 to 39, so the target is inside the grid and never on its rim.
        Eigen::Vector3f target = k % 2 ? Eigen::Vector3f(static_cast<float>(line(random)), along(random), 0)
                                       : Eigen::Vector3f(along(random), static_cast<float>(line(random)), 0);
        SceneRay ray{origin, (target - origin).normalized()};
        auto tree = ScenePicking::hitTest(*node, ray);
        auto plain = ScenePicking::hitTest(*node, ray, ScenePickMethod::bruteForce);
        // Only the counts are compared: on a shared edge rounding decides whether one or both
        // neighbours are hit, and the tree has to agree with the scan whatever that gives.
        missed += tree.size() != plain.size();
    }
    EXPECT_EQ(missed, 0);
}
