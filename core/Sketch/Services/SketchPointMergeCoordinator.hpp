#pragma once

#include <memory>
#include <vector>

#include "Sketch/SketchModel.hpp"

namespace brenmoor {

class Point2D;

// The 2D side of merging two sketch points.
namespace SketchPointMergeCoordinator {

// Every line, circle, ellipse, spline and arc of every plane that uses the
// removed point (by identity) uses the kept one instead; a changed spline
// rebuilds its segments when next asked. Point and area lists are left to the
// caller, as is the 3D side.
void updateGeometryReferences(const std::shared_ptr<Point2D>& removed, const std::shared_ptr<Point2D>& kept,
                              const std::vector<SketchModel::SketchStorage>& store);

}  // namespace SketchPointMergeCoordinator
}  // namespace brenmoor
