/*
 * Cuts a physical line into tokens in one pass from left to right. tokenize chooses a branch by
 * the character at hand and gives literals to scanString, which gives f-string fields to
 * scanField; push stamps the finished token with the bracket depth. The open brackets and the open
 * literal outlive a call, so the lines of a text go through one lexer in order, or have the open
 * literal put back by resumeOpenString first. Fields are recorded as byte ranges only, and
 * fieldTokens reads them later with a fresh lexer.
 */
#include "Utilities/PythonLineLexer.hpp"

#include <array>

#include "Utilities/PythonIdentifier.hpp"
#include "Utilities/Utf8.hpp"

namespace brenmoor {

namespace {

using Kind = PythonToken::Kind;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiWord(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isQuote(char c) { return c == '"' || c == '\''; }

// Longest first, so that "**=" is one token and a single "=" stands alone.
constexpr std::array<std::string_view, 25> kOperators{
    "**=", "//=", ">>=", "<<=", "...", "==", "!=", "<=", ">=", ":=", "->", "+=", "-=",
    "*=",  "/=",  "%=",  "&=",  "|=",  "^=", "@=", "**", "//", "<<", ">>", "=",
};

// Whether the string's closing quote(s) stand at i.
bool closesAt(std::string_view line, std::size_t i, char quote, bool triple) {
    // i must lie inside the line. A triple closer needs its three quotes together on this line, so
    // one or two quotes inside a triple-quoted literal stay content.
    if (line[i] != quote) return false;
    if (!triple) return true;
    return i + 2 < line.size() && line[i + 1] == quote && line[i + 2] == quote;
}

// The length of a string prefix (r, b, f, u and their pairs, any case) at i
// that a quote follows; 0 when none.
std::size_t stringPrefixLength(std::string_view line, std::size_t i) {
    // The letters count only when a quote follows them directly: rb"x" gives 2, while bar stops at
    // the "a" and gives 0, so that it is read as a name.
    std::size_t n = 0;
    bool r = false, b = false, f = false, u = false;
    while (i + n < line.size() && n < 2) {
        const char c = static_cast<char>(line[i + n] | 0x20);
        bool& seen = c == 'r' ? r : c == 'b' ? b : c == 'f' ? f : u;
        if ((c != 'r' && c != 'b' && c != 'f' && c != 'u') || seen) break;
        seen = true;
        ++n;
    }
    if (n == 0 || i + n >= line.size() || !isQuote(line[i + n])) return 0;
    // u stands alone; b and f do not combine.
    if ((u && n > 1) || (b && f)) return 0;
    return n;
}

// The end of an f-string replacement field whose expression starts at i (just
// after its "{"), recording the expression and those of fields nested in its
// format part (after ":"). Stops at the line's end when the field does not close.
std::size_t scanField(std::string_view line, std::size_t i, char quote, bool triple,
                      std::vector<PythonToken::Field>& fields) {
    const std::size_t begin = i;
    int nesting = 0;
    std::size_t expressionEnd = std::string_view::npos;
    while (i < line.size()) {
        const char c = line[i];
        // The outer literal's closing quote is tested before anything else, so an unfinished field
        // cannot run past the end of its string.
        if (closesAt(line, i, quote, triple)) break;
        // Brackets, colons and braces inside an inner string must not count, so it is skipped as a
        // whole.
        if (isQuote(c)) {  // a string inside the expression
            const char inner = c;
            ++i;
            while (i < line.size() && line[i] != inner && !closesAt(line, i, quote, triple)) {
                i += line[i] == '\\' ? 2 : 1;
            }
            if (i < line.size() && line[i] == inner) ++i;
            continue;
        }
        // The three bracket kinds share one counter. It keeps the colon of x[1:2] and the braces
        // of a dict inside the expression; only at nesting 0 do "}", ":" and "!" end it.
        if (c == '(' || c == '[' || c == '{') ++nesting;
        if ((c == ')' || c == ']') && nesting > 0) --nesting;
        if (c == '}') {
            if (nesting == 0) break;
            --nesting;
        }
        // "!" begins a conversion such as !r, but "!=" is a comparison and stays in the
        // expression.
        if (nesting == 0 && (c == ':' || (c == '!' && (i + 1 >= line.size() || line[i + 1] != '=')))) break;
        ++i;
    }
    expressionEnd = i;
    // Recorded before the format part is read, so an outer field precedes those nested in it:
    // {d['a']:>{w}} records d['a'], then w.
    fields.push_back({begin, expressionEnd});
    if (i < line.size() && line[i] == '!') {
        while (i < line.size() && line[i] != ':' && line[i] != '}' && !closesAt(line, i, quote, triple)) ++i;
    }
    if (i < line.size() && line[i] == ':') {
        ++i;
        while (i < line.size() && line[i] != '}' && !closesAt(line, i, quote, triple)) {
            // The nested call returns just past its own "}", so the next "}" seen here closes the
            // outer field.
            i = line[i] == '{' ? scanField(line, i + 1, quote, triple, fields) : i + 1;
        }
    }
    if (i < line.size() && line[i] == '}') ++i;
    return i;
}

// Gives -1 for a character that is no hex digit, which unescaped takes as a broken escape.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    const char lower = static_cast<char>(c | 0x20);
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

}  // namespace

// Depth is read from the bracket stack at this moment, so the order of push and stack change
// matters. In f(a) both brackets get depth 0 and "a" gets 1, because "(" is pushed before it is
// stacked and ")" after the stack is popped.
void PythonLineLexer::push(std::vector<PythonToken>& tokens, PythonToken token) {
    token.depth = static_cast<int>(brackets_.size());
    token.enclosing = brackets_.empty() ? 0 : brackets_.back();
    tokens.push_back(std::move(token));
}

// Scans string content from i (after the opening quotes, or the line's start
// for a literal continued from above) to just past the closing quotes, or to
// the line's end; records the content, the fields and whether it closed.
std::size_t PythonLineLexer::scanString(std::string_view line, std::size_t i, PythonToken& token) {
    token.contentBegin = i;
    // Copied from the lexer's state, not read from the line, since a continued literal has its
    // prefix and opening quote on an earlier line.
    token.quote = open_.quote;
    token.triple = open_.triple;
    token.raw = open_.raw;
    token.bytes = open_.bytes;
    token.formatted = open_.formatted;
    while (i < line.size()) {
        if (closesAt(line, i, open_.quote, open_.triple)) {
            token.contentEnd = i;
            token.closed = true;
            inString_ = false;
            return i + (open_.triple ? 3 : 1);
        }
        const char c = line[i];
        if (c == '\\') {
            // A backslash keeps the next character from closing the literal,
            // also in a raw one; at the line's end it continues the literal.
            if (i + 1 == line.size()) {
                token.contentEnd = line.size();
                inString_ = true;
                return line.size();
            }
            i += 2;
            continue;
        }
        if (open_.formatted && c == '{') {
            // A doubled "{{" stands for a literal brace and opens no field.
            if (i + 1 < line.size() && line[i + 1] == '{') {
                i += 2;
                continue;
            }
            // When the field stops at the closing quote, the returned offset points at that quote
            // and the next round closes the literal.
            i = scanField(line, i + 1, open_.quote, open_.triple, token.fields);
            continue;
        }
        ++i;
    }
    token.contentEnd = line.size();
    // Only a triple-quoted literal runs on over a line break by itself.
    inString_ = open_.triple;
    return line.size();
}

std::vector<PythonToken> PythonLineLexer::tokenize(std::string_view line) {
    std::vector<PythonToken> tokens;
    // A backslash joins only the line it ends, so it is cleared here, while brackets and an open
    // literal carry over.
    backslash_ = false;
    std::size_t i = 0;
    // The rest of an open literal comes first, since its text must not be read as code. An empty
    // line inside a triple-quoted literal still gives an empty string token.
    if (inString_) {
        PythonToken token;
        token.kind = Kind::string;
        token.continued = true;
        token.begin = 0;
        token.end = scanString(line, 0, token);
        push(tokens, std::move(token));
        // token has been moved into the list, so its end is read back from there.
        i = tokens.back().end;
    }
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\f') {
            ++i;
            continue;
        }
        PythonToken token;
        token.begin = i;
        if (c == '#') {
            token.kind = Kind::comment;
            token.end = line.size();
        } else if (c == '\\' && i + 1 == line.size()) {
            token.kind = Kind::continuation;
            token.end = line.size();
            backslash_ = true;
        } else if (const std::size_t prefix = isQuote(c) ? 0 : stringPrefixLength(line, i); isQuote(c) || prefix > 0) {
            // Starts from cleared flags so that the last literal's prefix does not leak into this
            // one. This branch stands before the name branch, which would otherwise take the
            // prefix as a name.
            open_ = OpenString{};
            for (std::size_t k = i; k < i + prefix; ++k) {
                const char p = static_cast<char>(line[k] | 0x20);
                open_.raw = open_.raw || p == 'r';
                open_.bytes = open_.bytes || p == 'b';
                open_.formatted = open_.formatted || p == 'f';
            }
            std::size_t q = i + prefix;
            open_.quote = line[q];
            // Two quotes alone are an empty literal: for "" this is false, and scanString closes
            // at the second quote with no content.
            open_.triple = q + 2 < line.size() && line[q + 1] == open_.quote && line[q + 2] == open_.quote;
            token.kind = Kind::string;
            token.end = scanString(line, q + (open_.triple ? 3 : 1), token);
        } else if (isDigit(c) || (c == '.' && i + 1 < line.size() && isDigit(line[i + 1]))) {
            // In a hex number "e" is a digit, so a sign after it is an operator: 0x1e+5 gives
            // three tokens, 1e+5 only one.
            const bool radix = c == '0' && i + 1 < line.size() &&
                               std::string_view("xXoObB").find(line[i + 1]) != std::string_view::npos;
            std::size_t k = i + 1;
            while (k < line.size()) {
                const char d = line[k];
                const bool sign = (d == '+' || d == '-') && !radix && (line[k - 1] == 'e' || line[k - 1] == 'E');
                // Letters, digits, "_" and dots all extend the number, which covers 1_000, 3. and
                // 2j without checking that the form is valid.
                if (!isAsciiWord(d) && d != '.' && !sign) break;
                ++k;
            }
            token.kind = Kind::number;
            token.end = k;
        } else if (const std::size_t length = PythonIdentifier::identifierLength(line, i); length > 0) {
            token.kind = Kind::name;
            token.end = i + length;
        } else if (c == '(' || c == '[' || c == '{') {
            token.kind = Kind::open;
            token.end = i + 1;
            push(tokens, std::move(token));
            brackets_ += c;
            i = tokens.back().end;
            continue;
        } else if (c == ')' || c == ']' || c == '}') {
            // A closing bracket with nothing open leaves the stack empty; pop_back on an empty
            // string would be undefined.
            if (!brackets_.empty()) brackets_.pop_back();
            token.kind = Kind::close;
            token.end = i + 1;
        } else {
            // Kind::other also marks that no listed operator has matched yet; the single
            // characters are tried only then.
            token.kind = Kind::other;
            for (std::string_view op : kOperators) {
                if (line.substr(i).starts_with(op)) {
                    token.kind = op == "=" ? Kind::equals : Kind::op;
                    token.end = i + op.size();
                    break;
                }
            }
            if (token.kind == Kind::other) {
                if (c == '.') {
                    token.kind = Kind::dot;
                } else if (std::string_view("+-*/%@&|^~<>,:;!").find(c) != std::string_view::npos) {
                    token.kind = Kind::op;
                }
                // Takes a whole UTF-8 character, so that the next token does not begin in the
                // middle of one. decode has to move next forward, or the outer loop would not end.
                std::size_t next = i;
                Utf8::decode(line, next);
                token.end = next;
            }
        }
        push(tokens, std::move(token));
        i = tokens.back().end;
    }
    return tokens;
}

namespace {
// The open bit keeps a plain double-quoted literal continued by a backslash (1) apart from no
// literal (0). An open f''' literal packs to 1 + 2 + 4 + 32 = 39.
enum OpenStringBits : int {
    kOpenBit = 1,
    kSingleQuoteBit = 2,
    kTripleBit = 4,
    kRawBit = 8,
    kBytesBit = 16,
    kFormattedBit = 32
};
}  // namespace

int PythonLineLexer::openStringState() const {
    if (!inString_) return 0;
    return kOpenBit | (open_.quote == '\'' ? kSingleQuoteBit : 0) | (open_.triple ? kTripleBit : 0) |
           (open_.raw ? kRawBit : 0) | (open_.bytes ? kBytesBit : 0) | (open_.formatted ? kFormattedBit : 0);
}

// Call it before tokenize. State 0 leaves open_ as it was, which does no harm because a new
// literal resets it; brackets are not touched.
void PythonLineLexer::resumeOpenString(int state) {
    inString_ = (state & kOpenBit) != 0;
    if (!inString_) return;
    open_.quote = (state & kSingleQuoteBit) != 0 ? '\'' : '"';
    open_.triple = (state & kTripleBit) != 0;
    open_.raw = (state & kRawBit) != 0;
    open_.bytes = (state & kBytesBit) != 0;
    open_.formatted = (state & kFormattedBit) != 0;
}

std::vector<PythonToken> PythonLineLexer::tokenizeLine(std::string_view line) {
    return PythonLineLexer().tokenize(line);
}

// Offsets come back relative to the field and are shifted by its start: in a field at 5, a token
// at 0 to 1 becomes 5 to 6. Inner fields are shifted too, so they can be passed here again with
// the same line. Depth counts from the field, not from the brackets around the literal.
std::vector<PythonToken> PythonLineLexer::fieldTokens(std::string_view line, const PythonToken::Field& field) {
    auto tokens = tokenizeLine(line.substr(field.begin, field.end - field.begin));
    for (auto& token : tokens) {
        token.begin += field.begin;
        token.end += field.begin;
        token.contentBegin += field.begin;
        token.contentEnd += field.begin;
        for (auto& inner : token.fields) {
            inner.begin += field.begin;
            inner.end += field.begin;
        }
    }
    return tokens;
}

std::string PythonLineLexer::unescaped(std::string_view content) {
    std::string out;
    // No escape yields more bytes than it is written with, so this room is enough.
    out.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] != '\\' || i + 1 == content.size()) {
            out += content[i];
            continue;
        }
        const char e = content[i + 1];
        const std::size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
        if (digits > 0) {
            char32_t value = 0;
            // The length is checked before the digits are read, so a cut-off escape such as \x4 at
            // the end does not read past the content.
            bool valid = i + 2 + digits <= content.size();
            for (std::size_t k = 0; valid && k < digits; ++k) {
                const int h = hexValue(content[i + 2 + k]);
                valid = h >= 0;
                value = value * 16 + static_cast<char32_t>(h < 0 ? 0 : h);
            }
            // A broken escape or a value above U+10FFFF falls through to the switch, whose default
            // keeps it as written.
            if (valid && value <= 0x10FFFF) {
                Utf8::append(out, value);
                // Together with the loop's own step this passes the whole escape: for \x41 it adds
                // 3, then 1, making 4 bytes.
                i += 1 + digits;
                continue;
            }
        }
        switch (e) {
            case '\\':
            case '\'':
            case '"': out += e; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            default: out += '\\'; out += e;
        }
        // Skips the character after the backslash; the loop's step accounts for the other byte.
        ++i;
    }
    return out;
}

}  // namespace brenmoor
