/*
 * Builds small scenes and checks the list of draw items made from them: their order, style,
 * culling and colours, together with the lights and the projection. Most scene tests share one
 * camera at z = 50 looking down -z with clip planes at 1 and 100, so depths can be worked out by
 * hand. Nodes must be hung under the root before the list is built, and the tests read only the
 * finished list. The geometry tests skip the scene and examine what is prepared from a mesh for
 * drawing or upload: clamped counts, dropped primitives, joined line vertices and whether normals
 * can cancel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "Scene3D/Graph/Scene.hpp"
#include "Scene3D/Graph/SceneCamera.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SceneDrawList.hpp"

using namespace brenmoor;

namespace {

// Adds a unit box straight under the root, so call order is tree order. The node is returned for
// callers that change it afterwards, as the hidden box does.
std::shared_ptr<SceneNode> drawListBox(Scene& scene, const std::string& name, const Eigen::Vector3f& position,
                                       const SceneMaterial& material, int order = 0) {
    auto node = SceneNode::create(SceneGeometry::box({1, 1, 1}));
    node->setName(name);
    node->setPosition(position);
    node->setMaterials({material});
    node->setRenderingOrder(order);
    scene.rootNode()->addChildNode(node);
    return node;
}

// The alpha of 0.3 is what puts an item among the translucent ones; everything else stays at its
// default.
SceneMaterial translucentMaterial() {
    SceneMaterial material;
    material.diffuse = SceneColor::grey(0.5f, 0.3f);
    return material;
}

// The node is not turned, so it looks along its local -Z, which is world -z here. A point at
// height z therefore has view depth 50 - z.
std::shared_ptr<SceneNode> drawListCamera(Scene& scene) {
    auto camera = SceneNode::create();
    camera->setCamera(SceneCamera{.zNear = 1, .zFar = 100});
    camera->setPosition({0, 0, 50});
    scene.rootNode()->addChildNode(camera);
    return camera;
}

std::vector<std::string> drawnNames(const SceneDrawList& list) {
    std::vector<std::string> names;
    for (const auto& item : list.items) names.push_back(item.name);
    return names;
}

}  // namespace

// By rendering order; within one, opaque in tree order, then translucent from
// back to front, then what is drawn through everything; hidden subtrees never.
TEST(SceneDrawListTest, DrawsInRenderingOrderThenOpaqueTranslucentBackToFrontThenThroughEverything) {
    Scene scene;
    auto camera = drawListCamera(scene);
    SceneMaterial overlay;
    // Only the depth test is switched off. The material stays opaque, yet the item is drawn after
    // the translucent ones of its rendering order.
    overlay.readsFromDepthBuffer = false;
    // The boxes are added in an order that differs from the expected one, so plain tree order
    // could not pass.
    drawListBox(scene, "overlay", {0, 0, 0}, overlay);
    drawListBox(scene, "nearGlass", {0, 0, 20}, translucentMaterial());
    drawListBox(scene, "solidA", {0, 0, 0}, SceneMaterial{});
    drawListBox(scene, "farGlass", {0, 0, -20}, translucentMaterial());
    // Rendering order 100 outranks the kind of item: this translucent square comes after even the
    // overlay, which has order 0.
    drawListBox(scene, "planeSquare", {0, 0, 0}, translucentMaterial(), 100);
    drawListBox(scene, "solidB", {0, 0, 5}, SceneMaterial{});
    drawListBox(scene, "hidden", {0, 0, 0}, SceneMaterial{})->setHidden(true);

    const auto list = SceneDrawList::build(scene, *camera, {800, 600});
    // solidB is nearer than solidA but follows it, since opaque items keep tree order. The glass
    // boxes have depths 70 and 30, so the farther one comes first although it was added later.
    EXPECT_EQ(drawnNames(list),
              (std::vector<std::string>{"solidA", "solidB", "farGlass", "nearGlass", "overlay", "planeSquare"}));
    EXPECT_TRUE(list.eye.isApprox(Eigen::Vector3f(0, 0, 50)));
    EXPECT_TRUE(list.forward.isApprox(Eigen::Vector3f(0, 0, -1)));
}

TEST(SceneDrawListTest, GathersTheLightsWithTheirWorldDirections) {
    Scene scene;
    auto camera = drawListCamera(scene);
    // Ambient lights add up to one colour: 0.25 + 0.15 = 0.4 in each channel.
    for (float intensity : {0.25f, 0.15f}) {
        auto ambient = SceneNode::create();
        ambient->setLight(SceneLight{SceneLightType::ambient, intensity});
        scene.rootNode()->addChildNode(ambient);
    }
    auto sun = SceneNode::create();
    sun->setLight(SceneLight{SceneLightType::directional, 0.5f, {1, 0.5f, 0, 1}});
    sun->setPosition({0, 0, 10});
    // From (0, 0, 10) to (10, 0, 10) is straight along +x. With the node away from the origin, a
    // direction taken from its position or from the target alone would come out wrong.
    sun->lookAt({10, 0, 10}, Eigen::Vector3f::UnitZ());
    scene.rootNode()->addChildNode(sun);

    const auto list = SceneDrawList::build(scene, *camera, {1, 1});
    EXPECT_TRUE(list.ambient.isApprox(Eigen::Vector3f::Constant(0.4f)));
    ASSERT_EQ(list.directionalLights.size(), 1u);
    EXPECT_TRUE(list.directionalLights[0].direction.isApprox(Eigen::Vector3f::UnitX(), 1e-5f));
    // The intensity is multiplied into the colour channels, 0.5 × (1, 0.5, 0) = (0.5, 0.25, 0),
    // and the alpha stays 1.
    EXPECT_EQ(list.directionalLights[0].color, (SceneColor{0.5f, 0.25f, 0, 1}));
}

// A point on the near plane, on the far plane and at the top edge of the
// view map to OpenGL's clip-space bounds.
TEST(SceneDrawListTest, ProjectionsMapTheViewVolumeOntoClipSpace) {
    struct Case {
        SceneCamera camera;
        Eigen::Vector3f nearTop;
    };
    // The field of view is the full vertical angle, so its half, 30°, gives the top edge: at near
    // distance 2 that is 2 × 0.577 = 1.155.
    const float t = std::tan(30 * std::numbers::pi_v<float> / 180);
    const Case cases[] = {
        {SceneCamera{.zNear = 2, .zFar = 50, .fieldOfView = 60}, {0, 2 * t, -2}},
        {SceneCamera{.zNear = 2, .zFar = 50, .usesOrthographicProjection = true, .orthographicScale = 7}, {0, 7, -2}},
    };
    for (const auto& c : cases) {
        // The second argument is the width divided by the height.
        const Eigen::Matrix4f p = SceneDrawList::projectionMatrix(c.camera, 2);
        const Eigen::Vector4f nearTop = p * c.nearTop.homogeneous();
        // Clip coordinates become comparable only after division by w, which in a perspective
        // projection is the depth, 2 on the near plane.
        EXPECT_NEAR(nearTop.y() / nearTop.w(), 1, 1e-5f);
        EXPECT_NEAR(nearTop.z() / nearTop.w(), -1, 1e-5f);
        const Eigen::Vector4f farCentre = p * Eigen::Vector4f(0, 0, -50, 1);
        EXPECT_NEAR(farCentre.z() / farCentre.w(), 1, 1e-5f);
        // Twice as wide as high.
        const Eigen::Vector4f right = p * Eigen::Vector4f(c.nearTop.y() * 2, 0, -2, 1);
        // At an aspect of 2 the right edge is twice as far out as the top edge: x = 14 for the
        // orthographic scale of 7.
        EXPECT_NEAR(right.x() / right.w(), 1, 1e-5f);
    }
}

// Vertex and normal counts clamp to the shorter list; a triangle or segment
// naming a vertex past it is dropped, the rest kept in order.
TEST(SceneDrawListTest, DrawableGeometryClampsCountsAndDropsOutOfRangePrimitives) {
    using V = std::vector<Eigen::Vector3f>;
    using I = std::vector<std::uint32_t>;
    auto vertices = std::make_shared<const V>(V(5, Eigen::Vector3f::Zero()));
    // One normal fewer than there are vertices, so the usable count is 4 and index 4 is out of
    // range although a fifth vertex exists.
    auto normals = std::make_shared<const V>(V(4, Eigen::Vector3f::UnitZ()));
    auto triangles =
        SceneGeometry::triangles(vertices, normals, std::make_shared<const I>(I{0, 1, 2, 1, 2, 4, 3, 2, 1, 0}));
    auto drawable = DrawableGeometry::of(*triangles);
    EXPECT_EQ(drawable.vertexCount, 4u);
    EXPECT_TRUE(drawable.hasNormals);
    // Of the ten indices, (0, 1, 2) and (3, 2, 1) remain. (1, 2, 4) names a vertex past the
    // clamped count, and the final 0 does not make up a whole triangle.
    EXPECT_EQ(drawable.indices, (I{0, 1, 2, 3, 2, 1}));

    auto bare = DrawableGeometry::of(
        *SceneGeometry::triangles(vertices, std::make_shared<const V>(), std::make_shared<const I>(I{0, 1, 4})));
    // An empty list of normals means no normals and does not clamp the count to zero, so all five
    // vertices stay and index 4 is valid.
    EXPECT_EQ(bare.vertexCount, 5u);
    EXPECT_FALSE(bare.hasNormals);
    EXPECT_EQ(bare.indices, (I{0, 1, 4}));

    auto lines = DrawableGeometry::of(*SceneGeometry::lines(vertices, std::make_shared<const I>(I{0, 4, 4, 5, 1})));
    // (4, 5) reaches past the five vertices, and the last index has no partner.
    EXPECT_EQ(lines.indices, (I{0, 4}));
}

// A mesh's normals are taken as interpolated only when no triangle's normals
// can cancel: each two of a triangle's normals at an acute angle.
TEST(SceneDrawListTest, NormalsNeverCancelOnlyWhenEachTrianglesNormalsMakeAcuteAngles) {
    using V = std::vector<Eigen::Vector3f>;
    using I = std::vector<std::uint32_t>;
    const Eigen::Vector3f z = Eigen::Vector3f::UnitZ();
    // Leans 45° from z, so its dot product with z is about 0.707: clearly acute.
    const Eigen::Vector3f tilted = Eigen::Vector3f(1, 0, 1).normalized();
    // Three vertices weigh a triangle's normals into an interpolated one. It can shrink to zero
    // only if some pair is at a right angle or wider, so one such pair in any triangle that is
    // drawn makes the answer false. The tiny normals all point the same way, but their dot
    // products are about 1e-14, too close to zero to count as acute.
    const struct {
        const char* what;
        V normals;
        I indices;
        bool neverCancel;
    } cases[] = {
        {"one direction", {z, z, z, z}, {0, 1, 2, 0, 2, 3}, true},
        {"a smooth bend", {z, tilted, z, tilted}, {0, 1, 2, 0, 2, 3}, true},
        {"a normal at a right angle", {z, Eigen::Vector3f::UnitX(), z, z}, {0, 1, 2}, false},
        {"opposite normals", {z, -z, z, z}, {0, 1, 2}, false},
        {"a zero normal", {z, Eigen::Vector3f::Zero(), z, z}, {0, 1, 2}, false},
        {"an opposite normal in the second triangle", {z, z, z, -z}, {0, 1, 2, 0, 2, 3}, false},
        // Four vertices: the triangle naming the fifth normal is dropped.
        {"a dropped triangle's normal", {z, z, z, z, -z}, {0, 1, 2, 0, 1, 4}, true},
        {"a vertex no triangle uses", {z, z, z, -z}, {0, 1, 2}, true},
        {"tiny normals", V(4, z * 1e-7f), {0, 1, 2}, false},
    };
    // All positions coincide, which shows that the answer depends on normals and indices and not
    // on the triangles' shape.
    auto vertices = std::make_shared<const V>(V(4, Eigen::Vector3f::Zero()));
    for (const auto& c : cases) {
        auto geometry = SceneGeometry::triangles(
            vertices, std::make_shared<const V>(c.normals), std::make_shared<const I>(c.indices));
        EXPECT_EQ(DrawableGeometry::of(*geometry).normalsNeverCancel, c.neverCancel) << c.what;
    }
    auto bare = SceneGeometry::triangles(vertices, std::make_shared<const V>(), std::make_shared<const I>(I{0, 1, 2}));
    // Without normals there is nothing to interpolate, so the answer is false and not vacuously
    // true.
    EXPECT_FALSE(DrawableGeometry::of(*bare).normalsNeverCancel);
}

// Uploaded lines: a segment starting exactly where the one before it ends
// shares that vertex; every segment keeps its two end positions, in order,
// so what is drawn is unchanged.
TEST(SceneDrawListTest, UploadedLinesShareTheVertexWhereOneSegmentEndsAndTheNextStarts) {
    using V = std::vector<Eigen::Vector3f>;
    using I = std::vector<std::uint32_t>;
    // Five distinct points, so equal positions in a case always mean a deliberate repeat.
    const Eigen::Vector3f a(0, 0, 0), b(1, 0, 0), c(1, 1, 0), d(0, 1, 0), e(5, 5, 5);
    struct Case {
        const char* what;
        V vertices;
        I indices;
        std::size_t uploadedVertices;
    };
    // Only neighbouring segments are joined. The closed square needs a, b, c, d and then a once
    // more, five vertices, because its last end is not tied back to its first start. In the two
    // pieces, a, b, c and d, e share nothing, which also makes five.
    const std::vector<Case> cases{
        {"a closed square as separate segments", {a, b, b, c, c, d, d, a}, {0, 1, 2, 3, 4, 5, 6, 7}, 5},
        {"two separate pieces", {a, b, b, c, d, e}, {0, 1, 2, 3, 4, 5}, 5},
        {"a segment and its reverse", {a, b, b, a}, {0, 1, 2, 3}, 3},
        {"nothing joins", {a, b, c, d}, {0, 1, 2, 3}, 4},
        {"a segment past the vertices dropped", {a, b, b, c}, {0, 1, 2, 3, 1, 9}, 3},
        {"shared indices", {a, b, c}, {0, 1, 1, 2}, 3},
    };
    for (const auto& test : cases) {
        auto geometry =
            SceneGeometry::lines(std::make_shared<const V>(test.vertices), std::make_shared<const I>(test.indices));
        const DrawableGeometry plain = DrawableGeometry::of(*geometry);
        const DrawableGeometry uploaded = DrawableGeometry::forUpload(*geometry);
        // An empty joinedVertices means the geometry's own vertices are the ones uploaded, so the
        // indices then refer to those.
        const V& positions = uploaded.joinedVertices.empty() ? test.vertices : uploaded.joinedVertices;
        EXPECT_EQ(uploaded.vertexCount, test.uploadedVertices) << test.what;
        // This has to stop the test on failure, since the loop below reads both index lists at the
        // same position.
        ASSERT_EQ(uploaded.indices.size(), plain.indices.size()) << test.what;
        for (std::size_t k = 0; k < plain.indices.size(); ++k) {
            ASSERT_LT(uploaded.indices[k], uploaded.vertexCount) << test.what;
            // Compares positions and not indices: joining may renumber the vertices, but each
            // corner must still lie where it did.
            EXPECT_EQ(positions[uploaded.indices[k]], test.vertices[plain.indices[k]]) << test.what << " corner " << k;
        }
    }
    // Triangles are uploaded as they stand.
    auto triangles = SceneGeometry::triangles(
        std::make_shared<const V>(V{a, b, c, c, d, a}), nullptr, std::make_shared<const I>(I{0, 1, 2, 3, 4, 5}));
    // The list repeats both c and a, yet all six vertices remain, as joining applies to lines
    // only.
    EXPECT_TRUE(DrawableGeometry::forUpload(*triangles).joinedVertices.empty());
    EXPECT_EQ(DrawableGeometry::forUpload(*triangles).vertexCount, 6u);
}

namespace {

// Makes an unlit sphere of radius 0.5. Position and scale go into one matrix, so a caller can also
// stretch the sphere unevenly.
std::shared_ptr<SceneNode> drawListMarker(Scene& scene, const Eigen::Vector3f& position, const SceneColor& color,
                                          const Eigen::Vector3f& scale = Eigen::Vector3f::Ones()) {
    auto node = SceneNode::create(SceneGeometry::sphere(0.5f));
    SceneMaterial material;
    material.lightingModel = SceneLightingModel::constant;
    material.diffuse = color;
    node->setMaterials({material});
    Eigen::Matrix4f transform = Eigen::Matrix4f::Identity();
    transform.block<3, 3>(0, 0) = scale.asDiagonal();
    transform.block<3, 1>(0, 3) = position;
    node->setTransform(transform);
    scene.rootNode()->addChildNode(node);
    return node;
}

}  // namespace

// Unlit spheres moved and scaled alike on every axis are markers, drawn a run
// of one material at a time in their order; anything else is drawn alone.
TEST(SceneDrawListTest, UnlitSpheresInARowOfOneMaterialAreDrawnTogether) {
    Scene scene;
    auto camera = drawListCamera(scene);
    const SceneColor red{1, 0, 0, 1}, green{0, 1, 0, 1};
    // Twice the size of the next red sphere, to show that markers in one run may differ in scale.
    drawListMarker(scene, {0, 0, 0}, red, {2, 2, 2});
    drawListMarker(scene, {1, 0, 0}, red);
    drawListMarker(scene, {2, 0, 0}, green);
    drawListMarker(scene, {3, 0, 0}, green);
    // Opaque items keep tree order, so the lit box stands between green spheres and splits what
    // would otherwise be a longer run.
    drawListBox(scene, "lit", {0, 0, 0}, SceneMaterial{});
    drawListMarker(scene, {4, 0, 0}, green);
    // Stretched along y, it is no longer a sphere and a centre with one radius cannot describe it;
    // it falls back to flat triangles and a run of its own.
    drawListMarker(scene, {5, 0, 0}, green, {1, 2, 1});
    const auto list = SceneDrawList::build(scene, *camera, {100, 100});
    std::vector<std::size_t> runs;
    // Steps from run to run, which relies on every valid index having a length of at least 1; a
    // length of 0 inside the list would loop forever.
    for (std::size_t i = 0; i < list.items.size(); i += list.batchLength(i)) runs.push_back(list.batchLength(i));
    EXPECT_EQ(runs, (std::vector<std::size_t>{2, 2, 1, 1, 1}));
    using Style = SceneDrawList::Style;
    std::vector<Style> styles;
    for (const auto& item : list.items) styles.push_back(item.style);
    EXPECT_EQ(styles, (std::vector<Style>{Style::sphereMarker, Style::sphereMarker, Style::sphereMarker,
                                          Style::sphereMarker, Style::shaded, Style::sphereMarker, Style::flat}));
    // Centre and radius in one vector: the radius of 0.5 times the scale of 2 gives 1.
    EXPECT_TRUE(SceneDrawList::markerSphere(list.items[0]).isApprox(Eigen::Vector4f(0, 0, 0, 1)));
    // One past the last item there is no run, so the length is 0 and no item is read.
    EXPECT_EQ(list.batchLength(list.items.size()), 0u);

    // A translucent sphere seen from both sides keeps its triangles.
    SceneMaterial glass;
    glass.lightingModel = SceneLightingModel::constant;
    glass.diffuse = SceneColor::grey(0.5f, 0.5f);
    glass.isDoubleSided = true;
    // Through translucent glass the far inner side would show as well, and that needs the real
    // triangles.
    EXPECT_EQ(SceneDrawList::styleOf(*SceneGeometry::sphere(1), glass, Eigen::Matrix4f::Identity()), Style::flat);
    glass.isDoubleSided = false;
    EXPECT_EQ(
        SceneDrawList::styleOf(*SceneGeometry::sphere(1), glass, Eigen::Matrix4f::Identity()), Style::sphereMarker);
    // The field preview program takes precedence: the same sphere and material were a marker just
    // before.
    glass.usesFieldPreviewProgram = true;
    EXPECT_EQ(
        SceneDrawList::styleOf(*SceneGeometry::sphere(1), glass, Eigen::Matrix4f::Identity()), Style::fieldPreview);
}

// Back faces are left out where no one could see them: behind the front faces
// of a closed opaque surface wholly beyond the near plane, or on a one-sided
// material; never on a translucent, mirrored, open or cut surface.
TEST(SceneDrawListTest, BackFacesAreCulledOnlyWhereFrontFacesHideThem) {
    SceneMaterial solid;
    // With both sides asked for, culling in the cases using this material must follow from the
    // geometry and its place, not from the material being one-sided.
    solid.isDoubleSided = true;
    SceneMaterial glass = translucentMaterial();
    glass.isDoubleSided = true;
    SceneMaterial oneSided;
    SceneMaterial unlit = solid;
    unlit.lightingModel = SceneLightingModel::constant;
    const Eigen::Vector3f one = Eigen::Vector3f::Ones();
    struct Case {
        const char* name;
        std::shared_ptr<const SceneGeometry> geometry;
        SceneMaterial material;
        Eigen::Vector3f position;
        Eigen::Vector3f scale;
        bool culls;
    };
    const auto box = SceneGeometry::box({1, 1, 1});
    // The eye is at z = 50 and the near plane at z = 49. The box at 49.2 spans 48.7 to 49.7, so
    // the plane cuts it open and its inside can show; scaled by 200 it spans -100 to 100 and holds
    // the eye. Mirroring on one axis reverses the triangles' winding, so front and back change
    // places.
    const std::vector<Case> cases{
        {"closed opaque box", box, solid, {0, 0, 0}, one, true},
        {"closed unlit box", box, unlit, {0, 0, 0}, one, true},
        {"translucent box", box, glass, {0, 0, 0}, one, false},
        {"box the eye is in", box, solid, {0, 0, 0}, {200, 200, 200}, false},
        {"box the near plane cuts", box, solid, {0, 0, 49.2f}, one, false},
        {"mirrored box", box, solid, {0, 0, 0}, {-1, 1, 1}, false},
        {"open square", SceneGeometry::plane(1, 1), solid, {0, 0, 0}, one, false},
        {"one-sided square", SceneGeometry::plane(1, 1), oneSided, {0, 0, 0}, one, true},
    };
    for (const auto& c : cases) {
        // Each case gets its own scene, so the list holds exactly one item and no earlier node is
        // left in it.
        Scene scene;
        auto camera = drawListCamera(scene);
        auto node = SceneNode::create(c.geometry);
        node->setMaterials({c.material});
        Eigen::Matrix4f transform = Eigen::Matrix4f::Identity();
        transform.block<3, 3>(0, 0) = c.scale.asDiagonal();
        transform.block<3, 1>(0, 3) = c.position;
        node->setTransform(transform);
        scene.rootNode()->addChildNode(node);
        const auto list = SceneDrawList::build(scene, *camera, {100, 100});
        ASSERT_EQ(list.items.size(), 1u) << c.name;
        EXPECT_EQ(list.items[0].cullsBackFaces, c.culls) << c.name;
    }
}

// A lit translucent square without a highlight is drawn unlit in the colour
// the lit program gives the side the eye sees: glow, ambient and each light's
// diffuse share; anything whose shade varies over it keeps the lit program.
TEST(SceneDrawListTest, ALitSquareWithoutHighlightIsDrawnInTheColourOfTheSideSeen) {
    SceneMaterial tint;
    tint.diffuse = {0.4f, 0.6f, 0.8f, 0.15f};
    // The emission's alpha acts as its strength: 0.1 × 0.5 = 0.05 of red is added.
    tint.emission = {0.1f, 0, 0, 0.5f};
    tint.isDoubleSided = true;
    tint.writesToDepthBuffer = false;
    SceneMaterial shiny = tint;
    // A highlight depends on the angle to the eye and so varies across the square; one flat colour
    // could not stand in for it.
    shiny.specular = {1, 1, 1, 1};
    struct Case {
        const char* name;
        std::shared_ptr<const SceneGeometry> geometry;
        SceneMaterial material;
        Eigen::Vector3f scale;
        float eyeZ;
        std::optional<SceneColor> unlit;
    };
    // A flat square has a single normal and directional lights have a single direction, so without
    // a highlight the shade is the same all over. The box fails this because its faces have
    // different normals.
    const auto square = SceneGeometry::plane(4, 4);
    const Eigen::Vector3f one = Eigen::Vector3f::Ones();
    // For the front, red is 0.05 + 1.25 × 0.4 = 0.55, green 1.25 × 0.6 = 0.75 and blue 1.25 × 0.8
    // = 1. For the back only 0.25 of the diffuse counts: 0.05 + 0.1 = 0.15, then 0.15 and 0.2.
    // Stretching within the plane leaves the normal, and so the colour, unchanged.
    const std::vector<Case> cases{
        // Lit from +z: 0.05 glow + (0.25 ambient + 1 light) × diffuse.
        {"front", square, tint, one, 50, SceneColor{0.55f, 0.75f, 1.0f, 0.15f}},
        // From behind the light lies on the far side: ambient alone.
        {"back", square, tint, one, -50, SceneColor{0.15f, 0.15f, 0.2f, 0.15f}},
        {"stretched", square, tint, {3, 0.5f, 1}, 50, SceneColor{0.55f, 0.75f, 1.0f, 0.15f}},
        {"highlight", square, shiny, one, 50, std::nullopt},
        {"mirrored", square, tint, {-1, 1, 1}, 50, std::nullopt},
        {"box", SceneGeometry::box({1, 1, 1}), tint, one, 50, std::nullopt},
    };
    for (const auto& c : cases) {
        Scene scene;
        auto ambient = SceneNode::create();
        ambient->setLight(SceneLight{SceneLightType::ambient, 0.25f});
        scene.rootNode()->addChildNode(ambient);
        auto sun = SceneNode::create();
        // The node is not turned, so the light travels along -z and meets the square's +z side
        // head on, with a diffuse factor of 1.
        sun->setLight(SceneLight{SceneLightType::directional, 1});
        scene.rootNode()->addChildNode(sun);
        auto camera = drawListCamera(scene);
        camera->setPosition({0, 0, c.eyeZ});
        // For the eye at z = -50 the camera has to be turned round, as by default it would look
        // away from the square.
        camera->lookAt({0, 0, 0}, Eigen::Vector3f::UnitY());
        auto node = SceneNode::create(c.geometry);
        node->setMaterials({c.material});
        Eigen::Matrix4f transform = Eigen::Matrix4f::Identity();
        transform.block<3, 3>(0, 0) = c.scale.asDiagonal();
        node->setTransform(transform);
        scene.rootNode()->addChildNode(node);
        const auto list = SceneDrawList::build(scene, *camera, {100, 100});
        ASSERT_EQ(list.items.size(), 1u) << c.name;
        const auto& item = list.items[0];
        // Replacing the lit program must not change when the item is drawn, so both outcomes stay
        // in the transparent pass.
        EXPECT_EQ(item.pass, SceneDrawList::Pass::transparent) << c.name;
        if (!c.unlit) {
            EXPECT_EQ(item.style, SceneDrawList::Style::shaded) << c.name;
            // Where the lit program is kept, the material must arrive unchanged, with no colour
            // worked into it.
            EXPECT_EQ(item.material, c.material) << c.name;
            // There is no expected colour in these cases, and the checks below read it.
            continue;
        }
        EXPECT_EQ(item.style, SceneDrawList::Style::flat) << c.name;
        EXPECT_EQ(item.material.lightingModel, SceneLightingModel::constant) << c.name;
        const SceneColor& d = item.material.diffuse;
        EXPECT_TRUE(Eigen::Vector4f(d.red, d.green, d.blue, d.alpha)
                        .isApprox(Eigen::Vector4f(c.unlit->red, c.unlit->green, c.unlit->blue, c.unlit->alpha), 1e-5f))
            << c.name << ": " << d.red << " " << d.green << " " << d.blue << " " << d.alpha;
        // The glow is already part of the diffuse colour; left in the emission as well, it would
        // be added a second time.
        EXPECT_EQ(item.material.emission, (SceneColor{0, 0, 0, 1})) << c.name;
    }
}
