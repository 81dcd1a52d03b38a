#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brenmoor {

// Counts in labels, with the word that agrees with them: "1 body",
// "2 bodies", "0 instances".
namespace CountedText {

inline std::string counted(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace CountedText

}  // namespace brenmoor
