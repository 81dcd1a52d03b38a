#pragma once

#include <string>

#include "Utilities/FlatHashMap.hpp"
#include "Utilities/ObjectId.hpp"

namespace brenmoor {

class Element2D;

// A sketch element with its identity beside it, so that a lookup that needs
// only the identity leaves the element unread.
struct IndexedElement {
    const Element2D* element = nullptr;
    ObjectId objectId = 0;
};

// Script names → the sketch elements they are bound to (no element for a name
// bound to anything else): the same answers as the symbol table's untyped
// values, in one flat table for passes that look up names by the hundred.
// Owns nothing; valid while the symbols it was made from are unchanged.
using ElementNameIndex = FlatHashMap<std::string, IndexedElement>;

}  // namespace brenmoor
