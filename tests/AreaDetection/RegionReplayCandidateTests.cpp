#include <gtest/gtest.h>

#include <memory>

#include "RegionTestSupport.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/Services/RegionReplayResolutionService.hpp"

using namespace brenmoor;
using namespace testing_area;

namespace {

using Word = RegionBoundaryWord::Word;
using Service = RegionReplayResolutionService;

Service replayService() { return Service(std::make_shared<AreaBoundaryResolutionService>()); }

// The area moved by the offset: outline, rectangle and centroid (its pieces,
// which give its words, stay).
DetectedArea shifted(DetectedArea area, Point2 offset) {
    for (auto& p : area.boundary) p += offset;
    area.boundingRect.x += offset.x();
    area.boundingRect.y += offset.y();
    area.centroid += offset;
    return area;
}

TEST(RegionReplayCandidates, KeysRoundHalvesAwayFromZero) {
    DetectedArea area = polygonFace(rectangle(0, 0, 1, 1), {1, 2, 3, 4});
    area.area = 2.5e-6;
    EXPECT_EQ(Service::candidateKey(area).areaQ, 3);
    area.area = -2.5e-6;
    EXPECT_EQ(Service::candidateKey(area).areaQ, -3);
    area.centroid = {NAN, 1e300};
    EXPECT_EQ(Service::candidateKey(area).centroidXQ, Service::candidateKey(area).centroidYQ);
}

TEST(RegionReplayCandidates, OneFaceIsItsOwnOnlyCandidate) {
    const auto square = polygonFace(rectangle(0, 0, 1, 1), {1, 2, 3, 4});
    const auto candidates = replayService().candidateAreas({square}, {1, 2, 3, 4}, {{0.5, 0.5}});
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].id, square.id);
}

TEST(RegionReplayCandidates, ACutRectangleGivesBothFacesAndOneMerge) {
    const DividedRectangle rectangle;
    const std::vector<DetectedArea> plane{rectangle.left, rectangle.right};
    // The growths around a witness in the left face find the same merge again.
    for (const auto& witnesses : {std::vector<Point2>{}, std::vector<Point2>{{1, 1}}, std::vector<Point2>{{50, 50}}}) {
        const auto candidates = replayService().candidateAreas(plane, {1, 2, 3, 4}, witnesses);
        ASSERT_EQ(candidates.size(), 3u);
        EXPECT_NEAR(candidates[2].area, 60, 1e-9);
    }
    // An area repeated under a new identity is dropped by its key.
    const auto candidates = replayService().candidateAreas({rectangle.left, rectangle.left}, {1}, {});
    EXPECT_EQ(candidates.size(), 1u);
}

TEST(RegionReplayCandidates, GrowthsMergeAroundTheWitnessFace) {
    // Three squares in a row, elements 1–10; the region is named by the
    // outer sides of the first two but its merge only grows from a witness.
    const auto a = polygonFace(rectangle(0, 0, 1, 1), {1, 2, 3, 4});
    const auto b = polygonFace(rectangle(1, 0, 2, 1), {5, 6, 7, 2});
    const auto c = polygonFace(rectangle(2, 0, 3, 1), {8, 9, 10, 6});
    const std::vector<DetectedArea> plane{a, b, c};
    // Every detected face, the whole row, nothing bounded only by 1, 3, 4, 5, 7.
    EXPECT_EQ(replayService().candidateAreas(plane, {1, 3, 4, 5, 7}, {}).size(), 4u);
    // Targeted: from a through b (it touches 5 and 7) but not c (none of
    // them); early-terminated: a lacks 5 and 7, b brings them.
    const auto grown = replayService().candidateAreas(plane, {1, 3, 4, 5, 7}, {{0.5, 0.5}});
    ASSERT_EQ(grown.size(), 5u);
    EXPECT_NEAR(grown[4].area, 2, 1e-9);
    // A seed face that already holds every element grows no early merge.
    EXPECT_EQ(replayService().candidateAreas(plane, {1, 3}, {{0.5, 0.5}}).size(), 4u);
}

// Real elements give the words: triangle a, b, c (counter-clockwise) and, in
// a square s1–s4, two circular holes h1 and h2.
class RegionWordMatching : public ::testing::Test {
protected:
    std::shared_ptr<Line2D> a = line({0, 0}, {4, 0}), b = line({4, 0}, {0, 4}), c = line({0, 4}, {0, 0});
    std::shared_ptr<Line2D> s1 = line({10, 0}, {20, 0}), s2 = line({20, 0}, {20, 10}), s3 = line({20, 10}, {10, 10}),
                            s4 = line({10, 10}, {10, 0});
    std::shared_ptr<Circle2D> h1 = circle({13, 5}, 1), h2 = circle({17, 5}, 1);
    RegionBoundaryWord::ElementsByID byID;
    std::vector<DetectedArea> areas;

    void SetUp() override {
        AreaDetectionEngine::Elements elements{a, b, c, s1, s2, s3, s4, h1, h2};
        for (const auto& e : elements) byID[e->objectId()] = e;
        areas = AreaDetectionEngine().detectAreas(elements, {}, nullptr);
    }
    const DetectedArea& areaHolding(Point2 p) const {
        return *std::find_if(areas.begin(), areas.end(), [&](const DetectedArea& x) { return x.contains(p); });
    }
    static RegionBoundaryLetter letter(const std::shared_ptr<Element2D>& e, bool reversed = false) {
        return {e->objectId(), reversed};
    }
    // The matching areas, the candidates worded against the elements.
    std::vector<DetectedArea> wordMatching(const std::vector<DetectedArea>& candidates, const Word& outer,
                                           const std::vector<Word>& holes = {},
                                           const std::vector<Point2>& witnesses = {}) const {
        return matchedAreas(
            candidates, [&](const auto& worded) { return Service::loopWordMatches(worded, outer, holes, witnesses); });
    }
    std::size_t wordMatches(const std::vector<DetectedArea>& candidates, const Word& outer,
                            const std::vector<Word>& holes = {}, const std::vector<Point2>& witnesses = {}) const {
        return wordMatching(candidates, outer, holes, witnesses).size();
    }
    std::size_t setMatches(const std::vector<DetectedArea>& candidates, const Word& outer,
                           const std::vector<Word>& holes = {}) const {
        return matchedAreas(
                   candidates, [&](const auto& worded) { return Service::elementSetMatches(worded, outer, holes); })
            .size();
    }

private:
    template <typename Match>
    std::vector<DetectedArea> matchedAreas(const std::vector<DetectedArea>& candidates, const Match& match) const {
        std::vector<Service::WordedCandidate> worded;
        for (const auto& area : candidates) worded.push_back(Service::worded(area, byID));
        std::vector<const Service::WordedCandidate*> pointers;
        for (const auto& candidate : worded) pointers.push_back(&candidate);
        std::vector<DetectedArea> areas;
        for (const auto* matched : match(pointers)) areas.push_back(*matched->area);
        return areas;
    }
};

TEST_F(RegionWordMatching, OuterWordsMatchUpToRotationAndDirection) {
    const std::vector<DetectedArea> triangle{areaHolding({1, 1})};
    EXPECT_EQ(wordMatches(triangle, {letter(b), letter(c), letter(a)}), 1u);
    EXPECT_EQ(wordMatches(triangle, {letter(c, true), letter(b, true), letter(a, true)}), 1u);
    EXPECT_EQ(wordMatches(triangle, {letter(a), letter(c), letter(b)}), 0u);
    // A wrong direction fails the words but not the element sets.
    EXPECT_EQ(wordMatches(triangle, {letter(a), letter(b, true), letter(c)}), 0u);
    EXPECT_EQ(setMatches(triangle, {letter(a), letter(b, true), letter(c)}), 1u);
    // Without its pieces a candidate has no word at all.
    auto polygonOnly = triangle[0];
    polygonOnly.curvedBoundary.reset();
    EXPECT_EQ(wordMatches({polygonOnly}, {letter(a), letter(b), letter(c)}), 0u);
    EXPECT_EQ(setMatches({polygonOnly}, {letter(a), letter(b), letter(c)}), 0u);
}

TEST_F(RegionWordMatching, HolesPairInAnyOrderAndCountMustAgree) {
    const std::vector<DetectedArea> plate{areaHolding({11, 1})};
    const Word outer{letter(s1), letter(s2), letter(s3), letter(s4)};
    EXPECT_EQ(wordMatches(plate, outer), 0u);
    EXPECT_EQ(setMatches(plate, outer), 0u);
    EXPECT_EQ(wordMatches(plate, outer, {{letter(h2)}, {letter(h1, true)}}), 1u);
    EXPECT_EQ(setMatches(plate, outer, {{letter(h2)}, {letter(h1)}}), 1u);
    EXPECT_EQ(setMatches(plate, outer, {{letter(h2)}, {letter(h2)}}), 0u);
    EXPECT_EQ(wordMatches(plate, outer, {{letter(h1)}}), 0u);
    // A face without holes never matches hole loops.
    EXPECT_EQ(wordMatches({areaHolding({1, 1})}, {letter(a), letter(b), letter(c)}, {{letter(h1)}}), 0u);
}

TEST_F(RegionWordMatching, AWitnessNarrowsSeveralMatchesOnlyWhenItLiesInExactlyOne) {
    const auto triangle = areaHolding({1, 1});
    const std::vector<DetectedArea> three{triangle, shifted(triangle, {100, 0}), shifted(triangle, {200, 0})};
    const Word word{letter(a), letter(b), letter(c)};
    EXPECT_EQ(wordMatches(three, word), 3u);
    const auto narrowed = wordMatching(three, word, {}, {{101, 1}});
    ASSERT_EQ(narrowed.size(), 1u);
    EXPECT_NEAR(narrowed[0].centroid.x(), triangle.centroid.x() + 100, 1e-9);
    EXPECT_EQ(wordMatches(three, word, {}, {{101, 1}, {201, 1}}), 3u);
    EXPECT_EQ(wordMatches(three, word, {}, {{-50, 1}}), 3u);
}

}  // namespace
