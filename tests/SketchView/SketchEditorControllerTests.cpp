/*
 * Drives the sketch editor's controller with made-up pointer events, keys, wheel turns and
 * pinches, and checks what they do to the model, the view, the tool records and the script. The
 * fixture stands in for the window: the controller reads and writes the mode, variants and
 * construction flag through bindings to plain fields. Time is simulated too, by a hand-advanced
 * timer for the first centring and a clock stamped on the events. Solves run in the background, so
 * gestures wait for the model to become idle before a test looks at the result.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

#include "../SketchTools/SketchToolsFixture.hpp"
#include "ManualTimerSource.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "SketchView/SketchCanvasToolPreview.hpp"
#include "SketchView/SketchEditorController.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SketchView/Tools/SketchViewportToolController.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace editor_controller {

using namespace std::chrono_literals;

// One editor on an 800 × 600 canvas after its first centring (1.5 points per
// unit, the origin at (400, 300)), with the window's settings as plain fields.
class EditorControllerTest : public SketchToolsTest {
protected:
    SketchEditorState editor{model};
    std::shared_ptr<ManualTimerSource> timers = std::make_shared<ManualTimerSource>();
    SketchMode mode = SketchMode::select;
    std::array<int, 3> subModes{};  // circle, ellipse, rectangle
    bool construction = false;
    std::optional<SketchDimensionKind> pendingKind;
    int returnsTo3D = 0;
    // Comes after the editor, the timers and the fields its bindings reach, so it is destroyed
    // before them.
    std::unique_ptr<SketchEditorController> controller;
    // Event time in seconds, moved on by the helpers, so double-click timing does not depend on
    // how fast the test runs.
    double clock = 10;
    // Set while a test itself holds the model busy. Otherwise drag() would wait in settle() for an
    // idle model until the ten seconds ran out and the test failed.
    bool manualBusy = false;

    // Returns a reference, so a test can set a variant as well as read it. Modes other than circle
    // and ellipse share the rectangle's slot.
    int& subModeOf(SketchMode m) {
        return subModes[m == SketchMode::drawCircle ? 0 : m == SketchMode::drawEllipse ? 1 : 2];
    }
    void SetUp() override {
        SketchEditorBindings bindings;
        bindings.mode = [this] { return mode; };
        bindings.setMode = [this](SketchMode m) { mode = m; };
        bindings.subMode = [this](SketchMode m) { return subModeOf(m); };
        bindings.setSubMode = [this](SketchMode m, int value) { subModeOf(m) = value; };
        bindings.constructionMode = [this] { return construction; };
        bindings.setConstructionMode = [this](bool value) { construction = value; };
        bindings.setPendingDimensionKind = [this](SketchDimensionKind kind) { pendingKind = kind; };
        bindings.onReturnTo3D = [this] { ++returnsTo3D; };
        controller = std::make_unique<SketchEditorController>(editor, std::move(bindings), timers);
        controller->appeared({800, 600});
        // Lets the delayed centring happen now; until then the scale is 1 and the tests' screen
        // positions would not fit.
        timers->advance(100ms);
        settle();
    }
    // Ends outstanding background work before the fixture's members are destroyed.
    void TearDown() override { settle(); }
    // Background solves the tools start make the model busy until they end.
    void settle() {
        // Runs main-queue work while waiting. A failed ASSERT in a helper returns from the helper
        // alone, so the calling test goes on.
        ASSERT_TRUE(MainQueue::runUntil([&] { return !model->isBusy(); }, 10s));
    }

    SketchPointerEvent at(Point2 location, SketchPointerEvent::Button button = SketchPointerEvent::Button::primary,
                          bool alt = false) {
        return {location, clock, button, alt};
    }
    // A press, moves in five steps and a release, 0.05 s in all.
    void drag(Point2 from, Point2 to, SketchPointerEvent::Button button = SketchPointerEvent::Button::primary,
              bool alt = false) {
        // The release carries the same place and time as the last move, so it adds no movement of
        // its own.
        controller->press(at(from, button, alt));
        for (int step = 1; step <= 5; ++step) {
            clock += 0.01;
            controller->move(at(from + (to - from) * step / 5.0, button, alt));
        }
        controller->release(at(to, button, alt));
        if (!manualBusy) settle();
    }
    // The default second between clicks keeps them from counting as a double click; tests of that
    // timing pass a shorter gap.
    void click(Point2 where, double secondsLater = 1) {
        clock += secondsLater;
        controller->press(at(where));
        controller->release(at(where));
        settle();
    }
    bool key(const std::string& text) { return controller->handleKeyPress(SketchKeyPress::text(text)); }
    bool escape() { return controller->handleKeyPress(SketchKeyPress::escape()); }
    // With the fixture's first view, sketch (40, 0) is at (400 + 40 · 1.5, 300) = (460, 300). It
    // reads the current transform, so positions taken before a zoom or pan are out of date
    // afterwards.
    Point2 screenOf(Point2 sketch) const { return editor.transform().applySketchToScreen(sketch); }
};

TEST_F(EditorControllerTest, TheViewIsCentredOnceATenthOfASecondAfterItAppears) {
    SketchEditorState fresh{model};
    SketchEditorBindings bindings;
    bindings.mode = [] { return SketchMode::select; };
    // Shares the fixture's timers, and needs no binding but the mode for this.
    SketchEditorController late(fresh, bindings, timers);
    late.appeared({800, 600});
    timers->advance(99ms);
    EXPECT_EQ(fresh.transform().scale(), 1);
    timers->advance(1ms);
    EXPECT_DOUBLE_EQ(fresh.transform().scale(), 1.5);
    EXPECT_EQ(fresh.transform().translation(), Point2(400, 300));
    // A later appearance only reports its size.
    fresh.translate({7, 0});
    late.appeared({800, 600});
    timers->advance(100ms);
    // A second centring would have put the translation back to (400, 300); the 7 added by hand
    // survives.
    EXPECT_EQ(fresh.transform().translation(), Point2(407, 300));
    // An editor gone before its centring is not touched.
    SketchEditorState gone{model};
    { SketchEditorController(gone, bindings, timers).appeared({800, 600}); }
    // The controller was a temporary that died at the end of its statement, so its delay runs out
    // with nobody left to centre the view.
    timers->advance(100ms);
    EXPECT_EQ(gone.transform().scale(), 1);
}

TEST_F(EditorControllerTest, ALineClickDrawsTenPointsRightAndOnlyADragOfFivePointsEndsWhereReleased) {
    mode = SketchMode::drawLine;
    click({400, 400});
    ASSERT_EQ(model->lines().size(), 1u);
    EXPECT_NEAR(model->lines()[0]->point1->p.x(), 0, 1e-9);
    // (400 - 300) / 1.5 = 66.666…, snapped to two decimals; the tolerance of 1e-9 would reject the
    // unsnapped value.
    EXPECT_NEAR(model->lines()[0]->point1->p.y(), 66.67, 1e-9);
    EXPECT_NEAR(model->lines()[0]->point2->p.x(), 6.67, 1e-9);
    EXPECT_NEAR(model->lines()[0]->point2->p.y(), 66.67, 1e-9);
    struct Case {
        double dragged;
        // A drag of 4 is too short, so the end goes ten points right of the release, 104 + 10 =
        // 114, and not of the press. A drag of 5 ends at the release itself, 105.
        double expectedEndScreenX;
    };
    // Far from the first line and each other, so nothing snaps.
    for (const auto& c : {Case{4, 104 + 10}, Case{5, 105}}) {
        SCOPED_TRACE(c.dragged);
        // The factor 50 puts the two lines at y = 300 and 350.
        const Point2 from{100, 100 + 50 * c.dragged};
        drag(from, from + Point2(c.dragged, 0));
        const auto& line = model->lines().back();
        EXPECT_NEAR(
            line->point2->p.x(), editor.transform().applyScreenToSketchSnapped({c.expectedEndScreenX, 0}).x(), 1e-9);
    }
    EXPECT_EQ(model->lines().size(), 3u);
}

TEST_F(EditorControllerTest, SplineDoubleClicksAndClosingClicksHaveTheirThresholds) {
    mode = SketchMode::drawSpline;
    const auto placed = [&] { return editor.toolRecords().splineControlPoints.size(); };
    // Two clicks 10 px apart after an earlier point: 0.3 s finishes, 0.4 s adds.
    struct DoubleClick {
        double seconds;
        std::size_t splines, pointsLeft;
    };
    for (const auto& c : {DoubleClick{0.4, 0, 3}, DoubleClick{0.3, 1, 0}}) {
        SCOPED_TRACE(c.seconds);
        // The 0.4 s case leaves three points behind; without this they would count towards the
        // next case.
        controller->cancelCurrentOperation();
        const auto before = model->splines().size();
        click({100, 100});
        click({200, 100});
        // Just the last gap varies. The second click comes a full second after the first and so
        // cannot finish the spline early.
        click({210, 100}, c.seconds);
        EXPECT_EQ(model->splines().size() - before, c.splines);
        EXPECT_EQ(placed(), c.pointsLeft);
    }
    // With three points a click 19 px from the first closes; 21 px adds a fourth.
    struct Closing {
        double distance;
        bool closes;
    };
    for (const auto& c : {Closing{21, false}, Closing{19, true}}) {
        SCOPED_TRACE(c.distance);
        controller->cancelCurrentOperation();
        const auto before = model->splines().size();
        click({300, 300});
        click({400, 300});
        click({400, 400});
        // Comes a second after the third click and far from it, so closeness to the first point
        // alone decides whether the spline closes.
        click({300 + c.distance, 300});
        EXPECT_EQ(model->splines().size() - before, c.closes ? 1u : 0u);
        if (c.closes) {
            EXPECT_TRUE(model->splines().back()->isClosed());
        } else {
            EXPECT_EQ(placed(), 4u);
        }
    }
    // A drag with one point does nothing; with two it finishes open.
    controller->cancelCurrentOperation();
    const auto before = model->splines().size();
    click({500, 100});
    // The release must neither finish the spline nor place a second point, so the count stays at
    // 1.
    drag({600, 100}, {620, 100});
    EXPECT_EQ(placed(), 1u);
    // Return is reported as not handled too while there is a single point.
    EXPECT_FALSE(controller->handleKeyPress(SketchKeyPress::returnKey()));
    click({600, 150});
    // The 20-point drag that did nothing above now ends the spline, because two points are placed.
    drag({600, 200}, {620, 200});
    EXPECT_EQ(model->splines().size() - before, 1u);
    EXPECT_FALSE(model->splines().back()->isClosed());
}

TEST_F(EditorControllerTest, LeavingTheSplineToolCommitsTwoPointsAndDropsOne) {
    struct Case {
        int clicks;
        std::size_t splines;
    };
    for (const auto& c : {Case{1, 0}, Case{2, 1}}) {
        SCOPED_TRACE(c.clicks);
        mode = SketchMode::drawSpline;
        // Makes the controller take up the spline tool first, so that the later sync sees a change
        // away from it.
        controller->syncMode();
        const auto before = model->splines().size();
        // One click goes to (100, 200); the two of the next case go to (100, 300) and (200, 300),
        // clear of it.
        for (int i = 0; i < c.clicks; ++i) click({100.0 + 100 * i, 100.0 + 100 * c.clicks});
        mode = SketchMode::drawLine;  // as the toolbar would
        // Writing the field tells the controller nothing. This call lets it deal with the points
        // of the tool being left, before the next press.
        controller->syncMode();
        EXPECT_EQ(model->splines().size() - before, c.splines);
        EXPECT_TRUE(editor.toolRecords().splineControlPoints.empty());
    }
}

TEST_F(EditorControllerTest, RectangleClicksMakeNothingAndDragsMakeFourLines) {
    mode = SketchMode::drawRect;
    const auto before = footprint();
    click({100, 100});
    // Press and release at the same place give a rectangle without size, which must leave no
    // trace.
    EXPECT_EQ(footprint(), before);
    drag({100, 100}, {160, 130});
    EXPECT_EQ(model->lines().size(), 4u);
    EXPECT_TRUE(editor.toolRecords().rectPreviewLines.empty());

    // The centre rectangle: a click picks the centre, the second gesture the corner.
    subModeOf(SketchMode::drawRect) = 1;
    click({400, 400});
    ASSERT_TRUE(editor.toolRecords().rectCenterPoint);
    controller->press(at({430, 430}));
    // The corner follows the pointer from the press at (430, 430) to (440, 420). The four preview
    // lines are kept apart from the model until the release.
    controller->move(at({440, 420}));
    EXPECT_EQ(editor.toolRecords().rectPreviewLines.size(), 4u);
    controller->release(at({440, 420}));
    // Four lines from the corner drag and four from this one.
    EXPECT_EQ(model->lines().size(), 8u);
    EXPECT_FALSE(editor.toolRecords().rectCenterPoint);
}

TEST_F(EditorControllerTest, EscapeLeavesTheModelAndScriptAsBeforeTheUnfinishedGesture) {
    // Something drawn before, to snap to and to keep.
    mode = SketchMode::drawLine;
    drag({100, 100}, {200, 100});
    // Taken after the first line, so the comparisons below also fail if cancelling removes that
    // line or changes the end the new one started from.
    const auto before = footprint();

    // Mid line drag, starting on the existing end: the line goes, moves and
    // the release afterwards add nothing.
    controller->press(at({200, 100}));
    controller->move(at({250, 150}));
    EXPECT_TRUE(controller->hasActiveOperation());
    EXPECT_TRUE(escape());
    // The button is still down after Escape, so the rest of the gesture keeps arriving and has to
    // be ignored up to its release.
    controller->move(at({260, 160}));
    controller->release(at({260, 160}));
    EXPECT_EQ(footprint(), before);
    // Escape with an operation under way ends just that; the tool stays.
    EXPECT_EQ(mode, SketchMode::drawLine);

    // After a centre rectangle's first click.
    mode = SketchMode::drawRect;
    subModeOf(SketchMode::drawRect) = 1;
    click({500, 400});
    EXPECT_TRUE(controller->hasActiveOperation());
    EXPECT_TRUE(escape());
    EXPECT_FALSE(editor.toolRecords().rectCenterPoint);
    EXPECT_EQ(footprint(), before);
    // The next click is a first click again.
    click({500, 400});
    // Had the centre survived Escape, this click would have been taken as the corner's gesture.
    EXPECT_EQ(footprint(), before);

    // Circle, arc and ellipse picks and a circle being dragged.
    for (const SketchMode tool : {SketchMode::drawCircle, SketchMode::drawArc, SketchMode::drawEllipse}) {
        SCOPED_TRACE(static_cast<int>(tool));
        // On the first pass this drops the rectangle centre picked just above.
        controller->cancelCurrentOperation();
        mode = tool;
        controller->syncMode();
        click({600, 200});
        // The circle is caught with the button held down, the arc and the ellipse after their
        // first pick.
        if (tool == SketchMode::drawCircle) {
            controller->press(at({600, 300}));
            controller->move(at({640, 300}));
        }
        EXPECT_TRUE(controller->hasActiveOperation());
        escape();
        // Ends the press that Escape cut short, and must not create the circle after all.
        if (tool == SketchMode::drawCircle) controller->release(at({640, 300}));
        EXPECT_FALSE(controller->hasActiveOperation());
        EXPECT_EQ(footprint(), before);
    }
}

TEST_F(EditorControllerTest, KeysFollowTheirTable) {
    EXPECT_TRUE(key("c"));
    EXPECT_EQ(mode, SketchMode::drawCircle);
    subModeOf(SketchMode::drawCircle) = 1;
    // Pressing a tool's key again is handled but, for the circle, keeps the variant that was set.
    for (int press = 0; press < 3; ++press) EXPECT_TRUE(key("c"));
    EXPECT_EQ(subModeOf(SketchMode::drawCircle), 1);
    // "r" from another tool keeps its variant; in its own tool it cycles.
    subModeOf(SketchMode::drawRect) = 1;
    key("r");
    EXPECT_EQ(mode, SketchMode::drawRect);
    EXPECT_EQ(subModeOf(SketchMode::drawRect), 1);
    // The rectangle has two variants as far as the key goes: from 1 it wraps round to 0.
    key("r");
    EXPECT_EQ(subModeOf(SketchMode::drawRect), 0);
    // Keys are case-sensitive, and an unknown one is reported as not handled and leaves the mode
    // alone.
    EXPECT_FALSE(key("L"));
    EXPECT_FALSE(key("q"));
    EXPECT_EQ(mode, SketchMode::drawRect);
    key("x");
    EXPECT_TRUE(construction);
    struct ToolKey {
        const char* text;
        SketchMode mode;
    };
    // The spline key has to stay last, because the clicks after the loop place spline points.
    for (const auto& k :
         {ToolKey{"l", SketchMode::drawLine}, ToolKey{"a", SketchMode::drawArc}, ToolKey{"t", SketchMode::trim},
          ToolKey{"e", SketchMode::drawEllipse}, ToolKey{"s", SketchMode::drawSpline}}) {
        EXPECT_TRUE(key(k.text));
        EXPECT_EQ(mode, k.mode) << k.text;
    }
    // Spline points placed: Escape drops them, then selects, then leaves.
    click({100, 100});
    click({200, 100});
    escape();
    EXPECT_EQ(mode, SketchMode::drawSpline);
    EXPECT_TRUE(editor.toolRecords().splineControlPoints.empty());
    escape();
    EXPECT_EQ(mode, SketchMode::select);
    EXPECT_EQ(returnsTo3D, 0);
    escape();
    EXPECT_EQ(returnsTo3D, 1);
    // Escape throws the two points away, whereas switching to another tool would have made a
    // spline of them.
    EXPECT_TRUE(model->splines().empty());
    // Keys that need a selection do nothing without one, and are still handled.
    const auto before = footprint();
    for (const char* text : {"h", "v", "d", "m"}) EXPECT_TRUE(key(text)) << text;
    EXPECT_EQ(footprint(), before);
    EXPECT_FALSE(pendingKind);
    EXPECT_FALSE(editor.actionErrorMessage());
}

TEST_F(EditorControllerTest, ConstructionLinesAndHorizontalShortcut) {
    key("x");
    mode = SketchMode::drawLine;
    drag({100, 100}, {200, 130});
    ASSERT_EQ(model->lines().size(), 1u);
    // The flag set by the key reaches the line through the constructionMode binding.
    EXPECT_TRUE(model->lines()[0]->isConstruction);
    mode = SketchMode::select;
    // Works out the middle from the line's own ends, which were snapped, and not from the dragged
    // positions.
    click(screenOf((model->lines()[0]->point1->p + model->lines()[0]->point2->p) / 2));
    ASSERT_EQ(editor.selectedElements().size(), 1u);
    EXPECT_TRUE(key("h"));
    // Applying the constraint also clears the selection, so a second "h" would have nothing to act
    // on.
    EXPECT_TRUE(editor.selectedElements().empty());
    EXPECT_TRUE(commands().back().find("horizontal") != std::string::npos) << commands().back();
}

TEST_F(EditorControllerTest, AltAndMiddleDragsPanInEveryToolAndPinchesZoom) {
    struct Case {
        SketchMode tool;
        SketchPointerEvent::Button button;
        bool alt;
    };
    for (const auto& c : {Case{SketchMode::drawLine, SketchPointerEvent::Button::primary, true},
                          Case{SketchMode::select, SketchPointerEvent::Button::middle, false}}) {
        mode = c.tool;
        const double before = editor.transform().translation().x();
        const auto drawn = footprint();
        drag({300, 300}, {350, 300}, c.button, c.alt);
        // Five moves of 10 points add up to 50, whatever the scale, as the translation is in
        // canvas points.
        EXPECT_DOUBLE_EQ(editor.transform().translation().x(), before + 50);
        EXPECT_EQ(footprint(), drawn);
    }
    // A pinch whose previous magnification was 0 divides by 0.0001.
    controller->pinch(2);
    // Magnifications are relative to the previous one, which starts at 1: 1.5 · 2 / 1 = 3.
    EXPECT_DOUBLE_EQ(editor.transform().scale(), 3);
    controller->pinch(0);
    // 0.0002 / 0.0001 = 2 and 3 · 2 = 6, so the pinch to 0 before it must have left the scale at
    // 3.
    controller->pinch(0.0002);
    EXPECT_DOUBLE_EQ(editor.transform().scale(), 6);
    // Sets the previous magnification back to 1, which makes the next pinch 6 · 0.5 = 3. Without
    // it the factor would be 0.5 / 0.0002 = 2500.
    controller->pinchEnded();
    controller->pinch(0.5);
    EXPECT_DOUBLE_EQ(editor.transform().scale(), 3);
}

TEST_F(EditorControllerTest, ThePanAndZoomToolsBeginPastTenPointsAndFollowThePointer) {
    const auto drawn = footprint();
    mode = SketchMode::pan;
    const Point2 origin = editor.transform().translation();
    drag({300, 300}, {309, 300});
    EXPECT_EQ(editor.transform().translation(), origin) << "9 points do nothing";
    // 50 right, then back 20 in the same drag.
    controller->press(at({300, 300}));
    for (const double x : {320.0, 350.0, 340.0, 330.0}) controller->move(at({x, 300}));
    controller->release(at({330, 300}));
    // The net way is 330 - 300 = 30, so the points covered before the pan began are not lost.
    EXPECT_EQ(editor.transform().translation(), origin + Point2(30, 0));
    // The next drag measures from this, so what is left here would make its first move jump.
    EXPECT_EQ(editor.toolRecords().viewport.lastPan, Point2(0, 0));

    // Canvas points grow upwards on the display: up zooms in.
    mode = SketchMode::zoom;
    struct Case {
        double up;
        // The scale carries over from case to case, so ratios are compared. 0.6073 is 1 / 1.6467:
        // dragging down undoes dragging up. Nine points are too few to begin.
        double factor;
    };
    for (const auto& c : {Case{100, 1.6467}, Case{-100, 0.6073}, Case{9, 1}}) {
        const double scale = editor.transform().scale();
        // The pointer drags elsewhere, from (400, 250), so this tells zooming about the centre
        // from zooming about the pointer.
        const Point2 centre = editor.transform().applyScreenToSketch({400, 300});
        drag({400, 250}, {400, 250 + c.up});
        EXPECT_NEAR(editor.transform().scale() / scale, c.factor, 1e-4) << c.up;
        EXPECT_NEAR((editor.transform().applyScreenToSketch({400, 300}) - centre).norm(), 0, 1e-3)
            << "about the view's centre";
        EXPECT_EQ(editor.toolRecords().viewport.lastZoomDrag, 0);
    }
    EXPECT_EQ(footprint(), drawn);

    // Each end zeroes only its own field.
    SketchViewportToolState state{{5, 6}, 7};
    SketchViewportToolController::panEnded(state);
    EXPECT_EQ(state.lastPan, Point2(0, 0));
    EXPECT_EQ(state.lastZoomDrag, 7);
    // Filled again because panEnded has just cleared it; otherwise zoomEnded could wipe it
    // unnoticed.
    state.lastPan = {5, 6};
    SketchViewportToolController::zoomEnded(state);
    EXPECT_EQ(state.lastPan, Point2(5, 6));
    EXPECT_EQ(state.lastZoomDrag, 0);
}

TEST_F(EditorControllerTest, TheWheelZoomsAboutThePointerInEveryToolAndWhileBusy) {
    const Point2 pointer(200, 150);
    struct Case {
        double dy;
        bool taken;
        double factor;
    };
    // The wheel is tried wholly under a running computation, which blocks presses and middle drags
    // but not this.
    model->solving().beginComputation();
    // A turn of 10 and one of -10 cancel out. Zero is not taken. The huge turn and the NaN are
    // taken yet leave the scale as it was, since they offer no usable factor.
    for (const auto& c : {Case{10, true, 1.02528}, Case{-10, true, 1 / 1.02528}, Case{0, false, 1}, Case{-1e6, true, 1},
                          Case{std::nan(""), true, 1}}) {
        SCOPED_TRACE(c.dy);
        const double scale = editor.transform().scale();
        const Point2 under = editor.transform().applyScreenToSketch(pointer);
        EXPECT_EQ(controller->scrollWheel(c.dy, pointer), c.taken);
        EXPECT_NEAR(editor.transform().scale() / scale, c.factor, 1e-5);
        EXPECT_TRUE(editor.transform().scale() > 0);
        // The sketch point under the pointer has to stay there. The comparison would also fail if
        // a NaN had got into the transform.
        EXPECT_NEAR((editor.transform().applyScreenToSketch(pointer) - under).norm(), 0, 1e-3);
    }
    // TearDown waits for an idle model and would fail after ten seconds if the computation were
    // left open.
    model->solving().endComputation();
}

TEST_F(EditorControllerTest, WhileTheModelIsBusyPressesDoNothing) {
    model->solving().beginComputation();
    manualBusy = true;
    for (const SketchMode tool : {SketchMode::drawLine, SketchMode::drawRect, SketchMode::select}) {
        mode = tool;
        const auto before = footprint();
        const Point2 translation = editor.transform().translation();
        drag({100, 100}, {200, 200});
        // Panning with the middle button is refused as well, which is why the translation is
        // compared along with the footprint.
        drag({100, 100}, {200, 200}, SketchPointerEvent::Button::middle);
        EXPECT_EQ(footprint(), before);
        EXPECT_EQ(editor.transform().translation(), translation);
    }
    model->solving().endComputation();
    // From here drag() waits for the solver again, so the line count is read once the work is
    // done.
    manualBusy = false;
    mode = SketchMode::drawLine;
    drag({100, 100}, {200, 200});
    EXPECT_EQ(model->lines().size(), 1u);
}

TEST_F(EditorControllerTest, SelectToolClicksDragsPointsPastThreeAndBandsPastTen) {
    const auto l = line({0, 0}, {40, 0});
    const Point2 middle = screenOf({20, 0});
    click(middle);
    EXPECT_TRUE(editor.selectedElements().contains(*l));
    // A drag of up to 10 points on the line is a click at the press.
    drag(middle, middle + Point2(0, 9));
    // The line was selected already, so a second click on it takes it out of the selection.
    EXPECT_TRUE(editor.selectedElements().empty());
    // A band dragged rightwards round the whole line selects it, its ends and the origin.
    drag(screenOf({-5, -5}), screenOf({45, 5}));
    // The line, its two ends and the origin make four.
    EXPECT_EQ(editor.selectedElements().size(), 4u);
    EXPECT_TRUE(editor.selectedElements().contains(*l));
    // Clears the band's selection, so that the end point selected next is known to come from its
    // own click.
    click({700, 100});
    // An end point moves once the pointer passed 3 points; 2 points is a click.
    const Point2 end = screenOf({40, 0});
    drag(end, end + Point2(2, 0));
    EXPECT_EQ(l->point2->p, Point2(40, 0));
    EXPECT_TRUE(editor.selectedElements().contains(*l->point2));
    drag(end, end + Point2(15, 0));
    // 15 points / 1.5 = 10 units, from 40 to 50. Unlike a second click, the drag leaves the point
    // selected.
    EXPECT_EQ(l->point2->p, Point2(50, 0));
    EXPECT_TRUE(editor.selectedElements().contains(*l->point2));
    EXPECT_FALSE(editor.toolRecords().draggedPoint);
    // Empty space clears.
    click({700, 100});
    EXPECT_TRUE(editor.selectedElements().empty());
}

// The pointer may go far past the canvas, in a view zoomed out to a millionth
// or panned far away. A point dragged there stops at its last place within
// the working range; a line drawn there is taken back. Either is said in the
// script's words, and the script keeps only lines that run again.
TEST_F(EditorControllerTest, ThePointerBeyondTheWorkingRangeMovesAndDrawsNothingThere) {
    // The common tail of the messages; each check puts the name of its own coordinate in front.
    const std::string beyond = "must lie within the working range of ±1000000 mm (1 km), not ";
    const auto l = line({0, 0}, {40, 0});
    const Point2 end = screenOf({40, 0});
    // Five steps to 2e6: 400032, 800024, then three beyond 1e6.
    const Point2 far = screenOf({2e6, 0});
    drag(end, far);
    // Two of the five steps are within the range. Computed with the same snapping as the drag, so
    // the positions can be compared exactly.
    const Point2 lastInside = editor.transform().applyScreenToSketchSnapped(end + (far - end) * 2 / 5.0);
    EXPECT_EQ(l->point2->p, lastInside);
    EXPECT_LT(l->point2->p.x(), 1e6);
    // ASSERT, not EXPECT: the next line dereferences the optional.
    ASSERT_TRUE(editor.actionErrorMessage());
    EXPECT_TRUE(startsWith(*editor.actionErrorMessage(), "Dragged point x " + beyond)) << *editor.actionErrorMessage();
    // The script holds the last accepted place, not the one the pointer was released at.
    EXPECT_NE(commands().back().find("800024"), std::string::npos) << commands().back();

    mode = SketchMode::drawLine;
    const auto before = footprint();
    // Starts inside the range and leaves it downwards, so it is y that is refused.
    drag(screenOf({0, 10}), screenOf({0, -3e6}));
    EXPECT_EQ(footprint(), before);
    ASSERT_TRUE(model->commandLogger()->lastError());
    const std::string logged = model->commandLogger()->lastError()->description();
    EXPECT_TRUE(startsWith(logged, "Command logging error: point2d(): y " + beyond)) << logged;

    // Zoomed out to 1.5e-6 points a unit, a trim click within the hit
    // tolerance of a line's end lies 300000 past it: nothing is trimmed.
    mode = SketchMode::trim;
    line({-1e6, 50}, {1e6, 50});
    // Multiplies the scale of 1.5, giving 1.5e-6.
    editor.zoom(1e-6);
    const auto untrimmed = footprint();
    // 300000 units past the end are 300000 · 1.5e-6 = 0.45 points on the canvas, so the click does
    // hit the line; the range check is what stops the trim.
    click(screenOf({1.3e6, 50}));
    EXPECT_EQ(footprint(), untrimmed);
    EXPECT_TRUE(startsWith(*editor.actionErrorMessage(), "Trim point x " + beyond)) << *editor.actionErrorMessage();
}

TEST_F(EditorControllerTest, ThePreviewShowsEachToolsPicks) {
    struct Case {
        SketchMode tool;
        int subMode;
        // A pointer to member, so one loop can check a different field of the preview for each
        // tool.
        std::shared_ptr<Point2D> SketchCanvasToolPreview::*pick;
    };
    for (const auto& c : {Case{SketchMode::drawCircle, 1, &SketchCanvasToolPreview::diameterPoint1},
                          Case{SketchMode::drawCircle, 2, &SketchCanvasToolPreview::threePointP1},
                          Case{SketchMode::drawEllipse, 0, &SketchCanvasToolPreview::eFocus1},
                          Case{SketchMode::drawEllipse, 1, &SketchCanvasToolPreview::ellipse3P1},
                          Case{SketchMode::drawArc, 0, &SketchCanvasToolPreview::arcCenter},
                          Case{SketchMode::drawRect, 1, &SketchCanvasToolPreview::rectCenterPoint}}) {
        // Tool and variant in one number: the last digit is the variant.
        SCOPED_TRACE(static_cast<int>(c.tool) * 10 + c.subMode);
        mode = c.tool;
        subModeOf(c.tool) = c.subMode;
        controller->syncMode();
        click({500, 400});
        const auto picked = controller->toolPreview().*c.pick;
        ASSERT_TRUE(picked);
        EXPECT_EQ(picked->p, editor.transform().applyScreenToSketchSnapped({500, 400}));
        // Besides being what is tested, it lets the next case start without a pick.
        escape();
        EXPECT_FALSE(controller->toolPreview().*c.pick);
    }
    // The arc's sweep, counter-clockwise from the start up to the pointer,
    // until Escape drops it.
    mode = SketchMode::drawArc;
    controller->syncMode();
    click({400, 300});
    // The centre is at (400, 300) and the start 100 points to its right. The pointer then goes to
    // (400, 400), straight above, which makes a quarter turn.
    click({500, 300});
    controller->press(at({500, 300}));
    controller->move(at({400, 400}));
    const auto sweep = controller->toolPreview().arcPreview;
    ASSERT_TRUE(sweep);
    EXPECT_FALSE(sweep->clockwise);
    EXPECT_EQ(sweep->endPoint->p, editor.transform().applyScreenToSketchSnapped({400, 400}));
    controller->release(at({400, 400}));
    // Releasing after a drag does not finish the arc, so there is still a sweep for Escape to
    // drop.
    EXPECT_TRUE(controller->toolPreview().arcPreview) << "a drag keeps sweeping";
    escape();
    EXPECT_FALSE(controller->toolPreview().arcPreview);
    mode = SketchMode::select;
    controller->press(at({100, 100}));
    controller->move(at({150, 130}));
    const auto band = controller->toolPreview();
    EXPECT_TRUE(band.isRectangularSelecting);
    // The band's corners are in canvas points, unlike the picks above, which are in sketch units.
    EXPECT_EQ(band.selectionStart, Point2(100, 100));
    EXPECT_EQ(band.selectionEnd, Point2(150, 130));
    controller->release(at({150, 130}));
    EXPECT_FALSE(controller->toolPreview().isRectangularSelecting);
}

TEST_F(EditorControllerTest, TrimClicksCutThePieceUnderThePressAndShortDragsAreClicks) {
    line({0, -20}, {0, 20});
    line({-20, 0}, {20, 0});
    mode = SketchMode::trim;
    // Counts the commands written so far, so that the trim's own lines can be told from those of
    // the two crossing lines.
    const auto written = commands().size();
    click(screenOf({100, 100}));  // nothing there
    EXPECT_EQ(commands().size(), written);
    // A drag of 10 points is still a click at the press, on the right half.
    drag(screenOf({10, 0}), screenOf({10, 0}) + Point2(0, 10));
    const auto trimmed = linesSince(written);
    ASSERT_FALSE(trimmed.empty());
    EXPECT_NE(trimmed.back().find("cad.trim("), std::string::npos) << trimmed.back();
    // The lines cross at the origin, so cutting the right half leaves no end with x above 0,
    // rounding aside.
    for (const auto& l : model->lines()) EXPECT_LE(std::max(l->point1->p.x(), l->point2->p.x()), 1e-9);
    // The ten-point drag must not leave a selection band open either.
    EXPECT_FALSE(editor.toolRecords().isRectangularSelecting);
}

}  // namespace editor_controller
