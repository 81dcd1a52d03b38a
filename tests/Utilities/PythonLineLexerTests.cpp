/*
 * Checks how single lines of Python are cut into tokens and how an open construct carries over to
 * the next line. Tokens refer to positions in their line, so the helpers take the line along with
 * the tokens and spell each one as "kind:text" for comparison. Most tests use the static
 * tokenizeLine on a line by itself. The last one feeds lines in order to one lexer object, whose
 * state links them.
 */
#include <gtest/gtest.h>

#include "Utilities/PythonLineLexer.hpp"

using namespace brenmoor;
using Kind = PythonToken::Kind;

namespace {

// "kind:text" of every token, for compact expectations.
std::vector<std::string> spelled(std::string_view line, const std::vector<PythonToken>& tokens) {
    // Indexed by the numeric value of the token's kind, so the order must match the enumerators of
    // PythonToken::Kind.
    static const char* names[] = {
        "name", "number", "string", "comment", "open", "close", "dot", "equals", "op", "cont", "other"};
    std::vector<std::string> out;
    for (const auto& token : tokens) {
        // The line must be the one that was tokenized, since the text is looked up in it.
        out.push_back(std::string(names[static_cast<int>(token.kind)]) + ":" + std::string(token.text(line)));
    }
    return out;
}

std::vector<std::string> spelled(std::string_view line) { return spelled(line, PythonLineLexer::tokenizeLine(line)); }

TEST(PythonLineLexerTest, TokensOfOneLine) {
    struct Case {
        const char* line;
        std::vector<std::string> tokens;
    };
    // Only a lone "=" is "equals"; "==", "<=", "+=" and ":=" are operators. In 1e-5 the sign
    // belongs to the exponent, but in 0x1e+5 the e is a hex digit, so the number ends before the
    // plus. Letters such as rb join a string only when a quote follows, so br and rf alone are
    // names.
    const std::vector<Case> cases = {
        {"größe1 = e1*2", {"name:größe1", "equals:=", "name:e1", "op:*", "number:2"}},
        {"f(radius=r, x==1, y<=2, z+=3)",
         {"name:f", "open:(", "name:radius", "equals:=", "name:r", "op:,", "name:x", "op:==", "number:1", "op:,",
          "name:y", "op:<=", "number:2", "op:,", "name:z", "op:+=", "number:3", "close:)"}},
        {"a.b # c \"d\"", {"name:a", "dot:.", "name:b", "comment:# c \"d\""}},
        {"x = 1e-5 + 0x1e+5 + .5j + 1_000",
         {"name:x", "equals:=", "number:1e-5", "op:+", "number:0x1e", "op:+", "number:5", "op:+", "number:.5j", "op:+",
          "number:1_000"}},
        {R"(s = 'a\'b' + "c#d" + rb'\x' + F"{x}" + u"é")",
         {"name:s", "equals:=", R"(string:'a\'b')", "op:+", "string:\"c#d\"", "op:+", R"(string:rb'\x')", "op:+",
          "string:F\"{x}\"", "op:+", "string:u\"é\""}},
        {"br = rf", {"name:br", "equals:=", "name:rf"}},
        {"x = ...", {"name:x", "equals:=", "op:..."}},
        {"a := b -> c", {"name:a", "op::=", "name:b", "op:->", "name:c"}},
        {"x = $ \\", {"name:x", "equals:=", "other:$", "cont:\\"}},
        {"\U0001D465 = 1", {"name:\U0001D465", "equals:=", "number:1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(spelled(c.line), c.tokens) << c.line;
}

TEST(PythonLineLexerTest, StringsKnowTheirContentAndPrefix) {
    const std::string line = R"(a = r'x\'y' + b"\"" + 'open)";
    const auto tokens = PythonLineLexer::tokenizeLine(line);
    // Seven tokens: a, =, a string, +, a string, +, a string. The size is asserted first because
    // the checks below index into them.
    ASSERT_EQ(tokens.size(), 7u);
    EXPECT_TRUE(tokens[2].raw);
    EXPECT_EQ(tokens[2].content(line), R"(x\'y)");
    EXPECT_TRUE(tokens[4].bytes);
    // content() leaves out prefix and quotes but keeps the escapes as written; decoding is a
    // separate step, unescaped().
    EXPECT_EQ(tokens[4].content(line), R"(\")");
    EXPECT_FALSE(tokens[6].closed);  // unterminated: to the line's end
    EXPECT_EQ(tokens[6].content(line), "open");
    // An unknown escape such as \q keeps its backslash, as in Python.
    EXPECT_EQ(PythonLineLexer::unescaped(R"(a\"b\\c\n\x41\u00e9\U0001d465\q)"), "a\"b\\c\nAé\U0001D465\\q");
}

TEST(PythonLineLexerTest, FormattedStringFieldsAreCode) {
    const std::string line = R"(f"{w} {{w}} {w!r:>{n}} {d['k']:{w}.2f} {a!=b}")";
    const auto tokens = PythonLineLexer::tokenizeLine(line);
    ASSERT_EQ(tokens.size(), 1u);
    std::vector<std::string> fields;
    // Field positions count from the start of the line, not of the string.
    for (const auto& field : tokens[0].fields) fields.emplace_back(line.substr(field.begin, field.end - field.begin));
    // Doubled braces are literal text and give no field. The conversion !r and the format after
    // the colon are left out, but a field nested in that format is listed after its outer one:
    // {w!r:>{n}} gives w, then n. The != in a!=b is not taken for a conversion.
    EXPECT_EQ(fields, (std::vector<std::string>{"w", "w", "n", "d['k']", "w", "a!=b"}));
    const auto inner = PythonLineLexer::fieldTokens(line, tokens[0].fields[3]);
    EXPECT_EQ(spelled(line, inner), (std::vector<std::string>{"name:d", "open:[", "string:'k'", "close:]"}));
}

TEST(PythonLineLexerTest, StateCarriesOverPhysicalLines) {
    // One lexer serves all the lines, and they must be passed in order, as each starts in the
    // state the previous one left.
    PythonLineLexer lexer;
    const std::vector<std::string> lines = {
        "b = cad.extrude(\"xy\", r,",  // an open call
        "    w, [1,",                  // and a list in it
        "    2])",                     // both closed
        "s = \"\"\"doc w",             // a triple-quoted string
        "still 'doc' w",               //
        "end\"\"\" + w \\",            // closed; a backslash continues the line
        "    + 1",                     //
        "x = 2",
    };
    std::vector<bool> continues;
    std::vector<std::vector<PythonToken>> tokens;
    for (const auto& line : lines) {
        tokens.push_back(lexer.tokenize(line));
        // Read after each line: it tells whether the next line still belongs to the same statement
        // or string.
        continues.push_back(lexer.continues());
    }
    EXPECT_EQ(continues, (std::vector<bool>{true, true, false, true, true, true, false, false}));
    // The first token here is w, inside the call opened on the line before.
    EXPECT_EQ(tokens[1][0].enclosing, '(');
    EXPECT_EQ(tokens[1][0].depth, 1);
    // The innermost open bracket counts: the list was opened inside the call, and the 2 stands in
    // the list.
    EXPECT_EQ(tokens[2][0].enclosing, '[');
    EXPECT_EQ(spelled(lines[4], tokens[4]), (std::vector<std::string>{"string:still 'doc' w"}));
    // continued tells that the string began on an earlier line, closed whether it ends on this
    // one. A middle line such as this has the first without the second, and the quotes around doc
    // do not end it.
    EXPECT_TRUE(tokens[4][0].continued);
    EXPECT_FALSE(tokens[4][0].closed);
    EXPECT_EQ(
        spelled(lines[5], tokens[5]), (std::vector<std::string>{"string:end\"\"\"", "op:+", "name:w", "cont:\\"}));
    EXPECT_TRUE(tokens[5][0].closed);
    // With the brackets closed, the depth is back at zero and nothing leaks into the next
    // statement.
    EXPECT_EQ(tokens[7][0].depth, 0);
}

}  // namespace
