#pragma once

#include <cstdint>
#include <cstring>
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

// Script names are short: eight bytes per multiply hashes them in a few
// steps, where the library's string hash takes tens; the table mixes the
// result fully before use.
struct ShortNameHash {
    std::size_t operator()(const std::string& name) const noexcept {
        constexpr std::uint64_t key = 0x9E3779B97F4A7C15ull;
        std::uint64_t hash = name.size() * key;
        std::size_t at = 0;
        for (; at + 8 <= name.size(); at += 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, name.data() + at, 8);
            hash = (hash ^ chunk) * key;
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, name.data() + at, name.size() - at);
        return (hash ^ tail) * key;
    }
};

// Script names → the sketch elements they are bound to (no element for a name
// bound to anything else): the same answers as the symbol table's untyped
// values, in one flat table for passes that look up names by the hundred.
// Owns nothing; valid while the symbols it was made from are unchanged.
using ElementNameIndex = FlatHashMap<std::string, IndexedElement, ShortNameHash>;

}  // namespace brenmoor
