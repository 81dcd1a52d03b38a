/*
 * Pins the constraint catalog as data that other code looks up by key and by position. The keys
 * are compared as an ordered list, a few entries are then read by index, and category texts are
 * parsed back to their enum values. Adding or moving an entry means updating both the list and the
 * indices used below.
 */
#include <gtest/gtest.h>

#include <set>

#include "Design/Constraints/ConstraintDefinitionCatalog.hpp"

using namespace brenmoor;

TEST(ConstraintCatalog, TwentyFiveUniqueEntriesInPublishedOrder) {
    auto entries = ConstraintDefinitionCatalog::allDefinitions();
    std::vector<std::string> keys;
    for (const auto& e : entries) keys.push_back(e.name);
    const std::vector<std::string> expected{"angle",
                                            "radius",
                                            "fraction",
                                            "length",
                                            "distance",
                                            "pointlinedistance",
                                            "circletangentcircle",
                                            "circletangentline",
                                            "collinear",
                                            "ellipsetangentline",
                                            "horizontal",
                                            "parallel",
                                            "perpendicular",
                                            "splinetangentline",
                                            "vertical",
                                            "pointoncircle",
                                            "pointonellipse",
                                            "pointlinecoincident",
                                            "pointonplane",
                                            "pointplanecoincident",
                                            "concentric",
                                            "equallines",
                                            "equalradius",
                                            "symmetryline",
                                            "symmetryplane"};
    EXPECT_EQ(keys, expected);
    // The set drops repeats, so a size of 25 shows that no key occurs twice.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 25u);

    // Index 13 is "splinetangentline" in the list above, counted from 0.
    const auto& spline = entries[13];
    ASSERT_EQ(spline.parameters.size(), 4u);
    EXPECT_FALSE(spline.parameters[2].isRequired);
    EXPECT_FALSE(spline.parameters[2].defaultValue.has_value());
    // The variant remembers which type it holds, so a default of 0.0 stored as a double would not
    // equal this integer 0.
    EXPECT_EQ(spline.parameters[3].defaultValue, (std::variant<std::int64_t, double>(std::int64_t{0})));
    // Index 3 is the key "length": the key, the type and the displayed name are three separate
    // texts.
    EXPECT_EQ(entries[3].type, "PointPointDistance");
    EXPECT_EQ(entries[3].displayName, "Line Length");
}

TEST(ConstraintCatalog, CategoriesReadOnlyTheirExactText) {
    EXPECT_EQ(fromRaw<ConstraintCategory>("Geometric"), ConstraintCategory::geometric);
    EXPECT_FALSE(fromRaw<ConstraintCategory>("geometric").has_value());
}
