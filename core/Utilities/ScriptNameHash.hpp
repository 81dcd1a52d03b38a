#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "Utilities/BitMixing.hpp"

namespace brenmoor {

// Script names for the flat tables. Most names are a prefix and a number
// minted in order ("p12", "l3"), so a name ending in digits hashes as its
// number within its prefix: names made one after another keep to
// neighbouring slots, and a long script's tables take a few cache misses per
// run of names instead of one per name. Other names get a full mix.
struct ScriptNameHash {
    // The tables use the value as it is, without mixing it again.
    static constexpr bool spreadsKeys = true;

    std::size_t operator()(std::string_view name) const {
        std::size_t prefixLength = name.size();
        while (prefixLength > 0 && name[prefixLength - 1] >= '0' && name[prefixLength - 1] <= '9') --prefixLength;
        const std::size_t digitCount = name.size() - prefixLength;
        // Up to 19 digits always fit 64 bits.
        if (digitCount == 0 || digitCount > 19)
            return static_cast<std::size_t>(mix64(std::hash<std::string_view>{}(name)));
        std::uint64_t number = 0;
        for (std::size_t i = prefixLength; i < name.size(); ++i)
            number = number * 10 + static_cast<unsigned>(name[i] - '0');
        return static_cast<std::size_t>(
            mixKeepingRuns(number, std::hash<std::string_view>{}(name.substr(0, prefixLength))));
    }
};

}  // namespace brenmoor
