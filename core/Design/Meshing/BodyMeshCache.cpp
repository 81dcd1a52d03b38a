#include "Design/Meshing/BodyMeshCache.hpp"

#include <algorithm>

namespace brenmoor {

std::optional<BodyMeshCache::Entry> BodyMeshCache::entry(const std::string& signature) {
    auto found = entries_.find(signature);
    if (found == entries_.end()) return std::nullopt;
    Entry copy = found->second;
    touch(signature);
    return copy;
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
    if (entries_.count(signature)) {
        touch(signature);
    } else {
        lruOrder_.push_back(signature);
    }
    entries_[signature] = Entry{std::move(mesh), std::move(backendLabel), validation};
    evictIfNeeded();
}

void BodyMeshCache::touch(const std::string& signature) {
    auto found = std::find(lruOrder_.begin(), lruOrder_.end(), signature);
    if (found == lruOrder_.end()) return;
    std::rotate(found, found + 1, lruOrder_.end());
}

void BodyMeshCache::evictIfNeeded() {
    if (lruOrder_.size() <= capacity) return;
    const auto excess = static_cast<std::ptrdiff_t>(lruOrder_.size() - capacity);
    for (auto key = lruOrder_.begin(); key != lruOrder_.begin() + excess; ++key) entries_.erase(*key);
    lruOrder_.erase(lruOrder_.begin(), lruOrder_.begin() + excess);
}

}  // namespace brenmoor
