#include "Design/Meshing/ExactMeshBuilder.hpp"

#include <algorithm>
#include <bit>

#include "Utilities/HashCombine.hpp"

namespace brenmoor {

namespace {
// Bits of a float for hashing, with −0 folded onto +0 so hashing agrees
// with the exact equality of the key.
std::uint32_t hashBits(float value) { return value == 0.0f ? 0u : std::bit_cast<std::uint32_t>(value); }

constexpr std::uint32_t builderEmptySlot = 0xFFFFFFFFu;

// The slot a key's hash starts at: its top bits after a multiplicative mix.
std::size_t builderFirstSlot(const ExactMeshBuilder::VertexKey& key, int bits) {
    const auto hash = static_cast<std::uint64_t>(ExactMeshBuilder::VertexKeyHash{}(key));
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}
}  // namespace

std::size_t ExactMeshBuilder::VertexKeyHash::operator()(const VertexKey& key) const {
    std::size_t seed = 0;
    for (int i = 0; i < 3; ++i) hashCombine(seed, hashBits(key.position[i]));
    for (int i = 0; i < 3; ++i) hashCombine(seed, hashBits(key.normal[i]));
    return seed;
}

void ExactMeshBuilder::growSlots() {
    slotBits_ = std::max(slotBits_ + 1, 6);
    slots_.assign(std::size_t{1} << slotBits_, builderEmptySlot);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t v = 0; v < mesh_.vertices.size(); ++v) {
        std::size_t slot = builderFirstSlot(VertexKey{mesh_.vertices[v], mesh_.normals[v]}, slotBits_);
        while (slots_[slot] != builderEmptySlot) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<std::uint32_t>(v);
    }
}

void ExactMeshBuilder::reserve(std::size_t vertices, std::size_t triangles) {
    mesh_.vertices.reserve(vertices);
    mesh_.normals.reserve(vertices);
    mesh_.indices.reserve(3 * triangles);
    int bits = std::max(slotBits_, 6);
    while ((std::size_t{1} << bits) < 2 * (vertices + 1)) ++bits;
    // growSlots goes one size up from the current one.
    if (bits > slotBits_) {
        slotBits_ = bits - 1;
        growSlots();
    }
}

std::uint32_t ExactMeshBuilder::index(const Eigen::Vector3f& position, const Eigen::Vector3f& normal) {
    // The table never holds two vertices whose keys compare equal, so a
    // recent key equal to this one names the vertex the table would give.
    // Coordinate by coordinate, most keys differ at the first; an unused
    // entry's NaN equals nothing.
    for (const Recent& recent : recent_) {
        if (recent.position.x() == position.x() && recent.position.y() == position.y() &&
            recent.position.z() == position.z() && recent.normal.x() == normal.x() && recent.normal.y() == normal.y() &&
            recent.normal.z() == normal.z()) {
            return recent.index;
        }
    }
    const std::uint32_t found = indexFromTable(position, normal);
    recent_[nextRecent_] = {position, normal, found};
    nextRecent_ = (nextRecent_ + 1) % recent_.size();
    return found;
}

std::uint32_t ExactMeshBuilder::indexFromTable(const Eigen::Vector3f& position, const Eigen::Vector3f& normal) {
    if (2 * (mesh_.vertices.size() + 1) > slots_.size()) growSlots();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = builderFirstSlot(VertexKey{position, normal}, slotBits_);; slot = (slot + 1) & mask) {
        const std::uint32_t held = slots_[slot];
        if (held == builderEmptySlot) {
            const auto next = static_cast<std::uint32_t>(mesh_.vertices.size());
            slots_[slot] = next;
            mesh_.vertices.push_back(position);
            mesh_.normals.push_back(normal);
            return next;
        }
        if (mesh_.vertices[held] == position && mesh_.normals[held] == normal) return held;
    }
}

void ExactMeshBuilder::addTriangle(const Eigen::Vector3f& a, const Eigen::Vector3f& b, const Eigen::Vector3f& c,
                                   const Eigen::Vector3f& normal) {
    addTriangle(Corner{a, normal}, Corner{b, normal}, Corner{c, normal});
}

void ExactMeshBuilder::addTriangle(const Corner& a, const Corner& b, const Corner& c) {
    if (a.position == b.position || b.position == c.position || a.position == c.position) return;
    const std::uint32_t ia = index(a.position, a.normal);
    const std::uint32_t ib = index(b.position, b.normal);
    const std::uint32_t ic = index(c.position, c.normal);
    mesh_.indices.insert(mesh_.indices.end(), {ia, ib, ic});
}

}  // namespace brenmoor
