/*
 * Drives a document window with simulated mouse and key input, from an untitled document to a
 * saved script, then renders that script in a separate process and compares volumes. Steps wait
 * for the state the one before should leave, since the sketch model can be busy in between. The
 * rectangle's size is read back from the model and gives the volume expected of the window's mesh;
 * the mesh's volume is in turn what the rendered file is held against. The application is dropped
 * before the render, so only the script on disk joins the two halves.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "DisplayWindowSteps.hpp"
#include "Panels/ExtrusionPanel.hpp"
#include "Shell/WindowApplication.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchCanvas/SketchCanvasWidget.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowToolbarStrip.hpp"
#include "WindowApplicationTest.hpp"

using namespace brenmoor;

namespace {

// A new user's plate through the toolbar: the rectangle tool, the area
// picked, Extrude / Revolve from the toolbar with 5, Return to 3D; the saved
// script rendered headless. Screenshots of each step
// go to BRENMOOR_SCREENSHOT_DIR when it is set.
class WindowUserPathTest : public displaytest::WindowApplicationTest {
protected:
    // qWaitFor keeps the event loop running while it polls, so the window goes on working between
    // checks. It returns false after 60 seconds, which is why the calls sit inside ASSERT_TRUE.
    static bool settle(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60000); }
    static void shoot(QWidget* window, const char* name) {
        if (!qEnvironmentVariableIsSet("BRENMOOR_SCREENSHOT_DIR")) return;
        window->grab().save(qEnvironmentVariable("BRENMOOR_SCREENSHOT_DIR") + "/window-" + name + ".png");
    }
    static QToolButton* toolbarButton(DocumentWindow* window, const char* id) {
        // Looked up by object name on every call, so no button pointer is kept while the toolbar
        // changes.
        return window->toolbar()->findChild<QToolButton*>(id);
    }
};

}  // namespace

TEST_F(WindowUserPathTest, APlateDrawnAndExtrudedThroughTheToolbarRendersTheSameVolume) {
    DocumentWindow* window = application_->newDocument();
    window->show();
    const auto& session = *window->state()->session();
    const auto model = session.sketchModel();
    // Idle and running are both ruled out, so the wait ends on whatever status the run finishes
    // with, not only on success.
    ASSERT_TRUE(settle([&] {
        return session.runStatus() != WindowRunStatus::idle && session.runStatus() != WindowRunStatus::running &&
               !model->isBusy();
    }));
    ASSERT_TRUE(settle([&] { return toolbarButton(window, "body.boolean") != nullptr; }));
    shoot(window, "1-untitled");

    SketchCanvasWidget* canvas = displaytest::openXYSketchWithLineTool(window);
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(settle([&] { return toolbarButton(window, "tool.drawRect") != nullptr; }));
    QTest::mouseClick(toolbarButton(window, "tool.drawRect"), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return window->state()->sketchMode() == SketchMode::drawRect; }));
    const QPoint c = canvas->rect().center();
    // The drag is 300 by 200 pixels; the size in sketch units is measured from the lines below,
    // not assumed.
    displaytest::dragAcross(canvas, c + QPoint(-150, -100), c + QPoint(150, 100));
    ASSERT_TRUE(settle([&] { return !model->isBusy() && model->lines().size() == 4; }));
    shoot(window, "2-rectangle");

    // The rectangle's corners, for the volume it should give.
    const auto& first = model->lines();
    double width = 0, height = 0;
    // Each side of an upright rectangle adds its length to one axis and nothing to the other, so
    // the maxima give both sizes whatever the order or direction of the lines. Sides of (30, 0),
    // (0, 20), (-30, 0) and (0, -20) give 30 and 20.
    for (const auto& line : first) {
        const auto d = line->point2->p - line->point1->p;
        width = std::max(width, std::abs(d.x()));
        height = std::max(height, std::abs(d.y()));
    }
    // A flat rectangle would make both the expected volume and its tolerance zero.
    ASSERT_GT(width * height, 0);

    // The select tool picks the area; Extrude / Revolve extrudes it by 5.
    QTest::mouseClick(toolbarButton(window, "tool.select"), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return model->areas().size() == 1; }));
    auto& editor = window->state()->editorState();
    // Cleared first, because toggling an area that is already selected would drop it.
    editor.clearSelection();
    editor.toggleSelection(model->areas()[0]);
    window->state()->didChange.markChanged();
    ASSERT_TRUE(settle([&] { return toolbarButton(window, "sketch.extrudeRevolve")->isEnabled(); }));
    QTest::mouseClick(toolbarButton(window, "sketch.extrudeRevolve"), Qt::LeftButton);
    ExtrusionPanel* panel = nullptr;
    ASSERT_TRUE(settle([&] { return (panel = window->findChild<ExtrusionPanel*>()) && panel->isVisible(); }));
    shoot(window, "4-extrusion-panel");
    panel->distanceField()->setText("5");
    QTest::keyClick(panel->distanceField(), Qt::Key_Return);
    const auto& design = *session.design();
    // The size check guards the index, and the mesh check guards the dereference that follows.
    ASSERT_TRUE(settle([&] {
        return design.bodies().extrudedBodies().size() == 1 && design.bodies().extrudedBodies()[0]->mesh() &&
               !model->isBusy();
    }));
    const double windowVolume = std::fabs(ExactBodyMesher::signedVolume(*design.bodies().extrudedBodies()[0]->mesh()));
    // The tolerance is relative: 30 by 20 by 5 gives 3000, give or take 0.3.
    EXPECT_NEAR(windowVolume, width * height * 5, width * height * 5 * 1e-4);

    // The toolbar follows the model's busy state on its own turn: wait for
    // the button as a user would.
    ASSERT_TRUE(settle([&] { return toolbarButton(window, "sketch.returnTo3D")->isEnabled(); }));
    QTest::mouseClick(toolbarButton(window, "sketch.returnTo3D"), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return !window->state()->isInSketchMode(); }));
    shoot(window, "5-in-3d");

    const auto saved = folder_ / "plate.py";
    window->state()->session()->saveAs(saved);
    std::ifstream file(saved);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto count = [&text](const std::string& what) {
        std::size_t n = 0;
        // The search resumes one character after each hit, so overlapping matches would count too.
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("cad.extrude("), 1u) << text;

    // Window, session and design are not touched after this; only windowVolume and the paths are
    // carried over.
    application_.reset();
    const auto output = folder_ / "out.3mf";
    QProcess render;
    render.start(BRENMOOR_EXECUTABLE,
                 {"render", QString::fromStdString(saved.string()), "-o", QString::fromStdString(output.string())});
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    QProcess reader;
    // With -c, argv[1] is the folder holding mesh3mf and argv[2] the rendered file. The absolute
    // value is taken per object before summing, so volumes of opposite sign cannot cancel.
    reader.start("python3", {"-c",
                             "import sys; sys.path.insert(0, sys.argv[1]); import mesh3mf; "
                             "print(sum(abs(mesh3mf.volume(v, t)) for _, v, t in mesh3mf.read_objects(sys.argv[2])))",
                             QString(BRENMOOR_SOURCE_DIR) + "/tests/e2e", QString::fromStdString(output.string())});
    ASSERT_TRUE(reader.waitForFinished(30000));
    // Output that is not a number reads as 0, so a failed Python script shows up here as a wrong
    // volume.
    EXPECT_NEAR(reader.readAllStandardOutput().trimmed().toDouble(), windowVolume, windowVolume * 1e-3);
}
