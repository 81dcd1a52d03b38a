#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "Utilities/BitMixing.hpp"

namespace brenmoor {

// A hash map whose entries stand side by side in one vector, found through a
// table of small slots probed linearly: no allocation per entry, and lookups
// that touch one or two cache lines. Iteration runs over the entries in
// insertion order, except that erasing moves the last entry into the gap.
// Inserting may move every entry; erasing moves the last one: references and
// iterators hold only while the map is not changed. At most 2^32 − 2 entries.
// Hashes go through a full 64-bit mix first, so an identity hash of
// consecutive integers spreads over the table instead of forming one run; a
// Hash that declares `spreadsKeys` is used as it is (ObjectIdHash).
template <class Key, class Value, class Hash = std::hash<Key>>
class FlatHashMap {
public:
    using value_type = std::pair<Key, Value>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    FlatHashMap() = default;
    FlatHashMap(std::initializer_list<value_type> entries) {
        reserve(entries.size());
        for (const auto& [key, value] : entries) try_emplace(key, value);
    }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    void clear() {
        entries_.clear();
        slots_.clear();
        mask_ = 0;
    }

    // Room for count entries without a rehash.
    void reserve(std::size_t count) {
        entries_.reserve(count);
        if (2 * count > slots_.size()) rehash(std::bit_ceil(std::max<std::size_t>(16, 2 * count)));
    }

    iterator find(const Key& key) {
        const std::size_t entry = entryOf(key);
        return entry == none ? end() : begin() + static_cast<std::ptrdiff_t>(entry);
    }
    const_iterator find(const Key& key) const {
        const std::size_t entry = entryOf(key);
        return entry == none ? end() : begin() + static_cast<std::ptrdiff_t>(entry);
    }
    bool contains(const Key& key) const { return entryOf(key) != none; }

    Value& at(const Key& key) { return const_cast<Value&>(std::as_const(*this).at(key)); }
    const Value& at(const Key& key) const {
        const std::size_t entry = entryOf(key);
        if (entry == none) throw std::out_of_range("FlatHashMap::at: no such key");
        return entries_[entry].second;
    }

    Value& operator[](const Key& key) { return try_emplace(key).first->second; }

    // Inserts the key with a value made of the arguments, unless present.
    template <class... Arguments>
    std::pair<iterator, bool> try_emplace(const Key& key, Arguments&&... arguments) {
        if (2 * (entries_.size() + 1) > slots_.size()) rehash(std::max<std::size_t>(16, 2 * slots_.size()));
        const std::size_t hash = hashOf(key);
        const std::size_t slot = probe(key, hash);
        if (slots_[slot].entry != 0) return {begin() + static_cast<std::ptrdiff_t>(slots_[slot].entry - 1), false};
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                              std::forward_as_tuple(std::forward<Arguments>(arguments)...));
        slots_[slot] = {static_cast<std::uint32_t>(entries_.size()), static_cast<std::uint32_t>(hash)};
        return {end() - 1, true};
    }
    template <class Argument>
    std::pair<iterator, bool> emplace(const Key& key, Argument&& value) {
        return try_emplace(key, std::forward<Argument>(value));
    }

    // Removes the key's entry, if any; the last entry takes its place.
    std::size_t erase(const Key& key) {
        if (slots_.empty()) return 0;
        const std::size_t slot = probe(key, hashOf(key));
        if (slots_[slot].entry == 0) return 0;
        removeSlot(slot);
        return 1;
    }
    // Removes the entry; the returned iterator is the entry moved into its
    // place, or end.
    iterator erase(const_iterator position) {
        const auto index = static_cast<std::size_t>(position - entries_.cbegin());
        removeSlot(probe(entries_[index].first, hashOf(entries_[index].first)));
        return begin() + static_cast<std::ptrdiff_t>(index);
    }
    iterator erase(iterator position) { return erase(const_iterator(position)); }

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    struct Slot {
        std::uint32_t entry = 0;  // entry index + 1; 0 while empty
        std::uint32_t hash = 0;   // low bits of the key's hash
    };

    static std::size_t hashOf(const Key& key) { return tableHash<Hash>(key); }

    // The key's slot, or the empty slot where its probe ends.
    std::size_t probe(const Key& key, std::size_t hash) const {
        const auto tag = static_cast<std::uint32_t>(hash);
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.entry == 0 || (slot.hash == tag && entries_[slot.entry - 1].first == key)) return i;
        }
    }

    std::size_t entryOf(const Key& key) const {
        if (slots_.empty()) return none;
        const Slot& slot = slots_[probe(key, hashOf(key))];
        return slot.entry == 0 ? none : slot.entry - 1;
    }

    void rehash(std::size_t slotCount) {
        slots_.assign(slotCount, Slot{});
        mask_ = slotCount - 1;
        for (std::size_t e = 0; e < entries_.size(); ++e) {
            const std::size_t hash = hashOf(entries_[e].first);
            std::size_t i = hash & mask_;
            while (slots_[i].entry != 0) i = (i + 1) & mask_;
            slots_[i] = {static_cast<std::uint32_t>(e + 1), static_cast<std::uint32_t>(hash)};
        }
    }

    // Empties a filled slot, shifting later members of its probe run back so
    // every key stays reachable from its home slot, then moves the last
    // entry into the freed place of the vector.
    void removeSlot(std::size_t hole) {
        const std::size_t entry = slots_[hole].entry - 1;
        for (std::size_t j = (hole + 1) & mask_; slots_[j].entry != 0; j = (j + 1) & mask_) {
            const std::size_t home = slots_[j].hash & mask_;
            // The member at j stays when its home lies cyclically in (hole, j].
            const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
            if (stays) continue;
            slots_[hole] = slots_[j];
            hole = j;
        }
        slots_[hole] = Slot{};
        const std::size_t last = entries_.size() - 1;
        if (entry != last) {
            const std::size_t moved = probe(entries_[last].first, hashOf(entries_[last].first));
            slots_[moved].entry = static_cast<std::uint32_t>(entry + 1);
            entries_[entry] = std::move(entries_[last]);
        }
        entries_.pop_back();
    }

    std::vector<value_type> entries_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

}  // namespace brenmoor
