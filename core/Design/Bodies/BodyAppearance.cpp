/*
 * Turns color and finish text into an appearance and writes the color back as hexadecimal text.
 * Parsing trims the text, tries it as a color name, then as hexadecimal digits, and last lets the
 * finish adjust the alpha. The constructor clamps the components, which the digit writer relies
 * on. Glass without a written alpha becomes translucent, so both directions must agree on when
 * alpha is spelled out.
 */
#include "Design/Bodies/BodyAppearance.hpp"

#include <array>
#include <cmath>

#include "Utilities/AsciiText.hpp"

namespace brenmoor {

namespace {

struct ColorComponents {
    double r, g, b, a;
};

double clamp(double value) {
    // Both comparisons below are false for NaN, so without this test it would be returned
    // unchanged.
    if (std::isnan(value)) return 0;  // keeps every component a finite number
    if (value <= 0) return 0;
    if (value > 1) return 1;
    return value;
}

// Gives -1 for any other character, so channel() may only be called on text that isHexNumber has
// accepted.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hexadecimal digits only (no sign, no prefix); multi-byte characters fail
// here, so counting bytes matches counting characters for every accepted text.
bool isHexNumber(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (hexDigit(c) < 0) return false;
    }
    return true;
}

// Two hexadecimal digits as a component in [0, 1].
double channel(char high, char low) { return (hexDigit(high) * 16 + hexDigit(low)) / 255.0; }

// The match is exact, so the caller lowercases and trims first; a named color is opaque.
std::optional<ColorComponents> namedColor(std::string_view lowerName) {
    struct Named {
        std::string_view name;
        double r, g, b;
    };
    static constexpr std::array<Named, 18> namedColors = {{
        {"red", 0.9, 0.2, 0.2},
        {"orange", 0.95, 0.55, 0.15},
        {"yellow", 0.95, 0.85, 0.2},
        {"green", 0.25, 0.7, 0.3},
        {"blue", 0.2, 0.45, 0.9},
        {"purple", 0.55, 0.3, 0.75},
        {"magenta", 0.85, 0.2, 0.65},
        {"pink", 0.95, 0.55, 0.7},
        {"cyan", 0.2, 0.75, 0.85},
        {"teal", 0.1, 0.6, 0.6},
        {"brown", 0.55, 0.38, 0.24},
        {"white", 0.95, 0.95, 0.95},
        {"black", 0.08, 0.08, 0.08},
        {"gray", 0.55, 0.55, 0.55},
        {"grey", 0.55, 0.55, 0.55},
        {"silver", 0.78, 0.8, 0.82},
        {"gold", 0.85, 0.68, 0.25},
        {"steel", 0.7, 0.72, 0.75},
    }};
    for (const auto& n : namedColors) {
        if (n.name == lowerName) return ColorComponents{n.r, n.g, n.b, 1};
    }
    return std::nullopt;
}

// Drops one '#' at most: "##FFF" keeps its second and then fails the digit test.
std::string_view withoutHash(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    return text;
}

std::optional<ColorComponents> parseColorComponents(std::string_view color) {
    const std::string_view text = AsciiText::trimmed(color);
    if (auto named = namedColor(AsciiText::lowercased(text))) return named;

    const std::string_view hex = withoutHash(text);
    if (!isHexNumber(hex)) return std::nullopt;
    switch (hex.size()) {
        case 8:
            return ColorComponents{
                channel(hex[0], hex[1]), channel(hex[2], hex[3]), channel(hex[4], hex[5]), channel(hex[6], hex[7])};
        case 6: return ColorComponents{channel(hex[0], hex[1]), channel(hex[2], hex[3]), channel(hex[4], hex[5]), 1};
        // Each digit is doubled, so "F80" reads as "FF8800": 1, 136/255 and 0.
        case 3: return ColorComponents{channel(hex[0], hex[0]), channel(hex[1], hex[1]), channel(hex[2], hex[2]), 1};
        default: return std::nullopt;
    }
}

// Tells a written alpha of FF from the default of 1, which are the same number once parsed.
bool colorStringHasAlpha(std::string_view color) {
    const std::string_view hex = withoutHash(AsciiText::trimmed(color));
    return hex.size() == 8 && isHexNumber(hex);
}

// Expects a component in [0, 1], which fits two digits: 0.2 gives 51, that is 3 × 16 + 3, written
// "33".
void appendHexPair(std::string& out, double component) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // round() takes halves away from zero: 0.9 × 255 = 229.5 gives 230.
    const long value = std::lround(component * 255.0);
    out += digits[(value >> 4) & 0xF];
    out += digits[value & 0xF];
}

}  // namespace

BodyAppearance::BodyAppearance(double r, double g, double b, double a, BodyFinish f)
    : red(clamp(r)), green(clamp(g)), blue(clamp(b)), alpha(clamp(a)), finish(f) {}

std::optional<BodyAppearance> BodyAppearance::parse(std::string_view color,
                                                    std::optional<std::string_view> finishText) {
    const auto components = parseColorComponents(color);
    if (!components) return std::nullopt;
    std::optional<BodyFinish> finish;
    if (finishText) finish = bodyFinishParsing(*finishText);
    // A finish that is absent or not recognized falls back to glossy, whereas an unreadable color
    // rejects the whole appearance.
    const BodyFinish chosen = finish.value_or(BodyFinish::glossy);
    double alpha = components->a;
    // Glass given as "#FFFFFF" gets 0.45, while "#FFFFFFFF" asks for opaque glass and keeps 1.
    if (chosen == BodyFinish::glass && alpha == 1 && !colorStringHasAlpha(color)) alpha = 0.45;
    return BodyAppearance(components->r, components->g, components->b, alpha, chosen);
}

std::string BodyAppearance::hexString() const {
    std::string text = "#";
    appendHexPair(text, red);
    appendHexPair(text, green);
    appendHexPair(text, blue);
    // An opaque color stays at six digits; an alpha of 0.45 rounds to 115 and adds "73".
    if (alpha < 1) appendHexPair(text, alpha);
    return text;
}

std::string BodyAppearance::scriptColorText() const {
    std::string text = hexString();
    // Without this pair, parse() would read opaque glass back with an alpha of 0.45. hexString()
    // has already added a pair for any alpha below 1, so the text never gets two.
    if (finish == BodyFinish::glass && alpha >= 1) text += "FF";
    return text;
}

}  // namespace brenmoor
