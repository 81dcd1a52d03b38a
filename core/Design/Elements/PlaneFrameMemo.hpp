#pragma once

#include <Eigen/Core>
#include <cstring>
#include <optional>

#include "Design/Elements/Plane3D.hpp"

namespace brenmoor {

// The last plane frame made, kept while the plane's origin and normal keep
// their values. A frame depends on nothing else, so a run of elements drawn
// on one plane shares one frame instead of inverting a matrix per element.
// Not shared between threads: each owner keeps its own.
class PlaneFrameMemo {
public:
    const PlaneFrame& frameOf(const Plane3D& plane) {
        const Eigen::Vector3d normal = plane.normal->toVector();
        const Eigen::Vector3d origin = plane.origin->toVector();
        if (!frame_ || !sameBits(normal, normal_) || !sameBits(origin, origin_)) {
            frame_ = plane.localFrame();
            normal_ = normal;
            origin_ = origin;
        }
        return *frame_;
    }

private:
    // Bit for bit: equal inputs give an equal frame, while a signed zero
    // could change the sign of a zero in it.
    static bool sameBits(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
        return std::memcmp(a.data(), b.data(), sizeof(double) * 3) == 0;
    }

    Eigen::Vector3d normal_;
    Eigen::Vector3d origin_;
    std::optional<PlaneFrame> frame_;
};

}  // namespace brenmoor
