/*
 * Classifies, trims, splits and joins command text, and turns number texts into doubles. The loops
 * that trim, skip and split decode UTF-8 one code point at a time and put it to the character
 * classes at the top. A malformed byte reaches them as U+FFFD, which belongs to none of the
 * classes, so it stays in the text. The string views handed back point into the caller's text,
 * which must outlive them. Numbers are parsed in one pass, with a second look at the digits when
 * the value is out of range.
 */
#include "Utilities/CommandText.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "Utilities/AsciiText.hpp"
#include "Utilities/PythonIdentifier.hpp"
#include "Utilities/Utf8.hpp"

namespace brenmoor::CommandText {

char32_t decode(std::string_view text, std::size_t& i) { return Utf8::decode(text, i); }

void appendUtf8(std::string& out, char32_t c) { Utf8::append(out, c); }

bool isWhitespace(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Leaves out U+2028 and U+2029, which isNewline includes: trimWhitespaceAndNewlines keeps those
// two at the ends of a text, while skipUnicodeWhitespace passes over them.
bool isWhitespaceOrNewline(char32_t c) { return isWhitespace(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85; }

bool isNewline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isUnicodeWhitespace(char32_t c) { return isWhitespace(c) || isNewline(c); }

bool isNumeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    // Superscripts, vulgar fractions and the common decimal digit blocks.
    return c == 0xB2 || c == 0xB3 || c == 0xB9 || (c >= 0xBC && c <= 0xBE) || (c >= 0x660 && c <= 0x669) ||
           (c >= 0x6F0 && c <= 0x6F9) || (c >= 0x966 && c <= 0x96F) || (c >= 0x2070 && c <= 0x2079) ||
           (c >= 0x2080 && c <= 0x2089) || (c >= 0x2150 && c <= 0x218B) || (c >= 0x2460 && c <= 0x249B) ||
           (c >= 0xFF10 && c <= 0xFF19);
}

// Works by exclusion above ASCII: a code point that no test here rejects counts as a letter, so a
// new kind of non-letter needs its own line.
bool isLetter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == 0xAA || c == 0xB5 || c == 0xBA) return true;
    if (c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
    if (isUnicodeWhitespace(c) || isNumeric(c) || c == 0xFFFD) return false;
    // Punctuation, symbols, arrows, mathematical operators, box drawing,
    // dingbats; CJK punctuation; full-width ASCII punctuation; private use;
    // specials.
    if (c >= 0x2000 && c <= 0x2BFF) return false;
    if (c >= 0x3000 && c <= 0x303F) return false;
    if (c >= 0xFF00 && c <= 0xFF20) return false;
    if (c >= 0xE000 && c <= 0xF8FF) return false;
    if (c >= 0xFE00 && c <= 0xFE6F) return false;
    // This also rejects everything above U+FFFF, letters of the supplementary planes included.
    if (c >= 0xFFF0) return false;
    // Combining diacritical marks are marks, not letters.
    if (c >= 0x300 && c <= 0x36F) return false;
    return true;
}

namespace {
// `keep` is true for the characters to strip; each end stops at the first one for which it is
// false. The back never steps past `begin`, so a text of nothing but such characters gives an
// empty view.
template <typename Predicate>
std::string_view trimBy(std::string_view text, Predicate keep) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!keep(decode(text, next))) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        std::size_t probe = start;
        // The bytes C2 A0 (U+00A0) decode from C2 exactly to `end` and go together. For "a"
        // followed by a stray 0x80, the step back lands on "a" and decoding stops short of `end`,
        // so the stray byte is judged alone, as U+FFFD.
        char32_t c = decode(text, probe);
        if (probe != end) {  // not a whole sequence: treat the last byte alone
            start = end - 1;
            probe = start;
            c = decode(text, probe);
        }
        if (!keep(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}
}  // namespace

std::string_view trimWhitespace(std::string_view text) { return trimBy(text, isWhitespace); }

std::size_t skipUnicodeWhitespace(std::string_view text, std::size_t i) {
    while (i < text.size()) {
        std::size_t next = i;
        if (!isUnicodeWhitespace(decode(text, next))) break;
        i = next;
    }
    return i;
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) { return trimBy(text, isWhitespaceOrNewline); }

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // Bytes of a multi-byte UTF-8 sequence are all 0x80 or above, so a byte in this range is a
        // real line break and needs no decoding.
        if (b >= 0x0A && b <= 0x0D) {
            lines.push_back(text.substr(start, i - start));
            start = ++i;
            continue;
        }
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t next = i;
        const char32_t c = decode(text, next);
        if (c == 0x85 || c == 0x2028 || c == 0x2029) {
            lines.push_back(text.substr(start, i - start));
            start = next;
        }
        i = next;
    }
    // The rest is added even when empty: "a\n" gives "a" and "", and an empty text gives its one
    // empty piece.
    lines.push_back(text.substr(start));
    return lines;
}

bool isIdentifier(std::string_view text) {
    if (text.empty()) return false;
    const auto head = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!head(text[0])) return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (!head(text[i]) && !(text[i] >= '0' && text[i] <= '9')) return false;
    }
    return true;
}

bool isUnicodeIdentifierName(std::string_view text) { return PythonIdentifier::isIdentifier(text); }

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    // Counts one separator too many, which is harmless: the sum only reserves room so that
    // appending does not reallocate.
    std::size_t size = 0;
    for (const auto& part : parts) size += part.size() + separator.size();
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

std::string joinNamesForMessage(const std::vector<std::string>& names) {
    // A list a little longer than those shown is shown whole: "… and 1 more"
    // would save nothing.
    constexpr std::size_t shown = 10, longest = 12;
    // Twelve names are listed in full; thirteen give the first ten and "… and 3 more".
    if (names.size() <= longest) return join(names, ", ");
    const std::vector<std::string> first(names.begin(), names.begin() + shown);
    return join(first, ", ") + ", … and " + std::to_string(names.size() - shown) + " more";
}

std::string lowercased(std::string_view text) { return AsciiText::lowercased(text); }

namespace {
// Whether an out-of-range number text is too small (rather than too large):
// the power of the radix of its first significant digit is negative.
bool magnitudeIsTiny(std::string_view body, bool hex) {
    long long leading = 0;  // position of the first significant digit relative to the point
    bool seenPoint = false, seenDigit = false;
    long long digitsBeforePoint = 0, zerosAfterPoint = 0;
    std::size_t k = 0;
    const auto isDigit = [hex](char c) {
        return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
    };
    for (; k < body.size(); ++k) {
        const char c = body[k];
        if (c == '.') {
            seenPoint = true;
        } else if (isDigit(c)) {
            // Leading zeros do not count, but zeros after the first significant digit do: "0100"
            // has three digits before the point.
            if (c != '0') seenDigit = true;
            if (!seenPoint) {
                if (seenDigit) ++digitsBeforePoint;
            } else if (!seenDigit) {
                ++zerosAfterPoint;
            }
        } else {
            break;
        }
    }
    // "123" gives 3 and "0.00123" gives -2. An estimate is enough, since the caller asks only
    // about values already known to be far outside the range of a double.
    leading = digitsBeforePoint > 0 ? digitsBeforePoint : -zerosAfterPoint;
    long long exponent = 0;
    if (k < body.size()) {  // the exponent mark
        ++k;
        bool negative = false;
        if (k < body.size() && (body[k] == '+' || body[k] == '-')) negative = body[k++] == '-';
        for (; k < body.size() && body[k] >= '0' && body[k] <= '9'; ++k) {
            // Stops growing at a billion, so an exponent with very many digits cannot overflow the
            // integer.
            if (exponent < 1000000000) exponent = exponent * 10 + (body[k] - '0');
        }
        if (negative) exponent = -exponent;
    }
    // A hexadecimal digit is worth four powers of two, and the exponent counts powers of two:
    // "1p-2000" gives 4 - 2000, which is tiny.
    if (hex) return leading * 4 + exponent < 0;
    return leading + exponent < 0;
}
}  // namespace

std::optional<double> parseNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // strtod skips leading blanks; the rule refuses them (and NUL).
    const char lead = text[0];
    if (lead == '\0' || lead == '\t' || lead == '\n' || lead == '\v' || lead == '\f' || lead == '\r' || lead == ' ') {
        return std::nullopt;
    }
    bool negative = false;
    std::size_t i = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    std::string_view body = text.substr(i);
    // std::from_chars takes a minus sign itself, so without this test "+-1" would pass once its
    // first sign is removed.
    if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
    std::chars_format format = std::chars_format::general;
    // std::from_chars does not know the "0x" prefix, so it is removed here. A bare "0x" is too
    // short for this branch: it is read as "0", and the leftover "x" gets it refused below.
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        body.remove_prefix(2);
        if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
        format = std::chars_format::hex;
    }
    double value = 0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value, format);
    // Tested before the error code so that trailing text is refused even after an out-of-range
    // number: "1e999mm" is no number, while "1e999" is an infinity.
    if (result.ptr != body.data() + body.size()) return std::nullopt;
    if (result.ec == std::errc::result_out_of_range) {
        // strtod's answer: an infinity on overflow, zero on underflow.
        value = magnitudeIsTiny(body, format == std::chars_format::hex) ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc()) {
        return std::nullopt;
    }
    // The sign is applied last, so it also reaches the replaced values: "-1e999" gives minus
    // infinity and "-0" gives negative zero.
    return negative ? -value : value;
}

// Refuses "inf", "nan" and overflow such as "1e999"; underflow passes, as zero.
std::optional<double> parseFiniteNumber(std::string_view text) {
    auto value = parseNumber(text);
    if (value && !std::isfinite(*value)) return std::nullopt;
    return value;
}

}  // namespace brenmoor::CommandText
