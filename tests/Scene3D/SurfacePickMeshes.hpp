#pragma once

#include <array>
#include <cstdint>

#include <Eigen/Core>

#include "Design/Meshing/ExtrudedMesh.hpp"

// A box from the origin to `size`, two triangles per face, wound outwards,
// for the face picking tests.
namespace surfacepickmeshes {

// Corner k has x, y and z from bits 0, 1 and 2 of k.
inline Eigen::Vector3f boxCorner(const Eigen::Vector3f& size, int k) {
    return {k & 1 ? size.x() : 0, k & 2 ? size.y() : 0, k & 4 ? size.z() : 0};
}

// Faces in the order bottom, top, −Y, +Y, −X, +X: the top's triangles are 2
// and 3, the −Y face's 4 and 5.
inline constexpr int topTriangle = 2;
inline constexpr int minusYTriangle = 4;

inline brenmoor::ExtrudedMesh box(const Eigen::Vector3f& size, bool sharedCorners) {
    constexpr std::array<std::array<int, 4>, 6> faces{
        {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}};
    brenmoor::ExtrudedMesh mesh;
    if (sharedCorners) {
        for (int k = 0; k < 8; ++k) mesh.vertices.push_back(boxCorner(size, k));
    }
    for (const auto& face : faces) {
        std::array<std::uint32_t, 4> at{};
        for (int i = 0; i < 4; ++i) {
            if (sharedCorners) {
                at[i] = static_cast<std::uint32_t>(face[i]);
            } else {
                at[i] = static_cast<std::uint32_t>(mesh.vertices.size());
                mesh.vertices.push_back(boxCorner(size, face[i]));
            }
        }
        mesh.indices.insert(mesh.indices.end(), {at[0], at[1], at[2], at[0], at[2], at[3]});
    }
    return mesh;
}

}  // namespace surfacepickmeshes
