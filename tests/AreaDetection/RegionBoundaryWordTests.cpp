#include <gtest/gtest.h>

#include <cmath>

#include "AreaDetectionTestSupport.hpp"
#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Sketch/AreaDetection/RegionBoundaryWord.hpp"

using namespace brenmoor;
using namespace testing_area;
namespace Words = RegionBoundaryWord;
using Word = Words::Word;

namespace {

Words::ElementsByID index(const std::vector<std::shared_ptr<const Element2D>>& elements) {
    Words::ElementsByID byID;
    for (const auto& element : elements) byID[element->objectId()] = element;
    return byID;
}

// A line piece from a to b cut from the element.
BoundarySegment linePiece(Point2 a, Point2 b, const Element2D& element) {
    return piece(a, b, BoundaryLine{}, false, false, element.objectId());
}

// Four lines drawn counter-clockwise round the unit square, each from its
// point1 to its point2.
struct Square {
    std::vector<Point2> corners{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<std::shared_ptr<Line2D>> sides;
    Square() {
        for (std::size_t i = 0; i < 4; ++i) sides.push_back(line(corners[i], corners[(i + 1) % 4]));
    }
    std::vector<BoundarySegment> chain() const {
        std::vector<BoundarySegment> pieces;
        for (std::size_t i = 0; i < 4; ++i) pieces.push_back(linePiece(corners[i], corners[(i + 1) % 4], *sides[i]));
        return pieces;
    }
    Words::ElementsByID elements() const { return index({sides.begin(), sides.end()}); }
    RegionBoundaryLetter letter(std::size_t side, bool reversed) const { return {sides[side]->objectId(), reversed}; }
};

std::vector<BoundarySegment> reversedChain(const std::vector<BoundarySegment>& chain) {
    std::vector<BoundarySegment> result;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) result.push_back(it->reversed());
    return result;
}

}  // namespace

TEST(RegionBoundaryWord, SquareOfLinesAsOutlineAndAsHole) {
    const Square square;
    const Word forward{
        square.letter(0, false), square.letter(1, false), square.letter(2, false), square.letter(3, false)};
    const Word backward{square.letter(3, true), square.letter(2, true), square.letter(1, true), square.letter(0, true)};
    // Whichever way the chain runs, the outline word walks counter-clockwise and
    // the hole word clockwise.
    for (const auto& chain : {square.chain(), reversedChain(square.chain())}) {
        const auto outer = Words::word(chain, false, square.elements());
        const auto hole = Words::word(chain, true, square.elements());
        ASSERT_TRUE(outer && hole);
        EXPECT_TRUE(Words::rotationEqual(*outer, forward));
        EXPECT_TRUE(Words::rotationEqual(*hole, backward));
    }
    // Not reversed: the word starts with the chain's first piece.
    EXPECT_EQ(*Words::word(square.chain(), false, square.elements()), forward);
}

TEST(RegionBoundaryWord, PiecesOfOneElementMakeOneLetter) {
    // The bottom side cut in three, its pieces at both ends of the chain.
    const Square square;
    const Line2D& bottom = *square.sides[0];
    const auto sides = square.chain();
    const std::vector<BoundarySegment> chain{
        linePiece({0.3, 0}, {0.6, 0}, bottom), linePiece({0.6, 0}, {1, 0}, bottom), sides[1], sides[2], sides[3],
        linePiece({0, 0}, {0.3, 0}, bottom)};
    EXPECT_EQ(Words::word(chain, false, square.elements()), (Word{square.letter(0, false), square.letter(1, false),
                                                                  square.letter(2, false), square.letter(3, false)}));
}

TEST(RegionBoundaryWord, CircleCutIntoArcs) {
    const auto c = circle({0, 0}, 2);
    std::vector<BoundarySegment> arcs;
    for (int k = 0; k < 3; ++k)
        arcs.push_back(arcPiece({0, 0}, 2, k * 2 * pi / 3, (k + 1) * 2 * pi / 3, false, c->objectId()));
    // Arcs are not looked up: no element needed.
    const Words::ElementsByID none;
    EXPECT_EQ(Words::word(arcs, false, none), (Word{{c->objectId(), false}}));
    EXPECT_EQ(Words::word(arcs, true, none), (Word{{c->objectId(), true}}));
}

TEST(RegionBoundaryWord, ArcLetterFollowsTheWalkNotTheArcsOwnFlag) {
    // A half disc: a clockwise arc element over the top, closed by its chord.
    const auto top = arc({0, 0}, 1, pi, 0, true);
    const auto chord = line({-1, 0}, {1, 0});
    const std::vector<BoundarySegment> chain{
        linePiece({-1, 0}, {1, 0}, *chord), arcPiece({0, 0}, 1, 0, pi, false, top->objectId())};
    const auto elements = index({chord});
    EXPECT_EQ(Words::word(chain, false, elements), (Word{{chord->objectId(), false}, {top->objectId(), false}}));
    EXPECT_EQ(Words::word(chain, true, elements), (Word{{top->objectId(), true}, {chord->objectId(), true}}));
}

TEST(RegionBoundaryWord, ClosedSplinePieceAcrossItsSeamRunsForward) {
    const auto s = spline({{1, 0}, {0, 1}, {-1, 0}, {0, -1}}, true);
    const Point2 from = s->point(0.95), to = s->point(0.05);
    const auto chord = line(to, from);
    // The piece bulges out past the chord, so the loop runs counter-clockwise.
    const BoundarySegment curve =
        piece(from, to, BoundaryCubicBezier{s->point(0.9833), s->point(0.0167)}, false, false, s->objectId());
    const std::vector<BoundarySegment> chain{curve, linePiece(to, from, *chord)};
    const auto elements = index({s, chord});
    EXPECT_EQ(Words::word(chain, false, elements), (Word{{s->objectId(), false}, {chord->objectId(), false}}));
    // Walked clockwise the piece runs from 0.05 back to 0.95: reversed.
    EXPECT_EQ(Words::word(chain, true, elements), (Word{{chord->objectId(), true}, {s->objectId(), true}}));
}

// A wavy ring of many pieces walked through its knots and through points
// between them: every piece must read the direction it runs, or the word
// breaks into more letters than the one curve.
TEST(RegionBoundaryWord, LongClosedSplineReadsOneLetterEitherWay) {
    constexpr int knots = 400;
    std::vector<Point2> points;
    for (int k = 0; k < knots; ++k) {
        const double angle = 2 * pi * k / knots;
        const double radius = 10 + 0.8 * std::sin(7 * angle);
        points.emplace_back(radius * std::cos(angle), radius * std::sin(angle));
    }
    const auto s = spline(points, true);
    // Cuts at every knot and between (next to each knot a piece shorter than
    // a sample's spacing and one two samples long, then a long one), the last
    // piece across the seam.
    std::vector<double> cuts;
    for (int k = 0; k < knots; ++k) {
        for (const double offset : {0.0, 0.003, 0.1, 0.61}) cuts.push_back((k + offset) / knots);
    }
    std::vector<BoundarySegment> chain;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const double from = cuts[i];
        const double to = i + 1 < cuts.size() ? cuts[i + 1] : 1.0;
        const double third = (to - from) / 3;
        chain.push_back(piece(s->point(from), s->point(to),
                              BoundaryCubicBezier{s->point(from + third), s->point(from + 2 * third)}, false, false,
                              s->objectId()));
    }
    const auto elements = index({s});
    const Word forward{{s->objectId(), false}};
    const Word backward{{s->objectId(), true}};
    for (const auto& walked : {chain, reversedChain(chain)}) {
        EXPECT_EQ(Words::word(walked, false, elements), forward);
        EXPECT_EQ(Words::word(walked, true, elements), backward);
    }
}

// A piece far shorter than the spacing of the spline's samples, cut next to
// a knot, at a closed spline's seam or at an open spline's end: both its ends
// lie nearest one sample, yet it runs the way the rest of the spline's arc
// does. Each cap is that arc, cut into the pieces between the parameters, and
// the chord back to its start; it bulges out of a counter-clockwise spline,
// so its outline runs the spline forwards.
TEST(RegionBoundaryWord, TinySplinePieceReadsTheWayItRuns) {
    const std::vector<Point2> knots{{10, 0}, {0, 10}, {-10, 0}, {0, -10}};
    const auto closed = spline(knots, true);
    const auto open = spline(knots, false);
    struct Case {
        const Spline2D* spline;
        // Increasing; on a closed spline those past 1 wrap round its seam.
        std::vector<double> cuts;
    };
    const std::vector<Case> cases{{closed.get(), {0.15, 0.25, 0.2505}},     {closed.get(), {0.2495, 0.25, 0.35}},
                                  {closed.get(), {0.15, 0.25, 0.25002}},    {closed.get(), {0.9, 0.9995, 1.0}},
                                  {closed.get(), {1.0, 1.0005, 1.1}},       {closed.get(), {0.9, 0.9995, 1.0005, 1.1}},
                                  {open.get(), {0.0, 0.0005, 0.1}},         {open.get(), {0.5, 0.9995, 1.0}},
                                  {open.get(), {0.3, 0.3333, 1.0 / 3, 0.4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.cuts));
        const auto at = [&](double t) { return c.spline->point(t > 1 ? t - 1 : t); };
        std::vector<BoundarySegment> chain;
        for (std::size_t i = 0; i + 1 < c.cuts.size(); ++i) {
            const double from = c.cuts[i], third = (c.cuts[i + 1] - from) / 3;
            chain.push_back(piece(at(from), at(c.cuts[i + 1]),
                                  BoundaryCubicBezier{at(from + third), at(from + 2 * third)}, false, false,
                                  c.spline->objectId()));
        }
        const auto chord = line(at(c.cuts.back()), at(c.cuts.front()));
        chain.push_back(linePiece(chord->point1->p, chord->point2->p, *chord));
        const auto elements = index({closed, open, chord});
        const Word outer{{c.spline->objectId(), false}, {chord->objectId(), false}};
        for (const auto& walked : {chain, reversedChain(chain)}) {
            const auto counterClockwise = Words::word(walked, false, elements);
            const auto clockwise = Words::word(walked, true, elements);
            ASSERT_TRUE(counterClockwise && clockwise);
            EXPECT_TRUE(Words::rotationEqual(*counterClockwise, outer));
            EXPECT_TRUE(Words::rotationEqual(*clockwise, Words::reversedFlipped(outer)));
        }
    }
}

TEST(RegionBoundaryWord, UnreadableChainsHaveNoWord) {
    const Square square;
    const auto c = circle({0, 0}, 1);
    auto withCircle = square.elements();
    withCircle[square.sides[1]->objectId()] = c;
    auto missing = square.elements();
    missing.erase(square.sides[2]->objectId());
    auto anonymous = square.chain();
    anonymous[3].sourceElementID.reset();

    EXPECT_FALSE(Words::word({}, false, square.elements()));
    EXPECT_FALSE(Words::word(anonymous, false, square.elements()));
    EXPECT_FALSE(Words::word(square.chain(), false, withCircle));
    EXPECT_FALSE(Words::word(square.chain(), false, missing));
    // A Bézier piece whose element is a line.
    auto bent = square.chain();
    bent[0].kind = BoundaryCubicBezier{{0.3, -0.1}, {0.6, -0.1}};
    EXPECT_FALSE(Words::word(bent, false, square.elements()));
}

// The word read as the chain runs matches what the oriented word matches, and
// has its size, whichever way the chain runs; chains whose letters may not
// flip with their pieces have none.
TEST(RegionBoundaryWord, UnorientedWordsMatchAsTheOrientedOnes) {
    const Square square;
    const auto top = arc({0.5, 1}, 0.5, 0, pi, false);
    auto capped = square.chain();
    capped[2] = arcPiece({0.5, 1}, 0.5, 0, pi, false, top->objectId());
    auto elements = square.elements();
    elements[top->objectId()] = top;
    const Word other{
        square.letter(0, false), square.letter(2, false), square.letter(1, false), square.letter(3, false)};
    for (const auto& chain : {square.chain(), reversedChain(square.chain()), capped, reversedChain(capped)}) {
        const auto unoriented = Words::unorientedWord(chain, elements);
        const auto oriented = Words::word(chain, false, elements);
        ASSERT_TRUE(unoriented && oriented);
        EXPECT_EQ(unoriented->size(), oriented->size());
        EXPECT_TRUE(Words::wordsMatch(*unoriented, *oriented));
        EXPECT_EQ(Words::wordsMatch(*unoriented, other), Words::wordsMatch(*oriented, other));
    }
    // A line piece across its line reads the same either way round.
    auto across = square.chain();
    across[0].toPoint = across[0].fromPoint + Point2(0, 0.5);
    EXPECT_FALSE(Words::unorientedWord(across, elements));
    auto bent = square.chain();
    bent[0].kind = BoundaryCubicBezier{{0.3, -0.1}, {0.6, -0.1}};
    EXPECT_FALSE(Words::unorientedWord(bent, elements));
    EXPECT_FALSE(Words::unorientedWord({}, elements));
}

TEST(RegionBoundaryWord, Collapsing) {
    const RegionBoundaryLetter A{1, false}, B{2, false};
    struct Case {
        Word word;
        Word expected;
    };
    for (const Case& c : {Case{{A, A, B, A}, {A, B}}, Case{{A, A}, {A}}, Case{{A, B, A, B}, {A, B, A, B}}, Case{{}, {}},
                          Case{{A, A.flipped()}, {A, A.flipped()}}}) {
        EXPECT_EQ(Words::collapsed(c.word), c.expected);
    }
}

TEST(RegionBoundaryWord, RotationReversalAndMatching) {
    const RegionBoundaryLetter A{1, false}, B{2, false}, C{3, false};
    EXPECT_TRUE(Words::rotationEqual({A, B, C}, {B, C, A}));
    EXPECT_FALSE(Words::rotationEqual({A, B, C}, {A, C, B}));
    EXPECT_FALSE(Words::rotationEqual({A, B}, {A, B, C}));
    EXPECT_TRUE(Words::rotationEqual({}, {}));

    const RegionBoundaryLetter L{7, false}, Ch{8, true};
    EXPECT_EQ(Words::reversedFlipped({L, Ch}), (Word{{8, false}, {7, true}}));
    const Word loop{A, B.flipped(), C};
    EXPECT_TRUE(Words::wordsMatch(loop, Words::reversedFlipped(loop)));
    EXPECT_TRUE(Words::wordsMatch(loop, {C, A, B.flipped()}));
    // Reversed order without flipping is another loop.
    EXPECT_FALSE(Words::wordsMatch(loop, {C, B.flipped(), A}));
}

TEST(RegionBoundaryWord, HoleWordsMatchOneToOne) {
    const Word h1{{1, true}, {2, true}}, h2{{3, true}}, h3{{4, true}};
    EXPECT_TRUE(Words::holeWordsMatch({h1, h2}, {h2, h1}));
    EXPECT_TRUE(Words::holeWordsMatch({h1, h2}, {Words::reversedFlipped(h1), h2}));
    EXPECT_FALSE(Words::holeWordsMatch({h1, h2}, {h1, h2, h3}));
    EXPECT_FALSE(Words::holeWordsMatch({h1, h2}, {h1, h1}));
    EXPECT_FALSE(Words::holeWordsMatch({h1}, {}));
    EXPECT_TRUE(Words::holeWordsMatch({}, {}));
    // A hole that matches two of the other side's takes the one that leaves a
    // partner for the rest.
    const Word either{{5, true}};
    EXPECT_TRUE(Words::holeWordsMatch({either, {{6, true}}}, {either, {{6, true}}}));
}

TEST(RegionBoundaryWord, WordsOfAnArea) {
    const Square square;
    const auto c = circle({0.5, 0.5}, 0.2);
    DetectedArea area;
    area.boundary = square.corners;
    area.curvedBoundary = reversedChain(square.chain());
    const auto elements = square.elements();

    EXPECT_TRUE(Words::rotationEqual(
        *Words::outerWord(area, elements),
        {square.letter(0, false), square.letter(1, false), square.letter(2, false), square.letter(3, false)}));
    EXPECT_EQ(Words::holeWords(area, elements), std::vector<Word>{});

    std::vector<BoundarySegment> ring{arcPiece({0.5, 0.5}, 0.2, 0, pi, false, c->objectId()),
                                      arcPiece({0.5, 0.5}, 0.2, pi, 2 * pi, false, c->objectId())};
    area.holes = std::vector<std::vector<Point2>>{{{0.3, 0.5}, {0.5, 0.3}, {0.7, 0.5}}};
    area.curvedHoles = std::vector<std::vector<BoundarySegment>>{ring};
    EXPECT_EQ(Words::holeWords(area, elements), (std::vector<Word>{{{c->objectId(), true}}}));

    // Curved holes that do not correspond to the holes, or an empty one.
    area.curvedHoles = std::vector<std::vector<BoundarySegment>>{ring, ring};
    EXPECT_FALSE(Words::holeWords(area, elements));
    area.curvedHoles = std::vector<std::vector<BoundarySegment>>{{}};
    EXPECT_FALSE(Words::holeWords(area, elements));
    area.curvedHoles.reset();
    EXPECT_FALSE(Words::holeWords(area, elements));

    area.curvedBoundary.reset();
    EXPECT_FALSE(Words::outerWord(area, elements));
    area.curvedBoundary = std::vector<BoundarySegment>{};
    EXPECT_FALSE(Words::outerWord(area, elements));
}
