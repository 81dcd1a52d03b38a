#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenmoor {

// What the command language knows about constraint function names: the names
// of the constraint registry's catalog, and the replacements of the names
// that were removed from the script language.
namespace ConstraintCommandCatalog {

// The replacement of a removed constraint name (exact, case-sensitive match),
// or nothing.
std::optional<std::string> removedAliasReplacement(std::string_view name);

// The constraint names are the constraint registry's catalog keys. Another
// source can be installed (tests); an empty one means no name is a constraint.
using NameSource = std::function<std::vector<std::string>()>;
void setConstraintNameSource(NameSource source);

// Whether the registry has a catalog entry of exactly this name.
bool isKnownConstraintName(std::string_view name);
// The registry's names, sorted ascending.
std::vector<std::string> allKnownConstraintNames();
// The given names, sorted ascending.
std::vector<std::string> allKnownConstraintNames(std::vector<std::string> registryNames);
// The name itself when the registry knows it, else nothing.
std::optional<std::string> canonicalConstraintName(std::string_view name);

}  // namespace ConstraintCommandCatalog

}  // namespace brenmoor
