#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brenmoor {

// The structure of one command as the incremental planner matches it between
// runs: what it is, what it defines, what it reads and (for constraints)
// which parameter slots it fills.
struct StructuralKey {
    std::string opcode;
    std::optional<std::string> producedName;
    std::vector<std::string> consumed;
    std::string shapeTag;

    friend bool operator==(const StructuralKey&, const StructuralKey&) = default;
};

}  // namespace brenmoor

template <>
struct std::hash<brenmoor::StructuralKey> {
    std::size_t operator()(const brenmoor::StructuralKey& key) const noexcept {
        std::size_t seed = 0;
        auto feed = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        std::hash<std::string> text;
        feed(text(key.opcode));
        if (key.producedName) {
            feed(1);
            feed(text(*key.producedName));
        } else {
            feed(0);
        }
        feed(key.consumed.size());
        for (const auto& name : key.consumed) feed(text(name));
        feed(text(key.shapeTag));
        return seed;
    }
};
