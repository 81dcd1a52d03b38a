/*
 * Checks where a new window is placed from the newest one's corner: one step right and down, each
 * axis going back to its own start when the window would pass that edge.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Window/WindowCascade.hpp"

using namespace brenmoor;

namespace {

using WindowCascade::Point;
using WindowCascade::step;

TEST(WindowCascadeTest, ANewWindowStepsRightAndDownAndStartsAgainAtTheEdgeItWouldPass) {
    const WindowCascade::Area screen{0, 30, 1600, 970};
    struct Case {
        const char* what;
        Point newest;
        int width;
        int height;
        Point expected;
    };
    // The area ends at 1600 across and 30 + 970 = 1000 down. In the second case 80 + step + 900
    // passes 1000, so only y returns to 30. The window as large as the area would pass both edges,
    // yet going back would put it on the newest one, so it steps.
    const std::vector<Case> cases{
        {"room on both axes", {0, 30}, 1400, 900, {step, 30 + step}},
        {"the bottom edge passed: back to the top", {100, 80}, 1400, 900, {100 + step, 30}},
        {"the right edge passed: back to the left", {180, 30}, 1400, 600, {0, 30 + step}},
        {"a window as large as the area still steps", {0, 30}, 1600, 970, {step, 30 + step}},
        {"a small window in the corner", {1500, 900}, 100, 100, {0, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto placed = WindowCascade::next(c.newest, c.width, c.height, screen);
        EXPECT_EQ(placed, c.expected);
        EXPECT_FALSE(placed == c.newest);
    }
}

TEST(WindowCascadeTest, WindowsOpenedInTurnNeverStandOnTheOneBefore) {
    const WindowCascade::Area screen{0, 0, 1600, 1000};
    Point newest{0, 0};
    // The spare room is 200 by 100, so forty steps turn back at both edges more than once.
    for (int opened = 0; opened < 40; ++opened) {
        const auto placed = WindowCascade::next(newest, 1400, 900, screen);
        EXPECT_FALSE(placed == newest) << opened;
        // Whole on the screen.
        EXPECT_GE(placed.x, 0);
        EXPECT_GE(placed.y, 0);
        EXPECT_LE(placed.x + 1400, 1600);
        EXPECT_LE(placed.y + 900, 1000);
        newest = placed;
    }
}

}  // namespace
