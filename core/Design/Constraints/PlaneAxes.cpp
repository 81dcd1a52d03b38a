/*
 * Supplies three measuring directions for an optional plane, deriving n from the frame's axes, not
 * the plane's stored normal.
 */
#include "Design/Constraints/PlaneAxes.hpp"

#include <Eigen/Geometry>

#include "Design/Elements/Plane3D.hpp"

namespace brenmoor {

PlaneAxes planeAxes(const Plane3D* plane) {
    if (!plane) return {Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitY(), Eigen::Vector3d::UnitZ()};
    PlaneFrame frame = plane->localFrame();
    return {frame.u, frame.v, frame.u.cross(frame.v)};
}

}  // namespace brenmoor
