#pragma once

#include <memory>

#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"

// A plane through the origin point with the normal, registered in the design.
inline std::shared_ptr<brenmoor::Plane3D> makePlane(const std::shared_ptr<brenmoor::Design>& design,
                                                    Eigen::Vector3d origin, Eigen::Vector3d normal) {
    auto o = brenmoor::Point3D::create(design, origin.x(), origin.y(), origin.z());
    auto n = brenmoor::Vector3D::create(design, normal.x(), normal.y(), normal.z());
    return brenmoor::Plane3D::create(design, o, n);
}
