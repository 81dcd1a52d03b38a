#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <memory>
#include <optional>

#include "Design/Design.hpp"
#include "DisplayWindowSteps.hpp"
#include "Shell/WindowApplication.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/UserDefaults.hpp"
#include "View3D/SceneView3D.hpp"
#include "View3D/SurfacePickerPopover.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "WindowApplicationTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// The constrained bar's window on an X server: a long press on the bar's
// top, its face chosen in the picker with the mouse.
class SurfacePickerUserPathTest : public displaytest::WindowApplicationTest {
protected:
    static bool settle(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }
    // The whole screen, popup included, when BRENMOOR_SCREENSHOT_DIR is set.
    static void shoot(QWidget* window, const char* name) {
        if (!qEnvironmentVariableIsSet("BRENMOOR_SCREENSHOT_DIR")) return;
        const QString folder = qEnvironmentVariable("BRENMOOR_SCREENSHOT_DIR");
        fs::create_directories(folder.toStdString());
        QTest::qWait(200);  // what was just shown reaches the screen
        window->screen()->grabWindow(0).save(folder + "/surface-picker-" + name + ".png");
    }
    static QWidget* pickerRow(SurfacePickerPopover& picker, const QString& title) {
        for (auto* row : picker.findChildren<QWidget*>("surfacePickerRow"))
            if (row->property("title").toString() == title) return row;
        return nullptr;
    }
};

}  // namespace

TEST_F(SurfacePickerUserPathTest, TheBarsTopFaceChosenInThePickerEnablesNewSketchFromSelectedArea) {
    const fs::path script = folder_ / "constrained_bar.py";
    fs::copy_file(fs::path(BRENMOOR_SOURCE_DIR) / "examples" / "constrained_bar.py", script);
    DocumentWindow* window = displaytest::openApprovedScript(*application_, script);
    ASSERT_NE(window, nullptr);
    const auto& session = *window->state()->session();
    ASSERT_TRUE(settle([&] {
        return session.runStatus() == WindowRunStatus::done && !session.sketchModel()->isBusy() &&
               session.design()->bodies().findMesh("bar") && !session.sceneModel()->isGeneratingMesh();
    }));
    // The menu bar builds its actions anew as the window changes: look each time.
    auto newSketchFromAreaEnabled = [window] {
        const auto* action = window->menuBar()->findChild<QAction*>("sketch.newFromArea");
        return action && action->isEnabled();
    };
    ASSERT_NE(window->menuBar()->findChild<QAction*>("sketch.newFromArea"), nullptr);
    EXPECT_FALSE(newSketchFromAreaEnabled());

    // A press held on the middle of the bar's top (80 × 12, 6 high) until the
    // picker shows, as a person holds it until something happens.
    auto* view = window->findChild<SceneView3D*>("sceneView3D");
    ASSERT_NE(view, nullptr);
    const QPoint top = displaytest::pixelOfWorldPoint(*session.sceneModel(), view->size(), {40, 6, 6});
    ASSERT_TRUE(view->rect().contains(top));
    QTest::mousePress(view, Qt::LeftButton, {}, top);
    SurfacePickerPopover* picker = nullptr;
    ASSERT_TRUE(settle([&] {
        picker = window->findChild<SurfacePickerPopover*>("surfacePicker");
        return picker && picker->isVisible();
    }));
    QTest::mouseRelease(view, Qt::LeftButton, {}, top);
    QWidget* face = pickerRow(*picker, "bar · top face");
    ASSERT_NE(face, nullptr);
    ASSERT_NE(pickerRow(*picker, "bar"), nullptr);

    QTest::mouseMove(face);
    shoot(window, "1-bar-top-face-offered");
    QTest::mouseClick(face, Qt::LeftButton, {}, face->rect().center());
    EXPECT_TRUE(settle(newSketchFromAreaEnabled));
    shoot(window, "2-face-chosen");
    EXPECT_EQ(window->state()->selectedFacePointIDs().size(), 3u);
    EXPECT_FALSE(window->state()->showingSurfacePicker());
}
