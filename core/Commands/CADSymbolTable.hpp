#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Commands/CADSymbolValue.hpp"
#include "Utilities/FlatHashMap.hpp"
#include "Utilities/ScriptNameHash.hpp"

namespace brenmoor {

class Element3D;

// The names a command stream binds, each to one value; last write wins. A
// script binds most 2D elements twice, as "<name>" and as "<name>_3d" for
// their 3D twin, so a 3D element bound under "<name>_3d" while "<name>" is
// bound rides in that name's entry instead of an entry of its own: a million
// points keep a million entries. The table answers exactly as one entry per
// name would.
class CADSymbolTable {
public:
    void set(const std::string& name, CADSymbolValue value);
    // False when the name is not bound.
    bool erase(const std::string& name);
    std::optional<CADSymbolValue> find(const std::string& name) const;
    // Every binding once, in no defined order: visit(name, value).
    template <typename Visit>
    void forEach(Visit&& visit) const {
        for (const auto& [name, entry] : entries_) {
            visit(name, entry.value);
            if (entry.companion) visit(name + companionSuffix, *companionValue(entry));
        }
    }
    std::size_t size() const { return entries_.size() + companionCount_; }
    // Room for count more names without a rehash.
    void reserveMore(std::size_t count) { entries_.reserve(entries_.size() + count); }

private:
    static constexpr const char* companionSuffix = "_3d";

    struct Entry {
        CADSymbolValue value;
        // The value bound under name + "_3d", when it rides here.
        std::shared_ptr<Element3D> companion;
    };

    // The name without "_3d" when it ends so (and is more than the suffix).
    static std::optional<std::string> companionOwner(const std::string& name);
    // The 3D element the value holds, when the value reads back from it alone.
    static std::shared_ptr<Element3D> compactCompanion(const CADSymbolValue& value);
    static std::optional<CADSymbolValue> companionValue(const Entry& entry);

    FlatHashMap<std::string, Entry, ScriptNameHash> entries_;
    std::size_t companionCount_ = 0;
};

}  // namespace brenmoor
