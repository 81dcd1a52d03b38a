#pragma once

#include <optional>
#include <string_view>

namespace brenmoor {

// The one reader of the numbers typed into the operation panels: a finite
// decimal number with an optional sign, point and exponent, taking up the
// whole text after the panel's own trimming. Never the process locale (a
// decimal comma is no number); "inf", "nan" and hexadecimal texts are
// refused, so that no panel hands a non-finite value to the model.
namespace PanelNumber {

enum class Trim {
    // Read as typed: a blank at either end makes it no number.
    none,
    // Spaces and tabs at both ends.
    blanksAndTabs,
    // Tabs and every Unicode space separator at both ends; line breaks stay
    // and make the text no number.
    whitespaceExceptLineBreaks,
};

std::optional<double> read(std::string_view text, Trim trim);
// The trimmed text, for panels that treat an empty field on their own.
std::string_view trimmed(std::string_view text, Trim trim);

}  // namespace PanelNumber

}  // namespace brenmoor
