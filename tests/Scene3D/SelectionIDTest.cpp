/*
 * Checks the ids that stand for selected points and areas, and their way to text and back. Node
 * names carry a prefix and then the raw value, which the parsers take apart again or refuse by
 * returning nothing. Equality and hashing are tested through sets, since ids of different kinds
 * can have the same text. The last test covers the content key, which is derived from an area's
 * elements and centroid.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "UseCases/AreaSelectionID.hpp"
#include "UseCases/PointSelectionID.hpp"

using brenmoor::AreaSelectionID;
using brenmoor::DetectedArea;
using brenmoor::PointSelectionID;

namespace {

// Fills in only the elements and the centroid, the two things the key tests vary.
DetectedArea selectionArea(std::set<brenmoor::ObjectId> ids, double x, double y) {
    DetectedArea area;
    area.boundaryElementIDs = std::move(ids);
    area.centroid = {x, y};
    return area;
}

}  // namespace

TEST(PointSelectionID, SketchRawValuesParseStrictly) {
    struct Case {
        std::string rawValue;
        std::optional<std::pair<std::int64_t, std::int64_t>> expected;
    };
    // A valid value is two whole numbers with one underscore between them. Each may have one sign
    // and must fit in 64 bits; spaces, missing digits and further parts are refused. The last case
    // is one above the largest value.
    const Case cases[] = {
        {"0_3", std::pair{0, 3}},
        {"+3_-4", std::pair{3, -4}},
        {"2_17", std::pair{2, 17}},
        {"-9223372036854775808_9223372036854775807",
         std::pair{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}},
        {"3", std::nullopt},
        {"3_", std::nullopt},
        {"_3", std::nullopt},
        {"3_4_5", std::nullopt},
        {"1__2", std::nullopt},
        {"3_x", std::nullopt},
        {"+_4", std::nullopt},
        {" 3_4", std::nullopt},
        {"3_4 ", std::nullopt},
        {"+-3_4", std::nullopt},
        {"9223372036854775808_0", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = PointSelectionID::parsePointNodeName("point_" + c.rawValue);
        if (!c.expected) {
            EXPECT_FALSE(parsed) << c.rawValue;
            continue;
        }
        ASSERT_TRUE(parsed) << c.rawValue;
        // Parsing compares numbers and not text: "+3_-4" equals the id of 3 and -4, although the
        // plus sign is not part of that id's own raw value.
        EXPECT_EQ(*parsed, PointSelectionID::sketch(c.expected->first, c.expected->second)) << c.rawValue;
        EXPECT_EQ(parsed->sketchPlaneIndex(), c.expected->first);
    }
    auto id = PointSelectionID::sketch(0, 3);
    EXPECT_EQ(id.rawValue(), "0_3");
    EXPECT_EQ(PointSelectionID::parsePointNodeName("point_" + id.rawValue()), id);
    EXPECT_EQ(PointSelectionID::sketch(-1, 2).rawValue(), "-1_2");
}

TEST(PointSelectionID, NodeNamePrefixesDoNotOverlap) {
    // The text contains "point_0_3", so the prefix has to be matched at the start of the name and
    // not just found somewhere in it.
    EXPECT_FALSE(PointSelectionID::parsePointNodeName("topopoint_0_3"));
    EXPECT_EQ(PointSelectionID::parseTopologyNodeName("topopoint_"), PointSelectionID::topology(""));
    EXPECT_EQ(PointSelectionID::parseTopologyNodeName("topopoint_E_pos_v0"), PointSelectionID::topology("E_pos_v0"));
    EXPECT_FALSE(PointSelectionID::parseTopologyNodeName("topo_a"));
    EXPECT_FALSE(PointSelectionID::parseTopologyNodeName("point_0_1"));
}

TEST(PointSelectionID, CasesWithTheSameRawValueStayApart) {
    auto topology = PointSelectionID::topology("a_b");
    auto anchor = PointSelectionID::anchor("a", "b");
    EXPECT_EQ(topology.rawValue(), anchor.rawValue());
    EXPECT_EQ(anchor.description(), "a_b");
    EXPECT_NE(topology, anchor);
    EXPECT_FALSE(topology.sketchPlaneIndex());
    std::unordered_set<PointSelectionID> set{topology, anchor, PointSelectionID::anchor("a", "b")};
    // The second anchor is a duplicate and drops out, while the topology id stays beside the first
    // anchor in spite of the equal text.
    EXPECT_EQ(set.size(), 2u);
}

TEST(AreaSelectionID, RawValuesSplitAtTheFirstUnderscore) {
    // The index ends at the first underscore, and the rest is the key, which may have underscores
    // of its own.
    EXPECT_EQ(AreaSelectionID::parse("1_abc_def"), AreaSelectionID(1, "abc_def"));
    EXPECT_FALSE(AreaSelectionID::parse("1_"));
    EXPECT_FALSE(AreaSelectionID::parse("x_abc"));
    EXPECT_FALSE(AreaSelectionID::parse("12"));
    AreaSelectionID id(4, "k_2");
    EXPECT_EQ(id.nodeName(), "area_4_k_2");
    EXPECT_EQ(AreaSelectionID::parseNodeName(id.nodeName()), id);
    EXPECT_FALSE(AreaSelectionID::parseNodeName("point_4_k"));
    std::unordered_set<AreaSelectionID> set{id, AreaSelectionID(4, "k_2"), AreaSelectionID(5, "k_2")};
    EXPECT_EQ(set.size(), 2u);
}

TEST(AreaSelectionID, ContentKeysFollowElementsAndRoundedCentroids) {
    // The literal keys pin the exact text, so a change to how elements or centroids enter the key
    // shows up here even if the comparisons below still hold.
    EXPECT_EQ(AreaSelectionID::contentKey(selectionArea({1, 2}, 1.5, -2.25)), "p253y0nzezj0");
    EXPECT_EQ(AreaSelectionID::contentKey(selectionArea({}, 0, 0)), "4hk40ymxlq0d");

    auto key = [](double x) { return AreaSelectionID::contentKey(selectionArea({7, 9}, x, 2.0)); };
    // Centroids are rounded to thousandths: 1.0004 becomes 1000 like 1.0, while 1.0006 becomes
    // 1001.
    EXPECT_EQ(key(1.0004), key(1.0));
    EXPECT_NE(key(1.0006), key(1.0));
    // Halves go away from zero: -0.0005 is -1 thousandth, not 0.
    EXPECT_EQ(key(-0.0005), key(-0.001));
    EXPECT_NE(key(-0.0005), key(0.0));

    // Hole elements count as boundary elements; a different set changes the key.
    DetectedArea withHole = selectionArea({7}, 1.0, 2.0);
    withHole.holeElementIDs = std::vector<std::set<brenmoor::ObjectId>>{{9}};
    EXPECT_EQ(AreaSelectionID::contentKey(withHole), key(1.0));
    EXPECT_NE(AreaSelectionID::contentKey(selectionArea({7}, 1.0, 2.0)), key(1.0));

    // Centroids beyond the 64-bit range still give a key.
    EXPECT_FALSE(AreaSelectionID::contentKey(selectionArea({}, std::nan(""), 1e300)).empty());
}
