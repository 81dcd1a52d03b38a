#pragma once

#include <cstddef>
#include <string>

#include "Utilities/Check.hpp"
#include "Utilities/FlatHashMap.hpp"
#include "Utilities/ObjectId.hpp"
#include "Utilities/ObjectIdHash.hpp"
#include "Utilities/ScriptNameHash.hpp"

namespace brenmoor {

// Script names by object identity. It also counts the objects that hold each
// name, so that asking whether any object has a name is one lookup: naming
// checks ask it for every candidate, and a scan of a long script's names per
// candidate made them quadratic. Read like a map; written only through
// assign, erase and clear, which keep the counts true.
class ObjectNameTable {
public:
    using Entries = FlatHashMap<ObjectId, std::string, ObjectIdHash>;

    Entries::const_iterator begin() const { return entries_.begin(); }
    Entries::const_iterator end() const { return entries_.end(); }
    Entries::const_iterator find(ObjectId id) const { return entries_.find(id); }
    const std::string& at(ObjectId id) const { return entries_.at(id); }
    bool contains(ObjectId id) const { return entries_.contains(id); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // Whether some object holds the name.
    bool holdsName(const std::string& name) const { return holders_.contains(name); }

    // The object's name becomes `name`, replacing an earlier one.
    void assign(ObjectId id, const std::string& name) {
        auto [entry, inserted] = entries_.try_emplace(id, name);
        if (!inserted) {
            if (entry->second == name) return;
            release(entry->second);
            entry->second = name;
        }
        ++holders_[name];
    }

    // The number of entries removed (0 or 1).
    std::size_t erase(ObjectId id) {
        const auto entry = entries_.find(id);
        if (entry == entries_.end()) return 0;
        release(entry->second);
        entries_.erase(entry);
        return 1;
    }

    void clear() {
        entries_.clear();
        holders_.clear();
    }

    // Room for count more named objects without a rehash.
    void reserveMore(std::size_t count) {
        entries_.reserve(entries_.size() + count);
        holders_.reserve(holders_.size() + count);
    }

private:
    void release(const std::string& name) {
        const auto holder = holders_.find(name);
        BRENMOOR_CHECK(holder != holders_.end(), "every name in the table is counted");
        if (--holder->second == 0) holders_.erase(holder);
    }

    Entries entries_;
    FlatHashMap<std::string, std::size_t, ScriptNameHash> holders_;
};

}  // namespace brenmoor
