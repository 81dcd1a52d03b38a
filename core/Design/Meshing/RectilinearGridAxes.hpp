#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Core>

namespace brenmoor {

// The coordinates of a grid whose spacing may vary along each axis (locally
// refined grids). Grid values are stored one per point, point (i, j, k) at
// index i + nx·(j + ny·k); counts are 64-bit because their products outgrow
// 32 bits on fine grids.
struct RectilinearGridAxes {
    // Each strictly increasing.
    std::vector<float> xs;
    std::vector<float> ys;
    std::vector<float> zs;

    std::int64_t nx() const { return static_cast<std::int64_t>(xs.size()); }
    std::int64_t ny() const { return static_cast<std::int64_t>(ys.size()); }
    std::int64_t nz() const { return static_cast<std::int64_t>(zs.size()); }

    // Grid points.
    std::int64_t vertexCount() const { return nx() * ny() * nz(); }

    // Zero for an axis with fewer than two points.
    std::int64_t cellCount() const {
        if (xs.empty() || ys.empty() || zs.empty()) {
            return 0;
        }
        return (nx() - 1) * (ny() - 1) * (nz() - 1);
    }

    Eigen::Vector3f vertexPosition(std::int64_t i, std::int64_t j, std::int64_t k) const {
        return {xs[static_cast<std::size_t>(i)], ys[static_cast<std::size_t>(j)], zs[static_cast<std::size_t>(k)]};
    }
};

}  // namespace brenmoor
