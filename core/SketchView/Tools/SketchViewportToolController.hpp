#pragma once

#include <functional>

#include "Platform/Path2D.hpp"
#include "SketchView/Tools/SketchToolGesture.hpp"

namespace brenmoor {

class SketchEditorState;

// The pan and zoom tools' record: what the current drag has already applied.
struct SketchViewportToolState {
    // Screen points moved by the pan drag so far.
    Point2 lastPan{0, 0};
    // The zoom drag's vertical translation turned into zoom so far.
    double lastZoomDrag = 0;
};

// The pan and zoom tools and the scroll wheel's zoom. Both tools' drags
// begin 10 screen points from the press: the pan moves the view with the
// pointer, the zoom scales about the view's centre by 1.005 per point, in
// on an upward drag. No state of its own: the editor keeps the record.
namespace SketchViewportToolController {

using CurrentState = std::function<SketchViewportToolState()>;
using ApplyState = std::function<void(SketchViewportToolState)>;

SketchToolGesture panGesture(SketchEditorState& editor, const CurrentState& currentState, const ApplyState& applyState);
SketchToolGesture zoomGesture(SketchEditorState& editor, const CurrentState& currentState,
                              const ApplyState& applyState);

void panChanged(SketchEditorState& editor, SketchViewportToolState& state, const Point2& translation);
// Each end zeroes its own field only.
void panEnded(SketchViewportToolState& state);
// The translation in canvas points, whose y axis points up on the display.
void zoomChanged(SketchEditorState& editor, SketchViewportToolState& state, double translationHeight);
void zoomEnded(SketchViewportToolState& state);

// One scroll of dy (positive zooms in, 10 for a wheel notch) about the
// pointer's canvas position: the scale is multiplied by 1.0025^dy. A scroll
// of 0 is not taken (false), so it may scroll what lies under the canvas.
bool scrollZoom(SketchEditorState& editor, double dy, const Point2& anchor);

}  // namespace SketchViewportToolController

}  // namespace brenmoor
