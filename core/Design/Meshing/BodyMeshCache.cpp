#include "Design/Meshing/BodyMeshCache.hpp"

#include <algorithm>

#include "Platform/LargeBuffers.hpp"

namespace brenmoor {

namespace {

// A long profile's signature runs to tens of megabytes: the table's copy is
// made in room advised for huge pages, not faulted in a small page at a time.
std::string keyCopy(const std::string& signature) {
    std::string key;
    key.reserve(signature.size());
    LargeBuffers::adviseHugePages(key.data(), key.capacity());
    key.append(signature);
    return key;
}

}  // namespace

std::optional<BodyMeshCache::Entry> BodyMeshCache::entry(const std::string& signature) {
    auto found = entries_.find(signature);
    if (found == entries_.end()) return std::nullopt;
    touch(&found->first);
    return found->second;
}

std::optional<BodyMeshGenerationResult> BodyMeshCache::cachedResult(const std::string& signature, const Uuid& bodyID,
                                                                    const std::string& bodyName) {
    auto hit = entry(signature);
    if (!hit) return std::nullopt;
    return BodyMeshGenerationResult{
        bodyID, bodyName, std::move(hit->mesh), std::move(hit->backendLabel), hit->validation};
}

void BodyMeshCache::store(std::shared_ptr<const ExtrudedMesh> mesh, std::string backendLabel,
                          MeshValidationReport validation, const std::string& signature) {
    auto at = entries_.find(signature);
    if (at == entries_.end()) {
        at = entries_.emplace(keyCopy(signature), Entry{}).first;
        lruOrder_.push_back(&at->first);
    } else {
        touch(&at->first);
    }
    at->second = Entry{std::move(mesh), std::move(backendLabel), validation};
    evictIfNeeded();
}

std::vector<std::string> BodyMeshCache::lruOrder() const {
    std::vector<std::string> order;
    order.reserve(lruOrder_.size());
    for (const std::string* key : lruOrder_) order.push_back(*key);
    return order;
}

void BodyMeshCache::touch(const std::string* key) {
    auto found = std::find(lruOrder_.begin(), lruOrder_.end(), key);
    if (found == lruOrder_.end()) return;
    std::rotate(found, found + 1, lruOrder_.end());
}

void BodyMeshCache::evictIfNeeded() {
    if (lruOrder_.size() <= capacity) return;
    const auto excess = static_cast<std::ptrdiff_t>(lruOrder_.size() - capacity);
    // Erased through an iterator: the key the order points at goes with its entry.
    for (auto key = lruOrder_.begin(); key != lruOrder_.begin() + excess; ++key) entries_.erase(entries_.find(**key));
    lruOrder_.erase(lruOrder_.begin(), lruOrder_.begin() + excess);
}

}  // namespace brenmoor
