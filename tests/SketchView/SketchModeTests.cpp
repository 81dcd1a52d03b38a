/*
 * Checks the table of sketch tools: its order, texts, icons and number of variants per tool. The
 * first test ties the table to the lookup by mode, the second walks it for the variant counts.
 */
#include <gtest/gtest.h>

#include "SketchView/SketchMode.hpp"

using namespace brenmoor;

namespace {

TEST(SketchModeTest, TenToolsWithTheirTexts) {
    const auto& modes = allSketchModes();
    ASSERT_EQ(modes.size(), 10u);
    std::vector<std::string_view> help;
    std::vector<SketchMode> custom;
    for (std::size_t i = 0; i < modes.size(); ++i) {
        // A mode's numeric value is its position in the table, so the enum and the table must be
        // reordered together.
        EXPECT_EQ(static_cast<std::size_t>(modes[i].mode), i);
        // Comparing addresses shows that the lookup returns the table's own entry and not a copy.
        EXPECT_EQ(&traits(modes[i].mode), &modes[i]);
        help.push_back(modes[i].helpText);
        if (modes[i].customIconName) custom.push_back(modes[i].mode);
    }
    EXPECT_EQ(help, (std::vector<std::string_view>{"Select", "Line", "Circle", "Ellipse", "Rectangle", "Spline", "Arc",
                                                   "Trim (T)", "Pan", "Zoom"}));
    EXPECT_EQ(custom, (std::vector{SketchMode::drawLine, SketchMode::drawSpline, SketchMode::drawArc}));
    EXPECT_EQ(traits(SketchMode::drawSpline).customIconName, "toolbar_spline");
    EXPECT_EQ(traits(SketchMode::pan).iconName, "arrow.up.and.down.and.arrow.left.and.right");
    EXPECT_EQ(traits(SketchMode::drawArc).iconName, "circle.lefthalf.filled");
}

TEST(SketchModeTest, OnlyCircleEllipseAndRectangleHaveVariants) {
    for (const auto& mode : allSketchModes()) {
        // Tools not named below have a single variant.
        int expected = 1;
        if (mode.mode == SketchMode::drawCircle) expected = 3;
        if (mode.mode == SketchMode::drawEllipse || mode.mode == SketchMode::drawRect) expected = 2;
        EXPECT_EQ(mode.subModeCount, expected) << mode.helpText;
    }
}

}  // namespace
