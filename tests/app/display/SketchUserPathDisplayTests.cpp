#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "DisplayColours.hpp"
#include "DisplayWindowSteps.hpp"
#include "ExampleDesignRun.hpp"
#include "Panels/ExtrusionPanel.hpp"
#include "Shell/WindowApplication.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchCanvas/SketchCanvasWidget.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "WindowApplicationTest.hpp"

using namespace brenmoor;

namespace {

// A new user's first part: a new window, Sketch ▸ XY, the line tool, a
// rectangle of four drags, its area picked and extruded by 10; then the
// saved script run headless.
class SketchUserPathTest : public displaytest::WindowApplicationTest {
protected:
    static bool waitFor(const std::function<bool()>& done, int milliseconds = 60000) {
        return QTest::qWaitFor(done, milliseconds);
    }
};

// Whether a pixel within `reach` of the point looks so.
bool pixelNear(const QImage& image, QPoint at, const std::function<bool(const QColor&)>& looks, int reach = 1) {
    for (int dx = -reach; dx <= reach; ++dx) {
        for (int dy = -reach; dy <= reach; ++dy) {
            if (looks(image.pixelColor(at + QPoint(dx, dy)))) return true;
        }
    }
    return false;
}
bool isRed(const QColor& c) { return c.red() > c.green() + 30 && c.red() > c.blue() + 30; }
bool isBlue(const QColor& c) { return c.blue() > c.red() + 60; }
bool isGreen(const QColor& c) { return c.green() > c.red() + 40 && c.green() > c.blue() + 30; }
using displaytest::isGrey;

double shoelaceArea(const std::vector<Point2>& corners) {
    double twice = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Point2& a = corners[i];
        const Point2& b = corners[(i + 1) % corners.size()];
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::fabs(twice) / 2;
}

TEST_F(SketchUserPathTest, ARectangleDrawnWithFourDragsIsExtrudedAndItsScriptRendersTheSameBody) {
    DocumentWindow* window = application_->newDocument();
    window->show();
    const auto& session = *window->state()->session();
    const auto model = session.sketchModel();
    // The new document's first run is over (a later one would clear what is drawn).
    ASSERT_TRUE(waitFor([&] {
        return session.runStatus() != WindowRunStatus::idle && session.runStatus() != WindowRunStatus::running &&
               !model->isBusy();
    }));

    SketchCanvasWidget* canvas = displaytest::openXYSketchWithLineTool(window);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(window->state()->sketchMode(), SketchMode::drawLine);

    // Round a rectangle; each drag starts on the previous end, the last ends
    // 5 px from the first start.
    const QPoint c = canvas->rect().center();
    const std::vector<QPoint> corners{
        c + QPoint(-150, -90), c + QPoint(150, -90), c + QPoint(150, 90), c + QPoint(-150, 90), c + QPoint(-146, -87)};
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
        displaytest::dragAcross(canvas, corners[i], corners[i + 1]);
        ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
    }
    ASSERT_EQ(model->lines().size(), 4u);
    ASSERT_TRUE(waitFor([&] { return model->areas().size() == 1; }));
    std::vector<Point2> rectangle;
    for (const auto& line : model->lines()) rectangle.push_back(line->point1->p);
    EXPECT_EQ(model->lines().back()->point2, model->lines().front()->point1) << "the last drag closes the outline";
    const QImage drawn = canvas->grab().toImage();
    if (qEnvironmentVariableIsSet("BRENMOOR_SCREENSHOT_DIR"))
        drawn.save(qEnvironmentVariable("BRENMOOR_SCREENSHOT_DIR") + "/sketch-rectangle.png");
    // Red edges round a grey fill, darker than the background outside.
    const QPoint inside = c + QPoint(60, 40);  // off the origin point and the grid's thicker axes
    EXPECT_TRUE(pixelNear(drawn, c + QPoint(40, -90), isRed));
    EXPECT_TRUE(pixelNear(drawn, c + QPoint(150, 30), isRed));
    EXPECT_TRUE(isGrey(drawn.pixelColor(inside)));
    EXPECT_LT(drawn.pixelColor(inside).lightness(), drawn.pixelColor(c + QPoint(60, 140)).lightness());

    // The select tool picks the area under a click inside it.
    QTest::keyClick(canvas, Qt::Key_Escape);
    EXPECT_EQ(window->state()->sketchMode(), SketchMode::select);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, inside);
    auto& editor = window->state()->editorState();
    ASSERT_EQ(editor.selectedAreas().size(), 1u);
    const QImage picked = canvas->grab().toImage();
    if (qEnvironmentVariableIsSet("BRENMOOR_SCREENSHOT_DIR"))
        picked.save(qEnvironmentVariable("BRENMOOR_SCREENSHOT_DIR") + "/sketch-selected.png");
    EXPECT_TRUE(isBlue(picked.pixelColor(inside)));

    // Body ▸ Extrude / Revolve… with 10.
    // The menu bar is built anew when what it shows changes: find the item then.
    QAction* extrude = nullptr;
    ASSERT_TRUE(waitFor([&] {
        extrude = window->menuBar()->findChild<QAction*>("body.extrude");
        return extrude && extrude->isEnabled();
    }));
    extrude->trigger();
    ExtrusionPanel* panel = nullptr;
    ASSERT_TRUE(waitFor([&] {
        panel = dynamic_cast<ExtrusionPanel*>(window->presentedPanel(&DocumentWindowState::PanelRequests::extrusion));
        return panel && panel->isVisible();
    }));
    panel->distanceField()->selectAll();
    QTest::keyClicks(panel->distanceField(), "10");
    QTest::mouseClick(panel->actionButton(), Qt::LeftButton);
    const auto& design = *session.design();
    ASSERT_TRUE(waitFor([&] {
        return design.bodies().extrudedBodies().size() == 1 && design.bodies().extrudedBodies()[0]->mesh() &&
               !model->isBusy();
    }));
    const double trueVolume = shoelaceArea(rectangle) * 10;
    const double windowVolume = std::fabs(ExactBodyMesher::signedVolume(*design.bodies().extrudedBodies()[0]->mesh()));
    EXPECT_NEAR(windowVolume, trueVolume, trueVolume * 1e-4);

    const auto& script = model->commandLogger()->commands();
    const auto count = [&](const std::string& prefix) {
        return std::count_if(script.begin(), script.end(),
                             [&](const std::string& line) { return line.find(prefix) != std::string::npos; });
    };
    EXPECT_EQ(count("cad.point2d("), 4);
    EXPECT_EQ(count("cad.line2d("), 4);
    EXPECT_EQ(count("cad.extrude("), 1);

    const auto saved = folder_ / "part.py";
    window->state()->session()->saveAs(saved);
    std::ifstream file(saved);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_NE(text.find("cad.extrude("), std::string::npos) << text;

    // What the window drew, by script name.
    struct Drawn {
        std::string name;
        std::vector<Point2> positions;
        Point2DKind kind = Point2DKind::regular;
    };
    std::vector<Drawn> drawnPoints, drawnLines;
    auto& logger = *model->commandLogger();
    for (const auto& point : model->points()) {
        if (const auto name = logger.existingVariableName(point))
            drawnPoints.push_back({*name, {point->p}, point->pointKind});
    }
    for (const auto& line : model->lines()) {
        const auto name = logger.existingVariableName(line);
        ASSERT_TRUE(name);
        drawnLines.push_back({*name, {line->point1->p, line->point2->p}});
    }
    EXPECT_GE(drawnPoints.size(), 4u);
    // Headless runs serve core's own queue, not the window's.
    application_.reset();

    // The saved script, run headless, draws the same sketch.
    ExampleDesignRun again;
    ASSERT_TRUE(runSucceeds(*again.executor, text, true, true));
    auto& context = again.executor->executor().context();
    for (const auto& point : drawnPoints) {
        SCOPED_TRACE(point.name);
        const auto replayed = context.variable<Point2D>(point.name);
        ASSERT_NE(replayed, nullptr);
        EXPECT_EQ(replayed->pointKind, point.kind);
        EXPECT_NEAR((replayed->p - point.positions[0]).norm(), 0, 1e-6);
    }
    for (const auto& line : drawnLines) {
        SCOPED_TRACE(line.name);
        const auto replayed = context.variable<Line2D>(line.name);
        ASSERT_NE(replayed, nullptr);
        EXPECT_NEAR((replayed->point1->p - line.positions[0]).norm(), 0, 1e-6);
        EXPECT_NEAR((replayed->point2->p - line.positions[1]).norm(), 0, 1e-6);
    }

    // And renders a body of the window's volume.
    const auto output = folder_ / "out.3mf";
    QProcess render;
    render.start(BRENMOOR_EXECUTABLE,
                 {"render", QString::fromStdString(saved.string()), "-o", QString::fromStdString(output.string())});
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    QProcess reader;
    reader.start("python3", {"-c",
                             "import sys; sys.path.insert(0, sys.argv[1]); import mesh3mf; "
                             "print(sum(abs(mesh3mf.volume(v, t)) for _, v, t in mesh3mf.read_objects(sys.argv[2])))",
                             QString(BRENMOOR_SOURCE_DIR) + "/tests/e2e", QString::fromStdString(output.string())});
    ASSERT_TRUE(reader.waitForFinished(30000));
    const double renderedVolume = reader.readAllStandardOutput().trimmed().toDouble();
    EXPECT_NEAR(renderedVolume, windowVolume, windowVolume * 1e-4);
}

// The sketch as the window's script names it: each named point's place and
// kind, and each arc, circle and ellipse by name with the names of its
// points (a circle with its radius, an arc with its direction).
struct NamedSketch {
    std::map<std::string, std::pair<Point2, Point2DKind>> points;
    std::map<std::string, std::vector<std::string>> arcs, circles, ellipses;
};

NamedSketch namedSketch(const SketchModel& model, CADCommandLogger& logger) {
    NamedSketch sketch;
    const auto name = [&](const auto& element) { return logger.existingVariableName(element).value_or("?"); };
    for (const auto& point : model.points()) {
        if (const auto named = logger.existingVariableName(point)) sketch.points[*named] = {point->p, point->pointKind};
    }
    for (const auto& arc : model.arcs()) {
        sketch.arcs[name(arc)] = {name(arc->center), name(arc->startPoint), name(arc->endPoint),
                                  arc->clockwise ? "clockwise" : "counter-clockwise"};
    }
    for (const auto& circle : model.circles())
        sketch.circles[name(circle)] = {name(circle->center), std::to_string(circle->radius)};
    for (const auto& ellipse : model.ellipses())
        sketch.ellipses[name(ellipse)] = {name(ellipse->focus1), name(ellipse->focus2), name(ellipse->point)};
    return sketch;
}

// A new user draws an arc the long way round, a circle through three points
// and an ellipse, zooms with the wheel and pans; the script rebuilds the
// same sketch.
TEST_F(SketchUserPathTest, ArcCircleAndEllipseAreDrawnAsTheHandMeantAndTheViewFollowsWheelAndPan) {
    DocumentWindow* window = application_->newDocument();
    window->show();
    const auto& session = *window->state()->session();
    const auto model = session.sketchModel();
    // The new document's first run is over (a later one would clear what is drawn).
    ASSERT_TRUE(waitFor([&] {
        return session.runStatus() != WindowRunStatus::idle && session.runStatus() != WindowRunStatus::running &&
               !model->isBusy();
    }));
    SketchCanvasWidget* canvas = displaytest::openXYSketchWithLineTool(window);
    ASSERT_NE(canvas, nullptr);
    auto& editor = window->state()->editorState();
    const QPoint c = canvas->rect().center();
    ASSERT_GE(std::min(canvas->width(), canvas->height()), 420);
    const auto settled = [&] { return waitFor([&] { return !model->isBusy(); }); };

    // The arc: the centre, the start 100 px right, a drag from the start once
    // and a half round counter-clockwise on the display, then a click 90°
    // clockwise from the start.
    QTest::keyClicks(canvas, "a");
    ASSERT_EQ(window->state()->sketchMode(), SketchMode::drawArc);
    const auto onCircle = [&](double degrees) {
        const double a = degrees * M_PI / 180;
        return c + QPoint(static_cast<int>(std::lround(100 * std::cos(a))),
                          -static_cast<int>(std::lround(100 * std::sin(a))));
    };
    QTest::mouseClick(canvas, Qt::LeftButton, {}, c);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, onCircle(0));
    QTest::mousePress(canvas, Qt::LeftButton, {}, onCircle(0));
    for (int degrees = 15; degrees <= 540; degrees += 15) QTest::mouseMove(canvas, onCircle(degrees));
    // The screenshots go into the build folder.
    const QString shots = qEnvironmentVariableIsSet("BRENMOOR_SCREENSHOT_DIR")
                              ? qEnvironmentVariable("BRENMOOR_SCREENSHOT_DIR")
                              : QCoreApplication::applicationDirPath();
    QDir().mkpath(shots);
    const QImage preview = canvas->grab().toImage();
    preview.save(shots + "/sketch-arc-preview.png");
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, onCircle(540));
    EXPECT_TRUE(model->arcs().empty()) << "a drag picks no end";
    QTest::mouseClick(canvas, Qt::LeftButton, {}, onCircle(-90));
    ASSERT_TRUE(settled());
    ASSERT_EQ(model->arcs().size(), 1u);
    const auto arc = model->arcs().front();
    EXPECT_FALSE(arc->clockwise) << "the long way: 270° counter-clockwise";
    EXPECT_NEAR(
        std::atan2(arc->startPoint->p.y() - arc->center->p.y(), arc->startPoint->p.x() - arc->center->p.x()), 0, 0.02);
    EXPECT_NEAR(std::atan2(arc->endPoint->p.y() - arc->center->p.y(), arc->endPoint->p.x() - arc->center->p.x()),
                -M_PI / 2, 0.02);
    const QImage drawnArc = canvas->grab().toImage();
    drawnArc.save(shots + "/sketch-arc-drawn.png");
    // At 135° on the display, inside the 270° the arc sweeps: green while
    // dragged, red once drawn.
    EXPECT_TRUE(pixelNear(preview, onCircle(135), isGreen, 2));
    EXPECT_TRUE(pixelNear(drawnArc, onCircle(135), isRed, 2));

    // "c" three times: the three-point circle, then three clicks.
    QTest::keyClicks(canvas, "ccc");
    ASSERT_EQ(window->state()->sketchMode(), SketchMode::drawCircle);
    ASSERT_EQ(window->state()->circleSubMode(), 2);
    const std::vector<QPoint> through{c + QPoint(150, -150), c + QPoint(210, -150), c + QPoint(180, -110)};
    for (const QPoint& p : through) QTest::mouseClick(canvas, Qt::LeftButton, {}, p);
    ASSERT_TRUE(settled());
    ASSERT_EQ(model->circles().size(), 1u);
    const auto circle = model->circles().front();
    for (const QPoint& p : through) {
        const Point2 at = editor.transform().applyScreenToSketch(canvas->canvasPoint(p));
        EXPECT_NEAR((at - circle->center->p).norm(), circle->radius, 0.02);
    }

    // "e": two foci, then a drag of 30 px that places the point.
    QTest::keyClicks(canvas, "e");
    ASSERT_EQ(window->state()->sketchMode(), SketchMode::drawEllipse);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, c + QPoint(-220, 120));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, c + QPoint(-160, 120));
    displaytest::dragAcross(canvas, c + QPoint(-190, 120), c + QPoint(-190, 150));
    ASSERT_TRUE(settled());
    ASSERT_EQ(model->ellipses().size(), 1u);
    EXPECT_EQ(model->ellipses().front()->point->p,
              editor.transform().applyScreenToSketchSnapped(canvas->canvasPoint(c + QPoint(-190, 150))));

    const auto& script = model->commandLogger()->commands();
    const auto count = [&](const std::string& text) {
        return std::count_if(script.begin(), script.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("cad.arc2d("), 1);
    EXPECT_EQ(count("cad.circle2d("), 1);
    EXPECT_EQ(count("cad.ellipse2d("), 1);

    // Three wheel notches over the arc's start keep it under the pointer.
    const QPointF pointer = onCircle(0);
    const double scale = editor.transform().scale();
    const Point2 under = editor.transform().applyScreenToSketch(canvas->canvasPoint(pointer));
    for (int notch = 0; notch < 3; ++notch) {
        QWheelEvent wheel(pointer, canvas->mapToGlobal(pointer), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &wheel);
        EXPECT_TRUE(wheel.isAccepted());
    }
    EXPECT_NEAR(editor.transform().scale() / scale, 1.0778, 1e-4);
    const Point2 stays = editor.transform().applySketchToScreen(under);
    EXPECT_NEAR((stays - canvas->canvasPoint(pointer)).norm(), 0, 1);

    // The pan tool (its toolbar button stands in) drags the grid with the
    // pointer: what was under the press is under the release.
    window->state()->chooseDraw(SketchMode::pan, 0);
    const QPoint from = c + QPoint(-40, 60), to = c + QPoint(40, 0);
    const Point2 grabbed = editor.transform().applyScreenToSketch(canvas->canvasPoint(from));
    displaytest::dragAcross(canvas, from, to);
    EXPECT_NEAR((editor.transform().applySketchToScreen(grabbed) - canvas->canvasPoint(to)).norm(), 0, 1);

    // The script, run again into a fresh document, draws the same sketch.
    const NamedSketch drawn = namedSketch(*model, *model->commandLogger());
    const std::string text = model->commandLogger()->scriptText();
    application_.reset();
    ExampleDesignRun again;
    ASSERT_TRUE(runSucceeds(*again.executor, text, true, true)) << text;
    auto& context = again.executor->executor().context();
    const auto point = [&](const std::string& name) { return context.variable<Point2D>(name); };
    for (const auto& [name, place] : drawn.points) {
        SCOPED_TRACE(name);
        const auto replayed = point(name);
        ASSERT_NE(replayed, nullptr);
        EXPECT_EQ(replayed->pointKind, place.second);
        EXPECT_NEAR((replayed->p - place.first).norm(), 0, 1e-6);
    }
    for (const auto& [name, parts] : drawn.arcs) {
        const auto replayed = context.variable<Arc2D>(name);
        ASSERT_NE(replayed, nullptr) << name;
        EXPECT_EQ(replayed->center, point(parts[0])) << name;
        EXPECT_EQ(replayed->startPoint, point(parts[1])) << name;
        EXPECT_EQ(replayed->endPoint, point(parts[2])) << name;
        EXPECT_EQ(replayed->clockwise, parts[3] == "clockwise") << name;
    }
    for (const auto& [name, parts] : drawn.circles) {
        const auto replayed = context.variable<Circle2D>(name);
        ASSERT_NE(replayed, nullptr) << name;
        EXPECT_EQ(replayed->center, point(parts[0])) << name;
        EXPECT_EQ(std::to_string(replayed->radius), parts[1]) << name;
    }
    for (const auto& [name, parts] : drawn.ellipses) {
        const auto replayed = context.variable<Ellipse2D>(name);
        ASSERT_NE(replayed, nullptr) << name;
        EXPECT_EQ(replayed->focus1, point(parts[0])) << name;
        EXPECT_EQ(replayed->focus2, point(parts[1])) << name;
        EXPECT_EQ(replayed->point, point(parts[2])) << name;
    }
    EXPECT_EQ(again.sketchModel->arcs().size(), 1u);
    EXPECT_EQ(again.sketchModel->circles().size(), 1u);
    EXPECT_EQ(again.sketchModel->ellipses().size(), 1u);
}

}  // namespace
