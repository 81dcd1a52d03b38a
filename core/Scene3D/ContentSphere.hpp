#pragma once

#include <Eigen/Core>

namespace brenmoor {

// The sphere around a scene's content: what the camera frames and the
// clipping planes are fitted to.
struct ContentSphere {
    Eigen::Vector3f center = Eigen::Vector3f::Zero();
    float radius = 0;
};

}  // namespace brenmoor
