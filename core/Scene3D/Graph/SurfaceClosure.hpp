#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <Eigen/Core>

namespace brenmoor::SurfaceClosure {

// Whether a triangle list bounds a solid seen from outside: vertices at the
// same position count as one, every edge is met once in each direction by
// the triangles about it, and the triangles wind counter-clockwise seen from
// outside (the enclosed volume is positive). From outside such a surface a
// back face always lies behind a front face, so culling back faces changes
// nothing on screen. An index at or past `vertexCount` answers false.
bool isClosedOutward(const std::vector<Eigen::Vector3f>& vertices, const std::vector<std::uint32_t>& indices,
                     std::size_t vertexCount);

}  // namespace brenmoor::SurfaceClosure
