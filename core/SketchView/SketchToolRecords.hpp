#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Platform/Path2D.hpp"
#include "SketchView/Tools/SketchArcToolController.hpp"
#include "SketchView/Tools/SketchCircleToolController.hpp"
#include "SketchView/Tools/SketchEllipseToolController.hpp"
#include "SketchView/Tools/SketchViewportToolController.hpp"

namespace brenmoor {

class Line2D;
class Point2D;
class Spline2D;

// The state of the gestures in progress that the canvas draws. Positions are
// canvas screen points; elements are previews outside the sketch's lists
// unless they are existing points picked for a spline.
struct SketchToolRecords {
    // The spline being placed: its points so far and, from two on, the open
    // spline through them.
    std::vector<std::shared_ptr<Point2D>> splineControlPoints;
    std::shared_ptr<Spline2D> activeSpline;
    // The four lines of a rectangle being dragged.
    std::vector<std::shared_ptr<Line2D>> rectPreviewLines;
    // The centre of a centre rectangle after its first click.
    std::shared_ptr<Point2D> rectCenterPoint;
    // The rubber band of the select and trim tools.
    std::optional<Point2> selectionStart;
    std::optional<Point2> selectionEnd;
    bool isRectangularSelecting = false;
    // The point the select tool drags.
    std::shared_ptr<Point2D> draggedPoint;
    // The records of the arc, circle, ellipse, pan and zoom tools'
    // controllers.
    SketchArcToolState arc;
    SketchCircleToolState circle;
    SketchEllipseToolState ellipse;
    SketchViewportToolState viewport;
};

}  // namespace brenmoor
