#pragma once

#include <string>

#include "Utilities/FlatHashMap.hpp"

namespace brenmoor {

class Element2D;

// Script names → the sketch elements they are bound to (null for a name bound
// to anything else): the same answers as the symbol table's untyped values,
// in one flat table for passes that look up names by the hundred. Owns
// nothing; valid while the symbols it was made from are unchanged.
using ElementNameIndex = FlatHashMap<std::string, const Element2D*>;

}  // namespace brenmoor
