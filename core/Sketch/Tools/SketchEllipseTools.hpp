#pragma once

#include <memory>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Ellipse2D;
class Point2D;
class SketchHitTesting;
class SketchModel;

// The model side of the ellipse tool: by two foci and a point on the ellipse,
// or through three points with a fourth position that sets the width. An
// ellipse the script refuses leaves the sketch, the design and the script as
// they were.
class SketchEllipseTools {
public:
    SketchEllipseTools(std::shared_ptr<SketchModel> model, SketchHitTesting& hitTesting)
        : model_(std::move(model)), hitTesting_(hitTesting) {}

    // Each of the three snaps to an existing point within 12 screen points,
    // else is used as given; the point on the ellipse is tied to it. No solve
    // follows.
    bool finalizeEllipse(const std::shared_ptr<Point2D>& focus1, const std::shared_ptr<Point2D>& focus2,
                         const std::shared_ptr<Point2D>& point, bool isConstruction, double viewScale);
    // Foci and the end of the minor axis from the three points' spread and
    // the dimension point (rounded to 0.01) on new points; existing picked
    // points are tied to the ellipse, then a background solve puts them on it.
    bool finalizeThreePointEllipse(const std::shared_ptr<Point2D>& point1, bool point1IsExisting,
                                   const std::shared_ptr<Point2D>& point2, bool point2IsExisting,
                                   const std::shared_ptr<Point2D>& point3, bool point3IsExisting,
                                   const Point2& dimensionPoint, bool isConstruction);

private:
    // Writes the ellipse and adds its points (each once) and it to the plane;
    // none (everything of the commit taken back) when the script refuses it.
    std::shared_ptr<Ellipse2D> commitEllipse(const std::shared_ptr<Point2D>& focus1,
                                             const std::shared_ptr<Point2D>& focus2,
                                             const std::shared_ptr<Point2D>& point, bool isConstruction,
                                             const char* context);

    std::shared_ptr<SketchModel> model_;
    SketchHitTesting& hitTesting_;
};

}  // namespace brenmoor
