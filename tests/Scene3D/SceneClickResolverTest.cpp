#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Design/Design.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/Graph/ScenePicking.hpp"
#include "Scene3D/SceneClickResolver.hpp"
#include "Scene3D/SceneModel3D.hpp"

using namespace brenmoor;
namespace Clicks = SceneClickResolver;

namespace {

// Hits of nodes of these names, nearest first; "" stands for a node without a
// name.
std::vector<SceneHit> hitsNamed(const std::vector<std::string>& names) {
    std::vector<SceneHit> hits;
    std::uint32_t triangle = 0;
    for (const auto& name : names) {
        auto node = SceneNode::create();
        if (!name.empty()) node->setName(name);
        hits.push_back({node, static_cast<float>(hits.size()), Eigen::Vector3f::Zero(), triangle++});
    }
    return hits;
}

std::string describeTarget(const Clicks::ClickTarget& target) {
    if (const auto* point = std::get_if<Clicks::PointTarget>(&target)) return "point " + point->id.rawValue();
    if (const auto* anchor = std::get_if<Clicks::AnchorTarget>(&target)) return "anchor " + anchor->nodeName;
    if (const auto* area = std::get_if<Clicks::AreaTarget>(&target)) return "area " + area->id.rawValue();
    if (const auto* body = std::get_if<Clicks::BodyTarget>(&target)) return "body " + body->name;
    return "nothing";
}

}  // namespace

TEST(SceneClickResolver, AClickChoosesPointsThenWhatIsInFront) {
    struct Case {
        std::vector<std::string> hits;
        std::string expected;
    };
    const Case cases[] = {
        {{"body_part", "point_0_3"}, "point 0_3"},
        {{"area_1_k9", "point_0_3"}, "point 0_3"},
        {{"body_part", "topopoint_part_v2", "point_0_1"}, "point part_v2"},
        {{"anchor_bolt_tip", "point_0_1"}, "anchor anchor_bolt_tip"},
        // A body in front of a plane's area is the body; an area in front of a body is the area.
        {{"point_x_3", "body_part", "area_2_key_with_parts"}, "body part"},
        {{"body_plate", "area_0_k1", "body_plate"}, "body plate"},
        {{"area_0_k1", "body_plate"}, "area 0_k1"},
        {{"plane_0", "area_0_k1"}, "area 0_k1"},
        {{"", "plane_0", "body_plate", "body_part"}, "body plate"},
        {{"plane_0", "axisZ", ""}, "nothing"},
        {{}, "nothing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describeTarget(Clicks::resolveSingleClick(hitsNamed(c.hits))), c.expected);
    }
}

TEST(SceneClickResolver, AnAreaOnABodysFaceIsTheOneSeen) {
    // The plate's bottom face lies on the sketch plane of its outline: from
    // below, the ray meets both at the same distance, up to rounding.
    auto hits = hitsNamed({"body_plate", "area_0_k1"});
    hits[0].distance = 120.0f;
    hits[1].distance = 120.0f + 1e-4f;
    EXPECT_EQ(describeTarget(Clicks::resolveSingleClick(hits)), "area 0_k1");
    hits[1].distance = 125.0f;  // the plate's top face, 5 mm above
    EXPECT_EQ(describeTarget(Clicks::resolveSingleClick(hits)), "body plate");
}

TEST(SceneClickResolver, ClicksReplaceOrToggleTheSelectionOfTheirKind) {
    auto design = Design::create();
    SceneModel3D model(design);
    auto bodies = [&] { return model.selectedBodyNames(); };
    using Names = std::vector<std::string>;

    Clicks::applySingleClick(model, Clicks::BodyTarget{"a"}, false);
    Clicks::applySingleClick(model, Clicks::BodyTarget{"b"}, true);
    EXPECT_EQ(bodies(), (Names{"a", "b"}));
    // A Ctrl-click on one of two selected bodies leaves the other.
    Clicks::applySingleClick(model, Clicks::BodyTarget{"a"}, true);
    EXPECT_EQ(bodies(), (Names{"b"}));
    Clicks::applySingleClick(model, Clicks::BodyTarget{"a"}, true);
    // A plain click keeps only the clicked body, even an already selected one.
    Clicks::applySingleClick(model, Clicks::BodyTarget{"b"}, false);
    EXPECT_EQ(bodies(), (Names{"b"}));

    // A point clears the bodies; an area clears the points and keeps adding
    // with Shift; a plain point click keeps the areas.
    Clicks::applySingleClick(model, Clicks::PointTarget{PointSelectionID::sketch(0, 1)}, false);
    EXPECT_TRUE(bodies().empty());
    Clicks::applySingleClick(model, Clicks::AreaTarget{AreaSelectionID(0, "k")}, true);
    EXPECT_TRUE(model.selectedPointIDs().empty());
    EXPECT_EQ(model.selectedAreaIDs(), (std::vector<AreaSelectionID>{AreaSelectionID(0, "k")}));
    Clicks::applySingleClick(model, Clicks::PointTarget{PointSelectionID::sketch(0, 2)}, false);
    Clicks::applySingleClick(model, Clicks::PointTarget{PointSelectionID::topology("t")}, true);
    EXPECT_EQ(model.selectedPointIDs(),
              (std::vector<PointSelectionID>{PointSelectionID::sketch(0, 2), PointSelectionID::topology("t")}));
    EXPECT_EQ(model.selectedAreaIDs().size(), 1u);
    // An anchor the design does not know changes nothing.
    Clicks::applySingleClick(model, Clicks::AnchorTarget{"anchor_ghost_tip"}, false);
    EXPECT_EQ(model.selectedPointIDs().size(), 2u);

    // Empty space clears all three kinds.
    Clicks::applySingleClick(model, Clicks::BodyTarget{"a"}, true);
    Clicks::applySingleClick(model, Clicks::PointTarget{PointSelectionID::sketch(1, 1)}, true);
    Clicks::applySingleClick(model, std::monostate{}, true);
    EXPECT_TRUE(bodies().empty());
    EXPECT_TRUE(model.selectedPointIDs().empty());
    EXPECT_TRUE(model.selectedAreaIDs().empty());
}

TEST(SceneClickResolver, ADoubleClickOpensTheNearestPlaneWhateverLiesInFront) {
    struct Case {
        std::string name;
        std::optional<std::int64_t> index;
    };
    const Case names[] = {{"plane_3", 3},
                          {"plane_+3", 3},
                          {"plane_-2", -2},
                          {"plane_3a", std::nullopt},
                          {"plane_", std::nullopt},
                          {"plane_plane_4", 4},
                          {"body_plane_3", std::nullopt},
                          {"plane_99999999999999999999", std::nullopt}};
    for (const auto& c : names) EXPECT_EQ(Clicks::parsePlaneNodeName(c.name), c.index) << c.name;
    EXPECT_EQ(Clicks::planeForDoubleClick(hitsNamed({"body_part", "point_0_1", "plane_3a", "plane_2"})), 2);
    EXPECT_EQ(Clicks::planeForDoubleClick(hitsNamed({"body_part"})), std::nullopt);
}

TEST(SceneClickResolver, ALongPressPassesEveryBodyHitNearestFirst) {
    auto hits = hitsNamed({"plane_0", "body_part", "point_0_1", "body_plate", "body_part"});
    EXPECT_EQ(Clicks::bodyRayHits(hits), (std::vector<BodyRayHit>{{"part", 1}, {"plate", 3}, {"part", 4}}));
    EXPECT_TRUE(Clicks::bodyRayHits(hitsNamed({"plane_0"})).empty());
}
