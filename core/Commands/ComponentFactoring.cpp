#include "Commands/ComponentFactoring.hpp"

namespace brenmoor::ComponentFactoring {

namespace {
bool isComponentNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
}  // namespace

std::string sanitizedName(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    text = first == std::string_view::npos ? std::string_view() : text.substr(first);
    text = text.substr(0, text.find_last_not_of(blanks) + 1);

    // Each run of other characters (every byte of a non-ASCII one included) becomes one "_".
    std::string name;
    bool inReplacedRun = false;
    for (const char c : text) {
        if (isComponentNameCharacter(c)) {
            name += c;
            inReplacedRun = false;
        } else if (!inReplacedRun) {
            name += '_';
            inReplacedRun = true;
        }
    }
    const auto firstNonDigit = name.find_first_not_of("0123456789");
    name.erase(0, firstNonDigit == std::string::npos ? name.size() : firstNonDigit);
    const auto start = name.find_first_not_of('_');
    if (start == std::string::npos) return "component";
    return name.substr(start, name.find_last_not_of('_') - start + 1);
}

}  // namespace brenmoor::ComponentFactoring
