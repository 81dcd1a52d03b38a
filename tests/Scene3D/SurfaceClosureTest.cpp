#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SurfaceClosure.hpp"

using namespace brenmoor;

namespace {

using ClosureVertices = std::vector<Eigen::Vector3f>;
using ClosureIndices = std::vector<std::uint32_t>;

// A tetrahedron wound outward, its corners shared between its faces.
const ClosureVertices tetrahedronCorners{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const ClosureIndices tetrahedronFaces{0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};

struct ClosureCase {
    const char* name;
    ClosureVertices vertices;
    ClosureIndices indices;
    bool closedOutward;
};

}  // namespace

TEST(SurfaceClosureTest, OnlyASurfaceBoundingASolidFromOutsideIsClosed) {
    const auto box = SceneGeometry::box({2, 3, 4});
    ClosureIndices inward = tetrahedronFaces;
    for (std::size_t t = 0; t < inward.size(); t += 3) std::swap(inward[t + 1], inward[t + 2]);
    ClosureIndices open(tetrahedronFaces.begin(), tetrahedronFaces.end() - 3);
    ClosureIndices twice = tetrahedronFaces;
    twice.insert(twice.end(), tetrahedronFaces.begin(), tetrahedronFaces.end());
    ClosureIndices collapsed = tetrahedronFaces;
    collapsed.insert(collapsed.end(), {1, 1, 2});
    ClosureVertices notFinite = tetrahedronCorners;
    notFinite[3].z() = std::numeric_limits<float>::quiet_NaN();
    const std::vector<ClosureCase> cases{
        {"tetrahedron", tetrahedronCorners, tetrahedronFaces, true},
        // Each face with its own corners, as a box with flat normals has them.
        {"box split at its edges", box->vertices(), box->indices(), true},
        {"a triangle collapsed to an edge", tetrahedronCorners, collapsed, true},
        {"wound inward", tetrahedronCorners, inward, false},
        {"a face missing", tetrahedronCorners, open, false},
        {"every face twice", tetrahedronCorners, twice, false},
        {"a corner not a number", notFinite, tetrahedronFaces, false},
        {"no triangles", tetrahedronCorners, {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SurfaceClosure::isClosedOutward(c.vertices, c.indices, c.vertices.size()), c.closedOutward) << c.name;
        // The same answer from a geometry's check on the worker pool.
        const auto geometry = SceneGeometry::triangles(std::make_shared<const ClosureVertices>(c.vertices), nullptr,
                                                       std::make_shared<const ClosureIndices>(c.indices));
        EXPECT_EQ(geometry->closedOutwardOnceChecked(), c.closedOutward) << c.name;
    }
    // A corner past the drawable vertices leaves a hole.
    EXPECT_FALSE(SurfaceClosure::isClosedOutward(tetrahedronCorners, tetrahedronFaces, 3));
}

TEST(SurfaceClosureTest, AGeometryAnswersAsItIsDrawn) {
    auto vertices = std::make_shared<const ClosureVertices>(tetrahedronCorners);
    auto indices = std::make_shared<const ClosureIndices>(tetrahedronFaces);
    // A triangle list's first question starts the check and does not wait
    // for it: the caller draws a frame meanwhile, back faces and all.
    const auto closed = SceneGeometry::triangles(vertices, nullptr, indices);
    EXPECT_FALSE(closed->isClosedOutward());
    EXPECT_TRUE(closed->closedOutwardOnceChecked());
    EXPECT_TRUE(closed->isClosedOutward());
    EXPECT_TRUE(SceneGeometry::box({1, 1, 1})->isClosedOutward());
    EXPECT_FALSE(SceneGeometry::plane(1, 1)->isClosedOutward());
    EXPECT_FALSE(SceneGeometry::lines(vertices, indices)->isClosedOutward());
    // Three normals: the fourth corner is not drawn.
    auto normals = std::make_shared<const ClosureVertices>(3, Eigen::Vector3f::UnitZ());
    EXPECT_FALSE(SceneGeometry::triangles(vertices, normals, indices)->closedOutwardOnceChecked());
}
