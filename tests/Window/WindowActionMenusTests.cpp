/*
 * Calls the entries of a window's menu model as the menu would and looks at what they reach: a
 * sheet request in the window state, or a save or open request recorded by the platform object.
 * The model is made once and outlives the window at the end.
 */
#include <gtest/gtest.h>

#include "Window/DocumentWindowMenuBridge.hpp"
#include "WindowActionFixture.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

using WindowActionMenusTest = WindowActionFixture;

TEST_F(WindowActionMenusTest, TheMenuItemsOpenTheSheetsAndReachTheFileActions) {
    writeFile("plate.bmcad/main.py", preamble);
    auto state = window(preamble, folder_ / "plate.bmcad");
    auto model = DocumentWindowMenuBridge::makeMenuModel(state);

    model.createPlaneFromCoordinates();
    EXPECT_TRUE(state->panelRequests().coordinatePlaneSheet);
    EXPECT_EQ(state->prompts().coordinatePlaneName, "custom1");
    model.createPlaneFromPoints();  // nothing selected: no sheet
    EXPECT_FALSE(state->panelRequests().createPlaneNameSheet);

    model.exportAsFlatScript();
    model.addFileToProject();
    model.newComponent();
    model.insertComponentFromFile();
    // Two of the four calls ask where to save and two ask for a file to open; each list keeps the
    // order of the calls.
    ASSERT_EQ(platform_->saveRequests.size(), 2u);
    EXPECT_EQ(platform_->saveRequests[0].title, "Export as Flat Script");
    EXPECT_EQ(platform_->saveRequests[1].title, "New Component");
    ASSERT_EQ(platform_->openRequests.size(), 2u);
    EXPECT_EQ(platform_->openRequests[0].title, "Add File to Project");
    EXPECT_EQ(platform_->openRequests[1].title, "Insert Component from File");

    // Outside a component edit nothing is exported; once the window is gone nothing acts.
    EXPECT_FALSE(model.componentEditActive);
    EXPECT_FALSE(model.canExportSelectedPoint);
    model.exportSelectedBodyToComponent();
    EXPECT_FALSE(state->prompts().pendingExportBodyName);
    windows_.clear();
    state.reset();
    model.convertToProjectBundle();
    // The count is unchanged from the calls above: the conversion asked for nothing.
    EXPECT_EQ(platform_->saveRequests.size(), 2u);
}

}  // namespace
