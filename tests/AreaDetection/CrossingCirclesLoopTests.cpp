/*
 * Pins what RegionLoopTracer makes of one heavily ambiguous loop, built from circles that the
 * fixture also passes through area detection. One test resolves each closure separately, tallies
 * the failures by message and compares the surviving regions in order, then checks that resolving
 * the whole loop reports the ambiguity. The other compares two ways of telling which sample points
 * a closure contains: from its joined polygon and from parities prepared per fragment. Both rely
 * on the tracer returning closures in a repeatable form, with the expected total asserted before
 * the details are compared.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "AreaDetectionSketches.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/EvenOddPointSet.hpp"
#include "Sketch/AreaDetection/RegionLoopTracer.hpp"
#include "Utilities/QuantizedKey.hpp"

using namespace brenmoor;

namespace {

// A loop over twelve mutually crossing circles: 2,047 junction choices close,
// each around its own set of faces. What each closure resolves to is pinned
// here, so that making the search faster cannot change its answer: the
// regions in the order they are found (area and centroid in millionths, no
// holes) and, for the closures whose merged outline names other elements,
// how many letters that outline has.
class CrossingCirclesLoopTest : public ::testing::Test {
protected:
    // The circles come first because the faces, the loop and the ID lookup are all derived from
    // them. The loop takes them in creation order, named c0, c1 and so on.
    void SetUp() override {
        const auto made = bench::makeCrossingCircles();
        circles.assign(made.begin(), made.end());
        areas = AreaDetectionEngine().detectAreas(circles, {}, nullptr);
        for (std::size_t k = 0; k < circles.size(); ++k) {
            loop.push_back({circles[k], "c" + std::to_string(k), false});
            byID[circles[k]->objectId()] = circles[k];
        }
    }

    AreaDetectionEngine::Elements circles;
    std::vector<DetectedArea> areas;
    RegionLoopTracer::Loop loop;
    RegionBoundaryWord::ElementsByID byID;
    const RegionLoopTracer tracer{std::make_shared<AreaBoundaryResolutionService>()};
};

// Rebuilds the tracer's message word for word, since failures are tallied by their text. A change
// of wording there has to be repeated here.
std::string outerWordDetail(int letters) {
    return "traced region failed word validation (merged outer word (" + std::to_string(letters) +
           " letters) differs from requested loop)";
}

TEST_F(CrossingCirclesLoopTest, EveryClosureResolvesAsBefore) {
    // Maps a letter count to the number of closures failing with it. The counts add up to 2,001,
    // which with the 46 regions below accounts for all 2,047 closures.
    const std::map<int, int> failuresByLetters{
        {2, 2},   {3, 4},   {4, 319}, {5, 177}, {6, 108}, {7, 73},  {8, 78},   {9, 66},  {10, 59}, {11, 56},
        {12, 40}, {13, 43}, {14, 87}, {15, 49}, {16, 79}, {17, 2},  {18, 365}, {19, 14}, {20, 21}, {21, 15},
        {22, 8},  {23, 7},  {24, 25}, {26, 22}, {28, 4},  {29, 2},  {30, 1},   {31, 1},  {32, 11}, {33, 19},
        {34, 58}, {35, 3},  {36, 19}, {38, 55}, {40, 66}, {42, 42}, {74, 1}};
    // Each row is area, centroid x, centroid y. The second, for example, is an area of 44.034116
    // centred on (1.559465, -0.417857). Rows are compared by index, so their order is part of the
    // expectation.
    const std::vector<std::array<std::int64_t, 3>> regionKeys{{12660987, 0, 0},
                                                              {44034116, 1559465, -417857},
                                                              {44034116, 1141608, -1141608},
                                                              {47135225, 1210699, -698997},
                                                              {44034116, 417857, -1559465},
                                                              {47135225, 698997, -1210699},
                                                              {50236334, 832451, -832451},
                                                              {44034116, -417857, -1559465},
                                                              {47135225, 0, -1397995},
                                                              {50236334, 304698, -1137149},
                                                              {53337442, 483784, -837938},
                                                              {44034116, -1141608, -1141608},
                                                              {47135225, -698997, -1210699},
                                                              {50236334, -304698, -1137149},
                                                              {53337442, 0, -967568},
                                                              {56438551, 202548, -755920},
                                                              {44034116, -1559465, -417857},
                                                              {47135225, -1210699, -698997},
                                                              {50236334, -832451, -832451},
                                                              {53337442, -483784, -837938},
                                                              {56438551, -202548, -755920},
                                                              {59539660, 0, -636111},
                                                              {47135225, -1397995, 0},
                                                              {50236334, -1137149, -304698},
                                                              {53337442, -837938, -483784},
                                                              {56438551, -553372, -553372},
                                                              {59539660, -318055, -550888},
                                                              {62640769, -140507, -524378},
                                                              {50236334, -1137149, 304698},
                                                              {53337442, -967568, 0},
                                                              {56438551, -755920, -202548},
                                                              {59539660, -550888, -318055},
                                                              {62640769, -383872, -383872},
                                                              {65741877, -259280, -449087},
                                                              {56438551, -755920, 202548},
                                                              {59539660, -636111, 0},
                                                              {62640769, -524378, -140507},
                                                              {65741877, -449087, -259280},
                                                              {68842986, -409129, -409129},
                                                              {62640769, -524378, 140507},
                                                              {65741877, -518561, 0},
                                                              {68842986, -558881, -149752},
                                                              {71944095, -636482, -367473},
                                                              {68842986, -558881, 149752},
                                                              {71944095, -734946, 0},
                                                              {75045204, -955524, -256032}};

    const auto traced = tracer.canonicalClosures(loop, false);
    // The result is a variant, so the held type is asserted before std::get. The closures are then
    // used by reference, which needs the variant to stay alive through the loop.
    ASSERT_TRUE(std::holds_alternative<std::vector<RegionLoopTracer::Polygon>>(traced));
    const auto& closures = std::get<std::vector<RegionLoopTracer::Polygon>>(traced);
    ASSERT_EQ(closures.size(), 2047u);
    // The requested word depends only on the loop, so one copy serves every closure.
    const auto word = RegionLoopTracer::boundaryWord(loop);
    std::map<std::string, int> failures;
    std::vector<DetectedArea> regions;
    for (const auto& polygon : closures) {
        // Left non-const so that a resolved region can be moved out of the variant instead of
        // copied. Regions are appended in closure order, which is what gives the pinned rows their
        // order.
        auto outcome = tracer.assembleRegion(polygon, {}, word, {}, areas, byID);
        if (const auto* failure = std::get_if<RegionLoopTracer::Failure>(&outcome))
            ++failures[failure->reasonDescription()];
        else
            regions.push_back(std::move(std::get<DetectedArea>(outcome)));
    }
    std::map<std::string, int> expectedFailures;
    for (const auto& [letters, count] : failuresByLetters) expectedFailures[outerWordDetail(letters)] = count;
    // Comparing whole maps also catches a failure with an unlisted reason, not just a changed
    // count.
    EXPECT_EQ(failures, expectedFailures);

    // 2,047 closures less 2,001 failures leaves 46 regions, as many as there are rows, so with the
    // pinned numbers deduplication removes nothing.
    const auto distinct = RegionLoopTracer::dedupedRegions(regions);
    ASSERT_EQ(distinct.size(), regionKeys.size());
    for (std::size_t k = 0; k < distinct.size(); ++k) {
        const auto& region = distinct[k];
        // Rounding to millionths lets areas and centroids be compared as integers, without
        // tripping over tiny floating-point differences.
        const std::array<std::int64_t, 3> key{QuantizedKey::quantized(region.area, 1e6),
                                              QuantizedKey::quantized(region.centroid.x(), 1e6),
                                              QuantizedKey::quantized(region.centroid.y(), 1e6)};
        EXPECT_EQ(key, regionKeys[k]) << "region " << k;
        // An absent hole list and an empty one both count as no holes.
        EXPECT_FALSE(region.holes && !region.holes->empty()) << "region " << k;
    }

    // Takes the same loop through the complete resolution. With 46 different candidates left it
    // must fail and give their number, rather than pick one of them.
    const auto outcome = tracer.resolveRegion(loop, {}, {}, areas, byID);
    const auto* failure = std::get_if<RegionLoopTracer::Failure>(&outcome);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->reasonDescription(), "46 distinct regions trace the loop");
}

// A closure's containment comes from the crossings of the fragments it is
// joined from: the same points as the even–odd test of its polygon, for every
// closure, on the faces' centroids and a grid over the circles.
TEST_F(CrossingCirclesLoopTest, ClosuresHoldWhatTheirPolygonsHold) {
    std::vector<Point2> points;
    for (const auto& area : areas) points.push_back(area.centroid);
    // Starts from a real face's rectangle, so that no default rectangle widens the union. This
    // needs at least one detected face.
    Rect2 box = areas.front().boundingRect;
    for (const auto& area : areas) box = box.united(area.boundingRect);
    // Gives 25 × 25 = 625 points. Indices 0 and 24 fall on the sides of the box and 12 on its
    // middle, so the samples reach the outer limits of the faces.
    for (int j = 0; j <= 24; ++j) {
        for (int i = 0; i <= 24; ++i)
            points.emplace_back(box.minX() + box.width * i / 24, box.minY() + box.height * j / 24);
    }
    // Bit k of a result belongs to points[k], so the list must be complete, and its order settled,
    // before the set is built.
    const EvenOddPointSet probes(points);
    const auto traced = tracer.canonicalTrace(loop, false);
    ASSERT_TRUE(std::holds_alternative<RegionLoopTracer::Trace>(traced));
    const auto& trace = std::get<RegionLoopTracer::Trace>(traced);
    ASSERT_EQ(trace.closures.size(), 2047u);
    // Worked out once per trace and shared by all closures; each closure then only combines the
    // parities of its own fragments.
    const auto parities = trace.fragmentParities(probes);
    std::size_t differing = 0, held = 0;
    for (const auto& closure : trace.closures) {
        // The reference answer, from the closure's joined polygon. It can be indexed directly,
        // while the parity result is read through isSet.
        const auto expected = probes.insideOf(trace.polygon(closure));
        const auto parity = trace.insideOf(closure, parities, probes);
        for (std::size_t k = 0; k < points.size(); ++k) {
            // Mismatches are summed and checked once at the end, because the grid alone makes
            // 2,047 × 625 = 1,279,375 comparisons.
            differing += EvenOddPointSet::isSet(parity, k) != expected[k] ? 1 : 0;
            held += expected[k] ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0u);
    // Guards against empty agreement: two methods that found every point outside would also differ
    // nowhere. The bound asks for more than one contained point per closure on average.
    EXPECT_GT(held, 2047u);
}

}  // namespace
