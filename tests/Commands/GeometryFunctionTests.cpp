/*
 * Checks how statements for points, lines, circles, ellipses, splines and arcs become typed
 * commands, and which error a malformed call yields. A source line goes through statement() and is
 * read back with as<>(), or goes through statementFailure() and is compared with text built by
 * inFunction() or refusedInFunction(). One spline case skips the statement text and hands
 * GeometryFunctionParsers an argument map directly. Messages are matched in full, so rewording an
 * error means changing it here too.
 */
#include "Commands/GeometryFunctionParsers.hpp"
#include <gtest/gtest.h>

#include "CommandTestSupport.hpp"

using namespace brenmoor;

namespace {
using GeometryTest = ParserTest;
}  // namespace

TEST_F(GeometryTest, PointsAndLines) {
    const auto p3 = statement("p = point(1, 2, 3)")->as<CADCommand::Point3D>();
    EXPECT_EQ((std::array<double, 3>{p3.x, p3.y, p3.z}), (std::array<double, 3>{1, 2, 3}));
    // 1e3 must read as 1000, and the surplus third argument 9 is accepted without an error, since
    // the first two supply x and y.
    const auto p2 = statement("p = point2d(1e3, -0.5, 9)")->as<CADCommand::Point2D>();
    EXPECT_EQ(p2.x, 1000);
    EXPECT_EQ(p2.y, -0.5);
    // End points are kept as the names written. Nothing in the test defines p1 or p2, so parsing a
    // line does not depend on them existing.
    const auto line = statement("l = line2d(p1, p2, construction=True)")->as<CADCommand::Line2D>();
    EXPECT_EQ(line.p1, "p1");
    EXPECT_EQ(line.p2, "p2");
    EXPECT_TRUE(line.isConstruction);
    EXPECT_EQ(statement("l = line(a, b)")->as<CADCommand::Line3D>().p2, "b");

    // Named coordinates (x=1) get the same message as the non-numeric h, and line2d turns down p1=
    // and p2= as well: these arguments are taken by position.
    struct Case {
        const char* text;
        const char* function;
        const char* message;
    } failures[] = {
        {"point(1, 2, 3)", "point", "Point3D requires variable assignment"},
        {"p = point(x=1, y=2, z=3)", "point", "Point3D requires three numeric coordinates"},
        {"p = point(1, 2, h)", "point", "Point3D requires three numeric coordinates"},
        {"p = point2d(1)", "point2d", "Point2D requires two numeric coordinates"},
        {"l = line(a)", "line", "Line3D requires two point references"},
        {"line2d(a, b)", "line2d", "Line2D requires variable assignment"},
        {"l = line2d(p1=a, p2=b)", "line2d", "Line2D requires two point references"},
    };
    for (const auto& f : failures) EXPECT_EQ(statementFailure(f.text), inFunction(f.function, f.message)) << f.text;
    // Unlike h above, nan passes as a number and is then refused for not being finite, with a
    // message that names the parameter x.
    EXPECT_EQ(statementFailure("p = point2d(nan, 1)"),
              refusedInFunction("point2d", "point2d(): x must be a finite number, not nan"));
}

TEST_F(GeometryTest, CirclesEllipsesAndTangentPoints) {
    const auto a = statement("c = circle2d(p1, 5)")->as<CADCommand::Circle2D>();
    const auto b = statement("c = circle2d(center=p1, radius=5)")->as<CADCommand::Circle2D>();
    EXPECT_EQ(a.center, b.center);
    EXPECT_EQ(a.radius, 5);
    EXPECT_EQ(b.radius, 5);
    EXPECT_FALSE(a.isConstruction);
    // Positional and named forms each work alone, but a bare 5 after center= is not taken as the
    // radius. It fails with the same message as a non-numeric radius or an empty call.
    for (const char* text : {"c = circle2d(center=p1, 5)", "c = circle2d(p1, r)", "c = circle2d()"}) {
        EXPECT_EQ(statementFailure(text), inFunction("circle2d", "Circle2D requires center point and radius")) << text;
    }
    // Case does not matter for true, while other words such as 1 or yes give false without an
    // error.
    struct Flag {
        const char* text;
        bool construction;
    } flags[] = {{"True", true}, {"TRUE", true}, {"true", true}, {"1", false}, {"yes", false}};
    for (const auto& f : flags) {
        EXPECT_EQ(statement(std::string("c = circle2d(p1, 5, construction=") + f.text + ")")
                      ->as<CADCommand::Circle2D>()
                      .isConstruction,
                  f.construction)
            << f.text;
    }

    // Positional and named arguments may be mixed when the positional ones come first. Joining the
    // three names checks each field and its place in one comparison.
    const auto e = statement("e = ellipse2d(f1, focus2=f2, point=q)")->as<CADCommand::Ellipse2D>();
    EXPECT_EQ(e.focus1 + e.focus2 + e.point, "f1f2q");
    EXPECT_EQ(statementFailure("e = ellipse2d(f1, f2)"),
              inFunction("ellipse2d", "Ellipse2D requires focus1, focus2, and point"));

    const auto t = statement("t = circletangentline(c1, l1, anchor=(1, 2))")->as<CADCommand::CircleTangentPoint>();
    EXPECT_EQ(t.circle, "c1");
    EXPECT_EQ(t.line, "l1");
    EXPECT_EQ(t.anchor, Eigen::Vector2d(1, 2));
    // The anchor is optional and stays empty when it is not given.
    EXPECT_FALSE(statement("t = circletangentline(circle=c1, line=l1)")->as<CADCommand::CircleTangentPoint>().anchor);
    EXPECT_EQ(statementFailure("circletangentline(circle=c1, line=l1)"),
              inFunction("circletangentline", "circletangentline() must be assigned to a point symbol, e.g. p1 = "
                                              "circletangentline(circle=c1, line=l1)"));
    // Both the line and a valid anchor are lacking here, and the missing line is what gets
    // reported. With the line supplied, the next check reaches the anchor's own format error.
    EXPECT_EQ(statementFailure("t = circletangentline(c1, anchor=(1, 2, 3))"),
              inFunction("circletangentline", "circletangentline() requires circle and line parameters"));
    EXPECT_EQ(statementFailure("t = circletangentline(c1, l1, anchor=(1, 2, 3))"),
              inFunction("circletangentline", "Invalid point format: '(1, 2, 3)'. Expected (x, y)"));
    const auto et = statement("t = ellipsetangentline(ellipse=e1, line=l1)")->as<CADCommand::EllipseTangentPoint>();
    EXPECT_EQ(et.ellipse, "e1");
    EXPECT_EQ(statementFailure("t = ellipsetangentline(e1)"),
              inFunction("ellipsetangentline", "ellipsetangentline() requires ellipse and line parameters"));
    EXPECT_EQ(statementFailure("ellipsetangentline(ellipse=e1, line=l1)"),
              inFunction("ellipsetangentline", "ellipsetangentline() must be assigned to a point symbol, e.g. p1 = "
                                               "ellipsetangentline(ellipse=e1, line=l1)"));
    EXPECT_EQ(statement("t = ellipsetangentline(e1, l1, anchor=(3, -1))")->as<CADCommand::EllipseTangentPoint>().anchor,
              Eigen::Vector2d(3, -1));
}

TEST_F(GeometryTest, SplinesAndArcs) {
    const auto closed = statement("s = spline2d([p1, p2, p3], True)")->as<CADCommand::Spline2D>();
    EXPECT_EQ(closed.points, (std::vector<std::string>{"p1", "p2", "p3"}));
    EXPECT_TRUE(closed.closed);
    EXPECT_EQ(
        statement("s = spline2d(points=[p1, p2, p3], closed=true)")->as<CADCommand::Spline2D>().points.size(), 3u);
    // Positional arguments are keyed by their index as text, so "0" is the point list. The empty
    // item between the two commas is dropped, leaving two points.
    EXPECT_EQ(GeometryFunctionParsers::parseSpline2D("s", {{"0", "p1,,p2"}})->as<CADCommand::Spline2D>().points,
              (std::vector<std::string>{"p1", "p2"}));
    // A list that is present but too short, even an empty one, gets a different message from a
    // call with no list at all, which is checked below.
    for (const char* text : {"s = spline2d([p1])", "s = spline2d([])"}) {
        EXPECT_EQ(statementFailure(text), inFunction("spline2d", "Spline2D requires at least 2 points")) << text;
    }
    EXPECT_EQ(statementFailure("s = spline2d(closed=true)"), inFunction("spline2d", "Spline2D requires points array"));

    const auto arc = statement("a = arc2d(c, s, e, True)")->as<CADCommand::Arc2D>();
    EXPECT_EQ(arc.center + arc.startPoint + arc.endPoint, "cse");
    EXPECT_TRUE(arc.clockwise);
    // The error names the first parameter that is absent: end when two are given, center when none
    // are.
    EXPECT_EQ(statementFailure("a = arc2d(c, s)"), inFunction("arc2d", "arc2d requires end parameter"));
    EXPECT_EQ(statementFailure("a = arc2d()"), inFunction("arc2d", "arc2d requires center parameter"));
    EXPECT_EQ(statementFailure("arc2d(c, s, e)"), inFunction("arc2d", "arc2d requires variable assignment"));
}
