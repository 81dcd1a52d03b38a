/*
 * Feeds damaged, random and oversized text to the script parser and checks that it answers with
 * commands or with one of two error kinds. parseSafely is the shared check for the first two
 * tests, which mutate seed scripts and build extreme shapes. The third builds records with odd
 * object names and looks at the commands that come out, since there a wrong success matters as
 * much as a wrong exception. Logging is switched off in all three tests.
 */
#include <gtest/gtest.h>

#include <random>

#include "CommandTestSupport.hpp"
#include "Utilities/PythonIdentifier.hpp"

using namespace brenmoor;
using namespace std::string_literals;

namespace {

// Outputs that exercise every statement form and record shape; the fuzz
// loop mutates them byte by byte.
const std::vector<std::string> kSeeds{
    "p1 = point2d(0, 0)\np2 = point2d(1, 0)\nl1 = line2d(p1, p2, construction=true)",
    "with_sketch(xy)\nc = circle2d(center=p1, radius=5)\ndistance(p1, p2) = 2*d1 + 3\nl1.length = 40",
    "s = spline2d([p1, p2, p3], closed=true)\nt = circletangentline(c1, l1, anchor=(1, 2))\n# note",
    "a = arc2d(c, s, e, True)\nparallel(l1, l2)\nf(\"x, y\", {a: [1, (2)]})",
    "BMCAD1 {\"op\":\"point2d\",\"name\":\"p1\",\"args\":{\"0\":1,\"1\":2},\"line\":3}\nhello",
    "BMCAD1 {\"op\":\"extrude\",\"name\":\"b\",\"args\":{\"0\":\"s\",\"region\":{\"loop\":[\"l1\",[\"l2\",-1]],"
    "\"holes\":[[\"c1\"]],\"inside\":[5,5]},\"distance\":10}}",
    "BMCAD1 {\"op\":\"update\",\"args\":{\"p1\":{\"x\":2},\"p2\":null}}",
    "BMCAD1 {\"op\":\"with_sketch\",\"args\":{\"0\":\"XY\"}}\r\nBMCAD1 {\"op\":\"distance\",\"args\":{\"0\":\"a\"}}",
    "BMCAD1 {\"op\":\"point2d\",\"name\":\"__import__('os').system('echo INJECTED'); p1\",\"args\":{\"0\":1,\"1\":2}}",
    // A NUL and junk after a record, a byte-order mark before the first line,
    // a region entry with a quote.
    "BMCAD1 {\"op\":\"point2d\",\"name\":\"p1\",\"args\":{\"0\":1,\"1\":2}}\0junk\nBMCAD1 {\"op\":\"x\"}\0"s,
    "\xEF\xBB\xBF"
    "BMCAD1 {\"op\":\"with_sketch\",\"args\":{\"0\":\"xy\"}}\nBMCAD1 {\"op\":\"frob\\u0000\",\"args\":{}}",
    "\xEF\xBB\xBF"
    "p1 = point2d(0, 0)\nl1 = line2d(p1, p2\0)"s,
    "BMCAD1 {\"op\":\"extrude\",\"name\":\"b\",\"args\":{\"0\":\"s\",\"region\":{\"loop\":[\"a\\\"b\",\"l2\"],"
    "\"inside\":[5,5]},\"distance\":10}}",
};

// Parses one output; anything but success, a parse error or a refused value
// fails the test.
void parseSafely(const std::string& output) {
    // A fresh parser for each input keeps one case from influencing the next, so a failing input
    // can be tried alone.
    try {
        CADCommandParser().parseScript(output);
    } catch (const CADCommandError& error) {
        EXPECT_TRUE(error.kind() == CADCommandError::Kind::parseError ||
                    error.kind() == CADCommandError::Kind::invalidValue);
    } catch (const std::exception& error) {
        // The size is reported instead of the text, which may be hundreds of thousands of bytes
        // long or unprintable.
        ADD_FAILURE() << "unexpected " << error.what() << " for input of " << output.size() << " bytes";
    }
}

}  // namespace

class StreamReaderFuzzTest : public ParserTest {};

TEST_F(StreamReaderFuzzTest, ArbitraryBytesGiveCommandsOrParseErrors) {
    AppLogger::setSink(nullptr);  // warnings galore; not what is checked here
    // A fixed seed makes a failure repeatable. The standard defines this generator's output
    // exactly, and plain % avoids the distribution classes, whose results differ between standard
    // libraries.
    std::mt19937_64 random(20240611);
    // These are signs with a meaning in scripts, numbers or JSON, plus the letters of the record
    // prefix, so insertions often hit syntax and not just names.
    const std::string alphabet = "()[]{},=\"\\#:.-+*/ \t\n\rxyp0123456789eEBMCAD1_";
    for (int iteration = 0; iteration < 4000; ++iteration) {
        std::string input = kSeeds[random() % kSeeds.size()];
        // One to eight edits are made. The loop also stops once erasing has emptied the text,
        // because taking % of a size of 0 is undefined.
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const std::size_t at = random() % input.size();
            // Overwriting uses the full byte range, so NUL and broken UTF-8 turn up, while
            // inserting draws from the alphabet above.
            switch (random() % 4) {
                case 0: input[at] = static_cast<char>(random() % 256); break;
                case 1: input.insert(at, 1, alphabet[random() % alphabet.size()]); break;
                case 2: input.erase(at, 1); break;
                // Repeats up to 11 characters taken from somewhere in the same text, which doubles
                // quotes and brackets. substr cuts off at the end of the text and returns a copy,
                // so inserting it into its own source is fine.
                default: input.insert(at, input.substr(random() % input.size(), random() % 12)); break;
            }
        }
        parseSafely(input);
    }
    for (int iteration = 0; iteration < 500; ++iteration) {
        // Pure noise of 0 to 199 bytes, tried once as script text and once behind the record
        // prefix, so that the record reader sees it too.
        std::string input(random() % 200, '\0');
        for (char& c : input) c = static_cast<char>(random() % 256);
        parseSafely(input);
        parseSafely("BMCAD1 " + input);
    }
}

TEST_F(StreamReaderFuzzTest, PathologicalShapesStayBounded) {
    AppLogger::setSink(nullptr);
    // A parser that recurses once per opening sign without a limit would run out of stack at this
    // depth, and that ends the process instead of throwing something parseSafely could catch.
    const std::string deep(200000, '(');
    parseSafely("x = f" + deep);
    parseSafely("distance(p1, p2) = " + deep + "1");
    parseSafely("BMCAD1 {\"op\":\"point2d\",\"args\":{\"0\":" + std::string(100000, '[') + "}}");
    // Nesting is far shallower here, 300 levels, and sits in the region argument of an extrude
    // instead of a point's coordinate.
    parseSafely("BMCAD1 {\"op\":\"extrude\",\"args\":{\"region\":" + std::string(300, '[') + "}}");
    // Long but flat shapes follow: an unknown name of 300000 letters, a run of empty arguments,
    // and many blank lines before a single statement. They would expose work that grows much
    // faster than the input.
    parseSafely(std::string(300000, 'q') + "(1)");
    parseSafely("x = point2d(" + std::string(300000, ',') + ")");
    parseSafely(std::string(100000, '\n') + "x = 5");
}

TEST_F(StreamReaderFuzzTest, OnlyPythonNamesNameObjects) {
    AppLogger::setSink(nullptr);
    std::mt19937_64 random(20261213);
    // Pieces of names, of code and of text that must never pass as a name.
    const std::vector<std::string> pieces{"p",
                                          "_",
                                          "1",
                                          "größe",
                                          "e\u0301",
                                          "\U0001D465",
                                          " ",
                                          ";",
                                          "(",
                                          ")",
                                          "'",
                                          "\"",
                                          "\\",
                                          "=",
                                          "#",
                                          "\n",
                                          ".",
                                          "import",
                                          "__import__",
                                          "class",
                                          "\u2028",
                                          "\u00B2",
                                          std::string(1, '\0'),
                                          "\xff",
                                          "\u200b"};
    for (int iteration = 0; iteration < 3000; ++iteration) {
        // One to five pieces are joined. Some results are proper names, such as p followed by _,
        // so acceptance is exercised along with refusal.
        std::string name;
        const int count = 1 + static_cast<int>(random() % 5);
        for (int k = 0; k < count; ++k) name += pieces[random() % pieces.size()];
        std::string json;
        try {
            json = nlohmann::json(name).dump(-1, ' ', iteration % 2 == 0);
        } catch (const nlohmann::json::exception&) {
            continue;  // not UTF-8: the module never prints such a record
        }
        const std::string record = "BMCAD1 {\"op\":\"point2d\",\"name\":" + json + ",\"args\":{\"0\":1,\"1\":2}}";
        try {
            // Refusing the record is a valid outcome, and so is accepting it; what must not happen
            // is a command whose name Python would not take as an identifier.
            const auto commands = CADCommandParser().parseScript(record);
            for (const auto& command : commands) {
                if (const auto produced = command.producedName()) {
                    EXPECT_TRUE(PythonIdentifier::isName(*produced)) << *produced;
                }
            }
        } catch (const CADCommandError& error) {
            EXPECT_TRUE(error.kind() == CADCommandError::Kind::parseError ||
                        error.kind() == CADCommandError::Kind::invalidValue);
        }
    }
}
