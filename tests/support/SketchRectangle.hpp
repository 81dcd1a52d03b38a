#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"

namespace brenmoor {

// A rectangle of four lines on a plane of the model (the active one by
// default), sharing its corner points; returns the corners.
inline std::vector<std::shared_ptr<Point2D>> addRectangle(SketchModel& model, double x0, double y0, double x1,
                                                          double y1, std::optional<int> index = std::nullopt) {
    std::vector<std::shared_ptr<Point2D>> corners{
        Point2D::create(x0, y0), Point2D::create(x1, y0), Point2D::create(x1, y1), Point2D::create(x0, y1)};
    for (const auto& corner : corners) model.sketchStore().addPointToStorage(corner, index);
    for (int i = 0; i < 4; ++i)
        model.sketchStore().addLineToStorage(Line2D::create(corners[i], corners[(i + 1) % 4]), index);
    return corners;
}

}  // namespace brenmoor
