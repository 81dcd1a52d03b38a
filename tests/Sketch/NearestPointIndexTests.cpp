/*
 * Checks that the index finds the same point as a plain search: the nearest within a tolerance,
 * and the earliest in the list when several are equally near. Hand-written cases fix the edges,
 * such as ties, huge or non-finite coordinates and unusable tolerances. A randomised test then
 * compares one long-lived index with a brute-force scan while the tolerance changes and the list
 * grows. Both compare positions in the list, not coordinates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/NearestPointIndex.hpp"

using namespace brenmoor;

namespace {

using Points = std::vector<std::shared_ptr<Point2D>>;

Points pointsAt(const std::vector<Point2>& positions) {
    Points points;
    for (const auto& p : positions) points.push_back(Point2D::create(p));
    return points;
}

// The position in the list of the point found, or -1 for none.
int found(const Points& points, const std::shared_ptr<Point2D>& point) {
    // Compares pointers, so two points at the same coordinates stay distinct and a tie resolved to
    // the wrong one is noticed. A null result matches no entry and gives -1.
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i] == point) return static_cast<int>(i);
    }
    return -1;
}

TEST(NearestPointIndexTest, TheNearestWithinTheToleranceTheFirstOfEquallyNearOnes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Point2> points;
        Point2 position;
        double tolerance;
        int expected;
    };
    // The tolerance is inclusive: from (2, 0) the point (3, 0) is exactly 1 away and is found. The
    // pair at -0.5 and 0.5 is listed both ways round to show that list order, not the order of
    // visiting cells, settles a tie. A tolerance of 0 finds nothing, not even a point at the query
    // position.
    const std::vector<Case> cases = {
        {"none within", {{0, 0}, {3, 0}}, {1.5, 0}, 1, -1},
        {"at the tolerance counts", {{0, 0}, {3, 0}}, {2, 0}, 1, 1},
        {"the nearer of two", {{0, 0}, {0.5, 0}, {0.2, 0}}, {0.3, 0}, 1, 2},
        {"the first of two equally near", {{2, 1}, {0, 0}, {2, -1}}, {2, 0}, 1, 0},
        {"equally near in different cells", {{-0.5, 0}, {0.5, 0}}, {0, 0}, 0.5, 0},
        {"equally near, listed the other way", {{0.5, 0}, {-0.5, 0}}, {0, 0}, 0.5, 0},
        {"across a cell's corner", {{1.9999, 1.9999}, {-5, -5}}, {2.0001, 2.0001}, 0.001, 0},
        {"a point far out", {{1e300, 0}, {0, 0}}, {1e300, 0}, 1, 0},
        {"a point that is not finite", {{nan, 0}, {0, 0}}, {0.5, 0}, 1, 1},
        {"a query far out", {{0, 0}, {1e300, 0}}, {1e300, 0.5}, 1, 1},
        {"no tolerance", {{0, 0}}, {0, 0}, 0, -1},
        {"a negative tolerance", {{0, 0}}, {0, 0}, -1, -1},
        {"a tolerance that is not a number", {{0, 0}}, {0, 0}, nan, -1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto points = pointsAt(test.points);
        // A new index for each case, so nothing kept from an earlier list or tolerance can affect
        // the answer.
        NearestPointIndex index;
        EXPECT_EQ(found(points, index.nearestWithin(points, test.position, test.tolerance)), test.expected);
    }
}

TEST(NearestPointIndexTest, AnswersAsAScanOfEveryPointDoes) {
    // Crowded points, many of them on a coarse grid so that distances tie,
    // asked at other tolerances in turn, and after the list grew.
    std::mt19937 engine(7);
    std::uniform_int_distribution<int> coarse(-20, 20);
    std::uniform_real_distribution<double> fine(-2, 2);
    std::vector<Point2> positions;
    for (int k = 0; k < 3000; ++k) {
        // Odd entries lie on a grid of step 0.1 from -2 to 2, even ones anywhere in that square.
        positions.push_back(k % 2 ? Point2(coarse(engine) * 0.1, coarse(engine) * 0.1)
                                  : Point2(fine(engine), fine(engine)));
    }
    auto points = pointsAt(positions);
    // Captures the list by reference, so it also sees the points added later. The strict
    // comparison with the best distance keeps the first of equal ones. Unlike the index it would
    // accept a tolerance of 0, so the rounds below use positive ones.
    auto scan = [&](const Point2& position, double tolerance) {
        int nearest = -1;
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double distance = (points[i]->p - position).norm();
            if (distance <= tolerance && distance < best) {
                best = distance;
                nearest = static_cast<int>(i);
            }
        }
        return nearest;
    };
    NearestPointIndex index;
    // The index outlives the rounds and must follow each change of tolerance, including the return
    // to 0.1 after 1e-4.
    for (double tolerance : {0.05, 0.1, 1e-4, 0.1}) {
        for (int query = 0; query < 2000; ++query) {
            // Odd queries fall on multiples of 0.05, often halfway between grid points: 0.05 is
            // equally far from 0 and 0.1, right at the first tolerance.
            const Point2 position = query % 2 ? Point2(coarse(engine) * 0.05, coarse(engine) * 0.05)
                                              : Point2(fine(engine), fine(engine));
            ASSERT_EQ(found(points, index.nearestWithin(points, position, tolerance)), scan(position, tolerance))
                << position.transpose() << " within " << tolerance;
        }
        // Each round adds another point at this same place, so from the third round on coincident
        // points compete and the earliest has to win.
        points.push_back(Point2D::create(Point2(0.013, 0.017)));
    }
}

}  // namespace
