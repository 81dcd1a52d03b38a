#pragma once

#include <cstddef>
#include <functional>

#include "Utilities/FlatHashMap.hpp"

namespace brenmoor {

// A set on FlatHashMap's layout: keys side by side, no allocation per key.
template <class Key, class Hash = std::hash<Key>>
class FlatHashSet {
public:
    // Whether the key was new.
    bool insert(const Key& key) { return keys_.try_emplace(key).second; }
    bool contains(const Key& key) const { return keys_.contains(key); }
    std::size_t erase(const Key& key) { return keys_.erase(key); }
    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }
    void clear() { keys_.clear(); }
    void reserve(std::size_t count) { keys_.reserve(count); }

private:
    struct Nothing {};
    FlatHashMap<Key, Nothing, Hash> keys_;
};

}  // namespace brenmoor
