/*
 * Turns the texts entered for a factory's parameters into the arguments to pass. A host can
 * preselect choices, test that the required values are filled, then collect the arguments; the
 * caller's map is the only state.
 */
#include "Window/FactoryArguments.hpp"

namespace brenmoor::FactoryArguments {

std::string trimmed(const std::string& value) {
    const auto first = value.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // The second search cannot fail once a non-blank was found. For "  5 " both positions are 2,
    // giving length 1.
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

namespace {

// A name missing from the map reads as blank.
std::string trimmedValueOf(const Values& values, const std::string& name) {
    const auto found = values.find(name);
    return found == values.end() ? std::string() : trimmed(found->second);
}

}  // namespace

std::vector<LibraryFactoryArgument> current(const LibraryFactory& factory, const Values& values) {
    std::vector<LibraryFactoryArgument> arguments;
    for (const auto& parameter : factory.parameters) {
        auto value = trimmedValueOf(values, parameter.name);
        // Compares text, not Python values: with default "5", "5" is left out but "5.0" is passed.
        if (value.empty() || (parameter.defaultValue && *parameter.defaultValue == value)) continue;
        arguments.push_back({parameter.name, std::move(value)});
    }
    return arguments;
}

bool requiredValuesFilled(const LibraryFactory& factory, const Values& values) {
    for (const auto& parameter : factory.parameters) {
        if (!parameter.defaultValue && trimmedValueOf(values, parameter.name).empty()) return false;
    }
    return true;
}

void preselectRequiredChoices(const LibraryFactory& factory, Values& values) {
    for (const auto& parameter : factory.parameters) {
        // Overwrites a value already entered, so call it before the user edits.
        if (!parameter.defaultValue && parameter.choices && !parameter.choices->empty()) {
            values[parameter.name] = parameter.choices->front();
        }
    }
}

}  // namespace brenmoor::FactoryArguments
