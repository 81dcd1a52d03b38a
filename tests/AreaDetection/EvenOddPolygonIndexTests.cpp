/*
 * Holds two prepared forms of the even-odd test to the answers of DetectedArea::isPointInPolygon.
 * EvenOddPolygonIndex is built from one polygon and asked about many points; EvenOddPointSet is
 * built from many points and asked about many polygons, with one flag per point in the order
 * given. The plain test serves as the reference even for flat, self-crossing and not finite input,
 * so a change to its edge rules has to be made in both forms too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Sketch/AreaDetection/EvenOddPointSet.hpp"
#include "Sketch/AreaDetection/EvenOddPolygonIndex.hpp"

namespace brenmoor {
namespace {

// A star whose spikes cross one another, with vertices on a coarse grid so
// that query points often sit exactly at a vertex's height.
std::vector<Point2> crossingStar(std::mt19937& random, int vertices) {
    // Steps of 0.25 are exact in binary, so a query point can have exactly a vertex's height.
    // Corners may also repeat, giving edges of no length.
    std::uniform_int_distribution<int> grid(-40, 40);
    std::vector<Point2> polygon;
    for (int k = 0; k < vertices; ++k) polygon.emplace_back(grid(random) * 0.25, grid(random) * 0.25);
    return polygon;
}

TEST(EvenOddPolygonIndexTest, AnswersAsThePlainCrossingTestDoes) {
    std::mt19937 random(7);
    // Query points reach ±12 while the corners stop at ±10, so some lie outside the polygon's
    // bounds.
    std::uniform_int_distribution<int> grid(-48, 48);
    std::uniform_real_distribution<double> anywhere(-12, 12);
    for (int vertices : {3, 15, 16, 17, 64, 500}) {
        for (int round = 0; round < 20; ++round) {
            const auto polygon = crossingStar(random, vertices);
            const EvenOddPolygonIndex index(polygon);
            for (int q = 0; q < 200; ++q) {
                const Point2 onGrid(grid(random) * 0.25, grid(random) * 0.25);
                const Point2 loose(anywhere(random), anywhere(random));
                for (const Point2& point : {onGrid, loose}) {
                    // ASSERT stops at the first difference; the loops make 48,000 comparisons.
                    ASSERT_EQ(index.contains(point), DetectedArea::isPointInPolygon(point, polygon))
                        << vertices << " vertices, point (" << point.x() << ", " << point.y() << ")";
                }
            }
        }
    }
}

TEST(EvenOddPolygonIndexTest, FlatAndNotFinitePolygonsAndPoints) {
    std::vector<Point2> flat;
    // All twenty points share height 1, so the polygon has no height range to divide by.
    for (int k = 0; k < 20; ++k) flat.emplace_back(k, 1.0);
    std::vector<Point2> broken;
    for (int k = 0; k < 20; ++k) broken.emplace_back(std::cos(k * 0.3), std::sin(k * 0.3));
    // One such vertex spoils the two edges that meet there; the others must still count as in the
    // plain test.
    broken[5] = Point2(NAN, 0);
    std::vector<Point2> circle;
    // Forty steps of 0.157 make 6.28, just under a full turn, so the closing edge is about as long
    // as the rest.
    for (int k = 0; k < 40; ++k) circle.emplace_back(std::cos(k * 0.157), std::sin(k * 0.157));
    const struct {
        const std::vector<Point2>* polygon;
        Point2 point;
    } cases[] = {
        {&flat, {3, 1}},          {&flat, {-1, 1}},          {&broken, {0, 0.1}}, {&circle, {0, 0}},
        {&circle, {0, NAN}},      {&circle, {-INFINITY, 0}}, {&circle, {0, 1}},   {&circle, {2, 0}},
        {&circle, {0.5, -0.999}}, {&circle, {0.99, 0.0001}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EvenOddPolygonIndex(*c.polygon).contains(c.point), DetectedArea::isPointInPolygon(c.point, *c.polygon))
            << "(" << c.point.x() << ", " << c.point.y() << ")";
    }
}

// One set of points, many of them at a vertex's height, some not finite,
// against crossing stars, a flat polygon and polygons with a vertex that is
// not finite.
TEST(EvenOddPointSetTest, AnswersAsThePlainCrossingTestDoes) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> grid(-48, 48);
    std::uniform_real_distribution<double> anywhere(-12, 12);
    std::vector<Point2> points;
    for (int q = 0; q < 300; ++q) {
        points.emplace_back(grid(random) * 0.25, grid(random) * 0.25);
        points.emplace_back(anywhere(random), anywhere(random));
    }
    points.emplace_back(0, NAN);
    points.emplace_back(0, INFINITY);
    points.emplace_back(-INFINITY, 0);
    points.emplace_back(1, 1);  // a height of its own: one bucket per point and more
    const EvenOddPointSet set(points);
    // No corners, two corners and a flat triangle: none of these encloses anything.
    std::vector<std::vector<Point2>> polygons{{}, {{0, 0}, {1, 1}}, {{-5, 1}, {5, 1}, {6, 1}}};
    for (int vertices : {3, 16, 64, 500}) {
        for (int round = 0; round < 10; ++round) polygons.push_back(crossingStar(random, vertices));
    }
    // The odd vertex sits in the middle of the list, so finite edges come both before and after
    // it.
    for (const Point2& odd : {Point2(NAN, 2), Point2(1, NAN), Point2(3, INFINITY), Point2(-INFINITY, -INFINITY)}) {
        polygons.push_back({{-4, -4}, {4, -4}, odd, {4, 4}, {-4, 4}});
    }
    for (const auto& polygon : polygons) {
        const std::vector<bool> inside = set.insideOf(polygon);
        ASSERT_EQ(inside.size(), points.size());
        for (std::size_t k = 0; k < points.size(); ++k) {
            ASSERT_EQ(inside[k], DetectedArea::isPointInPolygon(points[k], polygon))
                << polygon.size() << " vertices, point (" << points[k].x() << ", " << points[k].y() << ")";
        }
    }
    const std::vector<Point2> square{{-4, -4}, {4, -4}, {4, 4}, {-4, 4}};
    EXPECT_TRUE(EvenOddPointSet({}).insideOf(square).empty());
    // A single point has no spread of heights, yet it must still be found inside.
    EXPECT_EQ(EvenOddPointSet({{0, 0}}).insideOf(square), std::vector<bool>{true});
}

}  // namespace
}  // namespace brenmoor
