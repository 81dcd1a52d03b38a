#pragma once

namespace brenmoor {

// The camera a node carries; it looks along the node's local -z with +y up.
struct SceneCamera {
    double zNear = 1;
    double zFar = 100;
    // Vertical, in degrees.
    double fieldOfView = 60;
    bool usesOrthographicProjection = false;
    // Half the visible height in orthographic projection.
    double orthographicScale = 1;

    bool operator==(const SceneCamera&) const = default;
};

}  // namespace brenmoor
