/*
 * Turns a drag into four sketch lines on four shared corner points, either as a loose preview or
 * as a committed rectangle. Both finalize methods compute the corners, pass them to the commit,
 * and add constraints only if it hands lines back. The commit makes points and 3D twins first,
 * writes the lines to the script next and touches the plane's storage last, so a refused write is
 * undone on the design alone. Once the constraints are in, areas are refreshed and a solve is
 * started.
 */
#include "Sketch/Tools/SketchRectangleTools.hpp"

#include <cmath>
#include <vector>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/Tools/SketchHitTesting.hpp"
#include "Sketch/Tools/SketchLineConstraints.hpp"
#include "Sketch/Tools/SketchStrictLogging.hpp"
#include "Sketch/Tools/SketchToolGeometry.hpp"
#include "Utilities/CoordinateSnapping.hpp"

namespace brenmoor {

namespace {

// Sorts the two drag ends so the result doesn't depend on the drag direction: (5, 1) and (2, 4)
// give (2, 1), (5, 1), (5, 4), (2, 4). Callers rely on this order when they choose which sides are
// horizontal.
std::array<Point2, 4> axisAlignedCorners(const Point2& a, const Point2& b) {
    const double minX = std::min(a.x(), b.x()), maxX = std::max(a.x(), b.x());
    const double minY = std::min(a.y(), b.y()), maxY = std::max(a.y(), b.y());
    return {Point2(minX, minY), Point2(maxX, minY), Point2(maxX, maxY), Point2(minX, maxY)};
}

std::array<std::shared_ptr<Line2D>, 4> rectanglePreview(const std::array<Point2, 4>& corners) {
    std::array<std::shared_ptr<Point2D>, 4> points;
    for (std::size_t i = 0; i < 4; ++i) points[i] = Point2D::create(corners[i]);
    std::array<std::shared_ptr<Line2D>, 4> lines;
    // The modulo closes the loop: the last line runs from point 3 back to point 0, and
    // neighbouring lines share one point object.
    for (std::size_t i = 0; i < 4; ++i) lines[i] = Line2D::create(points[i], points[(i + 1) % 4]);
    return lines;
}

}  // namespace

std::array<std::shared_ptr<Line2D>, 4> SketchRectangleTools::buildRectPreviewLines(const Point2& corner1,
                                                                                   const Point2& corner2) {
    return rectanglePreview(axisAlignedCorners(corner1, corner2));
}

std::array<std::shared_ptr<Line2D>, 4> SketchRectangleTools::buildCenterRectPreviewLines(const Point2& center,
                                                                                         const Point2& corner) {
    return rectanglePreview(SketchToolGeometry::computeCenterRectCorners(center, corner));
}

std::array<std::shared_ptr<Line2D>, 4> SketchRectangleTools::commitRectangle(const std::array<Point2, 4>& corners,
                                                                             double viewScale, const char* context) {
    SketchModel& model = *model_;
    const auto design = model.design();
    if (!design) return {};
    std::array<std::shared_ptr<Point2D>, 4> points;
    // Only the points created here are remembered, so that taking back a failed commit leaves
    // reused points alone.
    std::vector<std::shared_ptr<Point2D>> made;
    for (std::size_t i = 0; i < 4; ++i) {
        points[i] = hitTesting_.findNearbyPoint(corners[i], viewScale);
        if (points[i]) continue;
        // New corners join the plane only with the committed lines.
        points[i] = Point2D::create(corners[i]);
        model.counterparts3D().ensurePointPinnedToActivePlane(points[i]);
        made.push_back(points[i]);
    }
    std::array<std::shared_ptr<Line2D>, 4> lines;
    const auto frame = model.frame();
    for (std::size_t i = 0; i < 4; ++i) {
        lines[i] = Line2D::create(points[i], points[(i + 1) % 4]);
        lines[i]->convert2Dto3D(design, model.plane(), frame.sketch2world);
    }
    // Lines go before the corner points they stand on, under one state lock. An element whose 3D
    // twin is already gone is skipped.
    auto takeBack = [&] {
        design->withStateLock([&] {
            for (const auto& line : lines)
                if (auto twin = line->line3D.lock()) design->removeElementWithDirectConstraints(twin);
            for (const auto& point : made)
                if (auto twin = point->point3D.lock()) design->removeElementWithDirectConstraints(twin);
        });
    };
    auto& logger = *model.commandLogger();
    const bool written = SketchStrictLogging::performStrictCommandLogging(model, context, takeBack, [&] {
        for (const auto& line : lines) logger.sketchEdits().tryLogLine2D(*line);
    });
    // The empty result is four null pointers, which is why callers test only the first line.
    if (!written) return {};
    for (const auto& point : points) model.sketchStore().addPointToStorage(point);
    for (const auto& line : lines) model.sketchStore().addLineToStorage(line);
    return lines;
}

bool SketchRectangleTools::finalizeAxisAlignedRect(const Point2& corner1, const Point2& corner2, double viewScale) {
    const Point2 a = CoordinateSnapping::snap(Point2(corner1)), b = CoordinateSnapping::snap(Point2(corner2));
    // Tested after rounding and before anything is made: x values 1.001 and 1.004 both round to
    // 1.00, so that drag yields no rectangle.
    if (std::fabs(a.x() - b.x()) <= 1e-6 || std::fabs(a.y() - b.y()) <= 1e-6) return false;
    const auto lines = commitRectangle(axisAlignedCorners(a, b), viewScale, "axis-aligned rectangle creation");
    if (!lines[0]) return false;
    SketchLineConstraints::addHorizontalConstraint(*model_, lines[0]);
    SketchLineConstraints::addHorizontalConstraint(*model_, lines[2]);
    SketchLineConstraints::addVerticalConstraint(*model_, lines[1]);
    SketchLineConstraints::addVerticalConstraint(*model_, lines[3]);
    model_->updateAreaDetection(false);
    model_->initializeStateManagement();
    model_->solving().optimizeConstraintsAsync(true);
    return true;
}

bool SketchRectangleTools::finalizeCenterRect(const std::shared_ptr<Point2D>& center, bool centerIsExisting,
                                              const Point2& corner, double viewScale) {
    const Point2 rounded = CoordinateSnapping::snap(Point2(corner));
    const auto corners = SketchToolGeometry::computeCenterRectCorners(center->p, rounded);
    // Done before the commit searches for points near the corners, so a temporary centre is no
    // longer in storage to be picked as a corner of a small rectangle.
    if (!centerIsExisting) model_->sketchStore().removePointFromStorage(center);
    const auto lines = commitRectangle(corners, viewScale, "center rectangle creation");
    if (!lines[0]) return false;
    // Two parallel pairs make a parallelogram and one right angle then fixes the other three. No
    // side is tied to an axis, so the rectangle may still turn.
    SketchLineConstraints::addParallelConstraint(*model_, lines[0], lines[2]);
    SketchLineConstraints::addParallelConstraint(*model_, lines[1], lines[3]);
    SketchLineConstraints::addPerpendicularConstraint(*model_, lines[0], lines[1]);
    model_->updateAreaDetection(false);
    model_->initializeStateManagement();
    model_->solving().optimizeConstraintsAsync(true);
    return true;
}

}  // namespace brenmoor
