/*
 * Pins the exact Python text produced when a library part is added to a script: an import, a
 * factory call bound to a variable, and an instance line. The builders take names, argument text
 * and the current script, and leave out the import when the script already holds it as a line of
 * its own. Names that Python cannot use as identifiers, and values that would break the line, must
 * throw with an exact message. The tests work on strings alone, so they need no files or set-up.
 */
#include <functional>
#include <gtest/gtest.h>

#include "ComponentLibrary/LibraryInsertionService.hpp"

using namespace brenmoor;
using Lines = std::vector<std::string>;

namespace {

TEST(LibraryInsertionLines, FactoryLinesWithTheImportOnlyWhenMissing) {
    const std::vector<LibraryFactoryArgument> arguments{{"teeth", "24"}, {"module", "2.5"}};
    // The wildcard import already in the script is a different line, so all three lines come back.
    // Arguments follow cad in the vector's order, and their value text is written as given,
    // without added quotes.
    EXPECT_EQ(LibraryInsertionService::scriptLines(
                  "shapes", "gear", "spur_gear", arguments, "part3", "inst4", "from brenmoorcad import *\n"),
              (Lines{"from lib.shapes.gear import spur_gear", "part3 = spur_gear(cad, teeth=24, module=2.5)",
                     "inst4 = cad.instance(part3)"}));

    // Spaces, tabs and CRLF line ends around an existing import do not hide it. A trailing remark
    // or a leading # makes it another line, so the import is written again.
    const struct {
        std::optional<std::string> script;
        bool importWritten;
    } scripts[] = {
        {std::nullopt, true},
        {"x = 1\n  \tfrom lib.shapes.gear import spur_gear\t \n", false},
        {"x = 1\r\nfrom lib.shapes.gear import spur_gear\r\n", false},
        {"from lib.shapes.gear import spur_gear  # gears\n", true},
        {"# from lib.shapes.gear import spur_gear\n", true},
    };
    for (const auto& s : scripts) {
        const auto lines =
            LibraryInsertionService::scriptLines("shapes", "gear", "spur_gear", {}, "part", "inst", s.script);
        EXPECT_EQ(lines.size(), s.importWritten ? 3u : 2u) << s.script.value_or("no script");
        // Counted from the end because the import may be absent: the call is at index 1 of three
        // lines but at index 0 of two.
        EXPECT_EQ(lines[lines.size() - 2], "part = spur_gear(cad)");
    }

    // A standalone module is imported by its bare name, without the lib prefix. The label value is
    // already a Python literal with its own quotes and escapes, so it must pass through unchanged.
    EXPECT_EQ(LibraryInsertionService::standaloneFactoryLines(
                  "bracket", "bracket", {{"label", "\"top \\\"A\\\"\""}}, "part1", "inst1", std::nullopt),
              (Lines{"from bracket import bracket", "part1 = bracket(cad, label=\"top \\\"A\\\"\")",
                     "inst1 = cad.instance(part1)"}));
}

TEST(LibraryInsertionLines, ComponentFileLines) {
    EXPECT_EQ(LibraryInsertionService::standaloneFixedInstanceLines(
                  "bracket", "Bracket", "inst2", "from brenmoorcad import *\nimport bracket\n"),
              Lines{"inst2 = cad.instance(\"Bracket\")"});
    // Unlike an argument value, the component name is raw text that the builder quotes itself. The
    // final backslash must be doubled, or it would escape the closing quote.
    EXPECT_EQ(LibraryInsertionService::standaloneFixedInstanceLines("bracket", "Say \"hi\"\\", "inst2", std::nullopt),
              (Lines{"import bracket", "inst2 = cad.instance(\"Say \\\"hi\\\"\\\\\")"}));
}

TEST(LibraryInsertionLines, ContainsLineComparesTrimmedLines) {
    // Only the lines of the text are trimmed, so a sought line with a leading space is never
    // found. A lone CR and U+2028 end a line too, while CRLF is a single break and leaves no empty
    // line between x and y. The accented pair shows that composed and decomposed spellings of one
    // letter match.
    const struct {
        std::string line;
        std::optional<std::string> text;
        bool found;
    } cases[] = {
        {"import a", std::nullopt, false},
        {"import a", "x\n\t import a  \ny", true},
        {"import a", "x\rimport a\ry", true},
        {"import a", "x\xE2\x80\xA8import a", true},
        {" import a", " import a\n", false},
        {"", "x\n   \ny", true},
        {"", "x\r\ny", false},
        {"import caf\xC3\xA9", "import cafe\xCC\x81\n", true},
        {"import a", "import ab\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LibraryInsertionService::containsLine(c.line, c.text), c.found)
            << "'" << c.line << "' in " << c.text.value_or("no text");
    }
}

TEST(LibraryInsertionLines, NamesAndValuesThatCannotStandInALineAreRefused) {
    // Turns a refusal into its message and a normal return into "no error", so that both compare
    // as plain strings.
    const auto refusal = [](auto build) {
        try {
            build();
        } catch (const LibraryInsertionError& error) {
            return error.description();
        }
        return std::string("no error");
    };
    namespace S = LibraryInsertionService;
    // Reserved words such as class and None are refused like malformed names, and the message
    // tells which role the name had.
    const struct {
        std::function<void()> build;
        std::string message;
    } cases[] = {
        {[] { S::scriptLines("my-lib", "gear", "spur", {}, "p", "i", std::nullopt); },
         "Library folder 'my-lib' is not a Python name; rename it to use its parts."},
        {[] { S::scriptLines("class", "gear", "spur", {}, "p", "i", std::nullopt); },
         "Library folder 'class' is not a Python name; rename it to use its parts."},
        {[] { S::scriptLines("shapes", "2gear", "spur", {}, "p", "i", std::nullopt); },
         "Module file '2gear.py' is not a Python name; rename it to use its parts."},
        {[] { S::standaloneFixedInstanceLines("my part", "Part", "i", std::nullopt); },
         "Module file 'my part.py' is not a Python name; rename it to use its parts."},
        {[] { S::scriptLines("shapes", "gear", "spur;x", {}, "p", "i", std::nullopt); },
         "Factory 'spur;x' is not a Python name."},
        {[] { S::standaloneFactoryLines("gear", "spur", {}, "None", "i", std::nullopt); },
         "Variable 'None' is not a Python name."},
        {[] { S::standaloneFixedInstanceLines("gear", "Gear", "a b", std::nullopt); },
         "Variable 'a b' is not a Python name."},
        {[] {
             // Written out unchecked, this name would give teeth=1, x=2, which is two arguments
             // instead of one.
             S::scriptLines("shapes", "gear", "spur", {{"teeth=1, x", "2"}}, "p", "i", std::nullopt);
         },
         "Parameter 'teeth=1, x' is not a Python name."},
        {[] {
             // This value would close the call early and put a second statement on the next line.
             S::scriptLines("shapes", "gear", "spur", {{"teeth", "24)\nimport os"}}, "p", "i", std::nullopt);
         },
         "The value of teeth holds a line break; write it on one line."},
        {[] {
             // U+2029 counts as a line break as well, even at the very end of a value.
             S::scriptLines("shapes", "gear", "spur", {{"teeth", "2\xE2\x80\xA9"}}, "p", "i", std::nullopt);
         },
         "The value of teeth holds a line break; write it on one line."},
        {[] {
             // The explicit length keeps the NUL in the string; built from the literal alone, the
             // value would end after the 2.
             S::scriptLines("shapes", "gear", "spur", {{"teeth", std::string("2\0", 2)}}, "p", "i", std::nullopt);
         },
         "The value of teeth holds a NUL character."},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.build), c.message);
    // Python identifiers may hold letters beyond ASCII. The literals are split because a hex
    // escape takes in every hex digit after it, and e is one. Index 1 is the factory call, after
    // the import.
    EXPECT_EQ(S::scriptLines("g\xC3\xA9om", "roue",
                             "dent\xC3\xA9"
                             "e",
                             {{"n", "[1, 2]"}}, "p", "i", std::nullopt)[1],
              "p = dent\xC3\xA9"
              "e(cad, n=[1, 2])");
}

}  // namespace
