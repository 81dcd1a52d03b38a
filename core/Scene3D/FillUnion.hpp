#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <Eigen/Core>

namespace brenmoor::FillUnion {

struct Triangles {
    std::vector<Eigen::Vector3f> vertices;
    std::vector<std::uint32_t> indices;
};

// Flat fills of one colour that meet along whole edges (a sketch's region
// with holes and the discs that fill them) cover their union once per pixel,
// so the union's outline triangulated afresh draws the same pixels with far
// fewer triangles: the plate's 61 areas, 3,842 triangles, become its
// rectangle's two. The new triangles use the given vertices, unchanged, and
// face one way. Nothing when the fills are not flat, overlap, meet only at a
// corner, or would not get fewer triangles; also when the new triangles
// would not cover the same area.
std::optional<Triangles> merged(const std::vector<Eigen::Vector3f>& vertices,
                                const std::vector<std::uint32_t>& indices);

}  // namespace brenmoor::FillUnion
