/*
 * Checks how the text a script prints becomes CAD commands. A stream that holds a BMCAD1 record is
 * read in record mode, where records become commands and other text goes to the log; a stream
 * without one is read as plain statements. The tests cover the choice of mode, the rendering of
 * JSON arguments as text for the parsers, and the exact wording and line numbers of failures. The
 * last ones run the parser on several threads and under a decimal-comma locale and expect
 * unchanged results.
 */
#include "Commands/CommandRecordReader.hpp"
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <thread>

#include "CommandTestSupport.hpp"
#include "Utilities/CommandText.hpp"

using namespace brenmoor;

namespace {
using StreamReaderTest = ParserTest;

// With start position 0, rfind tries a match at index 0 alone, so this is a prefix test that
// doesn't scan the whole text.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
}  // namespace

TEST_F(StreamReaderTest, RecordModeLogsOtherOutputAndReadsRecords) {
    const auto commands = parse("hello\n\nBMCAD1 {\"op\":\"point2d\",\"name\":\"p1\",\"args\":{\"0\":1,\"1\":2}}");
    ASSERT_EQ(commands.size(), 1u);
    const auto& point = commands[0].as<CADCommand::Point2D>();
    EXPECT_EQ(point.name, "p1");
    EXPECT_EQ(point.x, 1);
    EXPECT_EQ(point.y, 2);
    const auto entries = logged();
    // One entry although two lines precede the record: the blank line is not logged.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Script output: hello");
    EXPECT_EQ(entries[0].level, AppLogLevel::info);
    EXPECT_EQ(entries[0].category, AppLogCategory::script);
}

TEST_F(StreamReaderTest, AnIndentedRecordSwitchesTheWholeStream) {
    // The first line is a valid statement, but the record after it puts the whole stream in record
    // mode, so the line is logged and makes no command. The mode therefore has to be settled
    // before any line is interpreted.
    const auto commands = parse("p9 = point2d(0, 0)\n   BMCAD1 {\"op\":\"ensure_convergence\",\"args\":{}}");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].kind(), CADCommand::Case::ensureConvergence);
    EXPECT_EQ(loggedMessages(), std::vector<std::string>{"Script output: p9 = point2d(0, 0)"});
    EXPECT_TRUE(parse("").empty());
}

TEST_F(StreamReaderTest, TextGluedBeforeARecordIsOutputAndTheRecordACommand) {
    // What a script writes without ending its line (a child process, a write
    // below sys.stdout) may stand before a record on the record's line.
    const std::string sketch = "BMCAD1 {\"op\":\"with_sketch\",\"args\":{\"0\":\"xy\"}}";
    const std::string markInName = "BMCAD1 {\"op\":\"with_sketch\",\"args\":{\"0\":\"BMCAD1 {\"}}";
    struct Case {
        std::string output;
        std::string plane;
        std::vector<std::string> logged;
    };
    const std::vector<Case> cases = {
        {"working" + sketch, "xy", {"Script output: working"}},
        {"a\nx " + sketch + "\nb", "xy", {"Script output: a", "Script output: x", "Script output: b"}},
        // The glued text holds the mark itself.
        {"say BMCAD1 {x" + sketch, "xy", {"Script output: say BMCAD1 {x"}},
        // The record holds the mark in a text.
        {"x" + markInName, "BMCAD1 {", {"Script output: x"}},
    };
    for (const auto& [output, plane, expected] : cases) {
        // The fixture's log grows through the whole test, so the size taken here marks where this
        // case's messages begin.
        const auto before = loggedMessages().size();
        const auto commands = parse(output);
        ASSERT_EQ(commands.size(), 1u) << output;
        EXPECT_EQ(commands[0].as<CADCommand::WithSketch>().planeName, plane) << output;
        const auto messages = loggedMessages();
        EXPECT_EQ(
            std::vector<std::string>(messages.begin() + static_cast<std::ptrdiff_t>(before), messages.end()), expected)
            << output;
    }
    const auto failure = parseFailure("p = 1\nworking BMCAD1 {oops");
    EXPECT_TRUE(startsWith(failure, "Parse error: Output line 2: invalid command JSON (")) << failure;
    EXPECT_NE(failure.find("Line content: 'working BMCAD1 {oops'"), std::string::npos) << failure;
}

TEST_F(StreamReaderTest, RecordFailuresNameTheirLine) {
    // A record that carries a line field is reported by that script line. Without one, as in the
    // next case, the position in the output is used.
    EXPECT_EQ(parseFailure("BMCAD1 {\"op\":\"frobnicate\",\"args\":{},\"line\":12}"),
              "Parse error: Script line 12: Parse error: Unknown function: frobnicate.");
    EXPECT_EQ(parseFailure("x\nBMCAD1 {\"op\":\"frobnicate\",\"args\":{}}"),
              "Parse error: Output line 2: Parse error: Unknown function: frobnicate.");

    const std::string missingArgs = "BMCAD1 {\"op\":\"point2d\",\"name\":\"p\",\"line\":40}";
    const auto failure = parseFailure("a\nb\n" + missingArgs);
    EXPECT_TRUE(startsWith(failure, "Parse error: Output line 3: invalid command JSON (")) << failure;
    EXPECT_NE(failure.find(")\nLine content: '" + missingArgs + "'"), std::string::npos) << failure;

    // One wrong shape each: a numeric op, a list for args, a text for line, broken JSON, a record
    // that isn't an object, and a numeric name.
    for (const std::string bad : {"BMCAD1 {\"op\":1,\"args\":{}}", "BMCAD1 {\"op\":\"x\",\"args\":[]}",
                                  "BMCAD1 {\"op\":\"x\",\"args\":{},\"line\":\"4\"}", "BMCAD1 {oops", "BMCAD1 [1]",
                                  "BMCAD1 {\"op\":\"x\",\"name\":3,\"args\":{}}"}) {
        EXPECT_TRUE(startsWith(parseFailure(bad), "Parse error: Output line 1: invalid command JSON (")) << bad;
    }
}

TEST_F(StreamReaderTest, ARecordLineHoldingNulIsRefusedAndShownWithEscapes) {
    const std::string record = "BMCAD1 {\"op\":\"point2d\",\"name\":\"p1\",\"args\":{\"0\":1,\"1\":2}}";
    // The explicit lengths are needed: built from a plain C string, each of these would end at its
    // first NUL and the case would test nothing.
    for (const std::string& junk : {std::string("\0junk", 5), std::string("\0", 1), std::string(" \0 ", 3)}) {
        const auto failure = parseFailure("x\n" + record + junk);
        EXPECT_TRUE(
            startsWith(failure, "Parse error: Output line 2: invalid command JSON (the record holds a NUL character)"))
            << failure;
        // The message must hold no raw NUL, because code that treats it as a C string would cut it
        // off there.
        EXPECT_EQ(failure.find('\0'), std::string::npos);
    }
    EXPECT_NE(parseFailure(record + std::string("\0junk", 5)).find("Line content: '" + record + "\\0junk'"),
              std::string::npos);
    // Text read from inside a record keeps its NUL, and error texts show it.
    EXPECT_EQ(parseFailure("BMCAD1 {\"op\":\"frob\\u0000nicate\",\"args\":{}}"),
              "Parse error: Output line 1: Parse error: Unknown function: frob\\0nicate.");
    // The length 19 counts the NUL: nine characters before it and nine after. A plain statement
    // goes through the same escaping of error text as a record.
    EXPECT_EQ(parseFailure(std::string("p1 = frob\0nicate(1)", 19)).find('\0'), std::string::npos);
}

TEST_F(StreamReaderTest, AByteOrderMarkBeforeTheFirstLineIsSkipped) {
    // Python writes one under PYTHONIOENCODING=utf-8-sig.
    const std::string bom = "\xEF\xBB\xBF";
    const auto records = parse(bom + "BMCAD1 {\"op\":\"with_sketch\",\"args\":{\"0\":\"xy\"}}\n" +
                               "BMCAD1 {\"op\":\"point2d\",\"name\":\"p1\",\"args\":{\"0\":1,\"1\":2}}");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].as<CADCommand::WithSketch>().planeName, "xy");
    // The mark must not hide the first statement in text mode either, or with_sketch would be read
    // as an unknown name.
    const auto statements = parse(bom + "with_sketch(xy)\np1 = point2d(0, 0)");
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[0].kind(), CADCommand::Case::withSketch);
    // Only at the very start: elsewhere it is text of the line, which here
    // stands before a record.
    const auto before = loggedMessages().size();
    EXPECT_EQ(parse("BMCAD1 {\"op\":\"ensure_convergence\",\"args\":{}}\n" + bom +
                    "BMCAD1 {\"op\":\"ensure_convergence\",\"args\":{}}")
                  .size(),
              2u);
    ASSERT_EQ(loggedMessages().size(), before + 1);
    EXPECT_EQ(loggedMessages().back(), "Script output: " + bom);
}

TEST_F(StreamReaderTest, StrayClosingsAreListedTenTimesThenCounted) {
    // The first of the 100001 parentheses closes point2d, which leaves 100000 unmatched. Ten are
    // logged one by one and a summary follows, making 11 messages, so broken input can't flood the
    // log.
    parseFailure("p = point2d(0, 0" + std::string(100001, ')'));
    std::vector<std::string> closings;
    for (const auto& message : loggedMessages()) {
        // The first letter is left out so that the search finds both the capitalised single
        // messages and the lower-case summary.
        if (message.find("nmatched closing") != std::string::npos) closings.push_back(message);
    }
    ASSERT_EQ(closings.size(), 11u);
    EXPECT_EQ(closings[0], "Unmatched closing parenthesis ')' at position 4.");
    EXPECT_EQ(
        closings[10], "100000 unmatched closing brackets, parentheses and braces in all; the first 10 are listed.");
}

TEST_F(StreamReaderTest, RecordOpsWithSketchAliasesAndConstraints) {
    // The plane name keeps its upper case, and the name field has no effect on this op.
    EXPECT_EQ(parse("BMCAD1 {\"op\":\"with_sketch\",\"name\":\"ignored\",\"args\":{\"0\":\"XY\"}}")[0]
                  .as<CADCommand::WithSketch>()
                  .planeName,
              "XY");
    EXPECT_EQ(parseFailure("BMCAD1 {\"op\":\"with_sketch\",\"args\":{\"0\":3}}"),
              "Parse error: Output line 1: Parse error: with_sketch requires a plane name");
    EXPECT_EQ(parseFailure("BMCAD1 {\"op\":\"radiusconstraint\",\"args\":{},\"line\":2}"),
              "Parse error: Script line 2: Parse error: Legacy constraint alias 'radiusconstraint' is no longer "
              "supported. Use 'radius' instead.");

    const auto commands =
        parse("BMCAD1 {\"op\":\"distance\",\"name\":\"d\",\"args\":{\"0\":\"p1\",\"1\":\"p2\",\"2\":10.5,\"3\":null}}");
    const auto& constraint = commands[0].as<CADCommand::Constraint>();
    EXPECT_EQ(constraint.type, "distance");
    // Four arguments go in and the null one is dropped, leaving the keys 0, 1 and 2. The remaining
    // keys are not renumbered.
    ASSERT_EQ(constraint.parameters.size(), 3u) << "null arguments never reach the parsers";
    EXPECT_EQ(std::get<std::string>(constraint.parameters.at("0")), "p1");
    EXPECT_EQ(std::get<double>(constraint.parameters.at("2")), 10.5);
}

TEST_F(StreamReaderTest, RendersJsonValuesAsArgumentText) {
    using nlohmann::json;
    // Whole doubles lose their fraction (3.0 gives 3), and null gives empty text but keeps its
    // place in a list. In these cases an outer list gets square brackets and a list inside another
    // value gets parentheses, the script's form for a point. Object keys come out sorted. The last
    // number is 2^64 - 1, too large for a signed 64-bit integer, and is rendered as a double.
    struct Case {
        json value;
        std::string text;
    } cases[] = {
        {true, "true"},
        {false, "false"},
        {-12, "-12"},
        {3.0, "3"},
        {2.5, "2.5"},
        {1e20, "1e+20"},
        {"p1", "p1"},
        {nullptr, ""},
        {json::parse("[[0, 0], [10, 5.5]]"), "[(0, 0), (10, 5.5)]"},
        {json::parse("[\"a\", null, \"b\"]"), "[a, , b]"},
        {json::parse("{\"y\": 2, \"x\": [1, true]}"), "{x: (1, true), y: 2}"},
        {json::parse("18446744073709551615"), "1.8446744073709552e+19"},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandRecordReader::renderNDJSONValue(c.value, false), c.text) << c.value;

    // A loop entry is either a name or a pair of name and direction. A negative direction becomes
    // a minus sign before the name, so ["l2", -1] gives -l2, which the region parser reads as
    // reversed.
    EXPECT_EQ(CommandRecordReader::renderRegionArgument(
                  json::parse(R"({"loop": ["l1", ["l2", -1], "l3"], "holes": [["c1"]], "inside": [5, 5]})")),
              "region(loop=[l1, -l2, l3], holes=[[c1]], inside=(5, 5))");
    EXPECT_EQ(CommandRecordReader::renderRegionArgument(json::object()), "region()");
    // Just the sign of the direction counts: -0.5 reverses b, while 1 and 0.0 don't. A direction
    // that isn't a number leaves d forward, and an entry that is no pair, such as 7, is rendered
    // as it stands.
    EXPECT_EQ(
        CommandRecordReader::renderLoopEntryList(json::parse(R"([["a", 1], ["b", -0.5], ["c", 0.0], ["d", "x"], 7])")),
        "[a, -b, c, d, 7]");
}

TEST_F(StreamReaderTest, TextModeCommentsContextAndFailures) {
    const auto commands = parse("# setup\n\np1 = point2d(0, 0)\nhello world\nwith_sketch(xy)");
    // Five lines give three commands: the comment is kept as a command, while the blank line and
    // the line hello world give none.
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].as<CADCommand::Comment>().text, "# setup");
    EXPECT_EQ(commands[2].as<CADCommand::WithSketch>().planeName, "xy");

    EXPECT_EQ(parseFailure("p1 = point2d(0, 0)\np2 = point2d(1, 0)\nl1 = point2(p1)"),
              "Parse error: Line 3: Parse error: Error in function 'point2': Parse error: Unknown function: point2. "
              "Did you mean: point, point2d?\nLine content: 'l1 = point2(p1)'\nRecent context: Defined geometry: p1, "
              "Defined geometry: p2");

    // Only the last three context entries; none at all gives no context line.
    EXPECT_EQ(parseFailure("with_sketch(xy)\na = point2d(0, 0)\nb = point2d(0, 0)\nc = point2d(0, 0)\nx = 5"),
              "Parse error: Line 5: Parse error: Invalid function call syntax: missing opening parenthesis in '5'"
              "\nLine content: 'x = 5'\nRecent context: Defined geometry: a, Defined geometry: b, Defined geometry: c");
    // The quoted line is trimmed, and the Recent context part is missing since no geometry was
    // defined before the failure.
    EXPECT_EQ(parseFailure("  x = 5  "),
              "Parse error: Line 1: Parse error: Invalid function call syntax: missing opening parenthesis in '5'"
              "\nLine content: 'x = 5'");
    // A carriage return and line feed each end a line.
    EXPECT_TRUE(startsWith(parseFailure("a = point2d(0, 0)\r\nx = 5"), "Parse error: Line 3: "));
}

TEST_F(StreamReaderTest, UpdateRecordsBecomePositionalObjectArguments) {
    // The null entry p0 must disappear and not become an object with no changes. The other two
    // keep their names although the parser receives them by position.
    const auto commands = parse(R"(BMCAD1 {"op":"update","args":{"p2":{"y":0.5},"p1":{"x":2},"p0":null}})");
    ASSERT_EQ(commands.size(), 1u);
    const auto& changes = commands[0].as<CADCommand::UpdateObjects>().changes;
    EXPECT_EQ(
        changes, (std::map<std::string, std::map<std::string, double>>{{"p1", {{"x", 2}}}, {"p2", {{"y", 0.5}}}}));
}

TEST_F(StreamReaderTest, RegionRecordsReachTheBodyParsers) {
    const auto commands = parse(
        R"(BMCAD1 {"op":"extrude","name":"b","args":{"0":"s","region":{"loop":["l1",["l2",-1],"l3"],"holes":[["c1"]],"inside":[5,5]},"distance":10}})"
        "\n"
        R"(BMCAD1 {"op":"multi_loft","name":"m","args":{"planes":["a","b"],"regions":[{"loop":["x"]},3,{"loop":[["y",1]]}]}})");
    ASSERT_EQ(commands.size(), 2u);
    const auto& extrude = commands[0].as<CADCommand::Extrude>();
    // The flag in each entry is the reversed flag, so the direction -1 on l2 arrives as true. This
    // follows a region through its rendering to text and its parsing back.
    EXPECT_EQ(extrude.regionIntent, RegionIntent({{"l1", false}, {"l2", true}, {"l3", false}},
                                                 std::vector<RegionIntent::Loop>{{{"c1", false}}}, {{5, 5}}));
    EXPECT_EQ(std::get<double>(extrude.distance), 10);
    const auto& loft = commands[1].as<CADCommand::MultiLoft>();
    EXPECT_EQ(loft.planeNames, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(loft.regionIntents.size(), 2u) << "non-object list entries are dropped";
    // The second intent comes from the third list entry, because the number 3 between them is
    // dropped.
    EXPECT_EQ(loft.regionIntents[1].outerLoop()[0].name, "y");
}

TEST_F(StreamReaderTest, ARegionThatDoesNotReadCompletelyFailsTheParse) {
    // Names the scripting module refuses in lists; a record holding one
    // anyway must not lose the entries or the witness point after it.
    for (const std::string name : {"a\\\"b", "x)", "l2]", "a\\\\"}) {
        const std::string record =
            "BMCAD1 {\"op\":\"extrude\",\"name\":\"b\",\"args\":{\"0\":\"xy\",\"region\":{\"loop\":[\"l1\",\"" + name +
            "\"],\"inside\":[1,2]},\"distance\":10}}";
        const auto failure = parseFailure(record);
        EXPECT_NE(failure.find("region does not read completely: region(loop=[l1, "), std::string::npos)
            << name << ": " << failure;
    }
    const std::string loft =
        R"(BMCAD1 {"op":"loft","name":"f","args":{"start_plane":"xy","start_region":{"loop":["l1"]},)"
        R"("end_plane":"yz","end_region":{"loop":["a\"b","l2"],"inside":[1,2]}}})";
    // start_region is well formed, so the message has to name end_region for the user to know
    // which of the two to mend.
    EXPECT_NE(parseFailure(loft).find("end_region does not read completely"), std::string::npos) << parseFailure(loft);
}

namespace {
// Every command of a parse as its opcode and content tokens, for comparing parses.
std::vector<std::string> summary(const std::vector<CADCommand>& commands) {
    std::vector<std::string> lines;
    for (const auto& command : commands) {
        std::string line = command.opcode();
        for (const auto& token : command.contentTokens()) line += " " + token;
        lines.push_back(std::move(line));
    }
    return lines;
}

// Eight statements of different kinds, with decimals, a negative number, an exponent, an
// expression and a region. A parser that read numbers by the current locale would change the
// summary of this script.
const std::string kMixedScript =
    "with_sketch(xy)\np1 = point2d(1.5, -2.25)\np2 = point2d(1e3, 0.5)\nl1 = line2d(p1, p2)\n"
    "distance(p1, p2) = 2.5 * w + 0.75\nb = extrude(s, region=region(loop=[l1, -l2], inside=(0.5, 1.5)), "
    "distance=12.5, twist=7.5)\nupdate(p1: {x: 0.25, y: 3.5})\nparallel(l1, l2)";
}  // namespace

TEST_F(StreamReaderTest, ParsesOnSeveralThreadsAtOnce) {
    const auto expected = summary(parse(kMixedScript));
    ASSERT_EQ(expected.size(), 8u);
    // The vector gets its full size before a thread starts and isn't resized later, so the
    // reference each thread captures stays valid. Each thread writes its own element, which needs
    // no lock.
    std::vector<std::vector<std::string>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&result] {
            // A parser is built for each call, so the threads share no parser object. What they do
            // share is the state behind it, such as the constraint names and the log sink.
            for (int round = 0; round < 20; ++round) result = summary(CADCommandParser().parseScript(kMixedScript));
        });
    }
    // The joins must come before the comparison, which reads what the threads wrote.
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

TEST_F(StreamReaderTest, NumbersReadTheSameUnderADecimalCommaLocale) {
    const auto expected = summary(parse(kMixedScript));
    // Copied into a string because a later setlocale call may overwrite the buffer it returned.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // A default-constructed std::locale is a copy of the current global one, kept here for
    // restoring it.
    const std::locale previousGlobal;
    // Which locales are installed depends on the system, so the first that loads is used. If none
    // does, the C locale stays as it was and the C++ facet below still tests stream formatting.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) break;
    }
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The locale takes ownership of the facet and deletes it, so there is no matching delete here.
    std::locale::global(std::locale(std::locale::classic(), new Comma));
    const auto underComma = summary(parse(kMixedScript));
    const auto point = CommandText::parseNumber("1.5");
    // Both locales are restored before the expectations run, so other tests and failure output
    // don't see the comma. The C locale comes last because installing a named C++ global locale
    // also sets the C one.
    std::locale::global(previousGlobal);
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(underComma, expected);
    EXPECT_EQ(point, 1.5);
}
