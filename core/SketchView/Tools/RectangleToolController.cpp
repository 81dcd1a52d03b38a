/*
 * Tracks a rectangle drag from press to release, keeping a preview apart from the geometry that is
 * finally committed. The press fixes a snapped anchor, and for the centred kind a centre point
 * too. Moves rebuild the preview from that anchor, and release passes the unsnapped pointer
 * position to the tools before clearing everything.
 */
#include "SketchView/Tools/RectangleToolController.hpp"

#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Tools/SketchHitTesting.hpp"
#include "Sketch/Tools/SketchRectangleTools.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/CoordinateSnapping.hpp"

namespace brenmoor {

void RectangleToolController::press(const Point2& at) {
    start_ = CoordinateSnapping::snap(Point2(at));
    if (kind_ == Kind::centered) {
        center_ = hitTesting_.findNearbyPoint(at, editor_.transform().scale());
        // Remembered because the finalizer must be told whether the centre was found in the sketch
        // or made here.
        centerIsExisting_ = center_ != nullptr;
        // Not pinned: a centre of its own never reaches the design.
        if (!center_) center_ = Point2D::create(*start_);
    }
    preview_ = {};
}

void RectangleToolController::move(const Point2& at) {
    if (!start_) return;
    const Point2 corner = CoordinateSnapping::snap(Point2(at));
    // The centred kind can dereference center_ because press sets it together with start_.
    preview_ = kind_ == Kind::axisAligned ? SketchRectangleTools::buildRectPreviewLines(*start_, corner)
                                          : SketchRectangleTools::buildCenterRectPreviewLines(center_->p, corner);
}

bool RectangleToolController::release(const Point2& at) {
    if (!start_) return false;
    const double scale = editor_.transform().scale();
    const bool committed = kind_ == Kind::axisAligned
                               ? tools_.finalizeAxisAlignedRect(*start_, at, scale)
                               : tools_.finalizeCenterRect(center_, centerIsExisting_, at, scale);
    // Runs after finalizing, which still needs the anchor and the centre.
    cancel();
    return committed;
}

void RectangleToolController::cancel() {
    start_.reset();
    center_.reset();
    centerIsExisting_ = false;
    preview_ = {};
}

}  // namespace brenmoor
