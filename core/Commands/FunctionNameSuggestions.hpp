#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brenmoor {

// The names offered when a script calls a function that does not exist.
class FunctionNameSuggestions {
public:
    // Up to three names close to an unknown function name, best first.
    static std::vector<std::string> suggestions(std::string_view name);
    static int simpleEditDistance(std::string_view a, std::string_view b);
};

}  // namespace brenmoor
