#include <gtest/gtest.h>

#include <string>

#include "Utilities/PythonColouring.hpp"

using namespace brenmoor;

namespace {

// One letter per UTF-16 unit: . plain, k keyword, c call, n number, s string, # comment.
std::string colourLetters(const std::vector<PythonColourClass>& classes) {
    static constexpr char letters[] = {'.', 'k', 'c', 'n', 's', '#'};
    std::string out;
    for (PythonColourClass colourClass : classes) out += letters[static_cast<int>(colourClass)];
    return out;
}

// The letters of each line of a text, from the initial state.
std::vector<std::string> colourLettersOfText(const std::u16string& text) {
    std::vector<std::string> out;
    const auto lines = PythonColouring::colourText(text);
    std::size_t begin = 0;
    for (const auto& line : lines) {
        const std::size_t end = std::min(text.find(u'\n', begin), text.size());
        out.push_back(colourLetters(PythonColouring::unitClasses(line, end - begin)));
        begin = end + 1;
    }
    return out;
}

}  // namespace

TEST(PythonColouringTest, ClassesFollowPythonsTokens) {
    struct Case {
        std::u16string line;
        std::string classes;
    };
    const std::vector<Case> cases = {
        {u"if (x):", "kk....."},
        {u"def area(r):", "kkk.cccc...."},
        {u"class Part(Base):", "kkkkk.cccc......."},
        {u"cad.sketch (", "....cccccc.."},
        {u"print('a # b')", "ccccc.sssssss."},
        {u"# it's 'quoted'", "###############"},
        {u"0x1F 2.5E+10 42 3.14 1e-3", "nnnn.nnnnnnn.nn.nnnn.nnnn"},
        {u"1_000 3. .5 x1", "nnnnn.nn.nn..."},
        {u"True iffy None none format", "kkkk......kkkk............"},
        {u"self.x = -y  # done", ".............######"},
        {u"f\"{x}\" + rb'a'", "ssssss...sssss"},
        // A literal that never closes is no string; the code after its quote still reads as code.
        {u"'abc", "...."},
        {u"'if x # c", ".kk...###"},
        // A character outside the BMP takes two units.
        {u"\U0001F600 if f(1)", "...kk.c.n."},
        {u"", ""},
    };
    for (const auto& [line, classes] : cases) {
        const auto colours = PythonColouring::colourLine(line, PythonColouring::initialState);
        EXPECT_EQ(colourLetters(PythonColouring::unitClasses(colours, line.size())), classes)
            << std::string(line.begin(), line.end());
        EXPECT_EQ(colours.carriedState, PythonColouring::initialState);
    }
}

TEST(PythonColouringTest, StringsAndLinesCarryOver) {
    // A triple-quoted span is a string across its lines, keywords and numbers inside it too;
    // a call's parenthesis on the next line does not make a call.
    EXPECT_EQ(colourLettersOfText(u"s = b\"\"\"a\nif 3\nz\"\"\" + 1\nfoo\n(1)"),
              (std::vector<std::string>{"....sssss", "ssss", "ssss...n", "...", ".n."}));
    // A backslash continues a one-line literal onto the next line.
    EXPECT_EQ(colourLettersOfText(u"x = 'a\\\nb' if"), (std::vector<std::string>{"....sss", "ss.kk"}));
}

TEST(PythonColouringTest, OpeningQuotesRecolourEveryLineBelowAndClosingRestores) {
    std::u16string body;
    for (int i = 0; i < 5000; ++i) body += u"x = 1\n";
    const auto plain = PythonColouring::colourText(body);
    const auto opened = PythonColouring::colourText(u"\"\"\"" + body);
    const auto closed = PythonColouring::colourText(u"\"\"\"\"\"\"" + body);
    ASSERT_EQ(opened.size(), plain.size());
    EXPECT_EQ(colourLetters(PythonColouring::unitClasses(opened[4999], 5)), "sssss");
    EXPECT_NE(opened[4999].carriedState, PythonColouring::initialState);
    EXPECT_EQ(colourLetters(PythonColouring::unitClasses(closed[4999], 5)), "....n");
    EXPECT_EQ(closed[4999].carriedState, PythonColouring::initialState);
    EXPECT_EQ(colourLetters(PythonColouring::unitClasses(plain[4999], 5)), "....n");
}
