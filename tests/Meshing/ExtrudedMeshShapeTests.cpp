/*
 * Runs a table of small hand-built meshes through isWellFormed, which accepts an empty mesh or one
 * without normals but rejects out-of-range corners, partial triangles and partial normals.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Design/Meshing/ExtrudedMesh.hpp"

using namespace brenmoor;

TEST(ExtrudedMeshShape, OnlyWholeTrianglesOverItsOwnVerticesAreWellFormed) {
    const std::vector<Eigen::Vector3f> three{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    struct Case {
        const char* what;
        // Rows fill this in the order vertices, normals, indices, so an empty middle list means no
        // normals.
        ExtrudedMesh mesh;
        bool wellFormed;
    };
    // With three vertices the highest valid index is 2, so 3 just misses.
    const std::vector<Case> cases{
        {"no triangles", {}, true},
        {"one triangle", {three, {}, {0, 1, 2}}, true},
        {"one normal per vertex", {three, three, {0, 1, 2}}, true},
        {"a corner past the last vertex", {three, {}, {0, 1, 3}}, false},
        {"a triangle cut short", {three, {}, {0, 1, 2, 0}}, false},
        {"normals for some vertices only", {three, {three[0]}, {0, 1, 2}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.mesh.isWellFormed(), c.wellFormed) << c.what;
}
