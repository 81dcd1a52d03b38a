#include <gtest/gtest.h>

#include <cmath>

#include "ExampleDesignRun.hpp"
#include "Scene3D/Graph/Scene.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/Graph/ScenePicking.hpp"
#include "Scene3D/SceneModel3D.hpp"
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
    auto mesh = run_->design->findMesh("part");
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
    scene().setAllSketchesVisible(false);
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
    scene().setAllSketchesVisible(true);
}
