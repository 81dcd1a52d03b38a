/*
 * Answers which constraint names exist and what replaced the removed ones. The known names live in
 * one shared snapshot, built from the registry on first use and swapped under a mutex when another
 * source is installed. Readers take a shared pointer under the lock and search after releasing it.
 */
#include "Commands/ConstraintCommandCatalog.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "Design/Constraints/ConstraintRegistry.hpp"

namespace brenmoor::ConstraintCommandCatalog {

namespace {

// The same names twice: sorted for listing, hashed for exact lookup.
struct KnownNames {
    std::vector<std::string> sorted;
    std::unordered_set<std::string> lookup;
};

// A function-local static is built on first use, so it is ready even for callers that run during
// static initialisation.
std::mutex& namesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Replaced as a whole (never changed in place), so a reader holding the old
// snapshot is never disturbed.
std::shared_ptr<const KnownNames> namesFrom(const NameSource& source) {
    auto names = std::make_shared<KnownNames>();
    if (source) {
        names->sorted = allKnownConstraintNames(source());
        names->lookup.insert(names->sorted.begin(), names->sorted.end());
    }
    return names;
}

std::vector<std::string> registryKeys() {
    std::vector<std::string> keys;
    for (const auto& entry : ConstraintRegistry::shared().allConstraints()) keys.push_back(entry.name);
    return keys;
}

// The registry's catalog keys unless a caller installed another source.
std::shared_ptr<const KnownNames>& namesSnapshot() {
    // Callers hold namesMutex, since the reference returned here is the one that
    // setConstraintNameSource assigns to.
    static std::shared_ptr<const KnownNames> snapshot = namesFrom(registryKeys);
    return snapshot;
}

std::shared_ptr<const KnownNames> currentNames() {
    std::lock_guard lock(namesMutex());
    return namesSnapshot();
}

}  // namespace

std::optional<std::string> removedAliasReplacement(std::string_view name) {
    static const std::pair<std::string_view, std::string_view> table[] = {
        {"point_on_plane", "pointonplane"},
        {"pointpointdistance", "distance"},
        {"angleconstraint", "angle"},
        {"fractionconstraint", "fraction"},
        {"radiusconstraint", "radius"},
        {"symmetryconstraintplane", "symmetryplane"},
        {"symmetrylineconstraint", "symmetryline"},
    };
    // Looks only in the table, without asking whether the registry knows the replacement:
    // "radiusconstraint" gives "radius", and "radius" itself gives nothing.
    for (const auto& [removed, replacement] : table) {
        if (removed == name) return std::string(replacement);
    }
    return std::nullopt;
}

void setConstraintNameSource(NameSource source) {
    // The source is called before the lock is taken, so a slow source, or one that asks this
    // catalog for names, does not block on the mutex.
    auto names = namesFrom(source);
    std::lock_guard lock(namesMutex());
    namesSnapshot() = std::move(names);
}

bool isKnownConstraintName(std::string_view name) {
    // The local pointer keeps this snapshot alive even if another one is installed during the
    // search.
    const auto names = currentNames();
    return names->lookup.count(std::string(name)) > 0;
}

std::vector<std::string> allKnownConstraintNames() { return currentNames()->sorted; }

std::vector<std::string> allKnownConstraintNames(std::vector<std::string> registryNames) {
    // Sorts the by-value copy, so the caller's list is untouched; duplicates are kept.
    std::sort(registryNames.begin(), registryNames.end());
    return registryNames;
}

std::optional<std::string> canonicalConstraintName(std::string_view name) {
    if (isKnownConstraintName(name)) return std::string(name);
    return std::nullopt;
}

}  // namespace brenmoor::ConstraintCommandCatalog
