/*
 * Sets the hidden body names twice and asks for a visibility update after each, so the recorded
 * updates show which set was current and the counter shows one announcement per set.
 */
#include <gtest/gtest.h>

#include "RecordingSceneModel3D.hpp"

namespace {

TEST(CADScriptSceneModelTest, HiddenNamesArePublishedAndUpdatesSeeTheCurrentSet) {
    RecordingSceneModel3D scene;
    int announced = 0;
    scene.hiddenBodyNamesChanged.connect([&] { ++announced; });

    scene.setHiddenBodyNames({"lid", "base"});
    scene.updateBodyVisibility();
    scene.setHiddenBodyNames({});
    scene.updateBodyVisibility();

    EXPECT_EQ(announced, 2);
    ASSERT_EQ(scene.updates.size(), 2u);
    EXPECT_EQ(scene.updates[0], (std::set<std::string>{"base", "lid"}));
    EXPECT_TRUE(scene.updates[1].empty());
}

}  // namespace
