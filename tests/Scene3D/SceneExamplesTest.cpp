#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ExampleDesignRun.hpp"
#include "Scene3D/Graph/Scene.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/Graph/ScenePicking.hpp"
#include "Scene3D/SceneClickResolver.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Scene3D/SurfacePickCandidate.hpp"
#include "SceneNodeLookup.hpp"

using namespace brenmoor;

namespace {

// The plate example run once through Python, the executor and meshing, its
// scene attached as the document session attaches it.
class PlateSceneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        run_ = new ExampleDesignRun();
        scene_ = new std::shared_ptr<SceneModel3D>(std::make_shared<SceneModel3D>(run_->design, run_->sketchModel));
        run_->attach(*scene_);
        ranToEnd_ = run_->run("plate_with_holes.py", "part");
    }
    static void TearDownTestSuite() {
        delete scene_;
        delete run_;
    }
    void SetUp() override { ASSERT_TRUE(ranToEnd_); }
    SceneModel3D& scene() { return **scene_; }

    // (name, z) of every hit of a vertical ray from above at (x, y).
    std::vector<std::pair<std::string, float>> raysFromAbove(float x, float y) {
        std::vector<std::pair<std::string, float>> hits;
        for (const auto& hit : ScenePicking::hitTest(*scene().scene().rootNode(), SceneRay{{x, y, 500}, {0, 0, -1}})) {
            hits.emplace_back(hit.node->name().value_or("<none>"), hit.worldPoint.z());
        }
        return hits;
    }

    static inline ExampleDesignRun* run_ = nullptr;
    static inline std::shared_ptr<SceneModel3D>* scene_ = nullptr;
    static inline bool ranToEnd_ = false;
};

}  // namespace

TEST_F(PlateSceneTest, ItsSceneHoldsWhatTheScriptMakes) {
    EXPECT_EQ(childNames(*scene().bodiesNode()), (std::vector<std::string>{"body_plate", "body_block", "body_part"}));
    EXPECT_TRUE(childNamed(*scene().bodiesNode(), "body_plate")->isHidden());
    EXPECT_TRUE(childNamed(*scene().bodiesNode(), "body_block")->isHidden());
    EXPECT_FALSE(childNamed(*scene().bodiesNode(), "body_part")->isHidden());
    EXPECT_EQ(childNames(*scene().topologyNode()), (std::vector<std::string>{"topo_plate", "topo_block"}));
    EXPECT_EQ(
        childNames(*scene().planesNode()), (std::vector<std::string>{"plane_0", "plane_1", "plane_2", "plane_3"}));

    // The "top" plane through (0, 0, 5): its square is tinted by index 3.
    auto top = childNamed(*scene().planesNode(), "plane_3");
    ASSERT_EQ(top->childNodes().size(), 2u);
    EXPECT_EQ(top->childNodes()[0]->firstMaterial()->diffuse, (SceneColor{1, 0.85f, 0.2f, 0.15f}));
    EXPECT_TRUE(top->worldPosition().isApprox(Eigen::Vector3f(0, 0, 5)));

    // The union shares its mesh with the body and has no appearance.
    auto part = childNamed(*scene().bodiesNode(), "body_part");
    auto mesh = run_->design->bodies().findMesh("part");
    EXPECT_EQ(&part->geometry()->vertices(), &mesh->vertices);
    EXPECT_EQ(part->geometry()->triangleCount(), mesh->triangleCount());
    const auto& material = *part->firstMaterial();
    EXPECT_EQ(material.lightingModel, SceneLightingModel::blinn);
    EXPECT_EQ(material.diffuse, (SceneColor{0.7f, 0.72f, 0.75f, 1}));
    EXPECT_TRUE(material.isDoubleSided);

    // The plate's ten by six holes are topology holes of one hole point each
    // at least; the block's four corners far and base.
    const auto& points = scene().topologyPoint3DMap();
    EXPECT_TRUE(points.contains("block_v0"));
    EXPECT_TRUE(points.contains("block_v3"));
    EXPECT_TRUE(points.contains("plate_v3"));
    EXPECT_NEAR(points.at("block_v0")->z(), 8, 1e-9);

    // The standard planes' 200 × 200 squares bound everything but the
    // sketch point spheres (radius 1.2) on the plate's edges at x = 100,
    // y = 0 and z = 0: the box runs from (-100, -100, -100) to
    // (101.2, 100, 100).
    auto sphere = scene().contentBoundingSphere();
    ASSERT_TRUE(sphere);
    EXPECT_TRUE(sphere->center.isApprox(Eigen::Vector3f(0.6f, 0, 0), 1e-4f)) << sphere->center.transpose();
    EXPECT_NEAR(sphere->radius, 0.5 * std::sqrt(201.2 * 201.2 + 2 * 200.0 * 200.0), 1e-3);
    EXPECT_TRUE(scene().cameraNode()->position().isApprox(Eigen::Vector3f(300, -300, 300)));
}

TEST_F(PlateSceneTest, VerticalRaysMeetThePartNeverItsHiddenOperands) {
    scene().visibility().setAllSketchesVisible(false);
    using Hits = std::vector<std::pair<std::string, float>>;
    auto near = [](const Hits& hits, const Hits& expected) {
        if (hits.size() != expected.size()) return false;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            if (hits[i].first != expected[i].first || std::abs(hits[i].second - expected[i].second) > 1e-3f)
                return false;
        }
        return true;
    };
    auto plate = raysFromAbove(10, 5.3f);
    EXPECT_TRUE(near(plate, {{"body_part", 5}, {"body_part", 0}})) << ::testing::PrintToString(plate);
    auto block = raysFromAbove(50.3f, 30.2f);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.front().first, "body_part");
    EXPECT_NEAR(block.front().second, 8, 1e-3f);
    EXPECT_TRUE(raysFromAbove(5, 5).empty());

    scene().setBodyHidden("plate", false);
    auto both = raysFromAbove(10, 5.3f);
    std::size_t plateHits = 0;
    for (const auto& [name, z] : both) plateHits += name == "body_plate";
    EXPECT_GE(plateHits, 1u) << ::testing::PrintToString(both);
    EXPECT_EQ(both.size(), 2 + plateHits);
    scene().setBodyHidden("plate", true);
    scene().visibility().setAllSketchesVisible(true);
}

TEST_F(PlateSceneTest, ALongPressOnTheTopsOffersThePartAndItsTopFace) {
    auto titlesAt = [&](float x, float y) {
        auto hits = ScenePicking::hitTest(*scene().scene().rootNode(), SceneRay{{x, y, 500}, {0, 0, -1}});
        std::vector<std::string> titles;
        for (const auto& candidate : scene().surfacePickCandidates(SceneClickResolver::bodyRayHits(hits)))
            titles.push_back(candidate.title);
        return titles;
    };
    // The plate's top at z = 5 between the holes, and the block's at z = 8:
    // the union has no points of its own and takes its operands'.
    for (auto [x, y] : {std::pair{10.0f, 25.0f}, {50.3f, 30.2f}}) {
        EXPECT_EQ(titlesAt(x, y), (std::vector<std::string>{"part", "part · top face"})) << x << ", " << y;
    }
    EXPECT_TRUE(titlesAt(-150, -150).empty());
}

TEST_F(PlateSceneTest, HidingAPlaneHidesItsSketchAndTopologyNotItsBodies) {
    scene().visibility().togglePlaneVisibility(0);
    EXPECT_TRUE(childNamed(*scene().planesNode(), "plane_0")->isHidden());
    EXPECT_TRUE(childNamed(*scene().sketchGeometryNode(), "sketchGeom_0")->isHidden());
    EXPECT_TRUE(childNamed(*scene().topologyNode(), "topo_plate")->isHidden());
    EXPECT_FALSE(childNamed(*scene().topologyNode(), "topo_block")->isHidden());
    EXPECT_FALSE(childNamed(*scene().bodiesNode(), "body_part")->isHidden());
    scene().rebuildScene();
    EXPECT_TRUE(childNamed(*scene().topologyNode(), "topo_plate")->isHidden());
    scene().visibility().togglePlaneVisibility(0);
    EXPECT_FALSE(childNamed(*scene().topologyNode(), "topo_plate")->isHidden());
}

TEST_F(PlateSceneTest, SelectedPointsAndAreasAreHighlightedAndLocated) {
    const auto corner = PointSelectionID::topology("block_v0");
    scene().togglePointSelection(corner);
    auto sphere = childNamed(*childNamed(*scene().topologyNode(), "topo_block"), "topopoint_block_v0");
    ASSERT_TRUE(sphere);
    EXPECT_EQ(sphere->firstMaterial()->diffuse, (SceneColor{0, 1, 1, 1}));
    const auto& point = scene().topologyPoint3DMap().at("block_v0");
    auto position = scene().worldPositionOfPoint(corner);
    ASSERT_TRUE(position);
    EXPECT_TRUE(position->isApprox(Eigen::Vector3f(point->x(), point->y(), point->z())));
    scene().rebuildScene();
    sphere = childNamed(*childNamed(*scene().topologyNode(), "topo_block"), "topopoint_block_v0");
    EXPECT_EQ(sphere->firstMaterial()->diffuse, (SceneColor{0, 1, 1, 1}));
    scene().clearPointSelection();
    EXPECT_EQ(sphere->firstMaterial()->diffuse, (SceneColor{1, 0.6f, 0, 0.8f}));

    // The plate's area on plane 0: cyan while selected; a rebuild draws its
    // new fill in the plane's colour and keeps the selection.
    auto sketch = childNamed(*scene().sketchGeometryNode(), "sketchGeom_0");
    std::shared_ptr<SceneNode> fill;
    for (const auto& child : sketch->childNodes()) {
        if (child->nameStartsWith("area_0_")) fill = child;
    }
    ASSERT_TRUE(fill);
    auto area = *AreaSelectionID::parseNodeName(*fill->name());
    scene().toggleAreaSelection(area);
    EXPECT_EQ(fill->firstMaterial()->diffuse, (SceneColor{0, 1, 1, 0.35f}));
    scene().rebuildScene();
    fill = childNamed(*childNamed(*scene().sketchGeometryNode(), "sketchGeom_0"), area.nodeName());
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->firstMaterial()->diffuse, (SceneColor{0.9f, 0.2f, 0.2f, 0.15f}));
    EXPECT_EQ(scene().selectedAreaIDs(), std::vector<AreaSelectionID>{area});
    scene().clearAreaSelection();
}

namespace {

// What each example's script makes, worked out from its text: body nodes in
// the builder's order (extruded, revolved, …, boolean, then instance parts)
// with the operands a boolean hides, the topology nodes of extruded and
// revolved bodies, and one plane per standard plane
// plus each plane the script creates.
struct ExampleSceneCase {
    std::string file;
    std::vector<std::string> bodies;
    std::vector<std::string> hiddenBodies;
    std::vector<std::string> topology;
    int planes;
};

const ExampleSceneCase exampleSceneCases[] = {
    {"block_minus_bore.py",
     {"body_cube", "body_bore", "body_block"},
     {"body_cube", "body_bore"},
     {"topo_cube", "topo_bore"},
     4},
    {"constrained_bar.py", {"body_bar"}, {}, {"topo_bar"}, 3},
    // A full turn has no far end, so no topology points to draw.
    {"revolved_ring.py", {"body_ring"}, {}, {}, 3},
    {"smooth_union.py",
     {"body_plate", "body_post", "body_part"},
     {"body_plate", "body_post"},
     {"topo_plate", "topo_post"},
     4},
    {"twisted_post.py", {"body_post"}, {}, {"topo_post"}, 3},
};

}  // namespace

TEST(SceneExamples, EachExampleBuildsTheNodesItsScriptMeans) {
    for (const auto& example : exampleSceneCases) {
        SCOPED_TRACE(example.file);
        ExampleDesignRun run;
        auto scene = std::make_shared<SceneModel3D>(run.design, run.sketchModel);
        run.attach(scene);
        ASSERT_TRUE(run.run(example.file));
        EXPECT_EQ(childNames(*scene->bodiesNode()), example.bodies);
        for (const auto& node : scene->bodiesNode()->childNodes()) {
            bool hidden = std::find(example.hiddenBodies.begin(), example.hiddenBodies.end(), *node->name()) !=
                          example.hiddenBodies.end();
            EXPECT_EQ(node->isHidden(), hidden) << *node->name();
        }
        EXPECT_EQ(childNames(*scene->topologyNode()), example.topology);
        EXPECT_EQ(scene->planesNode()->childNodes().size(), static_cast<std::size_t>(example.planes));
        // The visible body is meshed and shares its mesh.
        const auto& shown = example.bodies.back();
        auto mesh = run.design->bodies().findMesh(shown.substr(5));
        ASSERT_TRUE(mesh);
        EXPECT_EQ(&childNamed(*scene->bodiesNode(), shown)->geometry()->indices(), &mesh->indices);
    }
}

TEST(SceneExamples, PlacedPegsShowTheirPartsAndAnchors) {
    ExampleDesignRun run;
    auto scene = std::make_shared<SceneModel3D>(run.design, run.sketchModel);
    run.attach(scene);
    ASSERT_TRUE(run.run("peg_pair.py"));
    EXPECT_EQ(scene->bodiesNode()->childNodes().size(), 2u);
    std::vector<std::string> anchors;
    for (const auto& node : scene->topologyNode()->childNodes()) {
        if (node->nameStartsWith("anchor_")) anchors.push_back(*node->name());
    }
    EXPECT_EQ(anchors, (std::vector<std::string>{"anchor_a_base", "anchor_a_tip", "anchor_b_base", "anchor_b_tip"}));
    // b's base is mated onto a's tip, placed at (5, 5, 20) and moved by (30, 0, 0).
    auto tip = scene->worldPositionOfPoint(PointSelectionID::anchor("a", "tip"));
    auto base = scene->worldPositionOfPoint(PointSelectionID::anchor("b", "base"));
    ASSERT_TRUE(tip && base);
    EXPECT_TRUE(tip->isApprox(Eigen::Vector3f(35, 5, 20), 1e-4f)) << tip->transpose();
    EXPECT_TRUE(base->isApprox(*tip, 1e-3f)) << base->transpose();
    auto groups = scene->visibility().componentGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].component, "peg");
    ASSERT_EQ(groups[0].instances.size(), 2u);
    EXPECT_EQ(groups[0].instances[0].anchors, (std::vector<std::string>{"base", "tip"}));
}

TEST(SceneExamples, ALongPressOnTheBarOffersItsTopAndItsSides) {
    ExampleDesignRun run;
    auto scene = std::make_shared<SceneModel3D>(run.design, run.sketchModel);
    run.attach(scene);
    ASSERT_TRUE(run.run("constrained_bar.py"));
    auto mesh = run.design->bodies().findMesh("bar");
    ASSERT_TRUE(mesh);
    Eigen::AlignedBox3f box;
    for (const auto& v : mesh->vertices) box.extend(v);
    const Eigen::Vector3f centre = box.center();
    auto titlesAlong = [&](const SceneRay& ray) {
        auto hits = ScenePicking::hitTest(*scene->bodiesNode(), ray);
        std::vector<std::string> titles;
        for (const auto& candidate : scene->surfacePickCandidates(SceneClickResolver::bodyRayHits(hits)))
            titles.push_back(candidate.title);
        return titles;
    };
    // The top lies on the extrusion's far corners; a side needs the sketch's
    // own corners at the base as well. The bottom has only sketch corners,
    // no topology point: it offers no plane.
    EXPECT_EQ(
        titlesAlong({{centre.x(), centre.y(), 500}, {0, 0, -1}}), (std::vector<std::string>{"bar", "bar · top face"}));
    EXPECT_EQ(titlesAlong({{centre.x(), -500, centre.z()}, {0, 1, 0}}),
              (std::vector<std::string>{"bar", "bar · \u2212Y face", "bar · +Y face"}));
}
