#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Design/Meshing/BodyMeshGenerationJob.hpp"

namespace brenmoor {

class Body;
class BooleanBody;
class Design;
class ExtrudedBody;
class LoftedBody;
class RevolvedBody;

// The most recently used meshes, keyed by a text signature of a body's
// geometry and mesh settings, so a body rebuilt from the same inputs (or an
// identical body under another name) gets its mesh without meshing again.
// Signatures hold only what decides the mesh: never names, ids, colours or
// export flags. Main thread only: no lock.
class BodyMeshCache {
public:
    struct Entry {
        std::shared_ptr<const ExtrudedMesh> mesh;
        std::string backendLabel;
        MeshValidationReport validation;
    };

    static constexpr std::size_t capacity = 64;

    // The entry, marked most recently used; a miss changes nothing.
    std::optional<Entry> entry(const std::string& signature);
    // A hit as a finished result carrying the given id and name.
    std::optional<BodyMeshGenerationResult> cachedResult(const std::string& signature, const Uuid& bodyID,
                                                         const std::string& bodyName);
    // Inserts or replaces, marks most recently used, evicts beyond capacity.
    void store(std::shared_ptr<const ExtrudedMesh> mesh, std::string backendLabel, MeshValidationReport validation,
               const std::string& signature);

    // Least recently used first.
    std::vector<std::string> lruOrder() const;
    std::size_t size() const { return entries_.size(); }

    // Signatures read design variables and sketch planes under the design's
    // lock; a missing variable or plane is written into the text, never fatal.
    static std::string signature(const ExtrudedBody& body, const Design& design);
    static std::string signature(const RevolvedBody& body, const Design& design);
    static std::string signature(const LoftedBody& body, const Design& design);
    // Absent when an input is missing or has no signature of its own.
    static std::optional<std::string> signature(const BooleanBody& body, const Design& design);
    // The signature of the four kinds that have one; absent for every other kind.
    static std::optional<std::string> anyBodySignature(const Body& body, const Design& design);

private:
    using VisitedNames = std::unordered_set<std::string>;
    static std::optional<std::string> signature(const BooleanBody& body, const Design& design, VisitedNames& visited);
    static std::optional<std::string> signature(const std::string& bodyName, const Design& design,
                                                VisitedNames& visited);
    // The body's own kind decides, so a body outside the design's list is
    // signed too. A boolean walks its inputs on `visited` when one is given.
    static std::optional<std::string> kindSignature(const Body& body, const Design& design, VisitedNames* visited);

    void touch(const std::string* key);
    void evictIfNeeded();

    std::unordered_map<std::string, Entry> entries_;
    // The keys of `entries_`, least recently used first. A long profile's
    // signature runs to tens of megabytes: the order points at the map's
    // own copy (which stays where it is) instead of holding a second one.
    std::vector<const std::string*> lruOrder_;
};

}  // namespace brenmoor
