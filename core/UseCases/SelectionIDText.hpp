#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brenmoor::SelectionIDText {

// An optional single sign and one or more ASCII digits, nothing else, within
// the signed 64-bit range. Node names and raw values use this strict form:
// spaces, a lone sign or a second sign make the text not an identity.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

}  // namespace brenmoor::SelectionIDText
