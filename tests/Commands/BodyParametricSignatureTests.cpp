/*
 * Checks the number that stands for the inputs shaping an extruded or revolved body: equal inputs
 * must give equal signatures, and a change to one of them a different one. Planes enter through
 * the values of their frame, so moving a plane changes the signature of what lies on it. The frame
 * can be read by the signature function itself or passed in after a single read, and both ways
 * have to agree.
 */
#include <gtest/gtest.h>

#include "Commands/BodyParametricSignature.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"

using namespace brenmoor;
namespace Signature = BodyParametricSignature;

namespace {

using Polygon = Signature::Polygon;

// A 4 x 3 rectangle with its twist centre in the middle and no holes, twist, offset or draft. The
// tests copy it and alter what they examine, leaving the rest equal.
struct Extrusion {
    Polygon boundary{{0, 0}, {4, 0}, {4, 3}, {0, 3}};
    std::optional<std::vector<Polygon>> holes;
    int planeIndex = 0;
    double distance = 10;
    ExtrusionDirection direction = ExtrusionDirection::positive;
    double edgeRadius = 0, twist = 0;
    Eigen::Vector2d center{2, 1.5};
    double offset = 0, draft = 0;

    std::int64_t signature(const Design& design) const {
        return Signature::extrude(
            boundary, holes, planeIndex, design, distance, direction, edgeRadius, twist, center, offset, draft);
    }
};

TEST(BodyParametricSignature, EqualInputsAgreeAndTheTwoZerosAndEmptyHoleListsAreTheSame) {
    const auto design = Design::create();
    const Extrusion base;
    EXPECT_EQ(base.signature(*design), base.signature(*design));

    Extrusion negativeZero = base;
    // -0.0 == 0.0 holds, yet the two differ in their bits, so a signature made from the raw bits
    // would tell them apart.
    negativeZero.boundary[0] = {-0.0, -0.0};
    negativeZero.offset = -0.0;
    EXPECT_EQ(negativeZero.signature(*design), base.signature(*design));

    Extrusion emptyHoles = base;
    // A list that is present but empty describes the same solid as no list at all.
    emptyHoles.holes = std::vector<Polygon>{};
    EXPECT_EQ(emptyHoles.signature(*design), base.signature(*design));

    // A plane the design does not have adds nothing.
    Extrusion farPlane = base;
    farPlane.planeIndex = 99;
    Extrusion noPlane = base;
    noPlane.planeIndex = -1;
    EXPECT_EQ(farPlane.signature(*design), noPlane.signature(*design));
}

TEST(BodyParametricSignature, EveryShapingInputChangesIt) {
    const auto design = Design::create();
    const Extrusion base;
    const auto reference = base.signature(*design);
    // Going round the other way or starting from another vertex describes the same outline but
    // still counts as a change, as the signature follows the points in order.
    const std::vector<std::pair<const char*, std::function<void(Extrusion&)>>> changes{
        {"reversed", [](Extrusion& e) { std::reverse(e.boundary.begin(), e.boundary.end()); }},
        {"other start",
         [](Extrusion& e) { std::rotate(e.boundary.begin(), e.boundary.begin() + 1, e.boundary.end()); }},
        {"a hole",
         [](Extrusion& e) {
             e.holes = std::vector<Polygon>{{{1, 1}, {2, 1}, {2, 2}}};
         }},
        {"symmetric", [](Extrusion& e) { e.direction = ExtrusionDirection::symmetric; }},
        {"distance", [](Extrusion& e) { e.distance = 11; }},
        {"edge radius", [](Extrusion& e) { e.edgeRadius = 0.5; }},
        {"twist", [](Extrusion& e) { e.twist = 15; }},
        {"twist centre", [](Extrusion& e) { e.center.y() = 1; }},
        {"offset", [](Extrusion& e) { e.offset = 1; }},
        {"draft", [](Extrusion& e) { e.draft = 2; }},
        {"plane", [](Extrusion& e) { e.planeIndex = 1; }},
    };
    for (const auto& [what, change] : changes) {
        // A new copy each time, so that no earlier change can account for the difference.
        Extrusion changed = base;
        change(changed);
        EXPECT_NE(changed.signature(*design), reference) << what;
    }
    // Moving the plane's origin changes every body on it; colour and export
    // are no input at all.
    design->variables().setVariableValue(design->referenceSystem().list()[0]->origin->refZ, 2);
    EXPECT_NE(base.signature(*design), reference);
}

TEST(BodyParametricSignature, AFrameReadOnceSignsAsReadingThePlaneEachTime) {
    const auto design = Design::create();
    const auto& origin = design->referenceSystem().list()[0]->origin;
    // Moved off zero, so that the frame's entries cannot match by being left at their defaults.
    design->variables().setVariableValue(origin->refX, 1.5);
    design->variables().setVariableValue(origin->refZ, -2);
    const auto frame = Signature::planeFrame(0, *design);
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)[0], 1.5);
    EXPECT_EQ((*frame)[2], -2);
    EXPECT_FALSE(Signature::planeFrame(99, *design));
    const Polygon profile{{1, 0}, {2, 0}, {2, 1}};
    // First plane, last plane, an index past the end and a negative one. Where there is no plane,
    // as with 99, read is empty, and an empty frame has to sign like the index it was read from.
    for (const int planeIndex : {0, static_cast<int>(design->referenceSystem().list().size()) - 1, 99, -1}) {
        Extrusion extrusion;
        extrusion.planeIndex = planeIndex;
        const auto read = Signature::planeFrame(planeIndex, *design);
        EXPECT_EQ(extrusion.signature(*design),
                  Signature::extrude(extrusion.boundary, extrusion.holes, read, extrusion.distance, extrusion.direction,
                                     extrusion.edgeRadius, extrusion.twist, extrusion.center, extrusion.offset,
                                     extrusion.draft))
            << planeIndex;
        EXPECT_EQ(Signature::revolve(profile, std::nullopt, planeIndex, *design, {0, 0}, {0, 1}, 90, 0),
                  Signature::revolve(profile, std::nullopt, read, {0, 0}, {0, 1}, 90, 0))
            << planeIndex;
    }
}

TEST(BodyParametricSignature, RevolutionsFollowAxisAndAngle) {
    const auto design = Design::create();
    const Polygon profile{{1, 0}, {2, 0}, {2, 1}};
    const auto revolve = [&](Eigen::Vector2d a, double angle) {
        return Signature::revolve(profile, std::nullopt, 0, *design, a, {0, 1}, angle, 0);
    };
    // Both zeros count as one value for the axis too, while a half turn or an axis shifted by 0.5
    // changes the signature.
    EXPECT_EQ(revolve({0, 0}, 360), revolve({-0.0, 0}, 360));
    EXPECT_NE(revolve({0, 0}, 360), revolve({0, 0}, 180));
    EXPECT_NE(revolve({0, 0}, 360), revolve({0.5, 0}, 360));
}

}  // namespace
