/*
 * Tests a mesh cache that holds 64 entries and evicts the least recently used one. The order list
 * runs from the oldest key to the newest; storing and successful lookups both move a key to its
 * end, so even a lookup made as a check changes what is evicted next.
 */
#include <gtest/gtest.h>

#include "Design/Meshing/BodyMeshCache.hpp"

using namespace brenmoor;

namespace {

// The vertex count serves as a mark that tells one stored mesh from another.
std::shared_ptr<const ExtrudedMesh> meshWithVertices(int count) {
    auto mesh = std::make_shared<ExtrudedMesh>();
    mesh->vertices.assign(static_cast<std::size_t>(count), Eigen::Vector3f::Zero());
    return mesh;
}

std::string key(int i) { return "signature-" + std::to_string(i); }

// Stores in rising order, which leaves key(0) as the next to be evicted.
void fill(BodyMeshCache& cache, int count) {
    for (int i = 0; i < count; ++i) cache.store(meshWithVertices(i), "exact", {}, key(i));
}

}  // namespace

TEST(BodyMeshCache, KeepsTheSixtyFourMostRecentlyUsed) {
    BodyMeshCache cache;
    fill(cache, 64);
    EXPECT_EQ(cache.size(), 64u);
    EXPECT_EQ(cache.lruOrder().front(), key(0));

    cache.store(meshWithVertices(64), "exact", {}, key(64));
    EXPECT_EQ(cache.size(), 64u);
    EXPECT_EQ(cache.lruOrder().size(), 64u);
    EXPECT_FALSE(cache.entry(key(0)));
    EXPECT_EQ(cache.lruOrder().front(), key(1));
    EXPECT_EQ(cache.lruOrder().back(), key(64));
}

TEST(BodyMeshCache, AHitMovesItsKeyToTheEndAndSurvivesTheNextEviction) {
    BodyMeshCache cache;
    fill(cache, 64);
    auto hit = cache.entry(key(0));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->mesh->vertices.size(), 0u);
    EXPECT_EQ(cache.lruOrder().back(), key(0));

    // A miss must leave the order alone.
    const auto before = cache.lruOrder();
    EXPECT_FALSE(cache.entry("absent"));
    EXPECT_EQ(cache.lruOrder(), before);

    // The 65th key evicts key(1), now the oldest since the hit moved key(0) away.
    cache.store(meshWithVertices(99), "exact", {}, key(64));
    EXPECT_TRUE(cache.entry(key(0)));
    EXPECT_FALSE(cache.entry(key(1)));
}

TEST(BodyMeshCache, StoringAgainReplacesTheEntryWithoutASecondKey) {
    BodyMeshCache cache;
    fill(cache, 3);
    MeshValidationReport report;
    report.boundaryEdgeCount = 2;
    cache.store(meshWithVertices(7), "CPU (fallback)", report, key(0));

    EXPECT_EQ(cache.size(), 3u);
    // Replacing counts as use: key(0) goes from first to last.
    EXPECT_EQ(cache.lruOrder(), (std::vector<std::string>{key(1), key(2), key(0)}));
    auto entry = cache.entry(key(0));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->mesh->vertices.size(), 7u);
    EXPECT_EQ(entry->backendLabel, "CPU (fallback)");
    EXPECT_EQ(entry->validation, report);
}

TEST(BodyMeshCache, ACachedResultCarriesTheAskingBodysIdAndName) {
    BodyMeshCache cache;
    auto mesh = meshWithVertices(3);
    cache.store(mesh, "exact", {}, "shared");
    const Uuid id;
    auto result = cache.cachedResult("shared", id, "second");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->bodyID, id);
    EXPECT_EQ(result->bodyName, "second");
    // Compares pointers, so the result must share the stored mesh, not copy it.
    EXPECT_EQ(result->mesh, mesh);
    EXPECT_EQ(result->backendLabel, "exact");
    EXPECT_FALSE(cache.cachedResult("other", id, "second"));
}
