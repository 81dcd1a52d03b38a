#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "AreaDetectionTestSupport.hpp"
#include "Sketch/AreaDetection/RegionBoundaryWord.hpp"
#include "Sketch/AreaDetection/RegionWordMemo.hpp"

using namespace brenmoor;
using namespace testing_area;
using Word = RegionBoundaryWord::Word;

namespace {

// The spline's own pieces as a closed chain, each cut from it.
std::vector<BoundarySegment> piecesOf(const Spline2D& spline) {
    std::vector<BoundarySegment> chain;
    for (const auto& s : spline.segments()) {
        chain.push_back(piece(s.p0, s.p3, BoundaryCubicBezier{s.p1, s.p2}, false, false, spline.objectId()));
    }
    return chain;
}

// The same curve run the other way: the points in reverse order, each
// point's handles swapped.
void reverseInPlace(Spline2D& spline) {
    auto points = spline.controlPoints();
    std::reverse(points.begin(), points.end());
    for (auto& point : points) std::swap(point.inTangent, point.outTangent);
    spline.setControlPoints(std::move(points));
}

}  // namespace

// A closed spline through four points counter-clockwise round the origin,
// bounding a region by itself. Each step changes what the word reads (or
// nothing) and reads the chain through one memo: the answer is always the
// word a fresh read gives, worked out here by hand from the direction the
// spline runs in against the direction of the walk.
TEST(RegionWordMemo, AnswersWhatAFreshReadGivesAfterEveryChange) {
    const auto round = spline({{1, 0}, {0, 1}, {-1, 0}, {0, -1}}, true);
    const auto otherRound = spline({{0, -1}, {-1, 0}, {0, 1}, {1, 0}}, true);
    const auto chord = line({1, 0}, {0, 1});
    const auto chain = piecesOf(*round);
    const ObjectId id = round->objectId();

    const Element2D* found = round.get();
    const RegionBoundaryWord::ElementLookup elementOf = [&](ObjectId wanted) { return wanted == id ? found : nullptr; };
    const std::optional<Word> forwards = Word{{id, false}};
    const std::optional<Word> backwards = Word{{id, true}};
    struct Step {
        std::string what;
        std::function<void()> change;
        bool clockwise;
        std::optional<Word> expected;
    };
    const std::vector<Step> steps{
        {"walked counter-clockwise, with the spline", [] {}, false, forwards},
        {"the same read again", [] {}, false, forwards},
        {"walked clockwise, as a hole", [] {}, true, backwards},
        {"the spline edited to run the other way", [&] { reverseInPlace(*round); }, false, backwards},
        {"its element missing", [&] { found = nullptr; }, false, std::nullopt},
        {"its element back", [&] { found = round.get(); }, false, backwards},
        {"the spline run forwards again", [&] { reverseInPlace(*round); }, false, forwards},
        {"another spline found under its identity, running the other way", [&] { found = otherRound.get(); }, false,
         backwards},
        {"a line found under its identity", [&] { found = chord.get(); }, false, std::nullopt},
        {"the spline found again", [&] { found = round.get(); }, true, backwards},
    };
    RegionWordMemo memo;
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(memo.word(chain, step.clockwise, elementOf), step.expected) << step.what;
        EXPECT_EQ(RegionBoundaryWord::word(chain, step.clockwise, elementOf), step.expected) << step.what;
    }
}

// Inputs differ wherever a word may: the direction asked for, a piece's
// curve, ends or element, and the element's points; a chain without spline
// pieces is read afresh every time and never kept.
TEST(RegionWordMemo, InputsTellApartWhatTheWordReads) {
    const auto round = spline({{1, 0}, {0, 1}, {-1, 0}, {0, -1}}, true);
    const auto chain = piecesOf(*round);
    const RegionBoundaryWord::ElementLookup elementOf = [&](ObjectId wanted) {
        return wanted == round->objectId() ? round.get() : nullptr;
    };
    const auto start = RegionWordMemo::inputOf(chain, false, elementOf);
    EXPECT_EQ(RegionWordMemo::inputOf(chain, false, elementOf), start);

    auto bent = chain;
    std::get<BoundaryCubicBezier>(bent[1].kind).control1.x() += 1e-9;
    auto moved = chain;
    moved[2].toPoint.y() += 1e-9;
    auto anonymous = chain;
    anonymous[3].sourceElementID.reset();
    const std::vector<std::pair<std::string, MemoInput>> differing{
        {"walked clockwise", RegionWordMemo::inputOf(chain, true, elementOf)},
        {"a handle moved", RegionWordMemo::inputOf(bent, false, elementOf)},
        {"an end moved", RegionWordMemo::inputOf(moved, false, elementOf)},
        {"a piece without element", RegionWordMemo::inputOf(anonymous, false, elementOf)},
        {"no element found", RegionWordMemo::inputOf(chain, false, [](ObjectId) { return nullptr; })},
    };
    for (const auto& [what, input] : differing) EXPECT_FALSE(input == start) << what;

    round->controlPoints()[1].position->p.x() += 0.5;
    round->setControlPoints(round->controlPoints());
    EXPECT_FALSE(RegionWordMemo::inputOf(chain, false, elementOf) == start) << "a control point moved";

    EXPECT_TRUE(RegionWordMemo::keeps(chain));
    const auto chordLine = line({1, 0}, {0, 1});
    EXPECT_FALSE(RegionWordMemo::keeps({piece({1, 0}, {0, 1}, BoundaryLine{}, false, false, chordLine->objectId())}));
}
