#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "DisplayColours.hpp"
#include "ExampleDesignRun.hpp"
#include "Shell/WindowApplication.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchCanvas/SketchCanvasWidget.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "TempFolderTest.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"

using namespace brenmoor;

namespace {

// A new user's first part: a new window, Sketch ▸ XY, the line tool, a
// rectangle of four drags, its area picked and extruded by 10; then the
// saved script run headless.
class SketchUserPathTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        defaults_.emplace(folder_ / "settings.json");
        application_ = std::make_unique<WindowApplication>(*defaults_);
    }
    void TearDown() override {
        application_.reset();
        TempFolderTest::TearDown();
    }
    static bool waitFor(const std::function<bool()>& done, int milliseconds = 20000) {
        return QTest::qWaitFor(done, milliseconds);
    }
    static void drag(QWidget* canvas, QPoint from, QPoint to) {
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step) QTest::mouseMove(canvas, from + (to - from) * step / 4);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    }

    std::optional<UserDefaults> defaults_;
    std::unique_ptr<WindowApplication> application_;
};

// Whether a pixel within one of the point looks so.
bool pixelNear(const QImage& image, QPoint at, const std::function<bool(const QColor&)>& looks) {
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (looks(image.pixelColor(at + QPoint(dx, dy)))) return true;
        }
    }
    return false;
}
bool isRed(const QColor& c) { return c.red() > c.green() + 30 && c.red() > c.blue() + 30; }
bool isBlue(const QColor& c) { return c.blue() > c.red() + 60; }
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
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto& session = *window->state()->session();
    const auto model = session.sketchModel();
    ASSERT_TRUE(waitFor([&] { return session.runStatus() != WindowRunStatus::running && !model->isBusy(); }));

    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return window->state()->isInSketchMode(); }));
    auto* canvas = window->findChild<SketchCanvasWidget*>("sketchCanvas");
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(
        waitFor([&] { return canvas->hasFocus() && window->state()->editorState().hasPerformedInitialCentering(); }));
    QTest::keyClicks(canvas, "l");
    EXPECT_EQ(window->state()->sketchMode(), SketchMode::drawLine);

    // Round a rectangle; each drag starts on the previous end, the last ends
    // 5 px from the first start.
    const QPoint c = canvas->rect().center();
    const std::vector<QPoint> corners{
        c + QPoint(-150, -90), c + QPoint(150, -90), c + QPoint(150, 90), c + QPoint(-150, 90), c + QPoint(-146, -87)};
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
        drag(canvas, corners[i], corners[i + 1]);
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

    // Body ▸ Extrude with 10, as the extrusion panel does.
    editor.extrudeSelectedAreas(10, ExtrusionDirection::positive);
    const auto& design = *session.design();
    ASSERT_TRUE(waitFor([&] { return design.bodies().size() == 1 && design.bodies()[0]->mesh() && !model->isBusy(); }));
    const double trueVolume = shoelaceArea(rectangle) * 10;
    const double windowVolume = std::fabs(ExactBodyMesher::signedVolume(*design.bodies()[0]->mesh()));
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

}  // namespace
