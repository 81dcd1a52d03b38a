/*
 * Looks each name up under its own entry first and only then, when it ends in the suffix, in the
 * companion slot of the entry for the shorter name. set, erase and find keep to that order, and
 * set clears the slot before it gives a name an entry of its own, so a name is held in one place
 * at a time. companionCount_ follows the filled slots, which lets size() add it to the number of
 * entries.
 */
#include "Commands/CADSymbolTable.hpp"

#include <string_view>

namespace brenmoor {

// "p1_3d" gives "p1" and "p1_3d_3d" gives "p1_3d"; "_3d" alone gives nothing, as its owner would
// be the empty name.
std::optional<std::string> CADSymbolTable::companionOwner(const std::string& name) {
    const std::string_view suffix = companionSuffix;
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) return std::nullopt;
    return name.substr(0, name.size() - suffix.size());
}

std::shared_ptr<Element3D> CADSymbolTable::compactCompanion(const CADSymbolValue& value) {
    auto element = value.value<Element3D>();
    if (!element) return nullptr;
    // Only a value that wrapping the bare element gives back exactly: a
    // vector held under the vector case, say, keeps an entry of its own.
    const auto rewrapped = CADSymbolValue::fromErased(CADUntypedValue(element));
    // A Line3D held under the element3D case is refused too, because it would read back as line3D.
    if (!rewrapped || rewrapped->kind() != value.kind()) return nullptr;
    return element;
}

std::optional<CADSymbolValue> CADSymbolTable::companionValue(const Entry& entry) {
    return CADSymbolValue::fromErased(CADUntypedValue(entry.companion));
}

void CADSymbolTable::set(const std::string& name, CADSymbolValue value) {
    if (auto own = entries_.find(name); own != entries_.end()) {
        own->second.value = std::move(value);
        return;
    }
    if (const auto owner = companionOwner(name)) {
        if (auto ownerEntry = entries_.find(*owner); ownerEntry != entries_.end()) {
            if (auto compact = compactCompanion(value)) {
                if (!ownerEntry->second.companion) ++companionCount_;
                ownerEntry->second.companion = std::move(compact);
                return;
            }
            // A value that cannot ride gets its own entry below, so the old companion has to go
            // first; otherwise forEach would visit the name twice.
            if (ownerEntry->second.companion) {
                ownerEntry->second.companion.reset();
                --companionCount_;
            }
        }
    }
    entries_.try_emplace(name, Entry{std::move(value), nullptr});
}

bool CADSymbolTable::erase(const std::string& name) {
    if (auto own = entries_.find(name); own != entries_.end()) {
        // Its companion stays bound: it moves into an entry of its own.
        auto companion = std::move(own->second.companion);
        entries_.erase(own);
        if (companion) {
            --companionCount_;
            // The dereference relies on compactCompanion having let in only elements that
            // fromErased can wrap.
            entries_.try_emplace(
                name + companionSuffix, Entry{*CADSymbolValue::fromErased(CADUntypedValue(companion)), nullptr});
        }
        return true;
    }
    const auto owner = companionOwner(name);
    if (!owner) return false;
    auto ownerEntry = entries_.find(*owner);
    if (ownerEntry == entries_.end() || !ownerEntry->second.companion) return false;
    ownerEntry->second.companion.reset();
    --companionCount_;
    return true;
}

std::optional<CADSymbolValue> CADSymbolTable::find(const std::string& name) const {
    if (auto own = entries_.find(name); own != entries_.end()) return own->second.value;
    const auto owner = companionOwner(name);
    if (!owner) return std::nullopt;
    auto ownerEntry = entries_.find(*owner);
    if (ownerEntry == entries_.end() || !ownerEntry->second.companion) return std::nullopt;
    return companionValue(ownerEntry->second);
}

}  // namespace brenmoor
