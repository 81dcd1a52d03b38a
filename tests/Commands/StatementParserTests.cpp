/*
 * Checks how a single line of script text becomes a command, and which exact error text comes back
 * when it does not. Whole lines go through the fixture's statement() and statementFailure()
 * helpers, while argument splitting, the search for the assignment sign, dimension values and name
 * suggestions are called directly. Messages are compared in full, so rewording one in the parser
 * means changing it here as well. Logged warnings pile up within a test, so order matters where
 * they are read.
 */
#include "Commands/CommandStatementParser.hpp"
#include "Commands/FunctionNameSuggestions.hpp"
#include <gtest/gtest.h>

#include "CommandTestSupport.hpp"

using namespace brenmoor;

namespace {
using StatementTest = ParserTest;
using Args = CADCommandParser::ArgumentMap;
}  // namespace

TEST_F(StatementTest, WithSketchForms) {
    EXPECT_EQ(statement("with_sketch(xy)")->as<CADCommand::WithSketch>().planeName, "xy");
    // Blanks just inside the parentheses are dropped before the plane name is stored.
    EXPECT_EQ(statement("with_sketch( front_1 )")->as<CADCommand::WithSketch>().planeName, "front_1");
    EXPECT_EQ(statementFailure("with_sketch(xy):"),
              "Parse error: Invalid with_sketch syntax: legacy 'with_sketch(...):' is no longer supported. Use "
              "'with_sketch(...)' without a colon.");
    // Two words or a quoted text are no plane name. Both get the short message, whereas the
    // trailing colon above earns a hint of its own.
    EXPECT_EQ(statementFailure("with_sketch(x y)"), "Parse error: Invalid with_sketch syntax");
    EXPECT_EQ(statementFailure("with_sketch(\"xy\")"), "Parse error: Invalid with_sketch syntax");
    // A blank before the parenthesis takes the line off the with_sketch path. It is then looked up
    // as an ordinary function, where the name is unknown.
    EXPECT_EQ(statementFailure("with_sketch (xy)"), inFunction("with_sketch", "Unknown function: with_sketch."));
}

TEST_F(StatementTest, StatementShapes) {
    EXPECT_EQ(statement("p1 = point2d(0, 0)")->as<CADCommand::Point2D>().name, "p1");
    EXPECT_EQ(statementFailure("point2d(0, 0)"), inFunction("point2d", "Point2D requires variable assignment"));
    // Text with neither a call nor an assignment gives an empty result instead of an error, so a
    // caller has to test the result before using it.
    EXPECT_FALSE(statement("hello world"));
    EXPECT_FALSE(statement("42"));
    // The equals sign sits inside quotes and parentheses, so it must not turn the line into an
    // assignment.
    EXPECT_EQ(statementFailure("print(\"a=b\")"), inFunction("print", "Unknown function: print. Did you mean: point?"));
    EXPECT_EQ(statementFailure("= point2d(0, 0)"), "Parse error: Invalid assignment syntax");
    EXPECT_EQ(statementFailure("1x = point2d(0, 0)"), "Parse error: Invalid assignment target '1x'");
    EXPECT_EQ(statementFailure("cad.point2d(0, 0)"),
              "Parse error: Invalid function name 'cad.point2d' - must start with letter or underscore and contain "
              "only alphanumeric characters and underscores");
    // Both parentheses are present but in reverse order. Finding one of each is not enough: the
    // argument text would have to start at index 10 and end at index 7.
    EXPECT_EQ(statementFailure("x = point2d)0("),
              "Parse error: Invalid function call syntax: closing parenthesis before opening parenthesis in "
              "'point2d)0('");
    EXPECT_EQ(statementFailure("x = point2d(0"),
              "Parse error: Invalid function call syntax: missing closing parenthesis in 'point2d(0'");
    EXPECT_EQ(statementFailure("(1)"), "Parse error: Empty function name in '(1)'");
    EXPECT_EQ(statementFailure("angleconstraint(l1, l2, 30)"),
              inFunction("angleconstraint",
                         "Legacy constraint alias 'angleconstraint' is no longer supported. Use 'angle' instead."));
    EXPECT_EQ(statementFailure("xyz(1)"), inFunction("xyz", "Unknown function: xyz."));
    EXPECT_EQ(statement("ensure_convergence(whatever)")->kind(), CADCommand::Case::ensureConvergence);
    EXPECT_EQ(statement("component_end()")->kind(), CADCommand::Case::componentEnd);
}

TEST_F(StatementTest, ConstraintFunctionsAndTangentPointsDispatch) {
    // Positional arguments are stored under their index as text. Names stay strings while 10
    // becomes a double, so std::get must ask for the type actually held or it throws.
    const auto constraint = statement("distance(p1, p2, 10)")->as<CADCommand::Constraint>();
    EXPECT_EQ(constraint.type, "distance");
    EXPECT_EQ(std::get<std::string>(constraint.parameters.at("0")), "p1");
    EXPECT_EQ(std::get<std::string>(constraint.parameters.at("1")), "p2");
    EXPECT_EQ(std::get<double>(constraint.parameters.at("2")), 10.0);
    // With a variable in it the expression stays text, and the name k in front does not keep the
    // line from being read as a constraint.
    EXPECT_EQ(
        std::get<std::string>(statement("k = parallel(l1, 2*w)")->as<CADCommand::Constraint>().parameters.at("1")),
        "2*w");
    // The dispatch table wins over the registry for the tangent-point functions.
    EXPECT_EQ(statement("t = circletangentline(c1, l1)")->kind(), CADCommand::Case::circleTangentPoint);
    // Without registry names, a constraint name is an unknown function.
    ConstraintCommandCatalog::setConstraintNameSource(nullptr);
    // This check stays at the end because the name source is cleared by now; the parallel line
    // further up would fail in the same way.
    EXPECT_EQ(statementFailure("parallel(l1, l2)"), inFunction("parallel", "Unknown function: parallel."));
}

TEST_F(StatementTest, DimensionAssignments) {
    // A call on the left of the sign sets a dimension. Its points are stored as p0 and p1 and its
    // value under distance, unlike the plain call distance(p1, p2, 10), whose keys are 0, 1 and 2.
    const auto byName = statement("distance(p1, p2) = d1")->as<CADCommand::Constraint>();
    EXPECT_EQ(byName.type, "distance");
    EXPECT_EQ(std::get<std::string>(byName.parameters.at("p0")), "p1");
    EXPECT_EQ(std::get<std::string>(byName.parameters.at("p1")), "p2");
    EXPECT_EQ(std::get<std::string>(byName.parameters.at("distance")), "d1");
    EXPECT_EQ(std::get<std::string>(
                  statement("distance(p1, p2) = 2*d1 + 3")->as<CADCommand::Constraint>().parameters.at("distance")),
              "2*d1 + 3");
    // The value is parsed even where its text is what gets stored, so a broken one is caught here.
    // In 2** the first star is the operator and the second stands where an operand belongs.
    EXPECT_EQ(
        statementFailure("distance(p1, p2) = 2**"), "Parse error: Invalid dimension value '2**': Unexpected token '*'");
    EXPECT_EQ(statementFailure("distance(p1) = 3"), "Parse error: distance() assignment requires two points");
    EXPECT_EQ(statementFailure("angle(l1) = 3"), "Parse error: angle() assignment requires two lines");
    // parallel is a valid constraint when called, but it has no value to set, so it cannot be an
    // assignment target.
    EXPECT_EQ(
        statementFailure("parallel(l1, l2) = 3"), "Parse error: Unsupported assignment target function 'parallel'");
    EXPECT_EQ(statementFailure("d\")(\" = 3"), "Parse error: Invalid function assignment syntax: d\")(\"");
    // Named arguments are matched by name, so line may come before point. The value lands under
    // distance, not under the function's full name.
    const auto pointLine = statement("pointlinedistance(line=l1, point=p1) = 4")->as<CADCommand::Constraint>();
    EXPECT_EQ(std::get<std::string>(pointLine.parameters.at("point")), "p1");
    EXPECT_EQ(std::get<double>(pointLine.parameters.at("distance")), 4.0);

    // The property picks both the constraint type and the key of its subject: length files l1
    // under line, radius files c1 under circle.
    const auto length = statement("l1.length = 40")->as<CADCommand::Constraint>();
    EXPECT_EQ(length.type, "length");
    EXPECT_EQ(std::get<std::string>(length.parameters.at("line")), "l1");
    EXPECT_EQ(std::get<double>(length.parameters.at("length")), 40.0);
    const auto radius = statement("c1.radius = r")->as<CADCommand::Constraint>();
    EXPECT_EQ(std::get<std::string>(radius.parameters.at("circle")), "c1");
    EXPECT_EQ(std::get<std::string>(radius.parameters.at("radius")), "r");
    EXPECT_EQ(statementFailure("l1.width = 4"), "Parse error: Unsupported property assignment 'width'");
    // A second dot makes the target itself malformed, whereas l1.width is well formed with a
    // property that cannot be set. Hence the two messages.
    EXPECT_EQ(statementFailure("a.b.c = 1"), "Parse error: Invalid property assignment target 'a.b.c'");
    EXPECT_EQ(statementFailure("l1.length = "), "Parse error: Invalid assignment syntax");
}

TEST_F(StatementTest, DimensionValueTokens) {
    EXPECT_EQ(std::get<double>(CommandStatementParser::parseDimensionValueToken(" 1e3 ")), 1000.0);
    EXPECT_EQ(std::get<std::string>(CommandStatementParser::parseDimensionValueToken("width")), "width");
    EXPECT_EQ(std::get<std::string>(CommandStatementParser::parseDimensionValueToken("(a - b) / 2")), "(a - b) / 2");
    // Dimensions are finite: "inf" is a variable name, an overflowing literal no number.
    EXPECT_EQ(std::get<std::string>(CommandStatementParser::parseDimensionValueToken("inf")), "inf");
    // The cases fail at different steps: nothing left after trimming, a literal too large for a
    // double, a product of two variables, and a product of finite numbers, 1e309, that is itself
    // too large.
    for (const auto& [token, message] : std::vector<std::pair<std::string, std::string>>{
             {"  ", "Parse error: Missing dimension value"},
             {"1e999", "Parse error: Invalid dimension value '1e999': Invalid number '1e999'"},
             {"a*b", "Parse error: Invalid dimension value 'a*b': Nonlinear expression is not supported (product of "
                     "variables)"},
             {"1e308 * 10",
              "Parse error: Invalid dimension value '1e308 * 10': Expression value is not a finite number"},
         }) {
        try {
            CommandStatementParser::parseDimensionValueToken(token);
            // Reached when the call did not throw; without it an accepted token would pass
            // unnoticed.
            ADD_FAILURE() << token;
        } catch (const CADCommandError& error) {
            EXPECT_EQ(error.description(), message);
        }
    }
}

TEST_F(StatementTest, ArgumentSplitting) {
    EXPECT_EQ(CommandStatementParser::parseArguments("points=[p1, p2, p3], closed=true"),
              (Args{{"points", "[p1, p2, p3]"}, {"closed", "true"}}));
    EXPECT_EQ(
        CommandStatementParser::parseArguments("a, \"x, y\", b"), (Args{{"0", "a"}, {"1", "\"x, y\""}, {"2", "b"}}));
    // An empty piece is skipped without using up an index, so b gets 1 and not 2.
    EXPECT_EQ(CommandStatementParser::parseArguments("a,,b"), (Args{{"0", "a"}, {"1", "b"}}));
    // Named arguments do not count towards positions: 5 comes second but is the first unnamed one,
    // so its key is 0.
    EXPECT_EQ(CommandStatementParser::parseArguments("center=p1, 5"), (Args{{"center", "p1"}, {"0", "5"}}));
    EXPECT_EQ(CommandStatementParser::parseArguments("k=1, k=2"), (Args{{"k", "2"}}));
    EXPECT_EQ(
        CommandStatementParser::parseArguments("region(loop=[a]), 10"), (Args{{"region(loop", "[a])"}, {"0", "10"}}));
    // An escaped quote does not end the quoted text, so the comma behind it does not split. Pieces
    // keep their leading blank at this level; parseArguments is the one that returns them trimmed.
    EXPECT_EQ(CommandStatementParser::smartSplitArguments("\"a\\\",b\", {x, y}, c"),
              (std::vector<std::string>{"\"a\\\",b\"", " {x, y}", " c"}));
    EXPECT_TRUE(loggedMessages().empty());

    // The last parenthesis closes the call, which leaves a) as the argument text, with the stray
    // sign at index 1. The warning comes although the function is unknown, so splitting happens
    // before the lookup.
    EXPECT_EQ(statementFailure("qqqq(a))"), inFunction("qqqq", "Unknown function: qqqq."));
    EXPECT_EQ(loggedMessages(), std::vector<std::string>{"Unmatched closing parenthesis ')' at position 1."});
    const auto warnings = logged();
    EXPECT_EQ(warnings[0].level, AppLogLevel::warning);
    EXPECT_EQ(warnings[0].category, AppLogCategory::command);

    // Behind an open quote the brackets are plain text, so one warning comes and none about
    // brackets. Adding 1 to begin() skips the entry logged above.
    CommandStatementParser::smartSplitArguments("\"open, [[(({");
    const auto messages = loggedMessages();
    EXPECT_EQ(std::vector<std::string>(messages.begin() + 1, messages.end()),
              (std::vector<std::string>{"Unterminated quote in argument string."}));
    // Kinds are counted separately, not as a nesting: ] closes one of the two [ although ( and {
    // are still open, and } closes the {. One bracket and two parentheses remain.
    CommandStatementParser::smartSplitArguments("[[(({ ]}");
    const auto more = loggedMessages();
    EXPECT_EQ(std::vector<std::string>(more.begin() + 2, more.end()),
              (std::vector<std::string>{"1 unmatched opening bracket(s).", "2 unmatched opening parenthesis(es)."}));
}

TEST_F(StatementTest, TopLevelAssignmentSign) {
    EXPECT_EQ(CommandStatementParser::findTopLevelAssignmentIndex("a = f(b=1)"), 2u);
    EXPECT_EQ(CommandStatementParser::findTopLevelAssignmentIndex("f(b=1)"), std::nullopt);
    // The quoted sign at index 1 is passed over, and the first of the two bare ones, at index 4,
    // is the answer.
    EXPECT_EQ(CommandStatementParser::findTopLevelAssignmentIndex("\"=\" == x"), 4u);
    // Stray closing parentheses must not push the depth below zero, or the sign at index 3 would
    // no longer count as top level.
    EXPECT_EQ(CommandStatementParser::findTopLevelAssignmentIndex(")) = 1"), 3u);
}

TEST_F(StatementTest, Suggestions) {
    // The typed text may sit anywhere within a known name, which is how lin reaches spline2d.
    EXPECT_EQ(FunctionNameSuggestions::suggestions("lin"), (std::vector<std::string>{"line", "line2d", "spline2d"}));
    // Case is ignored and containment works both ways: point2 is part of point2d, and point is
    // part of point2.
    EXPECT_EQ(FunctionNameSuggestions::suggestions("POINT2"), (std::vector<std::string>{"point", "point2d"}));
    EXPECT_EQ(FunctionNameSuggestions::suggestions("extrude_body"), (std::vector<std::string>{"extrude"}));
    EXPECT_TRUE(FunctionNameSuggestions::suggestions("xyz").empty());
    EXPECT_EQ(FunctionNameSuggestions::suggestions("paralel"), (std::vector<std::string>{"parallel"}));
    EXPECT_EQ(FunctionNameSuggestions::suggestions(std::string(100000, 'q') + "line").front(), "line");
    EXPECT_EQ(FunctionNameSuggestions::simpleEditDistance("kitten", "sitting"), 3);
    // The accented letter takes two bytes in UTF-8 but counts as one character, so one
    // substitution is enough; comparing bytes would give 2.
    EXPECT_EQ(FunctionNameSuggestions::simpleEditDistance("äb", "ab"), 1);
}
