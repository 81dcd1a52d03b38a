/*
 * Builds a new mesh from a source mesh and a matrix. The determinant of the linear part decides
 * both whether normals are recomputed and whether triangles are flipped; the matrix's bottom row
 * is not read, so it is taken as affine.
 */
#include "Design/Bodies/TransformedBody.hpp"

#include <cmath>
#include <utility>

#include <Eigen/LU>

namespace brenmoor {

ExtrudedMesh TransformedBody::transformedMesh(const ExtrudedMesh& mesh, const Eigen::Matrix4d& matrix) {
    const Eigen::Matrix3f linear = matrix.topLeftCorner<3, 3>().cast<float>();
    const Eigen::Matrix3d linearExact = matrix.topLeftCorner<3, 3>();
    const Eigen::Vector3d translation = matrix.topRightCorner<3, 1>();

    // In double precision, rounded once: far from the origin a single
    // precision sum would round every product first.
    ExtrudedMesh out;
    out.vertices.reserve(mesh.vertices.size());
    for (const auto& v : mesh.vertices)
        out.vertices.push_back((linearExact * v.cast<double>() + translation).cast<float>());

    const float determinant = linear.determinant();
    out.normals = mesh.normals;
    if (determinant != 0 && std::isfinite(determinant)) {
        const Eigen::Matrix3f normalMatrix = linear.inverse().transpose();
        for (auto& n : out.normals) {
            n = normalMatrix * n;
            const float length = n.norm();
            // A normal of almost no length stays unnormalised, since the division could overflow
            // or give NaN.
            if (length > 1e-12f) n /= length;
        }
    }

    out.indices = mesh.indices;
    if (determinant < 0) {
        // Swapping two corners turns (0, 1, 2) into (0, 2, 1); indices after the last full triple
        // stay put.
        const std::size_t complete = out.indices.size() - out.indices.size() % 3;
        for (std::size_t i = 0; i < complete; i += 3) std::swap(out.indices[i + 1], out.indices[i + 2]);
    }
    return out;
}

}  // namespace brenmoor
