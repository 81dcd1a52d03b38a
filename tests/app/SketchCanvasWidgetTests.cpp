/*
 * Sends real mouse, wheel and key events to a sketch canvas and checks what they do to the model,
 * the view transform, the tool and the two status displays; a second group of tests paints draw
 * lists into images and checks pixels. In the first group an event goes to the widget, the widget
 * acts on the shared editor state and model, and the tests read the result from those. Overlay and
 * badge change only once Qt's loop has run, so the tests wait for them. Widget points have y down
 * and canvas points y up, which explains most of the expected numbers.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <memory>
#include <vector>

#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchCanvas/SketchBusyOverlay.hpp"
#include "SketchCanvas/SketchCanvasPainter.hpp"
#include "SketchCanvas/SketchCanvasWidget.hpp"
#include "SketchCanvas/SolverStatusBadge.hpp"
#include "SketchCanvasHarness.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace canvas_widget {

// A canvas of 800 × 600 on its own over a fresh sketch model, with the
// window's settings as plain fields.
class CanvasWidgetTest : public ::testing::Test {
protected:
    // The order of these fields matters: each is built from the ones above it, and the canvas,
    // declared last, would also be destroyed first.
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model =
        SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("canvas test meshing", 1));
    std::shared_ptr<SketchEditorState> editor = std::make_shared<SketchEditorState>(model);
    // The canvas reads and writes its tool through a reference to this field. Tests choose a tool
    // by assigning it and see here what a key has switched to.
    SketchMode mode = SketchMode::drawLine;
    std::unique_ptr<SketchCanvasWidget> canvas;

    void SetUp() override {
        // Comes before the canvas is shown, so that work queued for the main thread can run in
        // Qt's loop while shownCanvas waits.
        canvastest::postToQtLoop();
        canvas = canvastest::shownCanvas(editor, mode);
        // shownCanvas returns even if the centring never came. The tests count on the centred
        // transform, and a fatal failure here keeps their bodies from running.
        ASSERT_TRUE(editor->hasPerformedInitialCentering());
    }
    void TearDown() override { canvastest::closeCanvas(canvas); }
    // Presses, moves in two steps and releases. From (300, 300) to (350, 300) the pointer passes
    // (325, 300), so a handler that adds up single moves must get the same total as one that uses
    // the ends.
    void drag(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint from, QPoint to) {
        QTest::mousePress(canvas.get(), button, modifiers, from);
        QTest::mouseMove(canvas.get(), (from + to) / 2);
        QTest::mouseMove(canvas.get(), to);
        QTest::mouseRelease(canvas.get(), button, modifiers, to);
    }
};

TEST_F(CanvasWidgetTest, CentresAfterShowingAndAClickDrawsALineInSketchUnitsWithYUp) {
    // The translation is the middle of the 800 × 600 canvas, so the sketch's origin sits in the
    // centre.
    EXPECT_DOUBLE_EQ(editor->transform().scale(), 1.5);
    EXPECT_EQ(editor->transform().translation(), Point2(400, 300));
    // Only y is turned over: 600 - 200 = 400, while x stays 400.
    EXPECT_EQ(canvas->canvasPoint(QPointF(400, 200)), Point2(400, 400));
    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, QPoint(400, 200));
    ASSERT_EQ(model->lines().size(), 1u);
    const auto& line = *model->lines()[0];
    // The click is 400 - 300 = 100 canvas units above the origin, and 100 / 1.5 = 66.666….
    // Expecting 66.67 to within 1e-9 means the coordinate is rounded to two decimals. The second
    // end lies 6.67 to the right, which is 10 / 1.5 rounded the same way.
    EXPECT_NEAR(line.point1->p.x(), 0, 1e-9);
    EXPECT_NEAR(line.point1->p.y(), 66.67, 1e-9);
    EXPECT_NEAR(line.point2->p.x(), 6.67, 1e-9);
    EXPECT_NEAR(line.point2->p.y(), 66.67, 1e-9);
}

TEST_F(CanvasWidgetTest, AltAndMiddleDragsPanByTheDistanceDragged) {
    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
    };
    for (const auto& c : {Case{Qt::LeftButton, Qt::AltModifier}, Case{Qt::MiddleButton, {}}}) {
        // Read anew for each case, as the pans add up: from 400 to 450 and then to 500.
        const double before = editor->transform().translation().x();
        drag(c.button, c.modifiers, {300, 300}, {350, 300});
        // The translation counts in canvas pixels, so 50 pixels dragged are 50 here whatever the
        // scale.
        EXPECT_DOUBLE_EQ(editor->transform().translation().x(), before + 50);
    }
    // The line tool is active throughout, so a drag that also reached it could have left a line
    // behind.
    EXPECT_TRUE(model->lines().empty());
}

// A wheel notch of 120 eighths of a degree, or a touchpad's pixels; the
// anchor is the pointer with y up.
TEST_F(CanvasWidgetTest, TheWheelZoomsAboutThePointerAndLeavesSidewaysScrollsToOthers) {
    struct Case {
        const char* what;
        QPoint pixels;
        QPoint angle;
        bool accepted;
        // The new scale divided by the one before the event.
        double factor;
    };
    const Case cases[] = {
        {"one notch", {}, {0, 120}, true, 1.02528},
        {"a touchpad's 10 pixels down", {0, -10}, {0, -120}, true, 1 / 1.02528},
        {"sideways only", {}, {120, 0}, false, 1},
    };
    const QPointF pointer(200, 150);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Scale and anchor are read each round because the zoom carries over. The second row
        // undoes the first, so the third starts near 1.5 again.
        const double scale = editor->transform().scale();
        // The sketch point under the pointer, in the first round (200 - 400) / 1.5 = -133.33 and
        // (450 - 300) / 1.5 = 100. It must stay there after the zoom.
        const Point2 under = editor->transform().applyScreenToSketch(canvas->canvasPoint(pointer));
        QWheelEvent event(pointer, canvas->mapToGlobal(pointer), c.pixels, c.angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Starts the flag at the opposite of what is expected, so the check passes only if
        // handling the event really sets it.
        event.setAccepted(!c.accepted);
        QApplication::sendEvent(canvas.get(), &event);
        EXPECT_EQ(event.isAccepted(), c.accepted);
        EXPECT_NEAR(editor->transform().scale() / scale, c.factor, 1e-5);
        EXPECT_NEAR((editor->transform().applyScreenToSketch(canvas->canvasPoint(pointer)) - under).norm(), 0, 1e-3);
    }
}

TEST_F(CanvasWidgetTest, WhileBusyPressesDoNothingAndTheOverlaySaysWhy) {
    const auto& overlay = canvas->busyOverlay();
    EXPECT_FALSE(overlay.isVisible());
    // Makes the model busy until the matching endComputation below.
    model->solving().beginComputation();
    model->solving().publishSolverProgress("Solving — iteration 5, error 3.2e-05");
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.isVisible(); }, 5000));
    EXPECT_EQ(overlay.headline(), "Computing...");
    EXPECT_EQ(overlay.solverLine(), QString::fromUtf8("Solving — iteration 5, error 3.2e-05"));
    // The same click and drag that draw and pan in the tests above must now have no effect.
    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, QPoint(400, 200));
    drag(Qt::MiddleButton, {}, {300, 300}, {350, 300});
    EXPECT_TRUE(model->lines().empty());
    EXPECT_EQ(editor->transform().translation(), Point2(400, 300));

    // The computation is still running here, so the new headline shows that a script replay takes
    // precedence over it.
    model->replay().setReplayingScript(true);
    // No progress text empties the solver line, while the overlay itself stays up.
    model->solving().publishSolverProgress(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.headline() == "Executing Script..."; }, 5000));
    EXPECT_EQ(overlay.solverLine(), "");
    // Both reasons for being busy have to end before the overlay can go.
    model->replay().setReplayingScript(false);
    model->solving().endComputation();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay.isVisible(); }, 5000));
    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, QPoint(400, 200));
    // Exactly one line: the click made while busy was dropped, not kept for later.
    EXPECT_EQ(model->lines().size(), 1u);
}

TEST_F(CanvasWidgetTest, KeysReachTheControllerByTheirText) {
    // Key shortcuts need the keyboard focus, which a widget only has in an active window.
    canvas->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(canvas.get(), 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->hasFocus(); }, 5000));
    QTest::keyClick(canvas.get(), Qt::Key_C);
    EXPECT_EQ(mode, SketchMode::drawCircle);
    QTest::keyClicks(canvas.get(), "L");  // typed with Shift: no shortcut
    EXPECT_EQ(mode, SketchMode::drawCircle);
    // Escape leaves the drawing tool for selection.
    QTest::keyClick(canvas.get(), Qt::Key_Escape);
    EXPECT_EQ(mode, SketchMode::select);
}

// Each drawing brings the solver's verdict on the sketch as it then stands,
// also one that writes no constraint of its own. What the diagnosis counts is
// what its constraints hold: the points' coordinates in the plane, not yet a
// circle's radius.
TEST_F(CanvasWidgetTest, TheSolverBadgeFollowsEachDrawing) {
    // What the model announced before Qt's loop served the main queue.
    MainQueue::drain();
    // The spline case ends with a key, so the canvas needs an active window here as well.
    canvas->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(canvas.get(), 30000));
    auto* badge = canvas->findChild<SolverStatusBadge*>();
    ASSERT_NE(badge, nullptr);
    const auto click = [this](QPoint at) { QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, at); };
    struct Case {
        const char* what;
        SketchMode tool;
        std::function<void()> draw;
        QString verdict;
    };
    // The cases draw into one sketch and the counts add up, so their order matters. Two line ends
    // give 2 × 2 = 4, the circle's centre makes 6, the arc adds 3 × 2 less 1 for the equal
    // distance to make 11, and the spline's three points make 17.
    const std::vector<Case> cases = {
        // Its two ends.
        {"a line", SketchMode::drawLine,
         [&] {
             click({400, 200});
         },
         "4 DOFs free"},
        // Its centre.
        {"a circle", SketchMode::drawCircle,
         [&] {
             drag(Qt::LeftButton, {}, {200, 300}, {260, 300});
         },
         "6 DOFs free"},
        // Centre, start and end, the ends held at one distance from the centre.
        {"an arc", SketchMode::drawArc,
         [&] {
             // Start and end are both 60 pixels from the centre, one to its right and one above
             // it.
             click({500, 400});
             click({560, 400});
             click({500, 340});
         },
         "11 DOFs free"},
        // Its three control points.
        {"a spline", SketchMode::drawSpline,
         [&] {
             click({100, 500});
             click({150, 450});
             click({200, 500});
             // Clicks only add control points; Return finishes the spline.
             QTest::keyClick(canvas.get(), Qt::Key_Return);
         },
         "17 DOFs free"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mode = c.tool;
        c.draw();
        // Visibility and title are awaited together, since the badge may still show the verdict on
        // the previous drawing.
        const bool shown = QTest::qWaitFor([&] { return badge->isVisible() && badge->title() == c.verdict; }, 10000);
        EXPECT_TRUE(shown) << badge->isVisible() << " " << badge->title().toStdString() << " constraints "
                           << design->constraints().size() << " lines " << model->lines().size() << " circles "
                           << model->circles().size() << " arcs " << model->arcs().size() << " splines "
                           << model->splines().size();
    }
}

// ---- Painting ----

QImage paintedCanvasImage(const SketchCanvasDrawList& list, int width = 100, int height = 100) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // The painter is not flipped, so a list point (x, y) lands on pixel (x, y) in the tests that
    // use this image.
    QPainter painter(&image);
    SketchCanvasPainter().paint(painter, list, false);
    return image;
}

TEST(CanvasPainterTest, ArcsBecomeCurvesOnTheEllipseInTheirDirection) {
    struct Case {
        double start, end;
        bool clockwise;
        Point2 through;  // a point the arc passes
    };
    const Point2 centre{50, 50};
    // Both arcs run from 0 to 90 degrees and share their ends, (80, 50) and (50, 70), so only the
    // way between tells them apart. The short way passes 45 degrees at about (71.2, 64.1); the
    // clockwise one takes the other 270 degrees and passes 225 degrees at about (28.8, 35.9).
    for (const auto& c : {Case{0, M_PI / 2, false, {50 + 30 * M_SQRT1_2, 50 + 20 * M_SQRT1_2}},
                          Case{0, M_PI / 2, true, {50 - 30 * M_SQRT1_2, 50 - 20 * M_SQRT1_2}}}) {
        Path2D path;
        path.addArc({centre, 30, 20, 0, c.start, c.end, c.clockwise});
        const QPainterPath painted = SketchCanvasPainter::painterPath(path);
        EXPECT_NEAR(painted.pointAtPercent(0).x(), 80, 1e-9);
        EXPECT_NEAR(painted.pointAtPercent(1).y(), 70, 1e-9);
        bool passes = false;
        // The longer arc measures about 119, so 400 steps lie some 0.3 apart. The nearest sample
        // is then within about 0.15 of a point on the curve, inside the 0.2 allowed.
        for (int i = 0; i <= 400; ++i) {
            const QPointF p = painted.pointAtPercent(i / 400.0);
            passes = passes || std::hypot(p.x() - c.through.x(), p.y() - c.through.y()) < 0.2;
        }
        EXPECT_TRUE(passes) << c.clockwise;
    }
}

TEST(CanvasPainterTest, StrokesAndFillsInNamedColoursWithTheirRules) {
    const auto pen = SketchCanvasPainter::pen({2, {6, 4}}, Qt::red);
    EXPECT_EQ(pen.capStyle(), Qt::FlatCap);
    EXPECT_EQ(pen.miterLimit(), 10);
    // Qt measures dashes in pen widths, so lengths of 6 and 4 at width 2 become 3 and 2.
    EXPECT_EQ(pen.dashPattern(), (QList<qreal>{3, 2}));

    SketchCanvasDrawList list;
    Path2D square;  // a 60 × 60 square with a 20 × 20 hole
    // Both squares are traced in the same direction. A winding fill would cover the inner one too;
    // only the even-odd rule leaves it open.
    for (const auto& [x, y, w] : {std::tuple{20.0, 20.0, 60.0}, std::tuple{40.0, 40.0, 20.0}}) {
        square.moveTo({x, y});
        square.lineTo({x + w, y});
        square.lineTo({x + w, y + w});
        square.lineTo({x, y + w});
        square.closeSubpath();
    }
    list.fill(SketchCanvasLayer::areas, square, SketchCanvasColor::blue, 1, SketchCanvasFillRule::evenOdd);
    Path2D line;
    line.moveTo({0, 95});
    line.lineTo({100, 95});
    // At width 3 the stroke covers y from 93.5 to 96.5, so pixel row 95 is fully covered and shows
    // the pure colour.
    list.stroke(SketchCanvasLayer::lines, line, SketchCanvasColor::red, 1, {3, {}});
    const QImage image = paintedCanvasImage(list);
    EXPECT_EQ(image.pixelColor(30, 30), SketchCanvasPainter::color(SketchCanvasColor::blue, false));
    EXPECT_EQ(image.pixelColor(50, 50), QColor(Qt::white));  // the hole
    EXPECT_EQ(image.pixelColor(50, 95), SketchCanvasPainter::color(SketchCanvasColor::red, false));
    EXPECT_NE(SketchCanvasPainter::color(SketchCanvasColor::red, false),
              SketchCanvasPainter::color(SketchCanvasColor::red, true));
}

TEST(CanvasPainterTest, PointRingsLandWhereTheCanvasTransformPutsThem) {
    SketchCanvasDrawList list;
    Path2D ring;
    ring.addEllipse({44, 14, 12, 12});  // centre (50, 20)
    list.stroke(SketchCanvasLayer::points, ring, SketchCanvasColor::red, 1, {2, {}});
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(0, 100);  // y up, as the widget paints
    painter.scale(1, -1);
    SketchCanvasPainter().paint(painter, list, false);
    // Ends the painting before the pixels are read.
    painter.end();
    const auto reddish = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        // A margin instead of an exact colour, because smoothed edges mix the red with the white
        // ground.
        return c.red() > c.green() + 60;
    };
    // The flip puts the centre at pixel (50, 100 - 20) = (50, 80). With radius 6 the ring reaches
    // x = 56 and y = 74, and as its stroke lies on both sides of that edge, either neighbouring
    // pixel will do.
    EXPECT_TRUE(reddish(56, 80) || reddish(55, 80));
    EXPECT_TRUE(reddish(50, 74) || reddish(50, 75));
    EXPECT_FALSE(reddish(50, 80));  // hollow
    // The ring's right edge would be here if the painter's flip were lost.
    EXPECT_FALSE(reddish(56, 20));
}

// The grid comes from an image kept while the view stands still; it must
// look as the same lines stroked one by one do, and follow the view.
TEST(CanvasPainterTest, TheGridLooksAsItsLinesStrokedOneByOne) {
    constexpr int width = 160, height = 120;
    const auto gridLines = [&](double offset) {
        Path2D lines;
        // The spacing of 10.7 is no whole number, so the lines fall on varying fractions of a
        // pixel: 3.3, 14.0, 24.7 and so on.
        for (double x = offset; x < width; x += 10.7) {
            lines.moveTo({x, 0});
            lines.lineTo({x, height});
        }
        for (double y = offset / 2; y < height; y += 10.7) {
            lines.moveTo({0, y});
            lines.lineTo({width, y});
        }
        return lines;
    };
    const auto mirrored = [&](QImage& image) {
        image.fill(Qt::white);
        // Held by pointer because a QPainter can be neither copied nor moved out of the lambda.
        auto painter = std::make_unique<QPainter>(&image);
        painter->translate(0, height);  // y up, as the widget paints
        painter->scale(1, -1);
        return painter;
    };
    // One painter for all rounds, as it is what keeps the grid image between them; a new one each
    // time would never reach the kept case.
    SketchCanvasPainter canvasPainter;
    // The last step moves the upright lines by 2.55 pixels, so shifting the kept image by whole
    // pixels could not match.
    for (const double offset : {3.3, 3.3, 5.85}) {  // drawn anew, kept, moved
        const Path2D lines = gridLines(offset);
        SketchCanvasDrawList list;
        list.stroke(SketchCanvasLayer::grid, lines, SketchCanvasColor::gray, 0.3, {0.5, {}});
        QImage painted(width, height, QImage::Format_ARGB32_Premultiplied);
        // The temporary painter is destroyed at the end of this statement, so the image is
        // finished before it is compared.
        canvasPainter.paint(*mirrored(painted), list, false);
        QImage expected(width, height, QImage::Format_ARGB32_Premultiplied);
        {
            auto painter = mirrored(expected);
            painter->setRenderHint(QPainter::Antialiasing);
            QColor gray = SketchCanvasPainter::color(SketchCanvasColor::gray, false);
            // The same opacity as the stroke in the list above.
            gray.setAlphaF(0.3f);
            painter->setPen(SketchCanvasPainter::pen({0.5, {}}, gray));
            painter->drawPath(SketchCanvasPainter::painterPath(lines));
        }
        int worst = 0, tinted = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const QRgb a = painted.pixel(x, y), b = expected.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
                // Counted on the reference image. Together with the small difference allowed, it
                // shows that the painted image has the grid too.
                tinted += qRed(b) < 250 ? 1 : 0;
            }
        }
        EXPECT_LE(worst, 2) << offset;
        // At least 2 × (160 + 120) = 560 tinted pixels, since two blank images would also agree
        // with each other.
        EXPECT_GT(tinted, 2 * (width + height)) << "the grid is drawn at all";
    }
}

}  // namespace canvas_widget
