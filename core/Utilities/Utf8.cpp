/*
 * Turns UTF-8 bytes into code points and back. decode alone judges whether a sequence is well
 * formed; isValid and escapedControls walk their text through it, and each must then tell a real
 * U+FFFD in the text from one that stands for a bad byte. append goes the other way and works on
 * its own.
 */
#include "Utilities/Utf8.hpp"

namespace brenmoor::Utf8 {

// Needs i below text.size(), since the first byte is read without a check.
char32_t decode(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int length = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text is rejected before the loop below could read past
    // it.
    if (i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. C0 80 gives length 2
    // and code point 0, below 0x80, so it is rejected as overlong.
    static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return cp;
}

// U+20AC, for instance, takes the three-byte branch and comes out as E2 82 AC.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isValid(std::string_view text) {
    static constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        // U+FFFD alone proves nothing, because the text may really contain that character; its own
        // three bytes at start settle it.
        if (decode(text, i) == 0xFFFD && text.substr(start, 3) != replacementCharacter) return false;
    }
    return true;
}

namespace {

void appendHex(std::string& out, std::string_view prefix, unsigned value, int digits) {
    static constexpr char hex[] = "0123456789abcdef";
    out += prefix;
    // Highest digit first: 0x85 with 4 digits shifts by 12, 8, 4 and 0 and gives 0085.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

}  // namespace

std::string escapedControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = decode(text, i);
        // A bad byte advances by one, a real U+FFFD by three, which is kept as text.
        if (cp == 0xFFFD && i - start == 1) {
            appendHex(out, "\\x", static_cast<unsigned char>(text[start]), 2);
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp < 0x20 || cp == 0x7F) {
            appendHex(out, "\\x", static_cast<unsigned>(cp), 2);
        } else if (cp >= 0x80 && cp < 0xA0) {
            appendHex(out, "\\u", static_cast<unsigned>(cp), 4);
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

}  // namespace brenmoor::Utf8
