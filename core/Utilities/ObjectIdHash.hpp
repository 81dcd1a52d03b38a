#pragma once

#include <cstddef>

#include "Utilities/BitMixing.hpp"
#include "Utilities/ObjectId.hpp"

namespace brenmoor {

// Object ids for the flat tables. Objects are mostly added to a table in the
// order they were made, so ids made close together stay close in the table:
// a long script's additions touch a few cache lines per run of ids instead
// of one miss per object in a table far larger than the cache.
struct ObjectIdHash {
    // The tables use the value as it is, without mixing it again.
    static constexpr bool spreadsKeys = true;

    std::size_t operator()(ObjectId id) const { return static_cast<std::size_t>(mixKeepingRuns(id)); }
};

}  // namespace brenmoor
