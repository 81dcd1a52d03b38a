/*
 * Checks two ways of reading the loft fields against simpler references. loftLeaves builds a
 * shared set of single and multi-section lofts, each sharp and with an edge radius. One test
 * compares the eight-lane evaluate8 with evaluate point by point; the other picks the prisms out
 * by name and compares their gradients with the known side normals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Fields/SDFLoftedPolygon.hpp"
#include "Design/Fields/SDFMultiLoftedPolygon.hpp"
#include "ProfileBodies.hpp"

using namespace brenmoor;
using namespace profilebodies;
using Eigen::Vector3f;

namespace {

// The direction has no y part, so the plane leans along x only and keeps its height along y. The
// returned index is what the loft builders take as a plane.
int tiltedPlane(const std::shared_ptr<Design>& design, double height, double tilt) {
    const auto plane =
        Plane3D::create(design, Point3D::create(design, 0, 0, height), Vector3D::create(design, tilt, 0, 1));
    return design->referenceSystem().add(plane, "Tilted " + std::to_string(height));
}

// Both loft leaves with holes or curved sides, sharp and rounded.
std::vector<std::pair<std::string, std::shared_ptr<const SDFEvaluable>>> loftLeaves(
    const std::shared_ptr<Design>& design) {
    // The two planes lean in opposite directions, so the sections of the multi-loft are parallel
    // neither to each other nor to the base.
    const int middle = tiltedPlane(design, 2, 0.15);
    const int top = tiltedPlane(design, 5, -0.2);
    const int straightTop = horizontalPlane(design, 5);
    std::vector<std::pair<std::string, std::shared_ptr<const SDFEvaluable>>> leaves;
    for (float radius : {0.0f, 1.0f}) {
        const std::string suffix = radius > 0 ? ", edge radius 1" : ", sharp";
        // Outlines joined by a loft need not have equal corner counts: the outer loop goes from 4
        // to 40 corners, and the holes from 12 to 4 and from 8 to 10. Bottom and top holes are
        // paired by their position in the lists.
        const auto lofted =
            loft(0, rectangle(-3, -3, 6, 6), top, regularPolygon(40, 2.5),
                 std::vector<Outline>{regularPolygon(12, 0.8, {-1, 0}), regularPolygon(8, 0.6, {1.2, 0.5})},
                 std::vector<Outline>{rectangle(-1.5, -0.5, 1, 1), regularPolygon(10, 0.5, {1, 0})});
        leaves.emplace_back("loft with holes" + suffix,
                            std::make_shared<const SDFLoftedPolygon>(*lofted, *design, std::nullopt, radius));
        const auto holedStraight = loft(0, rectangle(-3, -3, 6, 6), straightTop, regularPolygon(150, 2.5),
                                        std::vector<Outline>{regularPolygon(12, 0.8, {-1, 0})},
                                        std::vector<Outline>{regularPolygon(10, 0.5, {1, 0})});
        leaves.emplace_back("150-gon loft with a hole between parallel planes" + suffix,
                            std::make_shared<const SDFLoftedPolygon>(*holedStraight, *design, std::nullopt, radius));
        // Equal squares on parallel planes give upright sides at x = ±2 and y = ±2 between z = 0
        // and 5. The gradient test depends on these numbers and on the name starting with "prism".
        const auto straight = loft(0, rectangle(-2, -2, 4, 4), straightTop, rectangle(-2, -2, 4, 4));
        leaves.emplace_back(
            "prism" + suffix, std::make_shared<const SDFLoftedPolygon>(*straight, *design, std::nullopt, radius));
        const auto multi =
            multiLoft({0, middle, top}, {rectangle(-2, -2, 4, 4), regularPolygon(24, 3), rectangle(-1, -1.5, 2, 3)});
        leaves.emplace_back("multi-loft" + suffix,
                            std::make_shared<const SDFMultiLoftedPolygon>(*multi, *design, std::nullopt, radius));
    }
    return leaves;
}

}  // namespace

// Eight points scattered at random, and rows of eight as the meshers ask for
// them: along x (one fraction between parallel planes) and along y (one
// fraction between planes tilted about y).
TEST(LoftLeafPropertyTest, EightLanesEqualOnePointEvaluations) {
    const auto design = Design::create();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-4.5f, 6.5f);
    const auto scattered = [&](int) {
        return Vector3f(coordinate(random), coordinate(random), coordinate(random) * 0.7f);
    };
    Vector3f rowStart;
    // Lane 0 draws a new start and the other lanes step on from it, so lanes must be asked for in
    // order from 0. The step is captured by copy because the lambda outlives the temporary passed
    // in; rowStart is captured by reference so that it lasts from lane to lane.
    const auto row = [&](const Vector3f& step) {
        return [&, step](int lane) {
            if (lane == 0) rowStart = scattered(0);
            return Vector3f(rowStart + static_cast<float>(lane) * step);
        };
    };
    const std::vector<std::pair<std::string, std::function<Vector3f(int)>>> layouts = {
        {"scattered", scattered}, {"row along x", row({0.37f, 0, 0})}, {"row along y", row({0, 0.41f, 0})}};
    for (const auto& [what, field] : loftLeaves(design)) {
        for (const auto& [layout, point] : layouts) {
            for (int batch = 0; batch < 100; ++batch) {
                Float8 xs, ys, zs;
                for (int i = 0; i < 8; ++i) {
                    const Vector3f p = point(i);
                    xs.set(i, p.x());
                    ys.set(i, p.y());
                    zs.set(i, p.z());
                }
                const Float8 lanes = field->evaluate8(xs, ys, zs);
                for (int i = 0; i < 8; ++i) {
                    // Reads the coordinates back from the lanes, so both evaluations get the very
                    // same floats.
                    const float expected = field->evaluate({xs[i], ys[i], zs[i]});
                    ASSERT_NEAR(lanes[i], expected, 1e-5f * std::max(1.0f, std::fabs(expected)))
                        << what << ", " << layout << " at (" << xs[i] << ", " << ys[i] << ", " << zs[i] << ")";
                }
            }
        }
    }
}

TEST(LoftLeafPropertyTest, NumericGradientFollowsThePrismSides) {
    const auto design = Design::create();
    const auto leaves = loftLeaves(design);
    struct Case {
        Vector3f p;
        Vector3f normal;
    };
    // The points lie on a face or within 0.02 of it, on either side, and at least 1 from the
    // neighbouring faces. The flat normals therefore also hold for the prism with edge radius 1.
    const Case cases[] = {{{2, 0.3f, 2.5f}, {1, 0, 0}},
                          {{-0.7f, 2.01f, 1}, {0, 1, 0}},
                          {{0.4f, -1.98f, 4}, {0, -1, 0}},
                          {{0.5f, 0.5f, 5.01f}, {0, 0, 1}}};
    for (const auto& [what, field] : leaves) {
        // rfind with position 0 matches only at the start of the name, so both prisms stay and the
        // other lofts are skipped.
        if (what.rfind("prism", 0) != 0) continue;
        for (const auto& c : cases) {
            const auto result = field->evaluateWithGradient(c.p);
            EXPECT_NEAR(result.value, field->evaluate(c.p), 1e-6f) << what;
            // Rounding can push the dot product just above 1, where acos gives NaN, hence the cap.
            // One degree corresponds to a dot product of about 0.99985, so a gradient noticeably
            // shorter than 1 fails too.
            const float degrees = std::acos(std::min(1.0f, result.gradient.dot(c.normal))) * 180 / 3.1415925f;
            EXPECT_LT(degrees, 1.0f) << what << " at " << c.p.transpose();
        }
    }
}
