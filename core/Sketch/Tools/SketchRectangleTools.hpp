#pragma once

#include <array>
#include <memory>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Line2D;
class Point2D;
class SketchHitTesting;
class SketchModel;

// The model side of the two rectangle tools: four lines on four shared
// corner points, written into the script all or none, held by two horizontal
// and two vertical constraints (axis-aligned) or two parallel and one
// perpendicular (centre rectangle), then solved in the background. Corners
// are rounded to 0.01 and snap to an existing point within 12 screen points.
// A commit the script cannot take (a zero-length side, two corners on one
// point) leaves the sketch, the design and the script as they were.
class SketchRectangleTools {
public:
    SketchRectangleTools(std::shared_ptr<SketchModel> model, SketchHitTesting& hitTesting)
        : model_(std::move(model)), hitTesting_(hitTesting) {}

    // The corners of a drag, in sketch units. Nothing when the rounded corners
    // share an x or a y. The lines run P0 (least x and y) → P1 → P2 → P3.
    bool finalizeAxisAlignedRect(const Point2& corner1, const Point2& corner2, double viewScale);
    // The centre point (taken out of the plane unless it was there before)
    // and the cursor's corner.
    bool finalizeCenterRect(const std::shared_ptr<Point2D>& center, bool centerIsExisting, const Point2& corner,
                            double viewScale);
    // Four lines on four new points, without 3D twins, in no list.
    static std::array<std::shared_ptr<Line2D>, 4> buildRectPreviewLines(const Point2& corner1, const Point2& corner2);
    static std::array<std::shared_ptr<Line2D>, 4> buildCenterRectPreviewLines(const Point2& center,
                                                                              const Point2& corner);

private:
    // Resolves the corners, writes the four lines and adds them to the
    // plane; false (everything made taken back) when the script refused one.
    std::array<std::shared_ptr<Line2D>, 4> commitRectangle(const std::array<Point2, 4>& corners, double viewScale,
                                                           const char* context);

    std::shared_ptr<SketchModel> model_;
    SketchHitTesting& hitTesting_;
};

}  // namespace brenmoor
