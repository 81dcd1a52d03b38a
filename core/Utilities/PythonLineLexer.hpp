#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brenmoor {

// One token of a physical script line; offsets are bytes of that line.
struct PythonToken {
    enum class Kind {
        name,          // Python's identifier rule, keywords included
        number,        // 12, 1.5e-3, 0x1F, 2j
        string,        // a literal or the part of one that stands on this line
        comment,       // "#" to the end of the line
        open,          // ( [ {
        close,         // ) ] }
        dot,           // . (not the ellipsis)
        equals,        // a single "=" (not ==, <=, +=, := ...)
        op,            // every other operator or delimiter, one token each
        continuation,  // a backslash ending the line
        other,         // a character Python does not accept here
    };
    // A replacement field of an f-string: the byte range of its expression.
    struct Field {
        std::size_t begin;
        std::size_t end;
    };

    Kind kind = Kind::other;
    std::size_t begin = 0;
    std::size_t end = 0;
    // Brackets open before the token (across the lines before it), and the
    // innermost of them ('(', '[', '{'; 0 at the top level).
    int depth = 0;
    char enclosing = 0;

    // Strings only: the text between the quotes on this line, the quote
    // character, and the prefix's meaning.
    std::size_t contentBegin = 0;
    std::size_t contentEnd = 0;
    char quote = 0;
    bool triple = false;
    bool raw = false;
    bool bytes = false;
    bool formatted = false;
    // The literal began on an earlier line / ends on this one.
    bool continued = false;
    bool closed = false;
    std::vector<Field> fields;

    std::string_view text(std::string_view line) const { return line.substr(begin, end - begin); }
    std::string_view content(std::string_view line) const {
        return line.substr(contentBegin, contentEnd - contentBegin);
    }
    bool is(Kind k, std::string_view line, std::string_view spelling) const {
        return kind == k && text(line) == spelling;
    }
    // Neither a comment nor a line continuation.
    bool significant() const { return kind != Kind::comment && kind != Kind::continuation; }
};

// Splits Python source into tokens one physical line at a time, carrying
// what a logical line carries from one physical line to the next: open
// brackets, a triple-quoted (or backslash-continued) string, a backslash
// continuation. Script rewrites walk these tokens instead of bytes, so that
// names inside strings, comments, attributes and keyword arguments are told
// apart from uses of a variable.
class PythonLineLexer {
public:
    std::vector<PythonToken> tokenize(std::string_view line);

    // The logical line goes on past the line tokenized last.
    bool continues() const { return !brackets_.empty() || inString_ || backslash_; }
    int depth() const { return static_cast<int>(brackets_.size()); }

    // The literal left open by the line tokenized last (triple-quoted, or
    // continued by a backslash), packed into a small integer, 0 for none; and
    // its restoration before the next line. Only an open literal changes how
    // the next line is read, so an editor keeps this per line and re-reads a
    // line from the state of the line above. Brackets are not carried.
    int openStringState() const;
    void resumeOpenString(int state);

    // The tokens of a single line read on its own (a fresh lexer).
    static std::vector<PythonToken> tokenizeLine(std::string_view line);
    // The tokens of an f-string field's expression, with offsets in the line.
    static std::vector<PythonToken> fieldTokens(std::string_view line, const PythonToken::Field& field);
    // The value of a complete, non-raw, non-bytes string literal's content
    // with its escapes undone (\\ \' \" \n \r \t \xHH \uXXXX \UXXXXXXXX; others stay).
    static std::string unescaped(std::string_view content);

private:
    struct OpenString {
        char quote = 0;
        bool triple = false;
        bool raw = false;
        bool bytes = false;
        bool formatted = false;
    };

    std::size_t scanString(std::string_view line, std::size_t i, PythonToken& token);
    void push(std::vector<PythonToken>& tokens, PythonToken token);

    std::string brackets_;
    bool inString_ = false;
    OpenString open_;
    bool backslash_ = false;
};

}  // namespace brenmoor
