/*
 * Builds the rows of a factory's parameter editor from its scanned parameters, keeping shown
 * labels apart from the literals that a choice stores.
 */
#include "Window/FactoryDetailView.hpp"

namespace brenmoor::FactoryDetailView {

std::string displayLabel(std::string_view literal) {
    // The size test keeps a lone quotation mark from counting as both ends.
    if (literal.size() >= 2 && literal.front() == '"' && literal.back() == '"') {
        return std::string(literal.substr(1, literal.size() - 2));
    }
    return std::string(literal);
}

std::string sourceLine(const std::string& libraryName, const std::string& moduleName) {
    return libraryName + " · " + moduleName;
}

std::vector<ParameterRow> rows(const LibraryFactory& factory) {
    std::vector<ParameterRow> result;
    for (const auto& parameter : factory.parameters) {
        ParameterRow row{parameter.name, std::nullopt, parameter.defaultValue.value_or("required")};
        if (parameter.choices && !parameter.choices->empty()) {
            std::vector<MenuEntry> entries;
            // A required parameter gets no such entry, since its blank value would leave it
            // unfilled.
            if (parameter.defaultValue) {
                entries.push_back({"Default (" + displayLabel(*parameter.defaultValue) + ")", ""});
            }
            // The label loses its quotation marks but the value keeps them, so "M3" shows as M3
            // and is still stored as a Python string.
            for (const auto& choice : *parameter.choices) entries.push_back({displayLabel(choice), choice});
            row.menu = std::move(entries);
        }
        result.push_back(std::move(row));
    }
    return result;
}

}  // namespace brenmoor::FactoryDetailView
