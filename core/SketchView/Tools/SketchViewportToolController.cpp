/*
 * Turns drags and wheel scrolls into pans and zooms of the editor's view. A drag reports its whole
 * translation since the press, so the record holds the part already applied and each change passes
 * on only the difference. The end of a drag must clear that part before the next one starts.
 */
#include "SketchView/Tools/SketchViewportToolController.hpp"

#include <cmath>

#include "SketchView/SketchEditorState.hpp"

namespace brenmoor {

namespace {

// Screen points a pan or zoom drag needs before it begins.
constexpr double viewportToolMinimumDistance = 10;
// A drag of 100 points upwards zooms by 1.005^100, about 1.65.
constexpr double viewportToolZoomPerPoint = 1.005;
// A wheel notch of 10 zooms by 1.0025^10, about 1.025.
constexpr double viewportScrollZoomPerUnit = 1.0025;

}  // namespace

namespace SketchViewportToolController {

SketchToolGesture panGesture(SketchEditorState& editor, const CurrentState& currentState,
                             const ApplyState& applyState) {
    SketchToolGesture gesture;
    gesture.minimumDistance = viewportToolMinimumDistance;
    // The editor is captured by reference, so it has to outlive the gesture.
    gesture.changed =
        sketchToolStep(currentState, applyState,
                       [&editor](SketchViewportToolState& state, const Point2& startLocation, const Point2& location) {
                           panChanged(editor, state, location - startLocation);
                       });
    gesture.ended =
        sketchToolStep(currentState, applyState,
                       [](SketchViewportToolState& state, const Point2&, const Point2&) { panEnded(state); });
    return gesture;
}

SketchToolGesture zoomGesture(SketchEditorState& editor, const CurrentState& currentState,
                              const ApplyState& applyState) {
    SketchToolGesture gesture;
    gesture.minimumDistance = viewportToolMinimumDistance;
    gesture.changed =
        sketchToolStep(currentState, applyState,
                       [&editor](SketchViewportToolState& state, const Point2& startLocation, const Point2& location) {
                           zoomChanged(editor, state, location.y() - startLocation.y());
                       });
    gesture.ended =
        sketchToolStep(currentState, applyState,
                       [](SketchViewportToolState& state, const Point2&, const Point2&) { zoomEnded(state); });
    return gesture;
}

void panChanged(SketchEditorState& editor, SketchViewportToolState& state, const Point2& translation) {
    // Translations of 10 and then 25 along one axis move the view by 10 and then 15.
    editor.translate(translation - state.lastPan);
    state.lastPan = translation;
}

// Left at 25, the next drag's first change of 10 would move the view back by 15.
void panEnded(SketchViewportToolState& state) { state.lastPan = {0, 0}; }

void zoomChanged(SketchEditorState& editor, SketchViewportToolState& state, double translationHeight) {
    // Canvas points grow upwards on the display, so an upward drag is a
    // positive delta and zooms in.
    const double delta = translationHeight - state.lastZoomDrag;
    // Powers of the steps multiply to the power of their sum, so steps of 10 and 15 zoom as much
    // as one of 25.
    editor.zoom(std::pow(viewportToolZoomPerPoint, delta));
    state.lastZoomDrag = translationHeight;
}

void zoomEnded(SketchViewportToolState& state) { state.lastZoomDrag = 0; }

bool scrollZoom(SketchEditorState& editor, double dy, const Point2& anchor) {
    if (dy == 0) return false;
    // The editor ignores a factor that underflows to 0 or is not a number.
    editor.zoom(std::pow(viewportScrollZoomPerUnit, dy), anchor);
    return true;
}

}  // namespace SketchViewportToolController

}  // namespace brenmoor
