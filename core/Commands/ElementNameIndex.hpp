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

// The script names bound to sketch curves (lines, circles, ellipses, splines,
// arcs: what a region's loop may name), with their elements, in one flat
// table for passes that look up names by the hundred. A name not here stands
// for no curve. Owns nothing; valid while the symbols it was made from are
// unchanged.
using ElementNameIndex = FlatHashMap<std::string, IndexedElement>;

}  // namespace brenmoor
