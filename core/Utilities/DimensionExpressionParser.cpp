/*
 * Turns dimension text into a constant plus one coefficient per variable, doing the arithmetic
 * while it reads, so no syntax tree is built. The tokenizer splits the trimmed text into a list
 * closed by an eof token, and the parser descends from sums through products to single operands,
 * combining linear expressions at each level. A nonlinear product or a zero divisor is therefore
 * refused by that arithmetic in mid-parse, while leftover tokens and non-finite results are looked
 * for once at the end. These failures leave as DimensionExpressionParseError exceptions.
 */
#include "Utilities/DimensionExpressionParser.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "Utilities/CommandText.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/PythonIdentifier.hpp"

namespace brenmoor::DimensionExpressionParser {

namespace {

struct Token {
    enum class Kind { number, identifier, plus, minus, star, slash, lParen, rParen, eof };
    Kind kind;
    double value = 0;
    std::string name{};

    // Not explicit, so that braced lists such as {Token::Kind::plus} convert to a Token in
    // push_back. The value counts only for numbers and the name only for identifiers.
    Token(Kind k, double v = 0, std::string n = {}) : kind(k), value(v), name(std::move(n)) {}

    // The description used when a token is left over after the expression.
    std::string describe() const {
        switch (kind) {
            case Kind::number: return "number(" + NumericFormatting::pythonRepr(value) + ")";
            case Kind::identifier: return "identifier(\"" + name + "\")";
            case Kind::plus: return "plus";
            case Kind::minus: return "minus";
            case Kind::star: return "star";
            case Kind::slash: return "slash";
            case Kind::lParen: return "lParen";
            case Kind::rParen: return "rParen";
            case Kind::eof: return "eof";
        }
        return "eof";
    }
};

std::vector<Token> tokenize(std::string_view input) {
    const std::string_view text = CommandText::trimWhitespaceAndNewlines(input);
    if (text.empty()) throw DimensionExpressionParseError::emptyExpression();

    // Decode once into user-perceived characters: a combining mark belongs
    // to the character before it, so positions in messages count what the
    // user sees and a decomposed "é" is one letter.
    struct Character {
        char32_t base;
        std::size_t begin;
        bool plain;  // the base alone, without marks
        bool name;   // the base and its marks may stand in a name
    };
    std::vector<Character> characters;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t begin = at;
        const char32_t base = CommandText::decode(text, at);
        const bool startsName = PythonIdentifier::isStart(base);
        // The name flag accepts continuation characters too; whether one may come first is asked
        // separately by nameStartAt.
        Character character{base, begin, true, startsName || PythonIdentifier::isContinuation(base)};
        bool marksContinue = true;
        while (at < text.size()) {
            std::size_t next = at;
            const char32_t mark = CommandText::decode(text, next);
            if (!PythonIdentifier::isCombiningMark(mark)) break;
            character.plain = false;
            marksContinue = marksContinue && PythonIdentifier::isContinuation(mark);
            at = next;
        }
        character.name = character.name && marksContinue;
        characters.push_back(character);
    }
    // Copies the characters from..to-1 with their marks, by cutting the bytes where character `to`
    // begins. With a decomposed "é" first (one byte plus two), slice(0, 1) yields three bytes.
    const auto slice = [&](std::size_t from, std::size_t to) {
        const std::size_t end = to < characters.size() ? characters[to].begin : text.size();
        return std::string(text.substr(characters[from].begin, end - characters[from].begin));
    };
    const auto plainAt = [&](std::size_t k, auto&& predicate) {
        return k < characters.size() && characters[k].plain && predicate(characters[k].base);
    };
    const auto nameStartAt = [&](std::size_t k) {
        return characters[k].name && PythonIdentifier::isStart(characters[k].base);
    };

    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < characters.size()) {
        // A character carrying marks becomes 0 here, so it matches no operator: a "+" with an
        // accent is not a plus.
        const char32_t c = characters[i].plain ? characters[i].base : 0;
        if (CommandText::isUnicodeWhitespace(c)) {
            ++i;
            continue;
        }
        // Each `continue` resumes the outer while loop; only the default case goes on to the
        // number and name checks.
        switch (c) {
            case '+':
                tokens.push_back({Token::Kind::plus});
                ++i;
                continue;
            case '-':
                tokens.push_back({Token::Kind::minus});
                ++i;
                continue;
            case '*':
                tokens.push_back({Token::Kind::star});
                ++i;
                continue;
            case '/':
                tokens.push_back({Token::Kind::slash});
                ++i;
                continue;
            case '(':
                tokens.push_back({Token::Kind::lParen});
                ++i;
                continue;
            case ')':
                tokens.push_back({Token::Kind::rParen});
                ++i;
                continue;
            default: break;
        }
        // Numbers are tried before names, so "2a" becomes the number 2 and the identifier a, which
        // parseAll then refuses as a leftover token.
        if (CommandText::isNumeric(c) || c == '.') {
            const std::size_t start = i;
            bool seenPoint = false, seenExponent = false;
            while (i < characters.size() && characters[i].plain) {
                const char32_t d = characters[i].base;
                if (CommandText::isNumeric(d)) {
                    ++i;
                } else if (d == '.' && !seenPoint && !seenExponent) {
                    seenPoint = true;
                    ++i;
                } else if ((d == 'e' || d == 'E') && !seenExponent) {
                    seenExponent = true;
                    ++i;
                    // A sign directly after the exponent letter belongs to the number: "2e+3" is
                    // one token, not a sum.
                    if (plainAt(i, [](char32_t sign) { return sign == '+' || sign == '-'; })) ++i;
                } else {
                    break;
                }
            }
            const std::string numberText = slice(start, i);
            // The scan above only finds where the number ends. Incomplete text such as "." or "2e"
            // also gets here, and this call decides whether it has a value.
            const auto value = CommandText::parseFiniteNumber(numberText);
            if (!value) throw DimensionExpressionParseError::invalidNumber(numberText);
            tokens.push_back({Token::Kind::number, *value});
            continue;
        }
        if (nameStartAt(i)) {
            const std::size_t start = i;
            while (i < characters.size() && characters[i].name) ++i;
            tokens.push_back({Token::Kind::identifier, 0, slice(start, i)});
            continue;
        }
        // The position counts characters of the trimmed text from 0, so leading blanks do not
        // shift it: in "  a ? b" the question mark is at 2.
        throw DimensionExpressionParseError::unexpectedCharacter(slice(i, i + 1), static_cast<int>(i));
    }
    // The parser reads the current token without a bounds check and relies on this end mark.
    tokens.push_back({Token::Kind::eof});
    return tokens;
}

// Recursive descent over the tokens; the position never moves past eof.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    LinearDimensionExpression parseAll() {
        LinearDimensionExpression result = expression();
        // expression() stops at the first token that cannot continue it, so "2)" arrives here with
        // the parenthesis unread.
        if (current().kind != Token::Kind::eof)
            throw DimensionExpressionParseError::unexpectedToken(current().describe());
        // Finite operands can still overflow when combined, as 1e308 * 10 does.
        bool finite = std::isfinite(result.constant);
        for (const auto& [name, coefficient] : result.coefficients) finite = finite && std::isfinite(coefficient);
        if (!finite) throw DimensionExpressionParseError::nonFiniteValue();
        return result;
    }

private:
    const Token& current() const { return tokens_[position_]; }
    void advance() {
        if (position_ + 1 < tokens_.size()) ++position_;
    }

    // Folds from left to right, so 10 - 4 - 3 is 6 - 3 = 3. Variables that cancel disappear at
    // once: "a - a + 2" is a constant and may serve as a divisor.
    LinearDimensionExpression expression() {
        LinearDimensionExpression value = term();
        while (current().kind == Token::Kind::plus || current().kind == Token::Kind::minus) {
            const bool minus = current().kind == Token::Kind::minus;
            advance();
            const LinearDimensionExpression next = term();
            value = value.adding(minus ? next.scaled(-1) : next);
        }
        return value;
    }

    // Binds tighter than a sum and also folds from the left: 12 / 2 * 3 is 6 * 3 = 18. The operand
    // calls throw when the result would not be linear.
    LinearDimensionExpression term() {
        LinearDimensionExpression value = factor();
        while (current().kind == Token::Kind::star || current().kind == Token::Kind::slash) {
            const bool divide = current().kind == Token::Kind::slash;
            advance();
            const LinearDimensionExpression next = factor();
            value = divide ? value.divided(next) : value.multiplied(next);
        }
        return value;
    }

    // Reads one operand. A sign applies to the next factor alone, so "-2 * a" is (-2) * a.
    // Parentheses come back here through expression() and term(), and so count towards the depth
    // as well.
    LinearDimensionExpression factor() {
        // Unary signs nest without limit in the grammar; an absurdly deep
        // chain is refused rather than exhausting the stack.
        if (++depth_ > kMaximumDepth) throw DimensionExpressionParseError::unexpectedToken(current().describe());
        // Lowers the depth on every return, so it measures nesting and not length: "1 + 1 + 1"
        // never goes deeper than 1.
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{depth_};

        const Token token = current();
        switch (token.kind) {
            case Token::Kind::number: advance(); return {token.value, {}};
            case Token::Kind::identifier: advance(); return {0, {{token.name, 1.0}}};
            case Token::Kind::plus: advance(); return factor();
            case Token::Kind::minus: advance(); return factor().scaled(-1);
            // The inner sum is complete before the caller goes on: "(a - b) / 2" yields a: 1, b:
            // -1 here, and term() halves that to 0.5 and -0.5.
            case Token::Kind::lParen: {
                advance();
                LinearDimensionExpression inner = expression();
                // Tests for the parenthesis itself and not for eof, so "(2 3" is reported as
                // unclosed too.
                if (current().kind != Token::Kind::rParen)
                    throw DimensionExpressionParseError::missingClosingParenthesis();
                advance();
                return inner;
            }
            // An operator where an operand belongs, as in "2 + * 3", is reported by its symbol,
            // whereas leftover tokens use the words of describe().
            case Token::Kind::star: throw DimensionExpressionParseError::unexpectedToken("*");
            case Token::Kind::slash: throw DimensionExpressionParseError::unexpectedToken("/");
            case Token::Kind::rParen: throw DimensionExpressionParseError::unexpectedToken(")");
            case Token::Kind::eof: throw DimensionExpressionParseError::unexpectedToken("<eof>");
        }
        throw DimensionExpressionParseError::unexpectedToken("<eof>");
    }

    static constexpr int kMaximumDepth = 1000;
    std::vector<Token> tokens_;
    std::size_t position_ = 0;
    int depth_ = 0;
};

}  // namespace

// The whole text is tokenized before parsing starts, so in "2 + * ?" the unexpected "?" is
// reported rather than the misplaced star.
LinearDimensionExpression parse(std::string_view text) { return Parser(tokenize(text)).parseAll(); }

}  // namespace brenmoor::DimensionExpressionParser
