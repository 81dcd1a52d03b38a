#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <Eigen/Geometry>

#include "Design/Meshing/EarClipTriangulator.hpp"
#include "Scene3D/FillUnion.hpp"

using namespace brenmoor;

namespace {

using UnionPoints = std::vector<Eigen::Vector2d>;

// Fills in the plane through (1, 2, 3) spanned by two tilted axes, joined as
// a batch joins them: each fill's vertices after the ones before.
struct UnionFills {
    std::vector<Eigen::Vector3f> vertices;
    std::vector<std::uint32_t> indices;

    static Eigen::Vector3f place(const Eigen::Vector2d& q) {
        const Eigen::Vector3f u = Eigen::Vector3f(1, 1, 0).normalized();
        const Eigen::Vector3f v = Eigen::Vector3f(-1, 1, 2).normalized();
        return Eigen::Vector3f(1, 2, 3) + static_cast<float>(q.x()) * u + static_cast<float>(q.y()) * v;
    }
    void add(const UnionPoints& points, const std::vector<std::uint32_t>& triangles) {
        const auto offset = static_cast<std::uint32_t>(vertices.size());
        for (const auto& q : points) vertices.push_back(place(q));
        for (std::uint32_t index : triangles) indices.push_back(offset + index);
    }
    void addRegion(const UnionPoints& outer, const std::vector<UnionPoints>& holes) {
        const auto clipped = EarClipTriangulator::triangulate(outer, holes);
        add(clipped.mergedVertices, clipped.indices);
    }
    void addPolygon(const UnionPoints& polygon) { add(polygon, EarClipTriangulator::triangulate(polygon)); }
};

UnionPoints unionSquare(double x0, double y0, double size) {
    return {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
}

UnionPoints unionCircle(const Eigen::Vector2d& centre, double radius, int count, bool clockwise) {
    UnionPoints points;
    for (int i = 0; i < count; ++i) {
        const double angle = (clockwise ? -2 : 2) * std::numbers::pi * i / count;
        points.push_back(centre + radius * Eigen::Vector2d(std::cos(angle), std::sin(angle)));
    }
    return points;
}

// How many triangles cover a point of the plane: what a one-colour fill
// blends at a pixel there.
int unionCoverage(const std::vector<Eigen::Vector3f>& vertices, const std::vector<std::uint32_t>& indices,
                  const Eigen::Vector2d& q) {
    const Eigen::Vector3f p = UnionFills::place(q);
    int count = 0;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const Eigen::Vector3f &a = vertices[indices[t]], &b = vertices[indices[t + 1]], &c = vertices[indices[t + 2]];
        const Eigen::Vector3f n = (b - a).cross(c - a);
        const float s0 = (b - a).cross(p - a).dot(n), s1 = (c - b).cross(p - b).dot(n),
                    s2 = (a - c).cross(p - c).dot(n);
        if (s0 > 0 && s1 > 0 && s2 > 0) ++count;
    }
    return count;
}

// Every sample of the plane covered as often by the union as by the fills;
// the samples avoid the fills' edges by their odd spacing.
void expectSameCoverage(const UnionFills& fills, const FillUnion::Triangles& merged) {
    for (double x = -0.9731; x < 13; x += 0.1379) {
        for (double y = -0.8619; y < 13; y += 0.1213) {
            ASSERT_EQ(unionCoverage(merged.vertices, merged.indices, {x, y}),
                      unionCoverage(fills.vertices, fills.indices, {x, y}))
                << "at (" << x << ", " << y << ")";
        }
    }
}

}  // namespace

// A region with round holes and the discs that fill them, as a sketch's
// areas come: the union is the outline's square, two triangles drawing the
// same pixels from the fills' own vertices.
TEST(FillUnionTest, FilledHolesLeaveTheOutlineTriangulatedAlone) {
    UnionFills fills;
    const std::vector<UnionPoints> holes{unionCircle({3, 3}, 1.5, 32, true), unionCircle({8, 6}, 1, 24, true)};
    fills.addRegion(unionSquare(0, 0, 12), holes);
    fills.addPolygon(unionCircle({3, 3}, 1.5, 32, false));
    fills.addPolygon(unionCircle({8, 6}, 1, 24, false));

    const auto merged = FillUnion::merged(fills.vertices, fills.indices);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->indices.size(), 6u);
    for (const auto& vertex : merged->vertices) {
        EXPECT_NE(std::find(fills.vertices.begin(), fills.vertices.end(), vertex), fills.vertices.end());
    }
    expectSameCoverage(fills, *merged);
}

// A hole left empty stays a hole; the one filled goes.
TEST(FillUnionTest, AnEmptyHoleStaysOpen) {
    UnionFills fills;
    fills.addRegion(unionSquare(0, 0, 12), {unionCircle({3, 3}, 1.5, 32, true), unionSquare(7, 7, 3)});
    // The square hole's filler in two fills of its own, split along a diagonal.
    fills.add({{7, 7}, {10, 7}, {10, 10}}, {0, 1, 2});
    fills.add({{7, 7}, {10, 10}, {7, 10}}, {0, 1, 2});

    const auto merged = FillUnion::merged(fills.vertices, fills.indices);
    ASSERT_TRUE(merged);
    EXPECT_LT(merged->indices.size(), fills.indices.size());
    EXPECT_EQ(unionCoverage(merged->vertices, merged->indices, {3.01, 3.02}), 0);
    expectSameCoverage(fills, *merged);
}

// Left as they are: what would not draw the same, or not draw less.
TEST(FillUnionTest, FillsItCannotJoinSafelyAreLeftAlone) {
    struct Case {
        const char* name;
        UnionFills fills;
    };
    std::vector<Case> cases;
    {
        UnionFills overlapping;
        overlapping.addPolygon(unionSquare(0, 0, 2));
        overlapping.addPolygon(unionSquare(1, 1, 2));
        overlapping.addPolygon(unionSquare(1, 1, 2));
        cases.push_back({"one square twice: blended twice", overlapping});
    }
    {
        UnionFills corner;
        corner.addPolygon(unionSquare(0, 0, 2));
        corner.addPolygon(unionSquare(2, 2, 2));
        cases.push_back({"squares meeting at a corner", corner});
    }
    {
        UnionFills apart;
        apart.addPolygon(unionSquare(0, 0, 2));
        apart.addPolygon(unionSquare(5, 0, 2));
        cases.push_back({"squares apart: no fewer triangles", apart});
    }
    {
        UnionFills bent;
        bent.addRegion(unionSquare(0, 0, 12), {unionCircle({3, 3}, 1.5, 32, true)});
        bent.addPolygon(unionCircle({3, 3}, 1.5, 32, false));
        bent.vertices.back() += Eigen::Vector3f(0, 0, 0.5f);
        cases.push_back({"a filled hole, one point of its disc off the plane", bent});
    }
    {
        UnionFills sideBySide;
        sideBySide.addPolygon(unionSquare(0, 0, 2));
        sideBySide.addPolygon(unionSquare(2, 0, 2));
        cases.push_back({"squares side by side: a hexagon, no fewer triangles", sideBySide});
    }
    {
        UnionFills flat;
        flat.addPolygon(unionSquare(0, 0, 2));
        flat.indices.push_back(99);
        flat.indices.push_back(0);
        flat.indices.push_back(1);
        cases.push_back({"an index past the vertices", flat});
    }
    for (const auto& [name, fills] : cases) {
        EXPECT_FALSE(FillUnion::merged(fills.vertices, fills.indices)) << name;
    }
}
