#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Path2D.hpp"
#include "Sketch/SketchDimensionKind.hpp"
#include "SketchView/SketchDragRecognizer.hpp"
#include "SketchView/SketchKeyPress.hpp"
#include "SketchView/SketchMode.hpp"
#include "SketchView/Tools/SketchToolGesture.hpp"

namespace brenmoor {

class LineToolController;
class MainTimerSource;
class SketchArcTool;
class SketchCircleTools;
class SketchEditorState;
class SketchEllipseTools;
class SketchHitTesting;
class SketchLineTool;
class SketchModel;
class SketchPointSnapping;
class SketchRectangleTools;
class SketchSpatialIndex;
class SketchSplineTool;
struct SketchCanvasToolPreview;

// The settings the editor shares with its window (toolbar and menus change
// them too) and the window's way back to the 3D view.
struct SketchEditorBindings {
    std::function<SketchMode()> mode;
    std::function<void(SketchMode)> setMode;
    std::function<int(SketchMode)> subMode;
    std::function<void(SketchMode, int)> setSubMode;
    std::function<bool()> constructionMode;
    std::function<void(bool)> setConstructionMode;
    std::function<void(SketchDimensionKind)> setPendingDimensionKind;
    std::function<void()> onReturnTo3D;
};

// One pointer event on the canvas, in its own screen points (origin at the
// bottom left of the widget, y up, as the transform maps), with its time in
// seconds.
struct SketchPointerEvent {
    enum class Button { primary, middle };
    Point2 location{0, 0};
    double time = 0;
    Button button = Button::primary;
    bool alt = false;
};

// The sketch editor's decisions without a display: which gesture a press
// starts in the current tool, what each tool's moves and releases do to the
// sketch model, the keys, the cancelling of an unfinished operation, panning
// and pinching, and the view's first centring. The widget forwards its
// events and draws the editor state. Main thread only.
class SketchEditorController {
public:
    SketchEditorController(SketchEditorState& editor, SketchEditorBindings bindings,
                           std::shared_ptr<MainTimerSource> timers);
    ~SketchEditorController();
    SketchEditorController(const SketchEditorController&) = delete;
    SketchEditorController& operator=(const SketchEditorController&) = delete;

    // ---- Lifecycle ----
    // Reports the size and centres the view 0.1 s later (once per editor).
    void appeared(const Size2& canvasSize);
    void resized(const Size2& canvasSize);

    // ---- Pointer ----
    // Nothing starts while the model is busy. Alt or the middle button pan
    // in every tool; otherwise the tool current at the press takes it.
    void press(const SketchPointerEvent& event);
    void move(const SketchPointerEvent& event);
    void release(const SketchPointerEvent& event);
    // A pinch's running magnification since it began; its end.
    void pinch(double magnification);
    void pinchEnded();
    // A scroll of dy (a wheel notch is 10, positive zooms in) over a canvas
    // position, zooming about it in every tool, busy or not. False when it
    // is not taken: dy is 0.
    bool scrollWheel(double dy, const Point2& location);

    // ---- Keys ----
    // True when the key was handled.
    bool handleKeyPress(const SketchKeyPress& key);

    // What the canvas draws of the gestures in progress.
    SketchCanvasToolPreview toolPreview() const;

    // ---- Operations ----
    // Something is being drawn: a line or circle dragged, picks of a
    // multi-click tool, spline points, a centre rectangle's centre.
    bool hasActiveOperation() const;
    // Drops what is being drawn and leaves the sketch, the design and the
    // script as they were before it began; mode, settings, selection and
    // view stay.
    void cancelCurrentOperation();
    // Commits the spline being placed when it has two points or more, then
    // clears it; cancelSpline only clears.
    void finishSpline();
    void cancelSpline();
    // Leaving the spline tool commits its spline (two points or more) or
    // drops it. Call when the bound mode may have changed elsewhere.
    void syncMode();

private:
    enum class Gesture {
        none,
        pan,
        select,
        line,
        cornerRect,
        centerRectPick,
        centerRectCorner,
        spline,
        trim,
        // The arc, circle and ellipse tools' controllers' gesture.
        tool,
        // The pan and zoom tools' controller's gesture.
        viewport
    };
    struct Tools;

    // Tells the model, once the entry point that made it returns, whether
    // something is being drawn (see SketchReplayMode::isDrawingUnwritten).
    struct DrawingNotice {
        SketchEditorController& controller;
        ~DrawingNotice();
    };
    bool isDrawing() const;

    SketchModel& model() const;
    double scale() const;
    Point2 sketch(const Point2& screen) const;
    Point2 sketchSnapped(const Point2& screen) const;
    Gesture gestureForMode() const;
    // The controller's gesture of the tool, sub-mode and record at the press.
    SketchToolGesture toolGestureForMode();
    void toolChanged();
    void switchMode(SketchMode mode);
    void applyConstraintShortcut(const std::string& name);
    void inferDimension();

    void changed();
    void ended(Gesture gesture, const SketchPointerEvent& event);
    void panChanged();
    void lineEnded();
    void rectangleChanged(bool centred);
    void rectangleEnded(bool centred);
    void centerPicked();
    void splineEnded(const SketchPointerEvent& event);
    void trimChanged();
    void trimEnded();
    void selectChanged();
    void selectEnded();

    SketchEditorState& editor_;
    SketchEditorBindings bindings_;
    std::shared_ptr<MainTimerSource> timers_;
    std::unique_ptr<Tools> tools_;
    SketchMode lastMode_;
    // The press's gesture; none after a cancel until the next press.
    Gesture gesture_ = Gesture::none;
    SketchDragRecognizer recognizer_;
    SketchToolGesture toolGesture_;
    std::optional<double> lastSplineClickTime_;
    Point2 lastSplineClickLocation_{0, 0};
    Point2 navPanLast_{0, 0};
    double lastMagnification_ = 1;
    // Invalidates a pending centring when the controller goes away.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brenmoor
