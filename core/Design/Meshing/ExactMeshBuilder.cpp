#include "Design/Meshing/ExactMeshBuilder.hpp"

#include <bit>

#include "Utilities/HashCombine.hpp"

namespace brenmoor {

namespace {
// Bits of a float for hashing, with −0 folded onto +0 so hashing agrees
// with the exact equality of the key.
std::uint32_t hashBits(float value) { return value == 0.0f ? 0u : std::bit_cast<std::uint32_t>(value); }
}  // namespace

std::size_t ExactMeshBuilder::VertexKeyHash::operator()(const VertexKey& key) const {
    std::size_t seed = 0;
    for (int i = 0; i < 3; ++i) hashCombine(seed, hashBits(key.position[i]));
    for (int i = 0; i < 3; ++i) hashCombine(seed, hashBits(key.normal[i]));
    return seed;
}

std::uint32_t ExactMeshBuilder::index(const Eigen::Vector3f& position, const Eigen::Vector3f& normal) {
    const auto next = static_cast<std::uint32_t>(mesh_.vertices.size());
    const auto [it, inserted] = lookup_.try_emplace(VertexKey{position, normal}, next);
    if (inserted) {
        mesh_.vertices.push_back(position);
        mesh_.normals.push_back(normal);
    }
    return it->second;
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
