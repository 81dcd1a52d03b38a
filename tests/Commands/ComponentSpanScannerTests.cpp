/*
 * Turns script lines into command lists and checks how the scanner divides them into component
 * blocks. A block is reported as its name with a first and last index, and the same blocks are
 * also flattened into a set of the indices they cover. A block can further be reduced to a hash,
 * and the tests compare hashes of lists that differ in one known respect.
 */
#include <gtest/gtest.h>

#include "CommandTestSupport.hpp"
#include "Commands/CommandStatementParser.hpp"
#include "Commands/ComponentSpanScanner.hpp"

using namespace brenmoor;

namespace {

using ScannedSpan = ComponentSpanScanner::Span;
using SpanScanTest = ParserTest;

// The parse result is dereferenced unchecked, so the text must be a line that yields a command.
CADCommand spanScanParsed(const std::string& text) { return *CommandStatementParser::parseCommand(text); }

// Keeps one command per line, so an index in an expected span is also the index of the script
// line.
std::vector<CADCommand> spanScanList(const std::vector<std::string>& lines) {
    std::vector<CADCommand> commands;
    for (const auto& line : lines) commands.push_back(spanScanParsed(line));
    return commands;
}

}  // namespace

// Spans are zero-based and include both ends. In the third case the begin at 2 falls inside block
// a and the end at 3 closes a, so the end at 4 has nothing left to close and stays out of the set.
TEST_F(SpanScanTest, BlocksNestNeitherNorCloseTwice) {
    struct Case {
        const char* label;
        std::vector<std::string> lines;
        std::vector<ScannedSpan> spans;
        std::vector<std::size_t> inside;
    } cases[] = {
        {"empty list", {}, {}, {}},
        {"no block", {"p = point2d(0, 0)", "component_end()"}, {}, {}},
        {"inner begin and second end ignored",
         {"component_begin(name=a)", "b = extrude(s, region=region(loop=[l1]), distance=5)", "component_begin(name=b)",
          "component_end()", "component_end()"},
         {{"a", 0, 3}},
         {0, 1, 2, 3}},
        {"unclosed block runs to the last command",
         {"p = point2d(0, 0)", "q = point2d(1, 0)", "component_begin(name=k)", "r = point2d(2, 0)",
          "s = point2d(3, 0)"},
         {{"k", 2, 4}},
         {2, 3, 4}},
        {"two blocks in order",
         {"component_begin(name=a)", "component_end()", "p = point2d(0, 0)", "component_begin(name=b)",
          "q = point2d(1, 0)", "component_end()"},
         {{"a", 0, 1}, {"b", 3, 5}},
         {0, 1, 3, 4, 5}},
        {"lone begin at the end", {"p = point2d(0, 0)", "component_begin(name=z)"}, {{"z", 1, 1}}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto commands = spanScanList(c.lines);
        EXPECT_EQ(ComponentSpanScanner::spans(commands), c.spans);
        const auto inside = ComponentSpanScanner::spanIndexSet(commands);
        EXPECT_EQ(inside, std::unordered_set<std::size_t>(c.inside.begin(), c.inside.end()));
    }
}

TEST_F(SpanScanTest, SpanHashFollowsTheBlockNotItsSurroundings) {
    // The extrusion reads w, which is defined outside the block; that lets the test change the
    // producer while the block's own text stays the same.
    const std::vector<std::string> block{
        "component_begin(name=a)", "b = extrude(s, region=region(loop=[l1]), distance=w)", "component_end()"};
    auto withPrefix = [&](const std::vector<std::string>& prefix) {
        auto lines = prefix;
        lines.insert(lines.end(), block.begin(), block.end());
        return spanScanList(lines);
    };
    // One command precedes the block here and two in the next list, so the block covers 1 to 3 and
    // then 2 to 4. A hash that took in absolute indices would differ.
    const auto first = withPrefix({"w = variable(5, fixed=true)"});
    const auto second = withPrefix({"w = variable(7, fixed=true)", "p = point2d(0, 0)"});
    const auto firstSpan = ComponentSpanScanner::spans(first).at(0);
    const auto secondSpan = ComponentSpanScanner::spans(second).at(0);
    // The producer of w changed and the block moved: the block itself did not.
    EXPECT_EQ(ComponentSpanScanner::spanHash(first, firstSpan), ComponentSpanScanner::spanHash(second, secondSpan));
    EXPECT_EQ(ComponentSpanScanner::spanHash(first, firstSpan), ComponentSpanScanner::spanHash(first, firstSpan));

    // Each entry changes one thing: the component name, the distance, the loop element, the
    // produced name, or the number of commands in the block.
    const std::vector<std::string> edits[] = {
        {"component_begin(name=c)", block[1], block[2]},
        {block[0], "b = extrude(s, region=region(loop=[l1]), distance=6)", block[2]},
        {block[0], "b = extrude(s, region=region(loop=[l2]), distance=w)", block[2]},
        {block[0], "k = extrude(s, region=region(loop=[l1]), distance=w)", block[2]},
        {block[0], block[1], "p = point2d(0, 0)", block[2]},
    };
    for (const auto& edited : edits) {
        // There is no prefix here, so the block starts at index 0; at(0) throws if the scanner
        // finds no span.
        const auto commands = spanScanList(edited);
        EXPECT_NE(ComponentSpanScanner::spanHash(commands, ComponentSpanScanner::spans(commands).at(0)),
                  ComponentSpanScanner::spanHash(first, firstSpan))
            << edited[1];
    }
}
