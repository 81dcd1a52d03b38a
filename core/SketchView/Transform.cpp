/*
 * Maps a sketch point to the screen through the view's matrix, with a third coordinate of 1 so
 * that translation applies.
 */
#include "SketchView/Transform.hpp"

namespace brenmoor {

Point2 Transform::applySketchToScreen(const Point2& point) const {
    Eigen::Vector3f p(static_cast<float>(point.x()), static_cast<float>(point.y()), 1.0f);
    Eigen::Vector3f s = sketchToScreen * p;
    return {static_cast<double>(s.x()), static_cast<double>(s.y())};
}

}  // namespace brenmoor
