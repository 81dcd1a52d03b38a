#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "Utilities/BitMixing.hpp"

namespace brenmoor {

// A set whose keys stand in the slots of one table, probed linearly, beside a
// byte per slot that marks it filled and holds a few bits of the key's hash:
// no allocation per key and nothing beside the key but that byte, so a set of
// a million 64-bit ids takes about 19 MB. Hashes go through a full 64-bit
// mix unless the Hash declares `spreadsKeys`, as in FlatHashMap. Keys must be
// default-constructible and copyable.
template <class Key, class Hash = std::hash<Key>>
class FlatHashSet {
public:
    // Whether the key was new.
    bool insert(const Key& key) {
        if (2 * (count_ + 1) > keys_.size()) rehash(std::max<std::size_t>(16, 2 * keys_.size()));
        const std::size_t hash = hashOf(key);
        const std::size_t slot = probe(key, hash);
        if (tags_[slot] != vacant) return false;
        keys_[slot] = key;
        tags_[slot] = tagOf(hash);
        ++count_;
        return true;
    }
    bool contains(const Key& key) const { return !keys_.empty() && tags_[probe(key, hashOf(key))] != vacant; }
    std::size_t erase(const Key& key) {
        if (keys_.empty()) return 0;
        const std::size_t slot = probe(key, hashOf(key));
        if (tags_[slot] == vacant) return 0;
        removeSlot(slot);
        return 1;
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void clear() {
        keys_.clear();
        tags_.clear();
        count_ = 0;
        mask_ = 0;
    }
    // Room for count keys without a rehash.
    void reserve(std::size_t count) {
        if (2 * count > keys_.size()) rehash(std::bit_ceil(std::max<std::size_t>(16, 2 * count)));
    }

private:
    static constexpr std::uint8_t vacant = 0;

    static std::size_t hashOf(const Key& key) { return tableHash<Hash>(key); }
    // Seven high bits of the hash (the low ones pick the slot), never empty.
    static std::uint8_t tagOf(std::size_t hash) { return static_cast<std::uint8_t>(0x80u | (hash >> 57)); }

    // The key's slot, or the empty slot where its probe ends.
    std::size_t probe(const Key& key, std::size_t hash) const {
        const std::uint8_t tag = tagOf(hash);
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            if (tags_[i] == vacant || (tags_[i] == tag && keys_[i] == key)) return i;
        }
    }

    void rehash(std::size_t slotCount) {
        std::vector<Key> oldKeys = std::exchange(keys_, std::vector<Key>(slotCount));
        std::vector<std::uint8_t> oldTags = std::exchange(tags_, std::vector<std::uint8_t>(slotCount, vacant));
        mask_ = slotCount - 1;
        for (std::size_t s = 0; s < oldKeys.size(); ++s) {
            if (oldTags[s] == vacant) continue;
            std::size_t i = hashOf(oldKeys[s]) & mask_;
            while (tags_[i] != vacant) i = (i + 1) & mask_;
            keys_[i] = std::move(oldKeys[s]);
            tags_[i] = oldTags[s];
        }
    }

    // Empties a filled slot, shifting later members of its probe run back so
    // every key stays reachable from its home slot.
    void removeSlot(std::size_t hole) {
        for (std::size_t j = (hole + 1) & mask_; tags_[j] != vacant; j = (j + 1) & mask_) {
            const std::size_t home = hashOf(keys_[j]) & mask_;
            // The member at j stays when its home lies cyclically in (hole, j].
            const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
            if (stays) continue;
            keys_[hole] = std::move(keys_[j]);
            tags_[hole] = tags_[j];
            hole = j;
        }
        keys_[hole] = Key{};
        tags_[hole] = vacant;
        --count_;
    }

    std::vector<Key> keys_;
    std::vector<std::uint8_t> tags_;
    std::size_t count_ = 0;
    std::size_t mask_ = 0;
};

}  // namespace brenmoor
