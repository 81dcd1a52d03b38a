#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "MouseDrag.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchCanvas/SketchCanvasWidget.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "View3D/SceneRendererWarmUp.hpp"
#include "View3D/SceneView3D.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "WindowApplicationTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// Qt's offscreen platform composes windows in memory, so an OpenGL widget
// has nothing to be shown through; yet while an X display is at hand it
// makes OpenGL contexts (the display test runs these beside an X server).
// The window shows the 3D view's notice there, and runs and edits as
// anywhere else.
class OffscreenPlatformWidgetTest : public WindowApplicationTest {
protected:
    // A run of the plate takes a few seconds; a change the window shows
    // comes within a few turns of its event loop.
    static constexpr int runBound = 60000;
    static constexpr int changeBound = 20000;

    void SetUp() override {
        WindowApplicationTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    }
    // The window as the platform composed it, for a person to look at.
    static void keepShot(QWidget& window, const QString& name) {
        const QImage shot = window.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (!qEnvironmentVariableIsSet("BRENMOOR_SCREENSHOT_DIR")) return;
        const QString folder = qEnvironmentVariable("BRENMOOR_SCREENSHOT_DIR");
        fs::create_directories(folder.toStdString());
        shot.save(folder + "/" + name);
    }
    // Clicks the answer in the window's alert of that name once it shows.
    static bool answerAlert(DocumentWindow& window, const char* alert, const QString& answer) {
        QMessageBox* box = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (box = window.findChild<QMessageBox*>(alert)) && box->isVisible(); }, changeBound))
            return false;
        const auto buttons = box->buttons();
        const auto found = std::find_if(
            buttons.begin(), buttons.end(), [&](QAbstractButton* button) { return button->text() == answer; });
        if (found == buttons.end()) return false;
        QTest::mouseClick(*found, Qt::LeftButton);
        return true;
    }
};

}  // namespace

TEST_F(OffscreenPlatformWidgetTest, TheThreeDViewIsUnavailableEvenWhereAContextCanBeMade) {
    if (qEnvironmentVariableIsSet("DISPLAY")) {
        QOpenGLContext context;
        context.setFormat(SceneView3D::surfaceFormat());
        EXPECT_TRUE(context.create()) << "the X display gives the offscreen platform OpenGL contexts";
    }
    SceneRendererWarmUp::start();
    EXPECT_FALSE(SceneView3D::isAvailable());
    EXPECT_FALSE(SceneRendererWarmUp::availability().value_or(false));
}

TEST_F(OffscreenPlatformWidgetTest, TheWindowShowsTheNoticeRunsItsScriptAndEditsASketch) {
    const fs::path script = folder_ / "plate_with_holes.py";
    fs::copy_file(fs::path(BRENMOOR_SOURCE_DIR) / "examples" / "plate_with_holes.py", script);
    QPointer<DocumentWindow> window = application_->openDocument(script);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(answerAlert(*window, "consentAlert", "Run"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, changeBound));
    EXPECT_EQ(window->findChild<SceneView3D*>(), nullptr);
    const auto* notice = window->findChild<QLabel*>("sceneViewNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisibleTo(window));
    EXPECT_EQ(notice->text(), SceneView3D::unavailableNotice);

    // The plate with its holes, the block and their union.
    const auto* status = window->findChild<QLabel*>("runStatus");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == "Done: 3 bodies"; }, runBound))
        << status->text().toStdString();
    keepShot(*window, "offscreen-window.png");

    // Ctrl+1 edits the XY plane; the line tool draws a line there.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, changeBound));
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->state()->isInSketchMode(); }, changeBound));
    auto* canvas = window->findChild<SketchCanvasWidget*>("sketchCanvas");
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return canvas->hasFocus() && window->state()->editorState().hasPerformedInitialCentering(); },
        changeBound));
    QTest::keyClicks(canvas, "l");
    const auto model = window->state()->session()->sketchModel();
    const std::size_t lines = model->lines().size();
    const QPoint from = canvas->rect().center() + QPoint(-200, -150);
    displaytest::dragAcross(canvas, from, from + QPoint(120, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->lines().size() == lines + 1 && !model->isBusy(); }, changeBound));
    keepShot(*window, "offscreen-window-sketch.png");

    // The line is an unsaved edit: closing asks first.
    window->close();
    ASSERT_TRUE(answerAlert(*window, "saveChangesAlert", "Don't Save"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, changeBound));
}
