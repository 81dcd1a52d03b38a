/*
 * Gathers picks on successive releases until the mode has enough, then uses one further release to
 * commit the ellipse. That last position is never stored as a pick.
 */
#include "SketchView/Tools/EllipseToolController.hpp"

#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Tools/SketchEllipseTools.hpp"
#include "Sketch/Tools/SketchHitTesting.hpp"
#include "SketchView/SketchEditorState.hpp"

namespace brenmoor {

bool EllipseToolController::release(const Point2& at) {
    const double scale = editor_.transform().scale();
    // At most three picks are stored, which is the size of the array.
    if (picked_ < picksNeeded()) {
        picks_[picked_++] = hitTesting_.pickPoint(at, scale);
        return false;
    }
    // Copied because cancel empties the picks before they are used.
    const auto picks = picks_;
    cancel();
    if (mode_ == Mode::foci)
        return tools_.finalizeEllipse(picks[0], picks[1], hitTesting_.createTemporaryPoint(at), isConstruction_, scale);
    return tools_.finalizeThreePointEllipse(picks[0], hitTesting_.isPlanePoint(picks[0]), picks[1],
                                            hitTesting_.isPlanePoint(picks[1]), picks[2],
                                            hitTesting_.isPlanePoint(picks[2]), at, isConstruction_);
}

void EllipseToolController::cancel() {
    picks_ = {};
    picked_ = 0;
}

}  // namespace brenmoor
