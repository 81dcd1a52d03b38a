/*
 * Pins the exact script text the serializer writes for each kind of command, since that text is
 * Python and is also read back by the program. Most tests pass plain values and compare whole
 * lines; tables hold the cases where the form depends on the value. Names that the script may not
 * assign are turned into text by a rule the caller hands in. Numbers follow three policies: typed
 * values keep their digits, computed coordinates round to six decimals and point properties to
 * two, while non-finite values raise an error in the cases tried.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandLoggerError.hpp"
#include "Commands/CADCommandParser.hpp"
#include "Commands/CADCommandSerializer.hpp"
#include "Commands/RegionArgumentReader.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"

using namespace brenmoor;
namespace S = CADCommandSerializer;

namespace {

RegionIntent::LoopEntry entry(const char* name, bool reversed = false) { return {name, reversed}; }

TEST(CADCommandSerializerTest, RegionScriptForm) {
    // Two inside points go in, but only the first is written. The reversed c2 becomes rev(c2), and
    // each hole is a list of its own.
    RegionIntent intent({entry("c1"), entry("c2", true), entry("c3")}, std::vector<RegionIntent::Loop>{{entry("c4")}},
                        {Eigen::Vector2d(1.5, 2), Eigen::Vector2d(7, 7)});
    auto bare = [](const std::string& name) { return name; };
    EXPECT_EQ(S::regionIntent(intent, bare), "region(loop=[c1, rev(c2), c3], holes=[[c4]], inside=(1.5, 2))");

    // Names the script does not assign come through the caller's rule.
    auto refUnlessC1 = [](const std::string& name) { return name == "c1" ? name : S::refForm(name); };
    EXPECT_EQ(S::regionIntent(intent, refUnlessC1),
              "region(loop=[c1, rev(ref(\"c2\")), ref(\"c3\")], holes=[[ref(\"c4\")]], inside=(1.5, 2))");

    // Missing holes and an empty point list leave out their keywords. The loop keyword stays even
    // when the list is empty, as the last case shows.
    EXPECT_EQ(S::regionIntent(RegionIntent({entry("l1")}, std::nullopt, {}), bare), "region(loop=[l1])");
    EXPECT_EQ(S::regionIntent(RegionIntent({entry("l1")}, std::nullopt, {Eigen::Vector2d(2, -0.5)}), bare),
              "region(loop=[l1], inside=(2, -0.5))");
    EXPECT_EQ(S::regionIntent(RegionIntent({}, std::nullopt, {}), bare), "region(loop=[])");
}

TEST(CADCommandSerializerTest, RegionTextReadsBackInCommandForm) {
    // One inside point is used on purpose: a second would not be written, and the intent read back
    // could not equal this one.
    RegionIntent intent({entry("c1"), entry("c2", true)}, std::vector<RegionIntent::Loop>{{entry("c4")}, {entry("c5")}},
                        {Eigen::Vector2d(0.1, -3)});
    // The script form with plain names and "-" for rev() is the command form.
    std::string text = S::regionIntent(intent, [](const std::string& name) { return name; });
    const std::string commandForm = "region(loop=[c1, -c2], holes=[[c4], [c5]], inside=(0.1, -3))";
    EXPECT_EQ(text, "region(loop=[c1, rev(c2)], holes=[[c4], [c5]], inside=(0.1, -3))");
    // The two forms differ only in the reversed entry, rev(c2) against -c2. Equality here covers
    // loops, directions, holes and the point 0.1, which must come back as the same double.
    EXPECT_EQ(RegionArgumentReader::parseRegionIntent(commandForm, "region"), intent);

    try {
        RegionArgumentReader::parseRegionIntent("region(loop=[c1], holes=[c2])", "region");
        // Reached only if a flat hole list is accepted; the try block is needed because the test
        // compares the message and not just the type.
        FAIL();
    } catch (const CADCommandError& error) {
        EXPECT_EQ(error.message(), "region.holes expects nested loop lists like [[c2], [c3]]");
    }
}

TEST(CADCommandSerializerTest, Transforms) {
    struct Case {
        BodyTransformSpec spec;
        const char* line;
    };
    // Equal factors give the short scale form with one number, while a single differing factor
    // switches to sx, sy and sz for all three.
    const Case cases[] = {
        {BodyTransformSpec::scale({2, 2, 2}), "t1 = cad.scale(b1, 2)"},
        {BodyTransformSpec::scale({2, 2, 3}), "t1 = cad.scale(b1, sx=2, sy=2, sz=3)"},
        {BodyTransformSpec::translate({1, -2.5, 0}), "t1 = cad.move(b1, 1, -2.5, 0)"},
        {BodyTransformSpec::rotate({0, 0, 1}, 45, {1, 2, 3}),
         "t1 = cad.rotate(b1, axis=(0, 0, 1), angle=45, center=(1, 2, 3))"},
        {BodyTransformSpec::mirror("xy"), "t1 = cad.mirror_body(b1, plane=\"xy\")"},
        {BodyTransformSpec::copy(), "t1 = cad.copy(b1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(S::transform("t1", "b1", c.spec), c.line);
}

TEST(CADCommandSerializerTest, Instances) {
    // A copy step adds no keyword, so an instance made of it alone has just the component name.
    EXPECT_EQ(S::instance("inst1", "bracket", {BodyTransformSpec::copy()}), "inst1 = cad.instance(\"bracket\")");
    EXPECT_EQ(S::instance("inst1", "bracket",
                          {BodyTransformSpec::translate({1, 2, 3}), BodyTransformSpec::rotate({0, 0, 1}, 90, {0, 0, 0}),
                           BodyTransformSpec::scale({2, 3, 4}), BodyTransformSpec::mirror("yz")}),
              "inst1 = cad.instance(\"bracket\", translate=(1, 2, 3), axis=(0, 0, 1), angle=90, scale=2, "
              "mirror=\"yz\")");
    // The centre is written here because it is (0, 0, 1); the rotations about the origin in this
    // test leave the keyword out.
    EXPECT_EQ(S::instance("inst2", "b", {BodyTransformSpec::rotate({1, 0, 0}, 30, {0, 0, 1})}),
              "inst2 = cad.instance(\"b\", axis=(1, 0, 0), angle=30, center=(0, 0, 1))");
    // Specs are written one by one and never merged: two steps of one kind
    // repeat their keywords, which Python refuses. Placements from the
    // program carry at most one step of each kind.
    EXPECT_EQ(S::instance("inst3", "b",
                          {BodyTransformSpec::translate({1, 0, 0}), BodyTransformSpec::translate({0, 2, 0}),
                           BodyTransformSpec::rotate({0, 0, 1}, 90, {0, 0, 0}),
                           BodyTransformSpec::rotate({1, 0, 0}, 45, {0, 0, 0})}),
              "inst3 = cad.instance(\"b\", translate=(1, 0, 0), translate=(0, 2, 0), axis=(0, 0, 1), angle=90, "
              "axis=(1, 0, 0), angle=45)");
}

TEST(CADCommandSerializerTest, SimpleLines) {
    EXPECT_EQ(S::point2D("p3", {2, -0.5}), "p3 = cad.point2d(2, -0.5)");
    // At 1e15 and beyond a double keeps its fraction mark, as Python writes it.
    EXPECT_EQ(S::point2D("p3", {1e15, 0.1}), "p3 = cad.point2d(1000000000000000.0, 0.1)");
    EXPECT_EQ(S::trim("l2", {1.25, 0}), "cad.trim(l2, near=(1.25, 0))");
    // Keys and properties arrive as finished script text and go in unchanged, so the caller must
    // already have applied ref() and quoting.
    EXPECT_EQ(S::update({{"p1", "\"x\": 1"}, {"ref(\"a\")", "\"y\": 2"}}),
              "cad.update({p1: {\"x\": 1}, ref(\"a\"): {\"y\": 2}})");
    EXPECT_EQ(S::setColor("b1", "#FF0000", "glossy"), "cad.set_color(b1, \"#FF0000\", finish=\"glossy\")");
    EXPECT_EQ(S::componentExport("b1", std::nullopt), "cad.export(b1)");
    // An empty name counts as no name and must not produce name="".
    EXPECT_EQ(S::componentExport("b1", std::string()), "cad.export(b1)");
    EXPECT_EQ(S::componentExport("b1", std::string("lid")), "cad.export(b1, name=\"lid\")");
    EXPECT_EQ(S::offset("bool4", "b1", -0.5), "bool4 = cad.offset(b1, distance=-0.5)");
    EXPECT_EQ(S::section("s5", "b1", "xy"), "s5 = cad.section(b1, \"xy\")");
    EXPECT_EQ(S::project("s6", "b1", "yz"), "s6 = cad.project(b1, \"yz\")");
    EXPECT_EQ(S::labelOffset("dim:d1", 3, -4.25), "cad.label_offset(\"dim:d1\", dx=3, dy=-4.25)");
    EXPECT_EQ(S::sketchContext("XY"), "cad.with_sketch(\"xy\")");
}

TEST(CADCommandSerializerTest, ComputedCoordinatesHaveAtMostSixDecimals) {
    struct Case {
        double value;
        const char* text;
    };
    // A mirror image's float noise, a click between pixels, what rounds away.
    const Case cases[] = {{-58.81999999999997, "-58.82"},
                          {137.08000000000001, "137.08"},
                          {0.1 + 0.2, "0.3"},
                          {1.23456749, "1.234567"},
                          {-1.2345675, "-1.234568"},
                          {2e-7, "0"},
                          {-4e-7, "0"},
                          {1e-6, "1e-06"},
                          {12345.6789012345, "12345.678901"},
                          {100, "100"}};
    for (const Case& c : cases) {
        EXPECT_EQ(S::coordinate(c.value), c.text) << c.value;
        // Nothing moves by more than half a millionth.
        EXPECT_LE(std::abs(std::stod(c.text) - c.value), 5e-7 + 1e-12) << c.value;
    }
    EXPECT_EQ(S::point2D("p22", {-137.08, -58.81999999999997}), "p22 = cad.point2d(-137.08, -58.82)");
    // Noise in the last binary digits vanishes: 3.0000000000000004 is written as 3 and not as 3.0.
    EXPECT_EQ(S::circleTangentPoint("p4", "c1", "l1", {3.0000000000000004, -0.30000000000000004}),
              "p4 = cad.circletangentline(circle=c1, line=l1, anchor=(3, -0.3))");
    EXPECT_EQ(S::trim("l2", {1.0 / 3, 0}), "cad.trim(l2, near=(0.333333, 0))");
    // Values the user typed keep every digit.
    EXPECT_EQ(S::offset("bool4", "b1", 1.23456789), "bool4 = cad.offset(b1, distance=1.23456789)");
    EXPECT_THROW(S::coordinate(std::numeric_limits<double>::quiet_NaN()), CADCommandLoggerError);
}

TEST(CADCommandSerializerTest, QuotedTextsArePythonLiterals) {
    EXPECT_EQ(S::pythonStringLiteral("bracket_v2"), "\"bracket_v2\"");
    // Printable characters outside ASCII stay readable and are not escaped.
    EXPECT_EQ(S::pythonStringLiteral("Ø 5 mm — top"), "\"Ø 5 mm — top\"");
    EXPECT_EQ(S::pythonStringLiteral("a\"b\\c"), R"("a\"b\\c")");
    // The expected texts are raw strings, so their backslashes are real characters of the script.
    // Newline, tab and carriage return have short escapes, and the control byte 1 gets a
    // hexadecimal one.
    EXPECT_EQ(S::pythonStringLiteral("a\nb\tc\rd\x01"), R"("a\nb\tc\rd\x01")");
    // These two characters end a line in the script buffer. Written raw, they would cut one
    // command into several when the script is loaded.
    EXPECT_EQ(S::pythonStringLiteral("a\u2028b\u0085c"), R"("a\u2028b\x85c")");
    // A byte that is not valid UTF-8 is replaced by the character U+FFFD, so the script text stays
    // valid UTF-8.
    EXPECT_EQ(S::pythonStringLiteral("a\xff"), "\"a\xEF\xBF\xBD\"");
    EXPECT_EQ(S::refForm("s1\"x"), R"(ref("s1\"x"))");
    EXPECT_EQ(S::labelOffset("k\"", 0, 0), R"(cad.label_offset("k\"", dx=0, dy=0))");
    EXPECT_EQ(S::componentExport("b1", std::string("a\"b")), R"(cad.export(b1, name="a\"b"))");
}

TEST(CADCommandSerializerTest, NonFiniteNumbersAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Python would read the words nan and inf as variable names, so such a line must not reach the
    // script at all.
    EXPECT_THROW(S::point2D("p1", {nan, 0}), CADCommandLoggerError);
    EXPECT_THROW(S::offset("bool1", "b1", -inf), CADCommandLoggerError);
    EXPECT_THROW(S::transform("t1", "b1", BodyTransformSpec::scale({inf, inf, inf})), CADCommandLoggerError);
    try {
        S::labelOffset("k", inf, 0);
        FAIL();
    } catch (const CADCommandLoggerError& error) {
        // The message names the value that was refused, which the type alone would not tell the
        // user.
        EXPECT_EQ(error.kind(), CADCommandLoggerError::Kind::invalidGeometry);
        EXPECT_EQ(
            error.description(), "Command logging error: Cannot write the non-finite number inf into the script.");
    }
}

TEST(CADCommandSerializerTest, PointPropertiesRoundToTwoDecimals) {
    auto design = Design::create();
    struct Case {
        double x, y, z;
        const char* text;
    };
    // A z that rounds to zero is left out: -0.004 disappears while 0.006 is written as 0.01. The
    // value -0.001 becomes 0 without a sign. The fourth row fits scaling by 100 before rounding:
    // 1.005 times 100 falls just below 100.5 as a double, so the result is -1, but 2.675 times 100
    // gives 267.5 and rounds up to 2.68.
    const Case cases[] = {
        {1.234, 2, -0.004, "\"x\": 1.23, \"y\": 2"},
        {1.234, 2, 0.006, "\"x\": 1.23, \"y\": 2, \"z\": 0.01"},
        {-0.001, 0.005, 0, "\"x\": 0, \"y\": 0.01"},
        {-1.005, 2.675, -3, "\"x\": -1, \"y\": 2.68, \"z\": -3"},
    };
    for (const auto& c : cases) {
        auto point = Point3D::create(design, c.x, c.y, c.z);
        EXPECT_EQ(S::pointProperties(*point), c.text) << c.x << ", " << c.y << ", " << c.z;
    }
    // A point can be created with NaN in it, so the check has to happen when its properties are
    // written.
    auto broken = Point3D::create(design, std::numeric_limits<double>::quiet_NaN(), 0, 0);
    EXPECT_THROW(S::pointProperties(*broken), CADCommandLoggerError);
}

}  // namespace
