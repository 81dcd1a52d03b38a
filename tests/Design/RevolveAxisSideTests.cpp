#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "Design/Bodies/RevolveAxisSide.hpp"
#include "ProfileBodies.hpp"

using namespace brenmoor;
using Eigen::Vector2d;

namespace {

using Outline = std::vector<Vector2d>;
using Pieces = std::vector<BoundarySegment>;

struct Profile {
    Outline boundary;
    std::optional<Pieces> curves;
};

// The half disc of radius 1 right of the y axis: its diameter and the arc
// through (1, 0), the outline given by the arc's ends alone so that only
// the exact arc shows how far it reaches.
Profile halfDisc() {
    const Vector2d top(0, 1), bottom(0, -1);
    return {{bottom, top},
            Pieces{profilebodies::segment(bottom, top, BoundaryLine{}, std::nullopt),
                   profilebodies::segment(
                       top, bottom, BoundaryCircleArc{{0, 0}, 1, M_PI / 2, -M_PI / 2, true}, std::nullopt)}};
}

// The half ellipse (semi-axes 3 along x and 1) left of the y axis, turned
// by 90 degrees so that its own parameter runs from its top end to its
// bottom end through (−3, 0) counter-clockwise.
Profile halfEllipse() {
    const Vector2d top(0, 1), bottom(0, -1);
    return {{top, bottom},
            Pieces{profilebodies::segment(
                       top, bottom, BoundaryEllipseArc{{0, 0}, 1, 3, M_PI / 2, 0, M_PI, false}, std::nullopt),
                   profilebodies::segment(bottom, top, BoundaryLine{}, std::nullopt)}};
}

// A Bézier bulging to x = −0.75 (its control points reach −1) closed by
// straight pieces through x = 1.
Profile bulge() {
    const Vector2d a(0, 0), b(0, 3), c(1, 3), d(1, 0);
    return {{a, d, c, b},
            Pieces{profilebodies::segment(a, d, BoundaryLine{}, std::nullopt),
                   profilebodies::segment(d, c, BoundaryLine{}, std::nullopt),
                   profilebodies::segment(c, b, BoundaryLine{}, std::nullopt),
                   profilebodies::segment(b, a, BoundaryCubicBezier{{-1, 2}, {-1, 1}}, std::nullopt)}};
}

}  // namespace

TEST(RevolveAxisSide, AProfileCrossesItsAxisOnlyWithMaterialOnBothSides) {
    const Profile square{profilebodies::rectangle(2, 0, 2, 2), std::nullopt};
    struct Case {
        const char* name;
        Profile profile;
        Vector2d axis1, axis2;
        bool crosses;
    };
    for (const auto& [name, profile, axis1, axis2, crosses] : {
             Case{"beside", square, {0, 0}, {0, 10}, false},
             Case{"along an edge", square, {2, -5}, {2, 5}, false},
             Case{"through a corner", square, {2, 0}, {3, -1}, false},
             Case{"through the middle", square, {3, -1}, {3, 5}, true},
             Case{"slanted through", square, {2, 0.5}, {4, 1}, true},
             Case{"a micrometre past an edge", square, {2 + 1e-9, -5}, {2 + 1e-9, 5}, false},
             Case{"a hundredth inside", square, {2.01, -5}, {2.01, 5}, true},
             Case{"arc touching its diameter's axis", halfDisc(), {0, -2}, {0, 2}, false},
             Case{"arc bulging past the axis", halfDisc(), {0.5, -2}, {0.5, 2}, true},
             Case{"arc tangent to the axis", halfDisc(), {1, -2}, {1, 2}, false},
             Case{"arc missing a parallel axis", halfDisc(), {-0.5, -2}, {-0.5, 2}, false},
             Case{"ellipse beside", halfEllipse(), {0.5, 0}, {0.5, 1}, false},
             Case{"ellipse bulging past", halfEllipse(), {-2.9, 0}, {-2.9, 1}, true},
             Case{"ellipse tangent", halfEllipse(), {-3, 0}, {-3, 1}, false},
             Case{"Bézier within its control points", bulge(), {-0.8, 0}, {-0.8, 1}, false},
             Case{"Bézier bulging past", bulge(), {-0.7, 0}, {-0.7, 1}, true},
         }) {
        EXPECT_EQ(RevolveAxisSide::profileCrossesAxis(profile.boundary, profile.curves, axis1, axis2), crosses) << name;
    }
}
