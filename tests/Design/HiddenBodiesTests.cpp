/*
 * Drives a set of hidden body names through a table of changes, comparing names and announcement
 * count after each row, then checks that the set survives clearing a design's geometry. One
 * HiddenBodies instance carries its state from row to row, so the expected values hold for this
 * order of steps alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ChangeCount.hpp"
#include "Design/Bodies/HiddenBodies.hpp"
#include "Design/Design.hpp"

using namespace brenmoor;

namespace {

using Names = std::set<std::string>;

TEST(HiddenBodies, AnnouncesOnlyWhatChangesTheSet) {
    const struct {
        const char* step;
        std::function<void(HiddenBodies&)> change;
        Names after;
        int announced;
    } steps[] = {
        {"hide", [](auto& h) { h.hide("lid"); }, {"lid"}, 1},
        {"hide again", [](auto& h) { h.hide("lid"); }, {"lid"}, 0},
        {"show another", [](auto& h) { h.show("base"); }, {"lid"}, 0},
        {"replace",
         [](auto& h) {
             h.setNames({"lid", "base"});
         },
         {"base", "lid"},
         1},
        {"replace by the same",
         [](auto& h) {
             h.setNames({"base", "lid"});
         },
         {"base", "lid"},
         0},
        {"two changes in one turn",
         [](auto& h) {
             h.show("lid");
             h.show("base");
         },
         {},
         1},
    };
    HiddenBodies hidden;
    // Attached before the first change. The expected counts are per step, not running totals:
    // emitted() is read once a row, and the two show() calls of the last row together count as 1.
    ChangeCount announced(hidden.didChange);
    for (const auto& step : steps) {
        step.change(hidden);
        EXPECT_EQ(hidden.names(), step.after) << step.step;
        EXPECT_EQ(announced.emitted(), step.announced) << step.step;
    }
}

TEST(HiddenBodies, OutlivesAResetOfTheGeometry) {
    // A re-run clears the geometry and builds it again: what the user hid stays hidden.
    const auto design = Design::create();
    design->hiddenBodies().hide("plate");
    design->clearAllGeometry();
    EXPECT_EQ(design->hiddenBodies().names(), Names{"plate"});
}

}  // namespace
