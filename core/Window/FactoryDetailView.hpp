#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ComponentLibrary/ScannedLibraryModule.hpp"

namespace brenmoor {

// What the parameter editor of a factory shows: one row per parameter, a
// pop-up menu for a parameter with choices, else a text field. The editor
// keeps no values; its host owns them.
namespace FactoryDetailView {

inline constexpr std::string_view hintText =
    "Values are Python literals (numbers, \"strings\", True/False). Blank keeps the factory default.";
inline constexpr std::string_view noParametersText = "This factory takes no parameters.";

// A menu entry: what it shows and what choosing it stores.
struct MenuEntry {
    std::string label;
    std::string value;

    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

struct ParameterRow {
    // As declared.
    std::string name;
    // With a choice list of at least one entry: "Default (…)" first when the
    // parameter has a default (it stores the empty text, so the default
    // applies), then one entry per choice.
    std::optional<std::vector<MenuEntry>> menu;
    // A text field's placeholder: the default as declared, or "required".
    std::string placeholder;

    friend bool operator==(const ParameterRow&, const ParameterRow&) = default;
};

// A Python literal as shown: one pair of outer double quotation marks
// removed, anything else unchanged.
std::string displayLabel(std::string_view literal);

// "<library> · <module>"
std::string sourceLine(const std::string& libraryName, const std::string& moduleName);

std::vector<ParameterRow> rows(const LibraryFactory& factory);

}  // namespace FactoryDetailView

}  // namespace brenmoor
