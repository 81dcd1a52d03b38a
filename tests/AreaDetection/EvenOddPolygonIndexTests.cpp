#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Sketch/AreaDetection/EvenOddPolygonIndex.hpp"

namespace brenmoor {
namespace {

// A star whose spikes cross one another, with vertices on a coarse grid so
// that query points often sit exactly at a vertex's height.
std::vector<Point2> crossingStar(std::mt19937& random, int vertices) {
    std::uniform_int_distribution<int> grid(-40, 40);
    std::vector<Point2> polygon;
    for (int k = 0; k < vertices; ++k) polygon.emplace_back(grid(random) * 0.25, grid(random) * 0.25);
    return polygon;
}

TEST(EvenOddPolygonIndexTest, AnswersAsThePlainCrossingTestDoes) {
    std::mt19937 random(7);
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
                    ASSERT_EQ(index.contains(point), DetectedArea::isPointInPolygon(point, polygon))
                        << vertices << " vertices, point (" << point.x() << ", " << point.y() << ")";
                }
            }
        }
    }
}

TEST(EvenOddPolygonIndexTest, FlatAndNotFinitePolygonsAndPoints) {
    std::vector<Point2> flat;
    for (int k = 0; k < 20; ++k) flat.emplace_back(k, 1.0);
    std::vector<Point2> broken;
    for (int k = 0; k < 20; ++k) broken.emplace_back(std::cos(k * 0.3), std::sin(k * 0.3));
    broken[5] = Point2(NAN, 0);
    std::vector<Point2> circle;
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

}  // namespace
}  // namespace brenmoor
