#pragma once

#include <optional>
#include <string>

namespace brenmoor {

// Number texts, one way per purpose. None of them goes through the process
// locale, so a decimal comma in the user's locale never leaks into a script.
namespace NumericFormatting {

// Script text: full precision. A whole number below 1e15 in magnitude is
// written without a decimal point; anything else in the shortest form that
// reads back to the same double, as Python's repr writes it ("1e-05", "-0.0").
std::string serialize(double value);

// For people: fixed places (the user's setting when absent), trailing zeros cut.
std::string format(double value, std::optional<int> decimalPlaces = std::nullopt);

// Exponent notation with fixed places ("1.23e+04"), nothing cut.
std::string formatScientific(double value, std::optional<int> decimalPlaces = std::nullopt);

// Exactly printf's "%.*f" in the C locale, whatever the process locale is:
// log lines and messages that show a fixed number of places ("%.3f").
std::string fixed(double value, int places);
// Exactly printf's "%.*g" in the C locale: `significant` digits, exponent
// notation only for very large or small magnitudes ("0.000123", "1.23e+08").
std::string general(double value, int significant);
// fixed(value, places) appended to `text`, without a string of its own
// (signature texts write tens of thousands of numbers).
void appendFixed(std::string& text, double value, int places);

// Python's repr of a float: the shortest round-trip digits, fixed notation
// for exponents -4..15, otherwise "d.ddde+XX". Finite values only.
std::string pythonRepr(double value);

// The same layout with the shortest digits of a single-precision value:
// 0.1f is "0.1", 2.0f is "2.0", 1e-9f is "1e-09".
std::string shortestFloatRepr(float value);

}  // namespace NumericFormatting

// The user's decimal places from "logNumericDecimalPlaces": an integer clamped
// to 0...8, otherwise 2.
namespace NumberFormattingSettings {
int decimalPlaces();
void setDecimalPlaces(int places);
}  // namespace NumberFormattingSettings

}  // namespace brenmoor
