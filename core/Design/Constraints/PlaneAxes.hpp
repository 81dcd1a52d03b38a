#pragma once

#include <Eigen/Core>

namespace brenmoor {

class Plane3D;

// The directions a sketch plane measures in: its in-plane unit axes u and v
// and the normal n = u × v. Without a plane the world axes serve.
struct PlaneAxes {
    Eigen::Vector3d u;
    Eigen::Vector3d v;
    Eigen::Vector3d n;
};

// Recomputed from the plane's current variables on every call.
PlaneAxes planeAxes(const Plane3D* plane);

}  // namespace brenmoor
