/*
 * Checks how a detected area's boundary chain turns into a region intent: named loop entries with
 * directions, hole loops and witness points. Each test draws elements into a NamedSketch, builds
 * boundary pieces that carry those elements' ids, and wraps them into faces. NamedSketch then
 * hands the region, the face list, its id map and a name resolver to
 * AreaBoundaryResolutionService. An element has to be added before its id can go into a piece,
 * because the id is the only link from a piece back to its element and name.
 */
#include <gtest/gtest.h>

#include <map>

#include "RegionTestSupport.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"

using namespace brenmoor;
using namespace testing_area;
using Loop = RegionIntent::Loop;

namespace {

// Elements of one plane with their script names.
struct NamedSketch {
    RegionBoundaryWord::ElementsByID byID;
    // Holds no entry for an element added without a name, so an element can be in byID and still
    // have none.
    std::map<ObjectId, std::string> names;

    // Hands the element back so that a caller can take its id or build pieces on it in the same
    // expression.
    template <typename E>
    std::shared_ptr<E> add(std::shared_ptr<E> element, std::optional<std::string> name) {
        byID[element->objectId()] = element;
        if (name) names[element->objectId()] = *name;
        return element;
    }
    // The returned function captures this and looks names up at call time, so it must not outlive
    // the sketch.
    AreaBoundaryResolutionService::NameResolver resolver() const {
        return [this](const Element2D& element) -> std::optional<std::string> {
            auto it = names.find(element.objectId());
            if (it == names.end()) return std::nullopt;
            return it->second;
        };
    }
    std::optional<RegionIntent> intent(const DetectedArea& region, const std::vector<DetectedArea>& faces) const {
        return AreaBoundaryResolutionService().buildLoopRegionIntent(region, faces, byID, resolver());
    }
};

// The piece may cover just part of the element: from and to are free, and the id alone ties it to
// the line. That lets several pieces share one source.
BoundarySegment along(const Line2D& element, Point2 from, Point2 to) {
    return piece(from, to, BoundaryLine{}, false, false, element.objectId());
}

// Lines round the corners, each drawn from corner i to corner i + 1, named
// from the first name on; the face's chain runs the same way.
std::vector<BoundarySegment> drawnPolygon(NamedSketch& sketch, const std::vector<Point2>& corners,
                                          const std::vector<std::optional<std::string>>& names) {
    std::vector<BoundarySegment> chain;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        // The modulo closes the polygon: with four corners, i = 3 runs from corner 3 back to
        // corner 0.
        const Point2 a = corners[i], b = corners[(i + 1) % corners.size()];
        // Indexes names by corner, so names must have at least as many entries as corners.
        chain.push_back(along(*sketch.add(line(a, b), names[i]), a, b));
    }
    return chain;
}

Loop entries(std::initializer_list<std::pair<const char*, bool>> list) {
    Loop loop;
    for (const auto& [name, reversed] : list) loop.push_back({name, reversed});
    return loop;
}

}  // namespace

TEST(RegionIntentBuilding, RectangleLoopsFollowTheOutlineFromItsFirstPiece) {
    NamedSketch ccw;
    const auto counterClockwise = face(drawnPolygon(ccw, rectangle(0, 0, 10, 5), {"l1", "l2", "l3", "l4"}));
    const auto intent = ccw.intent(counterClockwise, {counterClockwise});
    ASSERT_TRUE(intent);
    EXPECT_EQ(intent->outerLoop(), entries({{"l1", false}, {"l2", false}, {"l3", false}, {"l4", false}}));
    EXPECT_FALSE(intent->holeLoops());
    ASSERT_EQ(intent->witnessPoints().size(), 1u);
    EXPECT_TRUE(counterClockwise.contains(intent->witnessPoints()[0]));

    NamedSketch cw;
    const auto clockwise = face(drawnPolygon(cw, {{0, 0}, {0, 5}, {10, 5}, {10, 0}}, {"l1", "l2", "l3", "l4"}));
    const auto reversed = cw.intent(clockwise, {clockwise});
    ASSERT_TRUE(reversed);
    // The chain was drawn clockwise, so the expected loop walks it backwards: the last line drawn,
    // l4 from (10, 0) to (0, 0), comes first and is reversed, then l3, l2 and l1.
    EXPECT_EQ(reversed->outerLoop(), entries({{"l4", true}, {"l3", true}, {"l2", true}, {"l1", true}}));
}

TEST(RegionIntentBuilding, CircleAloneAndAsHole) {
    NamedSketch sketch;
    const auto disc = face(circleChain({5, 2.5}, 1, sketch.add(circle({5, 2.5}, 1), "c1")->objectId()));
    const auto alone = sketch.intent(disc, {disc});
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->outerLoop(), entries({{"c1", false}}));

    auto plate = face(drawnPolygon(sketch, rectangle(0, 0, 10, 5), {"l1", "l2", "l3", "l4"}));
    addHole(plate, disc);
    const auto holed = sketch.intent(plate, {plate});
    ASSERT_TRUE(holed && holed->holeLoops());
    // The circle that reads as not reversed when it is the outline reads as reversed when it is a
    // hole, since holes are walked the opposite way round.
    EXPECT_EQ(*holed->holeLoops(), std::vector<Loop>{entries({{"c1", true}})});
    EXPECT_FALSE(disc.contains(holed->witnessPoints().at(0))) << "the witness lies outside the hole";

    auto hollow = plate;
    // First the hole's entry stays but its chain is empty; below, the whole list of hole chains is
    // gone. Neither may yield an intent that silently leaves the hole out.
    hollow.curvedHoles->front().clear();
    EXPECT_FALSE(sketch.intent(hollow, {hollow})) << "a hole without chain";
    hollow.curvedHoles.reset();
    EXPECT_FALSE(sketch.intent(hollow, {hollow})) << "holes without chains";
}

TEST(RegionIntentBuilding, PiecesOfOneLineAreOneEntry) {
    NamedSketch sketch;
    const auto bottom = sketch.add(line({0, 0}, {10, 0}), "l1");
    auto chain = drawnPolygon(sketch, {{10, 0}, {10, 5}, {0, 5}, {0, 0}}, {"l2", "l3", "l4", "unused"});
    // drawnPolygon closes the outline with a line of its own from (0, 0) to (10, 0). Its piece is
    // dropped so that three pieces of l1 can cover the same stretch; the element itself stays in
    // the sketch, but no piece refers to it.
    chain.pop_back();
    chain.push_back(along(*bottom, {0, 0}, {3, 0}));
    chain.push_back(along(*bottom, {3, 0}, {6, 0}));
    chain.push_back(along(*bottom, {6, 0}, {10, 0}));
    const auto area = face(chain);
    const auto intent = sketch.intent(area, {area});
    ASSERT_TRUE(intent);
    // Six pieces give four entries: the three consecutive ones on l1 collapse into one.
    EXPECT_EQ(intent->outerLoop(), entries({{"l2", false}, {"l3", false}, {"l4", false}, {"l1", false}}));
}

TEST(RegionIntentBuilding, MergedHalvesNameOnlyTheOuterLines) {
    NamedSketch sketch;
    const auto bottom = sketch.add(line({0, 0}, {10, 0}), "l1");
    const auto right = sketch.add(line({10, 0}, {10, 6}), "l2");
    const auto top = sketch.add(line({10, 6}, {0, 6}), "l3");
    const auto left = sketch.add(line({0, 6}, {0, 0}), "l4");
    const auto middle = sketch.add(line({4, 0}, {4, 6}), "l5");
    const auto leftFace = face({along(*bottom, {0, 0}, {4, 0}), along(*middle, {4, 0}, {4, 6}),
                                along(*top, {4, 6}, {0, 6}), along(*left, {0, 6}, {0, 0})});
    // Both faces run counter-clockwise, so the shared middle line goes up in the left face and
    // down in the right one.
    auto middleDown = along(*middle, {4, 0}, {4, 6}).reversed();
    const auto rightFace = face(
        {along(*bottom, {4, 0}, {10, 0}), along(*right, {10, 0}, {10, 6}), along(*top, {10, 6}, {4, 6}), middleDown});
    const std::vector<DetectedArea> faces{leftFace, rightFace};
    const auto merged = AreaBoundaryResolutionService().mergedDetectedArea(faces, &faces);
    ASSERT_TRUE(merged);
    const auto intent = sketch.intent(*merged, faces);
    ASSERT_TRUE(intent);
    // The bottom and top lines each supply a piece to both faces, split at x = 4, yet each counts
    // once in the merged outline.
    ASSERT_EQ(intent->outerLoop().size(), 4u);
    for (const auto& entry : intent->outerLoop()) {
        EXPECT_NE(entry.name, "l5");
        EXPECT_FALSE(entry.reversed);
    }
    EXPECT_TRUE(leftFace.contains(intent->witnessPoints().at(0)));
}

TEST(RegionIntentBuilding, NamesAreTrimmedAndEveryElementNeedsOne) {
    NamedSketch padded;
    const auto area = face(drawnPolygon(padded, rectangle(0, 0, 2, 2), {"l1 \n", " l2", "l3\t", "l4"}));
    const auto intent = padded.intent(area, {area});
    ASSERT_TRUE(intent);
    EXPECT_EQ(intent->outerLoop(), entries({{"l1", false}, {"l2", false}, {"l3", false}, {"l4", false}}));

    NamedSketch unnamed;
    const auto missing = face(drawnPolygon(unnamed, rectangle(0, 0, 2, 2), {"l1", std::nullopt, "l3", "l4"}));
    EXPECT_FALSE(unnamed.intent(missing, {missing}));

    NamedSketch unknown;
    const auto elsewhere = face(drawnPolygon(unknown, rectangle(0, 0, 2, 2), {"l1", "l2", "l3", "l4"}));
    // Removes the element behind the first piece from the map while its name stays, so the failure
    // comes from the missing element and not from a missing name.
    unknown.byID.erase(elsewhere.curvedBoundary->front().sourceElementID.value());
    EXPECT_FALSE(unknown.intent(elsewhere, {elsewhere})) << "an element missing from the plane";

    DetectedArea bare;
    EXPECT_FALSE(padded.intent(bare, {bare})) << "no outline";
}

TEST(RegionIntentBuilding, WitnessAvoidsAFaceCarryingTheRegionsOwnWord) {
    // Two overlapping unit circles about (0, 0) and (1, 0), all three faces
    // selected. The lens is bounded by the same two circles walked the same
    // way as the whole region, so a witness there would find the lens alone.
    NamedSketch sketch;
    const ObjectId c1 = sketch.add(circle({0, 0}, 1), "c1")->objectId();
    const ObjectId c2 = sketch.add(circle({1, 0}, 1), "c2")->objectId();
    const double third = pi / 3;
    // The circles cross at (0.5, ±√3/2), which is 60° and 300° on c1 but 120° and 240° on c2. The
    // region takes the long arc of each: c1 from 60° to 300°, then c2 from 240° to 480°, which is
    // 120° again.
    const auto region =
        face({arcPiece({0, 0}, 1, third, 5 * third, false, c1), arcPiece({1, 0}, 1, 4 * third, 8 * third, false, c2)});
    const auto lens = face(
        {arcPiece({1, 0}, 1, 2 * third, 4 * third, false, c2), arcPiece({0, 0}, 1, 5 * third, 7 * third, false, c1)});
    // The left crescent shares c2's short arc with the lens but walks it backwards, from 240° to
    // 120°, so its word differs from the region's in c2's direction.
    const auto left =
        face({arcPiece({0, 0}, 1, third, 5 * third, false, c1), arcPiece({1, 0}, 1, 4 * third, 2 * third, true, c2)});
    const auto right =
        face({arcPiece({1, 0}, 1, 4 * third, 8 * third, false, c2), arcPiece({0, 0}, 1, third, -third, true, c1)});
    const auto intent = sketch.intent(region, {lens, left, right});
    ASSERT_TRUE(intent);
    EXPECT_EQ(intent->outerLoop(), entries({{"c1", false}, {"c2", false}}));
    const Point2 witness = intent->witnessPoints().at(0);
    EXPECT_FALSE(lens.contains(witness)) << witness.transpose();
    // Either crescent will do, as both lie in the region and neither carries its word.
    EXPECT_TRUE(left.contains(witness) || right.contains(witness)) << witness.transpose();
}
