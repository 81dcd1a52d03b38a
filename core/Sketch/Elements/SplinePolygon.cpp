/*
 * Strips the handles from all control points of a spline and marks them as corners, first in 2D
 * through setControlPoints, which also drops the cached segments, then in the 3D twin if one
 * exists.
 */
#include "Sketch/Elements/SplinePolygon.hpp"

#include "Sketch/Elements/Spline2D.hpp"

namespace brenmoor {

void SplinePolygon::makeCorners(Spline2D& spline) {
    auto controls = spline.controlPoints();
    for (auto& control : controls) {
        control.tangentMode = SplineControlPoint2D::TangentMode::corner;
        control.inTangent.reset();
        control.outTangent.reset();
    }
    spline.setControlPoints(std::move(controls));
    if (!spline.spline3D) return;
    for (auto& control : spline.spline3D->controlPoints) {
        control.tangentMode = SplineControlPoint3D::TangentMode::corner;
        control.inTangent.reset();
        control.outTangent.reset();
    }
}

}  // namespace brenmoor
