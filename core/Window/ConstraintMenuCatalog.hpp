#pragma once

#include <span>
#include <string_view>

namespace brenmoor {

// One item of the Constrain menu: the catalog name the window is asked about
// and the item's text. Its identity is its name.
struct ConstraintMenuItem {
    std::string_view name;
    std::string_view title;

    std::string_view id() const { return name; }
};

// The Constrain menu's three sections, fixed in the program: a name the
// constraint catalog does not know only yields a disabled item.
namespace ConstraintMenuCatalog {
std::span<const ConstraintMenuItem> geometric();
std::span<const ConstraintMenuItem> positional();
std::span<const ConstraintMenuItem> symmetry();
}  // namespace ConstraintMenuCatalog

}  // namespace brenmoor
