/*
 * Turns pointer, pinch, scroll and key input on a sketch canvas into drawing, selection, trimming
 * and view changes. A press picks one gesture from the current mode, recognizer_ measures its
 * movement, moves run the gesture's change step and the release runs its end. Most half-drawn work
 * lies in the editor's tool records, which are copied, altered and set back whole, and which
 * toolPreview reads for the canvas. Presses and keys call syncMode first, so that a mode changed
 * elsewhere settles the former tool's work before the new one acts.
 */
#include "SketchView/SketchEditorController.hpp"

#include <chrono>
#include <utility>

#include "Commands/ArgumentNumberRules.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Services/SketchDimensionApplier.hpp"
#include "Sketch/SketchBodyEdits.hpp"
#include "Sketch/SketchDimensionSelection.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/Tools/SketchArcTool.hpp"
#include "Sketch/Tools/SketchCircleTools.hpp"
#include "Sketch/Tools/SketchEllipseTools.hpp"
#include "Sketch/Tools/SketchHitTesting.hpp"
#include "Sketch/Tools/SketchLineTool.hpp"
#include "Sketch/Tools/SketchPointSnapping.hpp"
#include "Sketch/Tools/SketchRectangleTools.hpp"
#include "Sketch/Tools/SketchSpatialIndex.hpp"
#include "Sketch/Tools/SketchSplineTool.hpp"
#include "SketchView/SketchCanvasToolPreview.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SketchView/SketchRectangleSelection.hpp"
#include "SketchView/SketchVisibilityModel.hpp"
#include "SketchView/Tools/LineToolController.hpp"
#include "SketchView/Tools/SketchToolContext.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/BrenmoorError.hpp"
#include "Utilities/MainTimerSource.hpp"

namespace brenmoor {

namespace {

// Screen points.
constexpr double editorClickRadius = 5;          // a line or spline release nearer than this is a click
constexpr double editorClickLineLength = 10;     // the line a click draws, to the right
constexpr double editorHitTolerance = 4;         // select and trim hit tests
constexpr double editorPointDragDistance = 3;    // a press on a point drags it past this
// Larger than the point drag distance, so a press on a draggable point normally becomes a point
// drag before a band can start.
constexpr double editorRubberBandDistance = 10;  // select and trim rubber bands start past this
constexpr double editorSplineDoubleClickRadius = 20;
constexpr double editorSplineClosingRadius = 20;
constexpr double editorSplineDoubleClickSeconds = 0.35;
constexpr double editorPanMinimumDistance = 1;
// Keeps the divisor in pinch() away from zero.
constexpr double editorPinchFloor = 0.0001;
constexpr std::chrono::milliseconds editorCentringDelay{100};

std::vector<std::shared_ptr<Line2D>> editorPreviewLines(const std::array<std::shared_ptr<Line2D>, 4>& lines) {
    return {lines.begin(), lines.end()};
}

// The getter and setter through which a tool's controller reads and writes
// its record among the editor's tool records.
template <typename State>
std::function<State()> editorToolRecordGetter(const SketchEditorState& editor, State SketchToolRecords::*field) {
    // Reads the field when called, not when made. The editor is captured by reference and must
    // outlive the returned function.
    return [&editor, field] { return editor.toolRecords().*field; };
}
template <typename State>
std::function<void(State)> editorToolRecordSetter(SketchEditorState& editor, State SketchToolRecords::*field) {
    return [&editor, field](State state) {
        // Copies the whole record set and replaces one field, so the other tools' records stay as
        // they are at the time of the call.
        auto records = editor.toolRecords();
        records.*field = std::move(state);
        editor.setToolRecords(std::move(records));
    };
}

}  // namespace

// The model side of every tool over one index of the active plane, and what
// the arc, circle and ellipse tools' controllers reach.
struct SketchEditorController::Tools {
    Tools(const std::shared_ptr<SketchModel>& model, SketchEditorState& editor)
        : index(model), snapping(model, index), hitTesting(model, index), line(model, snapping),
          rectangles(model, hitTesting), spline(model), circles(model, hitTesting), ellipses(model, hitTesting),
          arc(model, hitTesting),
          lineController(editor, line), context{editor.transform(), hitTesting, circles, ellipses, arc} {}

    // Members are initialised in the order declared here, whatever the order in the constructor:
    // index comes before snapping and hitTesting, and these before the tools that are built on
    // them. Keep that order when adding a member.
    SketchSpatialIndex index;
    SketchPointSnapping snapping;
    SketchHitTesting hitTesting;
    SketchLineTool line;
    SketchRectangleTools rectangles;
    SketchSplineTool spline;
    SketchCircleTools circles;
    SketchEllipseTools ellipses;
    SketchArcTool arc;
    LineToolController lineController;
    SketchToolContext context;
};

// Without a timer source the shared one is used. lastMode_ starts at the current mode, so the
// first syncMode does nothing unless the mode has changed since; bindings_.mode must therefore be
// callable already here.
SketchEditorController::SketchEditorController(SketchEditorState& editor, SketchEditorBindings bindings,
                                               std::shared_ptr<MainTimerSource> timers)
    : editor_(editor), bindings_(std::move(bindings)), timers_(timers ? std::move(timers) : MainTimerSource::shared()),
      tools_(std::make_unique<Tools>(editor.model(), editor)), lastMode_(bindings_.mode()) {}

// The cleared flag stops a centring callback that is still waiting. The drawing mark is taken off
// the model's replay as well, since no later notice from this controller would do it.
SketchEditorController::~SketchEditorController() {
    *alive_ = false;
    if (const auto model = editor_.model()) model->replay().setDrawingUnwritten(false);
}

// Reports when the scope ends, so each return path is covered and the state is the one the handler
// leaves behind. Notices can nest, as when handleKeyPress calls syncMode; the outermost reports
// last, with the final state.
SketchEditorController::DrawingNotice::~DrawingNotice() {
    controller.model().replay().setDrawingUnwritten(controller.isDrawing());
}

// A held drawing gesture counts from the press on, even before it has left anything in the
// records. The other gestures count only if an operation is waiting, such as a spline with points
// picked while the user pans.
bool SketchEditorController::isDrawing() const {
    switch (gesture_) {
        case Gesture::none:
        case Gesture::pan:
        case Gesture::select:
        case Gesture::trim:
        case Gesture::viewport: return hasActiveOperation();
        case Gesture::line:
        case Gesture::cornerRect:
        case Gesture::centerRectPick:
        case Gesture::centerRectCorner:
        case Gesture::spline:
        case Gesture::tool: return true;
    }
    return hasActiveOperation();
}

SketchModel& SketchEditorController::model() const { return *editor_.model(); }
double SketchEditorController::scale() const { return editor_.transform().scale(); }
Point2 SketchEditorController::sketch(const Point2& screen) const {
    return editor_.transform().applyScreenToSketch(screen);
}
Point2 SketchEditorController::sketchSnapped(const Point2& screen) const {
    return editor_.transform().applyScreenToSketchSnapped(screen);
}

// ---- Lifecycle ----

void SketchEditorController::appeared(const Size2& canvasSize) {
    editor_.setViewSize(canvasSize);
    std::weak_ptr<bool> alive = alive_;
    // The callback may run after the controller is gone, so it tests the token before it touches
    // this.
    timers_->schedule(editorCentringDelay, [this, alive] {
        if (const auto token = alive.lock(); token && *token) editor_.centerOriginOnFirstAppear();
    });
}

void SketchEditorController::resized(const Size2& canvasSize) { editor_.setViewSize(canvasSize); }

// ---- Pointer ----

SketchEditorController::Gesture SketchEditorController::gestureForMode() const {
    switch (bindings_.mode()) {
        case SketchMode::select: return Gesture::select;
        case SketchMode::drawLine: return Gesture::line;
        case SketchMode::drawCircle:
        case SketchMode::drawEllipse:
        case SketchMode::drawArc: return Gesture::tool;
        case SketchMode::drawRect:
            // Variant 0 draws from corner to corner in one drag. Otherwise two presses are needed:
            // the first picks the centre, and rectCenterPoint being set makes the second one drag
            // the corner.
            if (bindings_.subMode(SketchMode::drawRect) == 0) return Gesture::cornerRect;
            return editor_.toolRecords().rectCenterPoint ? Gesture::centerRectCorner : Gesture::centerRectPick;
        case SketchMode::drawSpline: return Gesture::spline;
        case SketchMode::trim: return Gesture::trim;
        case SketchMode::pan:
        case SketchMode::zoom: return Gesture::viewport;
    }
    return Gesture::none;
}

// Called at the press, so the variant and construction flag read here are the ones handed to that
// gesture.
SketchToolGesture SketchEditorController::toolGestureForMode() {
    const SketchMode mode = bindings_.mode();
    const bool construction = bindings_.constructionMode();
    const auto& context = tools_->context;
    switch (mode) {
        case SketchMode::drawArc:
            return SketchArcToolController::gesture(context, editorToolRecordGetter(editor_, &SketchToolRecords::arc),
                                                    editorToolRecordSetter(editor_, &SketchToolRecords::arc),
                                                    construction);
        case SketchMode::drawCircle:
            return SketchCircleToolController::gesture(
                context, bindings_.subMode(mode), editorToolRecordGetter(editor_, &SketchToolRecords::circle),
                editorToolRecordSetter(editor_, &SketchToolRecords::circle), construction);
        case SketchMode::drawEllipse:
            return SketchEllipseToolController::gesture(
                context, bindings_.subMode(mode), editorToolRecordGetter(editor_, &SketchToolRecords::ellipse),
                editorToolRecordSetter(editor_, &SketchToolRecords::ellipse), construction);
        case SketchMode::pan:
            return SketchViewportToolController::panGesture(
                editor_, editorToolRecordGetter(editor_, &SketchToolRecords::viewport),
                editorToolRecordSetter(editor_, &SketchToolRecords::viewport));
        case SketchMode::zoom:
            return SketchViewportToolController::zoomGesture(
                editor_, editorToolRecordGetter(editor_, &SketchToolRecords::viewport),
                editorToolRecordSetter(editor_, &SketchToolRecords::viewport));
        // toolChanged and release both test a handler before calling it, so an empty gesture does
        // nothing.
        default: return {};
    }
}

void SketchEditorController::toolChanged() {
    // A copy: the handler may cancel, which drops the gesture.
    if (const auto handler = toolGesture_.changed) handler(recognizer_.startLocation(), recognizer_.location());
}

void SketchEditorController::press(const SketchPointerEvent& event) {
    const DrawingNotice notice{*this};
    // Runs before the gesture is chosen, so work left by a former tool is finished or dropped
    // first and cannot mix with this press.
    syncMode();
    // Drops a gesture whose release never arrived.
    gesture_ = Gesture::none;
    recognizer_.reset();
    // While the model is busy the press leaves no gesture, so its moves and its release are
    // ignored too.
    if (model().isBusy()) return;
    // Panning this way works in each mode and leaves the tool records alone, so a half-drawn shape
    // survives it.
    if (event.alt || event.button == SketchPointerEvent::Button::middle) {
        gesture_ = Gesture::pan;
        navPanLast_ = {0, 0};
        recognizer_ = SketchDragRecognizer(editorPanMinimumDistance);
        recognizer_.press(event.location);
        return;
    }
    gesture_ = gestureForMode();
    if (gesture_ == Gesture::none) return;
    if (gesture_ == Gesture::tool || gesture_ == Gesture::viewport) {
        toolGesture_ = toolGestureForMode();
        recognizer_ = SketchDragRecognizer(toolGesture_.minimumDistance);
        // With a minimum distance of 0 the press is recognised at once and the handler runs now;
        // otherwise it waits for a move that goes far enough.
        if (recognizer_.press(event.location)) toolChanged();
        return;
    }
    // Distance 0 makes the press itself the first change. The select and trim handlers apply their
    // own, different thresholds to the distance.
    recognizer_ = SketchDragRecognizer(0);
    recognizer_.press(event.location);
    changed();
}

void SketchEditorController::move(const SketchPointerEvent& event) {
    const DrawingNotice notice{*this};
    if (gesture_ == Gesture::none || !recognizer_.move(event.location)) return;
    if (gesture_ == Gesture::tool || gesture_ == Gesture::viewport) {
        toolChanged();
    } else {
        changed();
    }
}

void SketchEditorController::release(const SketchPointerEvent& event) {
    const DrawingNotice notice{*this};
    const Gesture gesture = gesture_;
    // Cleared before the end handlers run, so the notice reports only what the records still hold
    // after them.
    gesture_ = Gesture::none;
    if (gesture == Gesture::pan) navPanLast_ = {0, 0};
    // The handler moves into a local, so it stays alive even if it leads to a cancel that empties
    // toolGesture_.
    const auto toolEnded = std::exchange(toolGesture_, {}).ended;
    // False also for a gesture that never reached its minimum distance, such as a pan of under 1
    // point. The recognizer is reset by this call but keeps its positions, which the end handlers
    // read.
    if (gesture == Gesture::none || !recognizer_.release(event.location)) return;
    if (gesture != Gesture::tool && gesture != Gesture::viewport) {
        ended(gesture, event);
    } else if (toolEnded) {
        toolEnded(recognizer_.startLocation(), recognizer_.location());
    }
}

void SketchEditorController::changed() {
    switch (gesture_) {
        case Gesture::pan: panChanged(); return;
        case Gesture::select: selectChanged(); return;
        case Gesture::line:
            // The line begins at the press position with the first change. Later changes find the
            // tool active and only move its end.
            if (!tools_->lineController.isActive()) tools_->lineController.press(sketch(recognizer_.startLocation()));
            tools_->lineController.move(sketch(recognizer_.location()));
            return;
        case Gesture::cornerRect: rectangleChanged(false); return;
        case Gesture::centerRectCorner: rectangleChanged(true); return;
        case Gesture::trim: trimChanged(); return;
        // Picking a centre and adding a spline point have no change step; they act on release.
        default: return;
    }
}

void SketchEditorController::ended(Gesture gesture, const SketchPointerEvent& event) {
    switch (gesture) {
        case Gesture::select: selectEnded(); return;
        case Gesture::line: lineEnded(); return;
        case Gesture::cornerRect:
        case Gesture::centerRectCorner: rectangleEnded(gesture == Gesture::centerRectCorner); return;
        case Gesture::centerRectPick: centerPicked(); return;
        case Gesture::spline: splineEnded(event); return;
        case Gesture::trim: trimEnded(); return;
        default: return;
    }
}

void SketchEditorController::panChanged() {
    const Point2 translation = recognizer_.translation();
    // The recognizer gives the whole way since the press, so only the part not yet applied is
    // moved: after 20 points, a translation of 30 moves the view by 10.
    editor_.translate(translation - navPanLast_);
    navPanLast_ = translation;
}

void SketchEditorController::pinch(double magnification) {
    // The magnification counts from the start of the pinch, so dividing by the last value gives
    // the step: 1.2 followed by 1.5 zooms by 1.25.
    const double divisor = lastMagnification_ <= editorPinchFloor ? editorPinchFloor : lastMagnification_;
    lastMagnification_ = magnification;
    editor_.zoom(magnification / divisor);
}

// The next pinch counts from 1 again; without this its first step would be divided by the old end
// value.
void SketchEditorController::pinchEnded() { lastMagnification_ = 1; }

bool SketchEditorController::scrollWheel(double dy, const Point2& location) {
    return SketchViewportToolController::scrollZoom(editor_, dy, location);
}

// ---- Tool gestures ----

void SketchEditorController::lineEnded() {
    auto& line = tools_->lineController;
    if (!line.isActive()) return;
    // A click (or a twitch) draws a short line to the right.
    Point2 end = recognizer_.location();
    // Added in screen points, so the line looks equally long at any zoom: at scale 2 it is 5 plane
    // units.
    if (recognizer_.distance() < editorClickRadius) end.x() += editorClickLineLength;
    line.move(sketch(end));
    // Read at the release, so switching construction mode during the drag still counts.
    line.setConstruction(bindings_.constructionMode());
    line.release(sketch(end));
}

// Replaces the preview lines on each change and leaves the model alone. A centred rectangle
// without a picked centre keeps the preview it had.
void SketchEditorController::rectangleChanged(bool centred) {
    auto records = editor_.toolRecords();
    const Point2 corner = sketchSnapped(recognizer_.location());
    if (!centred) {
        records.rectPreviewLines = editorPreviewLines(
            SketchRectangleTools::buildRectPreviewLines(sketchSnapped(recognizer_.startLocation()), corner));
    } else if (records.rectCenterPoint) {
        records.rectPreviewLines =
            editorPreviewLines(SketchRectangleTools::buildCenterRectPreviewLines(records.rectCenterPoint->p, corner));
    }
    editor_.setToolRecords(std::move(records));
}

void SketchEditorController::rectangleEnded(bool centred) {
    auto records = editor_.toolRecords();
    // Taken out before the records are cleared, because the finished rectangle still needs it. The
    // records are cleared in either case, so a rectangle that is not made leaves no preview
    // behind.
    const auto center = records.rectCenterPoint;
    records.rectPreviewLines.clear();
    records.rectCenterPoint.reset();
    editor_.setToolRecords(std::move(records));
    const Point2 corner = sketch(recognizer_.location());
    if (!centred) {
        tools_->rectangles.finalizeAxisAlignedRect(sketch(recognizer_.startLocation()), corner, scale());
    } else if (center) {
        // The centre may be a point already in the plane or a temporary one from centerPicked;
        // isPlanePoint tells the tool which.
        tools_->rectangles.finalizeCenterRect(center, tools_->hitTesting.isPlanePoint(center), corner, scale());
    }
}

// First of the two presses of a centred rectangle. A nearby existing point is preferred to a
// temporary one, and storing either makes gestureForMode choose the corner drag next.
void SketchEditorController::centerPicked() {
    const Point2 at = sketch(recognizer_.location());
    auto records = editor_.toolRecords();
    records.rectCenterPoint = tools_->hitTesting.findNearbyPoint(at, scale());
    if (!records.rectCenterPoint) records.rectCenterPoint = tools_->hitTesting.createTemporaryPoint(at);
    editor_.setToolRecords(std::move(records));
}

// Decides in this order: a drag finishes the spline, a double click finishes it, a click near the
// first point closes it, and another click adds a point. The first three need enough points: two
// to finish, three to close.
void SketchEditorController::splineEnded(const SketchPointerEvent& event) {
    auto records = editor_.toolRecords();
    auto& points = records.splineControlPoints;
    const Point2 pressed = recognizer_.startLocation();
    const auto finishOpen = [&] {
        if (!records.activeSpline) records.activeSpline = Spline2D::create(points, false);
        // finishSpline reads the editor's records, not this local copy, so the copy has to be set
        // first.
        editor_.setToolRecords(records);
        finishSpline();
    };
    if (recognizer_.distance() >= editorClickRadius) {
        // With fewer than two points a drag is ignored and the picked point stays.
        if (points.size() >= 2) finishOpen();
        return;
    }
    // The first click of the pair has already added its point, so the second only finishes. Clicks
    // at 10.0 s and 10.2 s count as a pair if they lie less than 20 points apart; at 10.4 s the
    // second is a click of its own.
    if (points.size() >= 2 && lastSplineClickTime_ &&
        event.time - *lastSplineClickTime_ < editorSplineDoubleClickSeconds &&
        (pressed - lastSplineClickLocation_).norm() < editorSplineDoubleClickRadius) {
        lastSplineClickTime_.reset();
        finishOpen();
        return;
    }
    lastSplineClickTime_ = event.time;
    lastSplineClickLocation_ = pressed;
    if (points.size() >= 3 &&
        (pressed - editor_.transform().applySketchToScreen(points.front()->p)).norm() < editorSplineClosingRadius) {
        // Measured on screen, so the closing radius does not change with the zoom. The first point
        // is not added again; the closed flag joins the ends.
        records.activeSpline = Spline2D::create(points, true);
        editor_.setToolRecords(records);
        finishSpline();
        return;
    }
    // A point found nearby goes into the list itself, not as a copy, so the spline is built on the
    // shared point.
    auto existing = tools_->spline.findNearbyPointForSpline(sketch(pressed), scale());
    // A new point reaches the sketch only with the spline.
    points.push_back(existing ? std::move(existing) : Point2D::create(sketchSnapped(pressed)));
    // From the second point on, the open spline is rebuilt through all points picked so far, and
    // this is what the preview shows.
    if (points.size() >= 2) records.activeSpline = Spline2D::create(points, false);
    editor_.setToolRecords(std::move(records));
}

void SketchEditorController::trimChanged() {
    if (!(recognizer_.distance() > editorRubberBandDistance)) return;
    auto records = editor_.toolRecords();
    if (!records.isRectangularSelecting) {
        // The start corner is set once, when the band begins; later changes move only the end
        // corner.
        records.isRectangularSelecting = true;
        records.selectionStart = recognizer_.startLocation();
    }
    records.selectionEnd = recognizer_.location();
    editor_.setToolRecords(std::move(records));
}

void SketchEditorController::trimEnded() {
    auto records = editor_.toolRecords();
    // A band pulled back to within 10 points of the press counts as a click again, although its
    // rectangle was showing.
    const bool band = recognizer_.distance() > editorRubberBandDistance && records.isRectangularSelecting;
    records.isRectangularSelecting = false;
    records.selectionStart.reset();
    records.selectionEnd.reset();
    editor_.setToolRecords(std::move(records));
    const Point2 pressed = recognizer_.startLocation();
    if (band) {
        SketchRectangleSelection::performTrimInRectangle(editor_, pressed, recognizer_.location());
        return;
    }
    // The element is looked for at the exact press position, while the trim itself gets the
    // snapped one.
    const auto hit = tools_->hitTesting.hitTest(sketch(pressed), editorHitTolerance, scale());
    if (!hit) return;
    // The click is written as the trim's near point: in a view zoomed far
    // out it can lie beyond the working range, where the script refuses it.
    if (const auto problem = ArgumentNumberRules::workingRangeProblem(sketchSnapped(pressed))) {
        editor_.setActionErrorMessage("Trim point " + *problem + ".");
        return;
    }
    // A refused trim is logged and shown in the editor rather than leaving the release handler.
    // Exceptions of other types pass through.
    try {
        model().edits().trimElement(hit, sketchSnapped(pressed));
    } catch (const BrenmoorError& error) {
        AppLogger::warning(AppLogCategory::sketch, "Trim failed: " + error.description());
        editor_.setActionErrorMessage(error.description());
    }
}

void SketchEditorController::selectChanged() {
    auto records = editor_.toolRecords();
    // Once a point is being dragged it takes each change, whatever the distance, so moving back
    // near the press still moves the point.
    if (records.draggedPoint) {
        editor_.updatePointDrag(records.draggedPoint, recognizer_.location());
        return;
    }
    const double distance = recognizer_.distance();
    if (distance > editorPointDragDistance && !records.isRectangularSelecting) {
        // Tests where the press was, not where the pointer is now, so a quick move off the point
        // still catches it. The test is repeated on later changes until a point or a band is
        // found.
        const auto hit = tools_->hitTesting.hitTest(sketch(recognizer_.startLocation()), editorHitTolerance, scale());
        if (const auto point = elementAs<Point2D>(hit); point && point->isDraggable()) {
            editor_.startPointDrag(point);
            // This change only starts the drag; updatePointDrag is called from the next one on.
            records.draggedPoint = point;
            editor_.setToolRecords(std::move(records));
            return;
        }
    }
    if (!(distance > editorRubberBandDistance)) return;
    // Set only when the band begins, while the end corner below follows each change.
    if (!records.isRectangularSelecting) records.selectionStart = recognizer_.startLocation();
    records.selectionEnd = recognizer_.location();
    records.isRectangularSelecting = true;
    editor_.setToolRecords(std::move(records));
}

void SketchEditorController::selectEnded() {
    auto records = editor_.toolRecords();
    // Kept in a local because the record is cleared before the drag is ended.
    const auto dragged = records.draggedPoint;
    const bool band = recognizer_.distance() > editorRubberBandDistance && records.isRectangularSelecting;
    records.selectionStart.reset();
    records.selectionEnd.reset();
    records.isRectangularSelecting = false;
    records.draggedPoint.reset();
    editor_.setToolRecords(std::move(records));
    const Point2 pressed = recognizer_.startLocation();
    // The first case that fits wins: a dragged point, a band, an element under the press, a
    // projected point, and last an empty place, which clears the selection. A band pulled back to
    // within 10 points falls through to the click cases. The projected test takes its tolerance in
    // plane units, so 4 points at scale 2 are 2 units.
    if (dragged) {
        editor_.endPointDrag(dragged);
    } else if (band) {
        SketchRectangleSelection::performRectangularSelection(editor_, pressed, recognizer_.location());
    } else if (const auto hit = tools_->hitTesting.hitTest(sketch(pressed), editorHitTolerance, scale())) {
        editor_.toggleSelection(hit);
    } else if (const auto projected =
                   editor_.visibilityModel()->hitTestProjectedPoint(sketch(pressed), editorHitTolerance / scale())) {
        // A point of another sketch or body shown here becomes a fixed point
        // of this one; the selection stays.
        model().bodyEdits().materializeProjectedPoint(*projected);
    } else {
        editor_.clearSelection();
    }
}

// ---- Operations ----

SketchCanvasToolPreview SketchEditorController::toolPreview() const {
    const auto& records = editor_.toolRecords();
    SketchCanvasToolPreview preview;
    preview.circleSubMode = bindings_.subMode(SketchMode::drawCircle);
    preview.ellipseSubMode = bindings_.subMode(SketchMode::drawEllipse);
    preview.rectSubMode = bindings_.subMode(SketchMode::drawRect);
    preview.activeSpline = records.activeSpline;
    preview.splineControlPoints = records.splineControlPoints;
    preview.rectPreviewLines = records.rectPreviewLines;
    preview.rectCenterPoint = records.rectCenterPoint;
    // Derived from the centre rather than stored, so the two cannot disagree.
    preview.rectStage = records.rectCenterPoint ? 1 : 0;
    preview.selectionStart = records.selectionStart;
    preview.selectionEnd = records.selectionEnd;
    preview.isRectangularSelecting = records.isRectangularSelecting;
    // activeCircle is left out: while it is dragged it is in the model's lists, not just in the
    // records.
    const auto& circle = records.circle;
    preview.diameterPoint1 = circle.diameterPoint1;
    preview.diameterPreviewCircle = circle.diameterPreviewCircle;
    preview.threePointP1 = circle.threePointP1;
    preview.threePointP2 = circle.threePointP2;
    preview.threePointPreviewCircle = circle.threePointPreviewCircle;
    const auto& ellipse = records.ellipse;
    preview.activeEllipse = ellipse.activeEllipse;
    preview.eFocus1 = ellipse.focus1;
    preview.eFocus2 = ellipse.focus2;
    preview.ellipse3P1 = ellipse.threePointP1;
    preview.ellipse3P2 = ellipse.threePointP2;
    preview.ellipse3P3 = ellipse.threePointP3;
    preview.ellipse3PPreview = ellipse.threePointPreview;
    preview.arcCenter = records.arc.center;
    preview.arcStartPoint = records.arc.startPoint;
    preview.arcPreview = records.arc.preview;
    return preview;
}

// Tells whether something half drawn waits in the line tool or the records, with or without a
// pressed pointer. A corner rectangle leaves only preview lines, which are not counted; isDrawing
// knows it by its gesture.
bool SketchEditorController::hasActiveOperation() const {
    const auto& records = editor_.toolRecords();
    if (tools_->lineController.isActive() || records.arc.stage > 0) return true;
    if (!records.splineControlPoints.empty() || records.activeSpline || records.rectCenterPoint) return true;
    const auto& circle = records.circle;
    if (circle.activeCircle || circle.diameterPoint1 || circle.threePointStage > 0) return true;
    const auto& ellipse = records.ellipse;
    return ellipse.activeEllipse || ellipse.stage > 0 || ellipse.threePointStage > 0;
}

// Empties the records of the drawing tools but leaves a rubber band, a dragged point and the
// viewport record alone, as these belong to gestures that go on after a cancel.
void SketchEditorController::cancelCurrentOperation() {
    const DrawingNotice notice{*this};
    tools_->lineController.cancel();
    auto records = editor_.toolRecords();
    // The circle being dragged is in the model's lists: take it back out.
    if (records.circle.activeCircle) tools_->circles.cancelCircle(records.circle.activeCircle);
    records.circle.activeCircle.reset();
    records.circle.diameterPoint1.reset();
    records.circle.diameterPreviewCircle.reset();
    SketchCircleToolController::resetThreePoint(records.circle);
    SketchEllipseToolController::resetFocusMode(records.ellipse);
    SketchEllipseToolController::resetThreePointMode(records.ellipse);
    SketchArcToolController::reset(records.arc);
    records.splineControlPoints.clear();
    records.activeSpline.reset();
    records.rectPreviewLines.clear();
    records.rectCenterPoint.reset();
    editor_.setToolRecords(std::move(records));
    // Without a remembered click, the next one cannot pass as the second half of a double click.
    lastSplineClickTime_.reset();
    // A drawing press still held adds nothing more: the cancel is final.
    if (gesture_ != Gesture::select && gesture_ != Gesture::trim && gesture_ != Gesture::pan &&
        gesture_ != Gesture::viewport) {
        // If a line press stayed active, its next move would find the line tool idle and start a
        // new line from the old press position.
        gesture_ = Gesture::none;
        recognizer_.reset();
        toolGesture_ = {};
    }
}

// Needs the spline and its points in the editor's records. Whether it is closed comes from
// activeSpline, and construction mode is read at this moment. With fewer than two points nothing
// is made, and the records are cleared either way.
void SketchEditorController::finishSpline() {
    const DrawingNotice notice{*this};
    auto records = editor_.toolRecords();
    if (records.activeSpline && records.splineControlPoints.size() >= 2) {
        tools_->spline.finalizeSpline(
            records.splineControlPoints, records.activeSpline->isClosed(), bindings_.constructionMode(), scale());
    }
    cancelSpline();
}

void SketchEditorController::cancelSpline() {
    const DrawingNotice notice{*this};
    auto records = editor_.toolRecords();
    records.activeSpline.reset();
    records.splineControlPoints.clear();
    editor_.setToolRecords(std::move(records));
    lastSplineClickTime_.reset();
}

void SketchEditorController::syncMode() {
    const DrawingNotice notice{*this};
    const SketchMode mode = bindings_.mode();
    if (mode == lastMode_) return;
    const SketchMode previous = lastMode_;
    // Updated before the work below, so a syncMode reached from there would return at once.
    lastMode_ = mode;
    if (previous == SketchMode::drawSpline) {
        auto records = editor_.toolRecords();
        // Leaving the spline tool keeps a spline of two or more points as an open one, unless it
        // was closed already; a single point is dropped. The other tools' unfinished work is
        // cancelled below.
        if (records.splineControlPoints.size() >= 2) {
            if (!records.activeSpline) records.activeSpline = Spline2D::create(records.splineControlPoints, false);
            editor_.setToolRecords(std::move(records));
            finishSpline();
        } else {
            cancelSpline();
        }
    }
    // Another tool takes over: nothing half drawn stays behind.
    cancelCurrentOperation();
}

void SketchEditorController::switchMode(SketchMode mode) {
    // Cancelling first means a spline in progress is dropped here, not finished: syncMode then
    // finds no points left. A mode changed through the bindings alone goes through syncMode with
    // the points still there and keeps them.
    cancelCurrentOperation();
    bindings_.setMode(mode);
    syncMode();
}

// ---- Keys ----

bool SketchEditorController::handleKeyPress(const SketchKeyPress& key) {
    const DrawingNotice notice{*this};
    syncMode();
    const SketchMode mode = bindings_.mode();
    if (key.key == SketchKeyPress::Key::escape) {
        // Escape goes back one step at a time: it cancels what is half drawn, then leaves the tool
        // for select, then leaves the sketch for 3D. It counts as used even when no return handler
        // is set.
        if (hasActiveOperation()) {
            cancelCurrentOperation();
        } else if (mode == SketchMode::select) {
            if (bindings_.onReturnTo3D) bindings_.onReturnTo3D();
        } else {
            switchMode(SketchMode::select);
        }
        return true;
    }
    if (key.key == SketchKeyPress::Key::returnKey) {
        // Return is used only to finish a spline that has at least two points.
        if (mode != SketchMode::drawSpline || editor_.toolRecords().splineControlPoints.size() < 2) return false;
        auto records = editor_.toolRecords();
        if (!records.activeSpline) records.activeSpline = Spline2D::create(records.splineControlPoints, false);
        editor_.setToolRecords(std::move(records));
        finishSpline();
        return true;
    }
    const std::string& text = key.characters;
    struct ToolKey {
        const char* text;
        SketchMode mode;
    };
    static constexpr ToolKey toolKeys[] = {
        {"l", SketchMode::drawLine}, {"c", SketchMode::drawCircle}, {"e", SketchMode::drawEllipse},
        {"r", SketchMode::drawRect}, {"a", SketchMode::drawArc},    {"s", SketchMode::drawSpline},
        {"t", SketchMode::trim},
    };
    for (const auto& toolKey : toolKeys) {
        // Compares the whole text, so a capital letter does not match.
        if (text != toolKey.text) continue;
        const int count = traits(toolKey.mode).subModeCount;
        // The key of the current tool steps through its variants: with three, 0 goes to 1, 1 to 2
        // and 2 back to 0. With a single variant the tool starts over, since switchMode cancels
        // what it was drawing.
        if (mode == toolKey.mode && count > 1) {
            // Cycling a variant keeps what is being drawn.
            bindings_.setSubMode(mode, (bindings_.subMode(mode) + 1) % count);
        } else {
            switchMode(toolKey.mode);
        }
        return true;
    }
    if (text == "x") {
        bindings_.setConstructionMode(!bindings_.constructionMode());
    } else if (text == "m") {
        // The key counts as used even when the selection cannot be mirrored.
        if (editor_.canMirrorSelection()) editor_.mirrorSelectedElements();
    } else if (text == "d") {
        inferDimension();
    } else if (text == "h") {
        applyConstraintShortcut("horizontal");
    } else if (text == "v") {
        applyConstraintShortcut("vertical");
    } else if (text == "f") {
        editor_.zoomToFit();
    } else {
        return false;
    }
    return true;
}

// Makes no dimension itself; it hands the kind inferred from the selection to the binding. A
// selection without such a kind, or an unset binding, changes nothing.
void SketchEditorController::inferDimension() {
    if (const auto kind = SketchDimensionApplier::inferredKind(editor_.dimensionSelection())) {
        if (bindings_.setPendingDimensionKind) bindings_.setPendingDimensionKind(*kind);
    }
}

void SketchEditorController::applyConstraintShortcut(const std::string& name) {
    // Only a check: a selection that cannot take it makes nothing.
    if (!editor_.canApplyConstraint(name)) return;
    // The check above does not rule out a failure while applying, so an error is logged and shown
    // instead of leaving the key handler.
    try {
        editor_.applyConstraint(name);
    } catch (const BrenmoorError& error) {
        const std::string message = "Couldn’t apply constraint: " + error.description();
        AppLogger::warning(AppLogCategory::constraint, message);
        editor_.setActionErrorMessage(message);
    }
}

}  // namespace brenmoor
