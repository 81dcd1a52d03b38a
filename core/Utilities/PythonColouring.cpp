/*
 * Turns Python source into coloured spans that count UTF-16 units, although the lexer works on
 * UTF-8. Each line is converted together with a byte-to-unit table, lexed, and its tokens classed;
 * plain ones yield no span. The state of a string left open passes from line to line, so lines
 * must be coloured in order, each with the state the preceding one returned.
 */
#include "Utilities/PythonColouring.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "Utilities/PythonLineLexer.hpp"
#include "Utilities/Utf8.hpp"

namespace brenmoor {

namespace {

// The size is spelled out, so adding a word without raising it fails to compile.
constexpr std::array<std::string_view, 35> kPythonKeywords{
    "and",    "as",   "assert", "async",  "await",    "break", "class", "continue", "def",
    "del",    "elif", "else",   "except", "finally",  "for",   "from",  "global",   "if",
    "import", "in",   "is",     "lambda", "nonlocal", "not",   "or",    "pass",     "raise",
    "return", "try",  "while",  "with",   "yield",    "True",  "False", "None"};

// A line as UTF-8 for the lexer, with the UTF-16 offset of every byte (and
// of the end), so that token offsets map back. A lone surrogate becomes
// U+FFFD, one unit wide as before.
struct Utf8LineWithUnits {
    std::string text;
    // For "é=1" this holds 0, 0, 1, 2, 3: é takes two bytes but one unit, and the last entry is
    // the end.
    std::vector<int> unitAt;
};

Utf8LineWithUnits utf8WithUnits(std::u16string_view line) {
    Utf8LineWithUnits out;
    out.text.reserve(line.size());
    out.unitAt.reserve(line.size() + 1);
    for (std::size_t i = 0; i < line.size();) {
        const char16_t unit = line[i];
        char32_t codePoint = unit;
        std::size_t width = 1;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < line.size() && line[i + 1] >= 0xDC00 && line[i + 1] <= 0xDFFF) {
            // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (line[i + 1] - 0xDC00);
            width = 2;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            codePoint = 0xFFFD;
        }
        const std::size_t before = out.text.size();
        Utf8::append(out.text, codePoint);
        out.unitAt.insert(out.unitAt.end(), out.text.size() - before, static_cast<int>(i));
        i += width;
    }
    out.unitAt.push_back(static_cast<int>(line.size()));
    return out;
}

PythonColourClass tokenColourClass(const std::vector<PythonToken>& tokens, std::size_t index, std::string_view line) {
    const PythonToken& token = tokens[index];
    switch (token.kind) {
        case PythonToken::Kind::comment: return PythonColourClass::comment;
        case PythonToken::Kind::string: return PythonColourClass::string;
        case PythonToken::Kind::number: return PythonColourClass::number;
        case PythonToken::Kind::name:
            if (PythonColouring::isKeyword(token.text(line))) return PythonColourClass::keyword;
            // Keywords are tested first, so the "if" of "if (x)" does not become a call. Only the
            // next token counts, so the f in "def f(x)" is coloured as a call too.
            if (index + 1 < tokens.size() && tokens[index + 1].is(PythonToken::Kind::open, line, "(")) {
                return PythonColourClass::call;
            }
            return PythonColourClass::plain;
        case PythonToken::Kind::open:
        case PythonToken::Kind::close:
        case PythonToken::Kind::dot:
        case PythonToken::Kind::equals:
        case PythonToken::Kind::op:
        case PythonToken::Kind::continuation:
        case PythonToken::Kind::other: return PythonColourClass::plain;
    }
    std::abort();  // every enumerator returns above
}

// Token offsets count from fromByte, while spans count from the start of the line, hence the sums
// below. The nested call passes a null endState, so the state handed to the next line comes from
// lexing the whole line.
void appendColourSpans(const Utf8LineWithUnits& line, std::size_t fromByte, int carriedState,
                       std::vector<PythonColouring::Span>& spans, int* endState) {
    PythonLineLexer lexer;
    lexer.resumeOpenString(carriedState);
    const std::string_view text = std::string_view(line.text).substr(fromByte);
    const auto tokens = lexer.tokenize(text);
    if (endState) *endState = lexer.openStringState();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const PythonToken& token = tokens[i];
        // A one-line literal that never closes is not taken for a string:
        // its quote stays plain and the rest reads as code, so that typing
        // an opening quote does not recolour the rest of the line.
        const bool unterminated = token.kind == PythonToken::Kind::string && !token.closed && !token.triple &&
                                  lexer.openStringState() == 0;
        // A non-zero open state means the string runs on into the next line, and it is then
        // coloured as a string.
        if (unterminated) {
            // Lexes again from just after the quote, with no string open: in x = "print(1 the
            // second pass makes print a call and 1 a number.
            if (!token.continued) appendColourSpans(line, fromByte + token.contentBegin, 0, spans, nullptr);
            continue;
        }
        const PythonColourClass colourClass = tokenColourClass(tokens, i, text);
        if (colourClass == PythonColourClass::plain) continue;
        const int start = line.unitAt[fromByte + token.begin];
        // A token may end where the text does, which is why the table needs its entry past the
        // last byte.
        spans.push_back({start, line.unitAt[fromByte + token.end] - start, colourClass});
    }
}

}  // namespace

bool PythonColouring::isKeyword(std::string_view word) {
    return std::find(kPythonKeywords.begin(), kPythonKeywords.end(), word) != kPythonKeywords.end();
}

PythonColouring::Line PythonColouring::colourLine(std::u16string_view line, int carriedState) {
    Line out;
    appendColourSpans(utf8WithUnits(line), 0, carriedState, out.spans, &out.carriedState);
    return out;
}

std::vector<PythonColouring::Line> PythonColouring::colourText(std::u16string_view text) {
    std::vector<Line> lines;
    int state = initialState;
    for (std::size_t begin = 0;;) {
        // Without a further newline find returns npos, which min turns into the end of the text.
        // An empty text gives one empty line, and "a\n" gives two.
        const std::size_t end = std::min(text.find(u'\n', begin), text.size());
        lines.push_back(colourLine(text.substr(begin, end - begin), state));
        state = lines.back().carriedState;
        if (end == text.size()) break;
        begin = end + 1;
    }
    return lines;
}

std::vector<PythonColourClass> PythonColouring::unitClasses(const Line& line, std::size_t length) {
    std::vector<PythonColourClass> classes(length, PythonColourClass::plain);
    for (const Span& span : line.spans) {
        // The length may be smaller than the coloured line: a span is cut there, and one that
        // starts beyond it writes nothing.
        const auto end = std::min<std::size_t>(length, static_cast<std::size_t>(span.start + span.length));
        for (auto i = static_cast<std::size_t>(span.start); i < end; ++i) classes[i] = span.colourClass;
    }
    return classes;
}

}  // namespace brenmoor
