#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Arc2D;
class Circle2D;
class Ellipse2D;
class Line2D;
class Point2D;
class Spline2D;

// What the tool in progress shows on the canvas: the previews and picked
// points the gestures keep between pointer events, and the rubber band. The
// editor fills it from its tool records for each frame; nothing here is in
// the model.
struct SketchCanvasToolPreview {
    int circleSubMode = 0;
    int ellipseSubMode = 0;
    int rectSubMode = 0;

    std::shared_ptr<Ellipse2D> activeEllipse;
    std::shared_ptr<Point2D> eFocus1;
    std::shared_ptr<Point2D> eFocus2;
    std::shared_ptr<Spline2D> activeSpline;
    std::vector<std::shared_ptr<Point2D>> splineControlPoints;
    std::shared_ptr<Point2D> diameterPoint1;
    std::shared_ptr<Circle2D> diameterPreviewCircle;
    std::shared_ptr<Point2D> threePointP1;
    std::shared_ptr<Point2D> threePointP2;
    std::shared_ptr<Circle2D> threePointPreviewCircle;
    std::vector<std::shared_ptr<Line2D>> rectPreviewLines;
    std::shared_ptr<Point2D> rectCenterPoint;
    int rectStage = 0;
    std::shared_ptr<Point2D> ellipse3P1;
    std::shared_ptr<Point2D> ellipse3P2;
    std::shared_ptr<Point2D> ellipse3P3;
    std::shared_ptr<Ellipse2D> ellipse3PPreview;
    std::shared_ptr<Point2D> arcCenter;
    std::shared_ptr<Point2D> arcStartPoint;
    std::shared_ptr<Arc2D> arcPreview;

    // Rubber-band corners in canvas points, as the gesture recorded them.
    std::optional<Point2> selectionStart;
    std::optional<Point2> selectionEnd;
    bool isRectangularSelecting = false;
};

}  // namespace brenmoor
