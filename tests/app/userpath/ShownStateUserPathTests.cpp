/*
 * Checks that what a window shows keeps up with its model: toolbar and status line after each
 * edit, the 3D view while the library window is open, and the console after a first run. Each test
 * opens a script, stores its window in the fixture and waits for the run and its meshes before
 * looking. Since updates arrive through the event loop, the checks poll for a condition instead of
 * reading once. The drawing test judges by pixels grabbed from the screen, so window positions
 * matter there.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Design/Bodies/BlendMode.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/BodyTransformSpec.hpp"
#include "Design/Bodies/CSGOperation.hpp"
#include "Design/Bodies/ExtrusionDirection.hpp"
#include "Design/Design.hpp"
#include "Library/LibraryBrowserWindowController.hpp"
#include "Library/LibraryPreviewSceneView.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "ScreenShots.hpp"
#include "Script/ConsoleView.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Transform.hpp"
#include "Sketch/SketchBodyEdits.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchCanvas/SketchCanvasWidget.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SquareScript.hpp"
#include "UserPathWindowSteps.hpp"
#include "Utilities/ConsoleLog.hpp"
#include "View3D/SceneView3D.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowBodyOperations.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "WindowApplicationTest.hpp"

using namespace brenmoor;
using UserPathWindowSteps::waitFor;

namespace {

class ShownStateUserPathTest : public WindowApplicationTest {
protected:
    // Dereferences window_, so a test must have opened its window and checked it for null before
    // calling this or the helpers below.
    WindowDocumentSession& session() const { return *window_->state()->session(); }
    void selectBodies(std::initializer_list<const char*> names) {
        auto& scene = *session().sceneModel();
        // Starting from an empty selection makes each toggle a select; a name listed twice would
        // be deselected again.
        scene.clearBodySelection();
        for (const char* name : names) scene.toggleBodySelection(name);
    }
    // A left drag of the canvas from one sketch point to another, as the
    // select tool takes it.
    void dragPoint(const Point2& from, const Point2& to) {
        auto* canvas = window_->findChild<SketchCanvasWidget*>("sketchCanvas");
        const auto& transform = window_->state()->editorState().transform();
        const auto pixel = [&](const Point2& point) {
            const Point2 screen = transform.applySketchToScreen(point);
            // The transform's y grows upwards while widget pixels count down from the top, hence
            // the flip: on a canvas 600 high, a screen y of 150 becomes pixel row 450.
            return QPoint(int(std::lround(screen.x())), int(std::lround(canvas->height() - screen.y())));
        };
        const QPoint start = pixel(from), end = pixel(to);
        QTest::mousePress(canvas, Qt::LeftButton, {}, start);
        // Sends the move in quarters so the canvas sees a drag and not a single jump. Multiplying
        // before dividing keeps the steps even: a distance of 8 pixels gives 2, 4, 6 and 8, the
        // last one being the end point.
        for (int step = 1; step <= 4; ++step) QTest::mouseMove(canvas, start + (end - start) * step / 4);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, end);
    }

    DocumentWindow* window_ = nullptr;
};

}  // namespace

// After each edit a user makes, once the model has settled, every toolbar
// button is enabled exactly when the published state says so and the status
// line says what the session says: nothing waits for a click to catch up.
TEST_F(ShownStateUserPathTest, TheToolbarAndTheStatusFollowEachEdit) {
    const auto path = folder_ / "boxes.py";
    std::ofstream(path) << squareScript << "body1 = cad.extrude(\"xy\", " << squareLoop << ", 10)\n";
    window_ = UserPathWindowSteps::openAndRun(*application_, path);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(waitFor([&] { return session().runStatus() == WindowRunStatus::done; })) << session().statusText();
    ASSERT_TRUE(UserPathWindowSteps::meshed(session()));
    auto& state = *window_->state();
    const auto model = session().sketchModel();

    // The name labels failures and screenshots, and the loop below also compares it to decide
    // whether a step should add a body, so renaming a step means changing that test too.
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    // The order is part of the test, because each step works on what the one before left behind:
    // the point drag needs the sketch canvas that the extrude step opened, and the union needs
    // several bodies to join.
    const std::vector<Step> steps = {
        {"the run", [] {}},
        {"extrude",
         [&] {
             state.switchSketch(0);
             // The areas are filled in after the switch, so extruding at once could pass an empty
             // list.
             ASSERT_TRUE(waitFor([&] { return state.isInSketchMode() && !model->areas().empty(); }));
             model->bodyEdits().extrudeAreas(model->areas(), 4, ExtrusionDirection::positive);
         }},
        {"point drag",
         [&] {
             auto* canvas = window_->findChild<SketchCanvasWidget*>("sketchCanvas");
             // Initial centering changes the transform that dragPoint uses to find its pixels; a
             // drag begun earlier could press beside the point.
             ASSERT_TRUE(waitFor([&] {
                 return canvas->isVisible() && state.editorState().hasPerformedInitialCentering() && !model->isBusy();
             }));
             dragPoint({10, 10}, {12, 12});
         }},
        {"mirror",
         [&] {
             state.returnTo3D();
             // The mirror works on a body selected in the 3D scene, so the sketch has to be left
             // first.
             ASSERT_TRUE(waitFor([&] { return !state.isInSketchMode(); }));
             selectBodies({"body1"});
             WindowBodyOperations::applyTransform(state, BodyTransformSpec::mirror("yz"), false);
         }},
        {"union",
         [&] {
             auto& scene = *session().sceneModel();
             scene.clearBodySelection();
             for (const auto& body : session().design()->bodies().allBodies()) {
                 // Hidden bodies are still in the design's list, and they are kept out of the
                 // union by skipping them here.
                 if (!scene.hiddenBodyNames().contains(body->name())) scene.toggleBodySelection(body->name());
             }
             WindowBodyOperations::applyBoolean(state, CSGOperation::union_, BlendMode::sharp, 0);
         }},
    };
    int shot = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Counted before the step acts, since an edit may add its body at once.
        const std::size_t before = session().design()->bodies().allBodies().size();
        step.act();
        // An ASSERT that fails inside a step's lambda returns only from the lambda, so the loop
        // has to ask for the failure and stop itself.
        if (HasFatalFailure()) return;
        // The run has already happened and the drag only reshapes, so neither adds a body.
        // Extrude, mirror and union must each raise the count; the union passes because its result
        // joins the list without shrinking it.
        if (std::string(step.name) != "the run" && std::string(step.name) != "point drag") {
            ASSERT_TRUE(waitFor([&] { return session().design()->bodies().allBodies().size() > before; }));
        }
        ASSERT_TRUE(UserPathWindowSteps::meshed(session()));
        UserPathWindowSteps::expectShownStateFollows(*window_, step.name);
        // Numbering keeps the pictures in step order, with spaces turned to hyphens: the third is
        // shown-state-3-point-drag.
        saveScreenShot(QString("shown-state-%1-%2").arg(++shot).arg(QString(step.name).replace(' ', '-')));
    }
}

namespace {

// Pixels of the view as the screen shows it (the X server's copy, not a
// fresh drawing) that differ clearly from the window's background: the body.
int drawnPixels(QWidget& view) {
    const QPoint origin = view.mapToGlobal(QPoint(0, 0));
    // Window id 0 grabs the screen itself, so anything lying over the view is grabbed with it. The
    // view must be uncovered for the count to mean something.
    const QImage image =
        QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), view.width(), view.height()).toImage();
    const QColor background = view.palette().color(QPalette::Window);
    int count = 0;
    // Looks at every second row and column, about a quarter of the pixels, so results must be
    // compared with a quarter of the view's area.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor pixel = image.pixelColor(x, y);
            // Adds one when the three channel differences sum to more than 30: 10 in each channel
            // is still background, 11, 10 and 10 is drawn. The comparison is evaluated before the
            // +=, so count grows by 0 or 1.
            count += std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green()) +
                         std::abs(pixel.blue() - background.blue()) >
                     30;
        }
    }
    return count;
}

}  // namespace

// With Insert from Library… open beside it and a part previewed there, the
// window's 3D view still shows its body (the planes hidden: the body alone
// differs from the background), and keeps drawing when asked to.
TEST_F(ShownStateUserPathTest, TheViewKeepsDrawingWhileTheLibraryWindowIsOpen) {
    const auto path = folder_ / "block.py";
    std::ofstream(path) << "from brenmoorcad import *\ncad = ZurizireVEZ()\ncad.with_sketch(\"xy\")\n"
                           "a = cad.point2d(0, 0)\nb = cad.point2d(120, 0)\nc = cad.point2d(120, 120)\n"
                           "d = cad.point2d(0, 120)\nab = cad.line2d(a, b)\nbc = cad.line2d(b, c)\n"
                           "cd = cad.line2d(c, d)\nda = cad.line2d(d, a)\n"
                           "body1 = cad.extrude(\"xy\", region(loop=[ab, bc, cd, da]), 60)\n";
    window_ = UserPathWindowSteps::openAndRun(*application_, path);
    ASSERT_NE(window_, nullptr);
    // Keeps the window's right edge near x = 900, leaving room for the library window that is
    // moved to x = 950 later.
    window_->setGeometry(0, 40, 900, 650);
    ASSERT_TRUE(waitFor([&] { return session().runStatus() == WindowRunStatus::done; }))
        << session().statusText() << session().scriptExecutor()->lastError().value_or("");
    ASSERT_TRUE(UserPathWindowSteps::meshed(session()));
    auto* view = window_->findChild<SceneView3D*>("sceneView3D");
    ASSERT_NE(view, nullptr);
    auto& scene = *session().sceneModel();
    // On the screen: the planes and the body, then the body alone.
    const int enough = view->width() * view->height() / 4 / 50;
    int withPlanes = 0, bodyAlone = 0;
    ASSERT_TRUE(waitFor([&] { return (withPlanes = drawnPixels(*view)) > enough; })) << withPlanes << " of " << enough;
    // Hiding the sketches takes the planes away, and the count must drop below three quarters:
    // from 8000 to under 6000, for instance. That shows a new frame reached the screen.
    scene.visibility().setAllSketchesVisible(false);
    ASSERT_TRUE(waitFor([&] { return (bodyAlone = drawnPixels(*view)) < withPlanes * 3 / 4; }))
        << bodyAlone << " of " << withPlanes;
    // The drop alone would also fit a view gone blank, so the body has to clear the threshold by
    // itself. This count is the baseline for the last check.
    ASSERT_GT(bodyAlone, enough);
    saveScreenShot("library-open-1-alone");

    QAction* insert = window_->menuBar()->findChild<QAction*>("component.insertFromLibrary");
    ASSERT_TRUE(insert && waitFor([&] { return insert->isEnabled(); }));
    insert->trigger();
    ASSERT_TRUE(waitFor([&] { return window_->libraryBrowser() && window_->libraryBrowser()->window(); }));
    QWidget* browser = window_->libraryBrowser()->window();
    // Being created isn't enough; the browser must be on screen before it is moved and clicked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(browser, 30000));
    browser->move(950, 40);
    // The screw boss previewed: the library's own 3D view draws too.
    auto* list = browser->findChild<QTreeWidget*>("libraryList");
    ASSERT_NE(list, nullptr);
    QTreeWidgetItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // The list has two levels, sections with parts below them. An item's text can run over
        // several lines and only the first is compared with the name.
        for (int i = 0; i < list->topLevelItemCount() && !row; ++i) {
            for (int j = 0; j < list->topLevelItem(i)->childCount(); ++j) {
                auto* child = list->topLevelItem(i)->child(j);
                if (child->text(0).section('\n', 0, 0) == "screw_boss") row = child;
            }
        }
        return row != nullptr;
    }));
    // The row is scrolled into view first, because its rectangle is in viewport coordinates and a
    // click outside the viewport would miss it.
    list->scrollToItem(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
    QPushButton* preview = nullptr;
    ASSERT_TRUE(
        waitFor([&] { return (preview = browser->findChild<QPushButton*>("previewButton")) && preview->isEnabled(); }));
    QTest::mouseClick(preview, Qt::LeftButton);
    LibraryPreviewSceneView* previewView = nullptr;
    // A visible preview may not have drawn yet, so at least one frame is required as well.
    ASSERT_TRUE(waitFor([&] {
        previewView = browser->findChild<LibraryPreviewSceneView*>();
        return previewView && previewView->isVisible() && previewView->frameCount() > 0;
    }));
    // The planes shown again while the library is up reach the screen.
    scene.visibility().setAllSketchesVisible(true);
    int beside = 0;
    // The planes must add more than a quarter to the body's count, so a baseline of 4000 needs
    // over 5000. As an EXPECT, a failure still lets the screenshot below be taken.
    EXPECT_TRUE(waitFor([&] { return (beside = drawnPixels(*view)) > bodyAlone * 5 / 4; }))
        << beside << " against " << bodyAlone << " without the planes";
    saveScreenShot("library-open-2-beside");
}

// A new user's first run of the plate example: the console, as it first
// shows, holds the run's progress and no debugging line.
TEST_F(ShownStateUserPathTest, TheConsoleShowsAFirstRunWithoutDebugLines) {
    const auto path = folder_ / "plate_with_holes.py";
    // The example is copied so that the window works on a file in the test's own folder and the
    // source tree stays untouched.
    std::filesystem::copy_file(std::filesystem::path(BRENMOOR_SOURCE_DIR) / "examples" / "plate_with_holes.py", path);
    // The log is shared by the whole process, so entries from earlier runs are dropped before this
    // one starts.
    ConsoleLog::shared()->clear();
    window_ = UserPathWindowSteps::openAndRun(*application_, path);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(waitFor([&] { return session().runStatus() == WindowRunStatus::done; })) << session().statusText();
    ASSERT_TRUE(UserPathWindowSteps::meshed(session()));
    auto* console = window_->findChild<ConsoleView*>();
    ASSERT_NE(console, nullptr);
    // The meshes may come from the cache: any of the run's lines will do.
    ASSERT_TRUE(waitFor([&] { return console->textView().toPlainText().contains("Script executed successfully."); }))
        << ConsoleLog::shared()->entries().size() << " entries in the log, "
        << console->presenter().visibleEntries(ConsoleLog::shared()->entries()).size() << " shown";
    UserPathWindowSteps::expectShownStateFollows(*window_, "the run");
    const auto shown = console->presenter().visibleEntries(ConsoleLog::shared()->entries());
    // Without this check an empty list would pass the loop below, which then has nothing to
    // compare.
    EXPECT_FALSE(shown.empty());
    for (const auto* entry : shown) EXPECT_NE(entry->level, AppLogLevel::debug) << entry->message;
    saveScreenShot("console-first-run");
}
