#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Design/Bodies/LoftCorrespondence.hpp"
#include "Design/Bodies/LoftError.hpp"
#include "Design/Bodies/LoftValidation.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "LogCapture.hpp"
#include "SettingsFixture.hpp"

using namespace brenmoor;
using V2 = Eigen::Vector2d;
using V3 = Eigen::Vector3d;
using Profile = LoftCorrespondence::Profile;

namespace {

const Profile kUnitSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

class LoftValidationTest : public SettingsFixture {
protected:
    std::shared_ptr<Design> design = Design::create();

    int plane(V3 origin, V3 normal) {
        auto o = Point3D::create(design, origin.x(), origin.y(), origin.z());
        auto n = Vector3D::create(design, normal.x(), normal.y(), normal.z());
        return design->referenceSystem().add(
            Plane3D::create(design, o, n), "p" + std::to_string(design->referenceSystem().list().size()));
    }
    std::shared_ptr<LoftedBody> loft(int start, int end, Profile startProfile = kUnitSquare,
                                     std::optional<std::vector<Profile>> startHoles = std::nullopt,
                                     std::optional<std::vector<Profile>> endHoles = std::nullopt,
                                     std::optional<LoftedBody::Curve> startCurved = std::nullopt) {
        return LoftedBody::create(
            Uuid(), "lbody",
            SketchProfile{start, std::move(startProfile), std::move(startCurved), std::move(startHoles), std::nullopt},
            SketchProfile{end, kUnitSquare, std::nullopt, std::move(endHoles), std::nullopt});
    }
    std::string failure(const LoftedBody& body) {
        try {
            LoftValidation::validate(body, *design);
            return "";
        } catch (const LoftError& error) {
            return error.description();
        }
    }
};

TEST_F(LoftValidationTest, RefusesUnusableLofts) {
    const std::string degenerate = "Loft requires two distinct, non-coincident planes separated along their normals.";
    const int top = plane({0, 0, 10}, {0, 0, 1});
    const int sideways = plane({5, 0, 0}, {0, 0, 1});
    const int zeroNormal = plane({0, 0, 20}, {0, 0, 0});
    struct Case {
        const char* what;
        std::shared_ptr<LoftedBody> body;
        std::string expected;
    };
    const Case cases[] = {
        {"same plane", loft(top, top), degenerate},
        {"end index outside", loft(0, 99), degenerate},
        {"negative index", loft(-1, top), degenerate},
        {"end origin inside the start plane", loft(0, sideways), degenerate},
        {"zero normal", loft(0, zeroNormal), degenerate},
        {"holes 2 against 1",
         loft(0, top, kUnitSquare, std::vector<Profile>{kUnitSquare, kUnitSquare}, std::vector<Profile>{kUnitSquare}),
         "Loft requires matching hole counts (start has 2, end has 1)."},
        {"absent holes count as 0", loft(0, top, kUnitSquare, std::nullopt, std::vector<Profile>{kUnitSquare}),
         "Loft requires matching hole counts (start has 0, end has 1)."},
        {"two-point start", loft(0, top, {{0, 0}, {1, 0}}), "Loft profiles must each have a closed boundary."},
        {"two-point start with curves",
         loft(0, top, {{0, 0}, {1, 0}}, std::nullopt, std::nullopt, std::vector<BoundarySegment>(1)), ""},
        {"good", loft(0, top), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(*c.body), c.expected) << c.what;
}

TEST_F(LoftValidationTest, SteepPlanesWarnWithTheTruncatedAngle) {
    LogCapture log;
    const int perpendicular = plane({0, 0, 10}, {1, 0, 0});
    const double a = 84.9 * M_PI / 180;
    const int steep = plane({0, 0, 10}, {std::sin(a), 0, std::cos(a)});
    const int gentle = plane({0, 0, 10}, {0, std::sin(0.5), std::cos(0.5)});
    EXPECT_EQ(failure(*loft(0, perpendicular)), "");
    EXPECT_EQ(failure(*loft(0, steep)), "");
    EXPECT_EQ(failure(*loft(0, gentle)), "");
    EXPECT_EQ(
        log.take(AppLogCategory::design),
        (std::vector<std::string>{"Loft 'lbody': planes are steeply angled (~90°); the swept geometry may distort.",
                                  "Loft 'lbody': planes are steeply angled (~84°); the swept geometry may distort."}));
}

void expectProfile(const Profile& actual, const Profile& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_LT((actual[i] - expected[i]).norm(), 1e-12) << what << " point " << i << ": " << actual[i].transpose();
    }
}

Profile circle(int count, double radius = 1, V2 centre = {0, 0}) {
    Profile out;
    for (int i = 0; i < count; ++i) {
        const double t = 2 * M_PI * i / count;
        out.push_back(centre + radius * V2(std::cos(t), std::sin(t)));
    }
    return out;
}

TEST(LoftCorrespondence, AreaAndOrientation) {
    EXPECT_DOUBLE_EQ(LoftCorrespondence::signedArea(kUnitSquare), 1);
    const Profile clockwise(kUnitSquare.rbegin(), kUnitSquare.rend());
    EXPECT_DOUBLE_EQ(LoftCorrespondence::signedArea(clockwise), -1);
    EXPECT_EQ(LoftCorrespondence::signedArea({{0, 0}, {1, 1}}), 0);
    EXPECT_EQ(LoftCorrespondence::oriented(kUnitSquare, 1), kUnitSquare);
    EXPECT_EQ(LoftCorrespondence::oriented(kUnitSquare, -1), clockwise);
    EXPECT_EQ(LoftCorrespondence::oriented(kUnitSquare, 0), clockwise) << "a target of 0 counts as negative";
    EXPECT_EQ(LoftCorrespondence::oriented(clockwise, 1), kUnitSquare);
    const Profile flat = {{0, 0}, {1, 0}, {2, 0}};
    EXPECT_EQ(LoftCorrespondence::oriented(flat, -1), flat);
}

TEST(LoftCorrespondence, ResamplingByArcLength) {
    expectProfile(LoftCorrespondence::resampleClosedByArcLength(kUnitSquare, 8),
                  {{0, 0}, {0.5, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0.5, 1}, {0, 1}, {0, 0.5}}, "square to 8");
    const Profile twoPoints = {{0, 0}, {2, 0}};
    expectProfile(LoftCorrespondence::resampleClosedByArcLength(twoPoints, 4), {{0, 0}, {1, 0}, {2, 0}, {1, 0}},
                  "a segment walked there and back");
    struct Unchanged {
        const char* what;
        Profile points;
        int count;
    };
    const Unchanged unchanged[] = {
        {"one point", {{1, 1}}, 8}, {"count below 3", kUnitSquare, 2}, {"no length", {{1, 1}, {1, 1}, {1, 1}}, 8}};
    for (const auto& c : unchanged) {
        EXPECT_EQ(LoftCorrespondence::resampleClosedByArcLength(c.points, c.count), c.points) << c.what;
    }
}

TEST(LoftCorrespondence, CyclicShiftIgnoresPositionAndSize) {
    const Profile fromThird = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    EXPECT_EQ(LoftCorrespondence::bestCyclicShift(kUnitSquare, fromThird), 2);
    Profile scaledMoved;
    for (const auto& p : fromThird) scaledMoved.push_back(p * 7 + V2(100, -3));
    EXPECT_EQ(LoftCorrespondence::bestCyclicShift(kUnitSquare, scaledMoved), 2);
    EXPECT_EQ(LoftCorrespondence::bestCyclicShift(kUnitSquare, {{0, 0}}), 0) << "counts differ";
    EXPECT_EQ(LoftCorrespondence::bestCyclicShift({}, {}), 0);
    // All shifts of a point cloud at one place cost the same: the smallest wins.
    EXPECT_EQ(LoftCorrespondence::bestCyclicShift({{1, 1}, {1, 1}, {1, 1}}, {{2, 2}, {2, 2}, {2, 2}}), 0);
}

TEST(LoftCorrespondence, TwoProfiles) {
    const Profile triangle = {{0, 0}, {1, 0}, {0, 1}};
    auto result = LoftCorrespondence::correspond(triangle, circle(10), 512);
    // The decagon's points, and the triangle's corners, which fall between
    // them.
    EXPECT_EQ(result.start.size(), 13u);
    EXPECT_EQ(result.end.size(), 13u);
    EXPECT_EQ(result.start.front(), triangle.front());

    const Profile fromThird = {{11, 11}, {10, 11}, {10, 10}, {11, 10}};
    result = LoftCorrespondence::correspond(kUnitSquare, fromThird, 512);
    expectProfile(result.start, kUnitSquare, "start");
    expectProfile(result.end, {{10, 10}, {11, 10}, {11, 11}, {10, 11}}, "end turned to match");

    EXPECT_EQ(LoftCorrespondence::correspond(kUnitSquare, circle(100), 16).start.size(), 16u) << "capped";
    result = LoftCorrespondence::correspond(kUnitSquare, {{3, 3}}, 512);
    EXPECT_EQ(result.end, Profile({{3, 3}})) << "a point passes through";
    EXPECT_EQ(result.start.size(), 4u);
}

// Whether `point` is one of `points`.
bool hasPoint(const Profile& points, const V2& point) {
    return std::any_of(points.begin(), points.end(), [&](const V2& p) { return (p - point).norm() < 1e-9; });
}

// Whether every point of `drawn` is one of `points`.
bool keepsEveryPoint(const Profile& points, const Profile& drawn) {
    return std::all_of(drawn.begin(), drawn.end(), [&](const V2& p) { return hasPoint(points, p); });
}

// A circle other lines of its sketch cut into arcs is flattened arc by arc:
// its points crowd on a short arc. Joined point for point to an evenly
// flattened circle of the same count, the sides would twist and pinch the
// loft's waist; every pair lies at one angle instead, whichever end is the
// uneven one. Each keeps its own points: sampled only at the other's, the
// even circle would lose most of its points to wider chords.
TEST(LoftCorrespondence, UnevenlySpacedCircleJoinsEvenOneAtEqualAngles) {
    Profile uneven;
    for (int i = 0; i < 16; ++i) uneven.push_back(30 * V2(std::cos(0.02 * i), std::sin(0.02 * i)));
    for (int i = 0; i < 16; ++i) {
        const double t = 0.32 + (2 * M_PI - 0.32) * i / 16;
        uneven.push_back(30 * V2(std::cos(t), std::sin(t)));
    }
    const Profile even = circle(32, 10);
    for (const bool unevenStarts : {true, false}) {
        const auto result = unevenStarts ? LoftCorrespondence::correspond(uneven, even, 512)
                                         : LoftCorrespondence::correspond(even, uneven, 512);
        ASSERT_EQ(result.start.size(), result.end.size());
        EXPECT_TRUE(keepsEveryPoint(unevenStarts ? result.start : result.end, uneven));
        EXPECT_TRUE(keepsEveryPoint(unevenStarts ? result.end : result.start, even));
        for (std::size_t i = 0; i < result.start.size(); ++i) {
            const double turn = std::remainder(
                std::atan2(result.start[i].y(), result.start[i].x()) - std::atan2(result.end[i].y(), result.end[i].x()),
                2 * M_PI);
            // The even circle's chords put its points a little off the angle
            // of the uneven one's.
            EXPECT_NEAR(turn, 0, 0.01) << "point " << i << (unevenStarts ? ", uneven start" : ", uneven end");
        }
    }
}

// n points on a circle of the given radius, counter-clockwise from angle `from`.
Profile circleFrom(int count, double radius, double from) {
    Profile out;
    for (int i = 0; i < count; ++i) {
        const double t = from + 2 * M_PI * i / count;
        out.push_back(radius * V2(std::cos(t), std::sin(t)));
    }
    return out;
}

double angleBetween(const V2& a, const V2& b) {
    return std::remainder(std::atan2(a.y(), a.x()) - std::atan2(b.y(), b.x()), 2 * M_PI);
}

// Coaxial circles joined through several sections: one cut into arcs (its
// points crowd on a short arc), the others flattened evenly with other
// counts and from other starting angles. Wherever the uneven one stands,
// every section's point i lies at one angle; paired by index after an even
// resampling, the sides would twist by up to half a turn.
TEST(LoftCorrespondence, SeveralSectionsJoinAnUnevenCircleAtEqualAngles) {
    Profile uneven;
    const double sparseStep = (2 * M_PI - 0.32) / 48;
    for (int i = 0; i < 16; ++i) uneven.push_back(20 * V2(std::cos(0.02 * i), std::sin(0.02 * i)));
    for (int i = 0; i < 48; ++i)
        uneven.push_back(20 * V2(std::cos(0.32 + sparseStep * i), std::sin(0.32 + sparseStep * i)));
    const Profile evenA = circleFrom(12, 30, 0.7), evenB = circleFrom(20, 10, 2.1);
    // A point on a chord of the 12-point circle lies up to about 0.003 off
    // the angle of its share of the length; wherever the uneven one stands,
    // the others are sampled against its points as they lie, not turned by
    // up to half its widest step.
    const double chord = 0.01;
    // Every section keeps its own points, the others' added between them.
    struct Case {
        std::vector<Profile> sections;
    };
    const Case cases[] = {
        {{uneven, evenA, evenB}}, {{evenA, uneven, evenB}}, {{evenA, evenB, uneven}}, {{evenB, evenA, uneven, evenA}}};
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const auto sections = LoftCorrespondence::correspondMany(cases[c].sections, 512);
        ASSERT_EQ(sections.size(), cases[c].sections.size());
        for (std::size_t k = 0; k < sections.size(); ++k) {
            ASSERT_EQ(sections[k].size(), sections[0].size()) << "case " << c;
            EXPECT_TRUE(keepsEveryPoint(sections[k], cases[c].sections[k])) << "case " << c << ", section " << k;
        }
        EXPECT_EQ(sections[0][0], cases[c].sections[0][0]) << "case " << c << ": the first point stays";
        for (std::size_t k = 1; k < sections.size(); ++k) {
            for (std::size_t i = 0; i < sections[0].size(); ++i) {
                EXPECT_NEAR(angleBetween(sections[k][i], sections[k - 1][i]), 0, chord)
                    << "case " << c << ", section " << k << ", point " << i;
            }
        }
    }
}

// Squares listed from different corners, with corners only or with their
// edge midpoints too, joined through several sections: every section's point
// i is the same point of the square (scaled), so the loft does not twist.
TEST(LoftCorrespondence, SquaresFromOtherCornersDoNotTwist) {
    const auto square = [](double half, int from, bool midpoints) {
        const Profile corners = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        Profile out;
        for (int i = 0; i < 4; ++i) {
            const V2 a = corners[static_cast<std::size_t>((from + i) % 4)];
            const V2 b = corners[static_cast<std::size_t>((from + i + 1) % 4)];
            out.push_back(half * a);
            if (midpoints) out.push_back(half * (a + b) / 2);
        }
        return out;
    };
    struct Case {
        const char* what;
        std::vector<Profile> sections;
    };
    const Case cases[] = {
        {"corners only", {square(10, 0, false), square(6, 2, false), square(3, 3, false)}},
        {"midpoints in the middle", {square(10, 1, false), square(6, 3, true), square(3, 2, false)}},
        {"midpoints first", {square(10, 2, true), square(6, 0, false), square(3, 1, false), square(8, 3, true)}},
    };
    for (const auto& c : cases) {
        const auto sections = LoftCorrespondence::correspondMany(c.sections, 512);
        for (std::size_t k = 1; k < sections.size(); ++k) {
            ASSERT_EQ(sections[k].size(), sections[0].size()) << c.what;
            const double ratio = sections[k][0].norm() / sections[0][0].norm();
            for (std::size_t i = 0; i < sections[0].size(); ++i) {
                EXPECT_LT((sections[k][i] - ratio * sections[0][i]).norm(), 1e-9)
                    << c.what << ", section " << k << ", point " << i;
            }
        }
    }
}

// `drawn` corresponded with `other`, as two profiles and as the middle of
// three sections, comes out as `expected` on every side.
void expectCornersKept(const Profile& drawn, const Profile& other, const Profile& expected) {
    const auto pair = LoftCorrespondence::correspond(drawn, other, 512);
    expectProfile(pair.start, expected, "start");
    expectProfile(pair.end, expected, "end");
    for (const auto& section : LoftCorrespondence::correspondMany({other, drawn, other}, 512)) {
        expectProfile(section, expected, "section");
    }
}

TEST(LoftCorrespondence, RepeatedVerticesDoNotCutTheCorners) {
    // Five points with one corner twice would be resampled to a pentagon of
    // 0.8 of the square; the loft between the squares would lose a fifth.
    const Profile repeated = {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}};
    const Profile closedAgain = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (const Profile& drawn : {repeated, closedAgain}) expectCornersKept(drawn, kUnitSquare, kUnitSquare);
}

TEST(LoftCorrespondence, ProfilesOfOneCountKeepTheirCorners) {
    // Resampled by arc length (perimeter 80, a point every 20), the 30 × 10
    // rectangle would become (0, 0), (20, 0), (30, 10), (10, 10): 200, not 300.
    const Profile rectangle = {{0, 0}, {30, 0}, {30, 10}, {0, 10}};
    const Profile triangle = {{0, 0}, {30, 0}, {0, 20}};
    for (const Profile& drawn : {rectangle, triangle}) expectCornersKept(drawn, drawn, drawn);
}

const Profile kDiamond = {{10, 0}, {0, 10}, {-10, 0}, {0, -10}};
Profile pentagon() { return circle(5, 10); }

// Sections with corners and fewer points than the section the others
// follow: sampled at that section's shares of length alone, a corner between
// them would be cut and the side would cut across it. Every section keeps
// every corner, so it encloses its own area, and all come out with one
// count, the first beginning at its first point.
TEST(LoftCorrespondence, EveryCornerIsAPointOfEverySection) {
    const Profile splitSquare = {{10, 0}, {10, 10}, {-10, 10}, {-10, -10}, {10, -10}};
    const Profile rectangle = {{0, 0}, {30, 0}, {30, 10}, {0, 10}};
    struct Case {
        const char* what;
        std::vector<Profile> sections;
    };
    const Case cases[] = {
        {"square against a pentagon", {kDiamond, pentagon()}},
        {"pentagon against a square", {pentagon(), kDiamond}},
        {"square, pentagon, square", {kDiamond, pentagon(), kDiamond}},
        {"4-point square against a 5-point one", {splitSquare, kDiamond}},
        {"triangle against a decagon", {{{0, 0}, {1, 0}, {0, 1}}, circle(10)}},
        {"rectangle against a flattened circle", {rectangle, circle(64, 20, {15, 5})}},
        {"square, hexagon, triangle", {kUnitSquare, circle(6), {{0, 0}, {1, 0}, {0, 1}}}},
    };
    for (const auto& c : cases) {
        const auto sections = LoftCorrespondence::correspondMany(c.sections, 512);
        ASSERT_EQ(sections.size(), c.sections.size()) << c.what;
        EXPECT_EQ(sections[0][0], c.sections[0][0]) << c.what;
        for (std::size_t k = 0; k < sections.size(); ++k) {
            EXPECT_EQ(sections[k].size(), sections[0].size()) << c.what << ", section " << k;
            EXPECT_NEAR(LoftCorrespondence::signedArea(sections[k]), LoftCorrespondence::signedArea(c.sections[k]), 1e-9)
                << c.what << ", section " << k;
            if (c.sections[k].size() > 10) continue;
            for (const V2& corner : c.sections[k]) {
                EXPECT_TRUE(hasPoint(sections[k], corner))
                    << c.what << ", section " << k << ": corner " << corner.transpose() << " cut";
            }
        }
    }
}

// The diamond's corners lie at quarters of its length, the pentagon's at
// fifths: the diamond is sampled at both, so each of its sides keeps its
// ends and gains the points four fifths and three fifths along it. Listed
// from its corner on either side of the axis they share, or the pentagon
// from any corner, it joins the same points.
TEST(LoftCorrespondence, ASquareAgainstAPentagonIsSampledAtTheCornersOfBoth) {
    const Profile p = pentagon();
    const Profile diamond = {{10, 0}, {2, 8}, {0, 10}, {-6, 4}, {-10, 0}, {-6, -4}, {0, -10}, {2, -8}};
    const Profile joined = {
        p[0], p[1], p[1] + (p[2] - p[1]) / 4, p[2], (p[2] + p[3]) / 2, p[3], p[3] + (p[4] - p[3]) * 3 / 4, p[4]};
    const auto from = [](const Profile& points, int first) {
        Profile out;
        for (std::size_t i = 0; i < points.size(); ++i) out.push_back(points[(i + first) % points.size()]);
        return out;
    };
    for (const int diamondFirst : {0, 2}) {
        for (int pentagonFirst = 0; pentagonFirst < 5; ++pentagonFirst) {
            const auto pair = LoftCorrespondence::correspond(from(kDiamond, diamondFirst), from(p, pentagonFirst), 512);
            const std::string what =
                "diamond from " + std::to_string(diamondFirst) + ", pentagon from " + std::to_string(pentagonFirst);
            expectProfile(pair.start, from(diamond, 2 * diamondFirst), what + ": the diamond");
            expectProfile(pair.end, from(joined, 2 * diamondFirst), what + ": the pentagon");
        }
    }
}

// Corners added to a section of the largest count take the place of its
// points that are no corner: the count stays at the cap.
TEST(LoftCorrespondence, CornersAddedKeepTheCount) {
    // Its corners lie between the circle's points.
    const Profile square = circleFrom(4, 10, 0.2);
    const auto pair = LoftCorrespondence::correspond(circle(16, 10), square, 16);
    ASSERT_EQ(pair.start.size(), 16u);
    ASSERT_EQ(pair.end.size(), 16u);
    for (const V2& corner : square) EXPECT_TRUE(hasPoint(pair.end, corner)) << corner.transpose();
    EXPECT_NEAR(LoftCorrespondence::signedArea(pair.end), 200, 1e-9);
}

TEST(LoftCorrespondence, SeveralSectionsChainTheirAlignment) {
    EXPECT_EQ(LoftCorrespondence::correspondMany({kUnitSquare}, 512), std::vector<Profile>{kUnitSquare});
    const Profile second = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
    const Profile third = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    const auto sections = LoftCorrespondence::correspondMany({kUnitSquare, second, third}, 512);
    ASSERT_EQ(sections.size(), 3u);
    expectProfile(sections[0], kUnitSquare, "first never turned");
    expectProfile(sections[1], kUnitSquare, "second turned to the first");
    expectProfile(sections[2], kUnitSquare, "third turned to the turned second");
    const auto mixed = LoftCorrespondence::correspondMany({kUnitSquare, circle(6), {{0, 0}, {1, 0}, {0, 1}}}, 512);
    for (const auto& section : mixed) EXPECT_EQ(section.size(), mixed[1].size());
    EXPECT_GE(mixed[1].size(), 6u);
}

}  // namespace

namespace {

// A regular 16-gon of lines turns by 22.5° at each corner, less than the
// corners guessed from points alone. Marked as corners by the pieces it was
// drawn with, every one is a point of both sides against a circle of 32
// points that leads (its corners between the circle's points), even where
// the count is capped at the circle's and points must give way: the side does
// not cut across them, and the polygon encloses its own area. Guessed from
// its points, it is taken for a flattened curve and its points give way too.
TEST(LoftCorrespondence, CornersMarkedByThePiecesAreKeptHoweverSmallTheirTurn) {
    const Profile polygon = circleFrom(16, 10, 0.09);
    const Profile round = circle(32, 8);
    const LoftCorrespondence::Section drawn{polygon, std::vector<bool>(16, true)};
    const LoftCorrespondence::Section flattened{round, std::vector<bool>(32, false)};
    const double area = LoftCorrespondence::signedArea(polygon);
    for (const int cap : {512, 32}) {
        for (const bool polygonStarts : {true, false}) {
            const auto pair = polygonStarts ? LoftCorrespondence::correspond(drawn, flattened, cap)
                                            : LoftCorrespondence::correspond(flattened, drawn, cap);
            const Profile& sides = polygonStarts ? pair.start : pair.end;
            const std::string what =
                std::string(polygonStarts ? "polygon first" : "circle first") + ", cap " + std::to_string(cap);
            ASSERT_EQ(sides.size(), pair.end.size()) << what;
            EXPECT_EQ(sides.size(), cap == 32 ? 32u : 48u) << what;
            EXPECT_TRUE(keepsEveryPoint(sides, polygon)) << what;
            EXPECT_NEAR(LoftCorrespondence::signedArea(sides), area, 1e-9) << what;
        }
    }
    // Against a circle of its own count, capped there: guessed, its points
    // give way as much as the circle's.
    const auto guessed = LoftCorrespondence::correspond(circle(16, 8), polygon, 16);
    EXPECT_LT(LoftCorrespondence::signedArea(guessed.end), area - 0.5) << "guessed corners give way";
    const auto marked = LoftCorrespondence::correspond({circle(16, 8), std::vector<bool>(16, false)}, drawn, 16);
    EXPECT_NEAR(LoftCorrespondence::signedArea(marked.end), area, 1e-9);
}

// Turned to run the other way, a section keeps each mark on its point.
TEST(LoftCorrespondence, MarksFollowTheirPoints) {
    const LoftCorrespondence::Section drawn{
        {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, {true, false, true, false, false}};
    const auto turned = LoftCorrespondence::oriented(drawn, -1);
    EXPECT_EQ(turned.points, (Profile{{0, 1}, {1, 1}, {1, 0}, {1, 0}, {0, 0}}));
    EXPECT_EQ(turned.corners, (std::vector<bool>{false, false, true, false, true}));
    EXPECT_EQ(LoftCorrespondence::oriented(drawn, 1).corners, drawn.corners);
}

}  // namespace
