#include "Utilities/NumericFormatting.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <system_error>

#include "Utilities/UserDefaults.hpp"

namespace brenmoor {

namespace {
constexpr const char* kDecimalPlacesKey = "logNumericDecimalPlaces";

std::string nonFiniteText(double value) {
    if (std::isnan(value)) return "nan";
    return value < 0 ? "-inf" : "inf";
}

int resolvePlaces(std::optional<int> places) {
    int p = places ? *places : NumberFormattingSettings::decimalPlaces();
    return std::clamp(p, 0, 8);
}

std::string toCharsFixed(double value, std::chars_format fmt, int precision) {
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, fmt, precision);
    return std::string(buffer, result.ptr);
}
}  // namespace

namespace NumericFormatting {

namespace {
// Python's repr layout over the shortest digits that read back to the same
// value in the value's own precision. Laid out in a buffer: a long sketch
// writes several of these per point, and the text fits the string's own
// storage, so the usual number costs no allocation.
template <class Number>
std::string reprOf(Number value) {
    if (!std::isfinite(value)) return nonFiniteText(value);
    char sci[64];
    const char* const sciEnd = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
    const char* at = sci;  // e.g. "-1.2345e+02"
    const bool negative = *at == '-';
    if (negative) ++at;
    const char* const ePos = std::find(at, sciEnd, 'e');
    char digits[40];
    int count = 0;
    for (; at != ePos; ++at) {
        if (*at != '.') digits[count++] = *at;
    }
    int magnitude = 0;
    std::from_chars(ePos + 2, sciEnd, magnitude);
    const bool negativeExponent = ePos[1] == '-';
    const int exponent = negativeExponent ? -magnitude : magnitude;

    char out[64];
    char* end = out;
    const auto put = [&end](const char* from, int n) { end = std::copy(from, from + n, end); };
    if (negative) *end++ = '-';
    if (exponent >= -4 && exponent < 16) {
        const int pointPos = exponent + 1;  // digits before the decimal point
        if (pointPos <= 0) {
            put("0.", 2);
            end = std::fill_n(end, -pointPos, '0');
            put(digits, count);
        } else if (pointPos >= count) {
            put(digits, count);
            end = std::fill_n(end, pointPos - count, '0');
            put(".0", 2);
        } else {
            put(digits, pointPos);
            *end++ = '.';
            put(digits + pointPos, count - pointPos);
        }
        return std::string(out, end);
    }
    *end++ = digits[0];
    if (count > 1) {
        *end++ = '.';
        put(digits + 1, count - 1);
    }
    put(negativeExponent ? "e-" : "e+", 2);
    if (magnitude < 10) *end++ = '0';
    end = std::to_chars(end, out + sizeof out, magnitude).ptr;
    return std::string(out, end);
}

}  // namespace

std::string pythonRepr(double value) { return reprOf(value); }

std::string shortestFloatRepr(float value) { return reprOf(value); }

std::string fixed(double value, int places) {
    std::string text;
    appendFixed(text, value, places);
    return text;
}

std::string general(double value, int significant) {
    char buffer[64];
    const auto result = std::to_chars(
        buffer, buffer + sizeof buffer, value, std::chars_format::general, std::clamp(significant, 1, 17));
    return std::string(buffer, result.ptr);
}

namespace {

// 10^0 ... 10^15, each exact in a double.
constexpr double powersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The value times 10^places rounded to the nearest integer, halves to even,
// as the exact decimal conversion rounds it; none where that integer may not
// be found this way (beyond 2^52, or not finite). The product is exactly
// high + low (an fma gives the low part), and only a high part that is
// itself a half can leave the rounding to the low part.
std::optional<std::int64_t> scaledRounded(double value, int places) {
    const double scale = powersOfTen[places];
    const double high = value * scale;
    if (!(std::fabs(high) < 0x1p52)) return std::nullopt;
    const double low = std::fma(value, scale, -high);
    const double nearest = std::nearbyint(high);
    const double off = high - nearest;
    auto rounded = static_cast<std::int64_t>(nearest);
    if (off == 0.5 && low > 0) ++rounded;
    if (off == -0.5 && low < 0) --rounded;
    return rounded;
}

// Writes the digits of the whole number `scaled` / 10^places with `places`
// decimals; the sign is the caller's.
void appendScaled(std::string& text, std::uint64_t scaled, int places) {
    const auto unit = static_cast<std::uint64_t>(powersOfTen[places]);
    char buffer[48];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, scaled / unit).ptr;
    if (places > 0) {
        *end++ = '.';
        std::uint64_t fraction = scaled % unit;
        for (int i = places; i-- > 0;) {
            end[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        end += places;
    }
    text.append(buffer, end);
}

}  // namespace

void appendFixed(std::string& text, double value, int places) {
    places = std::clamp(places, 0, 300);
    // The common case without the general conversion, which costs a large
    // share of a long profile's mesh-cache signature. Same text: a negative
    // value that rounds to zero keeps its sign, as in the general one.
    if (places < static_cast<int>(std::size(powersOfTen))) {
        if (const auto scaled = scaledRounded(value, places)) {
            if (*scaled < 0 || (*scaled == 0 && std::signbit(value))) text += '-';
            appendScaled(text, static_cast<std::uint64_t>(*scaled < 0 ? -*scaled : *scaled), places);
            return;
        }
    }
    // Room for the largest double's 309 digits, a sign, a point and 300 places.
    char buffer[640];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places);
    text.append(buffer, result.ptr);
}

std::string serialize(double value) {
    if (!std::isfinite(value)) return nonFiniteText(value);
    if (value == std::round(value) && std::fabs(value) < 1e15) {
        if (value == 0.0 && std::signbit(value)) return "-0.0";
        return std::to_string(static_cast<std::int64_t>(value));
    }
    return pythonRepr(value);
}

std::string format(double value, std::optional<int> decimalPlaces) {
    int places = resolvePlaces(decimalPlaces);
    if (!std::isfinite(value)) return nonFiniteText(value);
    std::string text = toCharsFixed(value, std::chars_format::fixed, places);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    if (text == "-0") return "0";
    return text;
}

std::string formatScientific(double value, std::optional<int> decimalPlaces) {
    int places = resolvePlaces(decimalPlaces);
    if (!std::isfinite(value)) return nonFiniteText(value);
    return toCharsFixed(value, std::chars_format::scientific, places);
}

}  // namespace NumericFormatting

namespace NumberFormattingSettings {
int decimalPlaces() {
    auto stored = UserDefaults::standard().integer(kDecimalPlacesKey);
    if (!stored) return 2;
    return static_cast<int>(std::clamp<long long>(*stored, 0, 8));
}

void setDecimalPlaces(int places) { UserDefaults::standard().set(kDecimalPlacesKey, places); }
}  // namespace NumberFormattingSettings

}  // namespace brenmoor
