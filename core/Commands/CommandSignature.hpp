#pragma once

#include <cstdint>

#include "Commands/StructuralKey.hpp"

namespace brenmoor {

// One command as runs compare it: its place in the graph of script names and
// a hash of its content and of everything it reads, transitively. Hashes are
// compared only within one process and never stored.
struct CommandSignature {
    StructuralKey key;
    std::int64_t contentHash = 0;

    friend bool operator==(const CommandSignature&, const CommandSignature&) = default;
};

}  // namespace brenmoor
