/*
 * Checks how mesh jobs are split between cache hits and bodies still to be meshed, and how
 * finished meshes get back into the cache. The tests pass jobs to prepare, make results by hand in
 * place of a generator run, and give them to storeResult together with the batch that prepare
 * returned. That batch carries the signatures taken at prepare time, and they decide where a
 * result is filed. A second prepare, or a look into the cache, then shows what was kept.
 */
#include <gtest/gtest.h>

#include "Design/Bodies/BodyTransformSpec.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Bodies/InstancePart.hpp"
#include "Design/Bodies/MultiLoftedBody.hpp"
#include "Design/Bodies/TransformedBody.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "Design/Meshing/BodyMeshDispatcher.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "MeshCacheTestSupport.hpp"

using namespace brenmoor;
using meshcachetest::addBox;

namespace {

// The field comes from the same helper whatever the body is, so it cannot tell two bodies apart;
// the signature has to come from the body in the design.
BodyMeshGenerationJob jobFor(const Body& body) {
    return BodyMeshGenerationJob(body.id(), body.name(), meshcachetest::sphere(), MeshQuality::standard);
}

// The vertices are all zero because their positions do not matter here. The tests compare the mesh
// pointer to see which result the cache holds.
BodyMeshGenerationResult meshed(const BodyMeshGenerationJob& job, int vertices) {
    auto mesh = std::make_shared<ExtrudedMesh>();
    mesh->vertices.assign(static_cast<std::size_t>(vertices), Eigen::Vector3f::Zero());
    return {job.bodyID, job.bodyName, mesh, "exact", {}};
}

std::vector<std::string> namesOf(const std::vector<BodyMeshGenerationJob>& jobs) {
    std::vector<std::string> names;
    for (const auto& j : jobs) names.push_back(j.bodyName);
    return names;
}

class BodyMeshDispatcherTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    BodyMeshDispatcher dispatcher{
        design, std::make_shared<BodyMeshCache>(), BodyMeshGenerationCoordinator::create("mesh", 1)};
};

}  // namespace

TEST_F(BodyMeshDispatcherTest, AnIdenticalBodyIsServedFromTheCacheUnderItsOwnNameAndId) {
    auto first = addBox(*design, "first");
    // The extra argument makes this box differ from the first one, so the two need separate cache
    // entries and both miss.
    auto other = addBox(*design, "other", 20);
    auto batch = dispatcher.prepare({jobFor(*first), jobFor(*other)});
    EXPECT_TRUE(batch.cached.empty());
    ASSERT_EQ(namesOf(batch.pending), (std::vector<std::string>{"first", "other"}));
    EXPECT_EQ(batch.signatureByBodyID.at(first->id()), BodyMeshCache::signature(*first, *design));
    // Kept so that the later hit can be compared by pointer: the cache must hand back this very
    // mesh object.
    const auto firstResult = meshed(batch.pending[0], 3);
    dispatcher.storeResult(firstResult, batch);
    dispatcher.storeResult(meshed(batch.pending[1], 4), batch);

    auto twin = addBox(*design, "twin");
    auto again = dispatcher.prepare({jobFor(*twin), jobFor(*other)});
    EXPECT_TRUE(again.pending.empty());
    // With nothing left to mesh there is no result to file, so a hit leaves no signature in the
    // batch.
    EXPECT_TRUE(again.signatureByBodyID.empty());
    ASSERT_EQ(again.cached.size(), 2u);
    EXPECT_EQ(again.cached[0].bodyID, twin->id());
    EXPECT_EQ(again.cached[0].bodyName, "twin");
    EXPECT_EQ(again.cached[0].mesh, firstResult.mesh);
    EXPECT_EQ(again.cached[1].bodyName, "other");
    // The hit was marked most recently used.
    EXPECT_EQ(dispatcher.cache->lruOrder().back(), BodyMeshCache::signature(*other, *design));
}

TEST_F(BodyMeshDispatcherTest, BodiesWithoutASignatureAreMeshedButNeverStored) {
    auto box = addBox(*design, "box");
    auto moved =
        TransformedBody::create(Uuid(), "moved", "box", BodyTransformSpec::copy(), Eigen::Matrix4d::Identity());
    design->bodies().addBody(moved);
    auto multi = MultiLoftedBody::create(Uuid(), "multi", {0, 0}, {{}, {}}, {std::nullopt, std::nullopt});
    design->bodies().addBody(multi);
    auto instance = ComponentInstanceBody::create(
        Uuid(), "instance", "Widget", std::nullopt, {"part"}, {}, Eigen::Matrix4d::Identity());
    auto part = InstancePart::create(Uuid(), "instance.part", "part", meshcachetest::sphere(), std::nullopt, true);
    instance->parts.push_back(part);
    design->bodies().addBody(instance);
    auto deleted = addBox(*design, "deleted");
    // The local pointer keeps the body alive for jobFor although the design no longer holds it.
    // Its twin in shape, box, is not sent as a job, so an entry for box could only come from this
    // body's result.
    design->bodies().removeBody(deleted);

    auto batch =
        dispatcher.prepare({jobFor(*moved), jobFor(*multi), jobFor(*instance), jobFor(*part), jobFor(*deleted)});
    EXPECT_EQ(
        namesOf(batch.pending), (std::vector<std::string>{"moved", "multi", "instance", "instance.part", "deleted"}));
    EXPECT_TRUE(batch.cached.empty());
    EXPECT_TRUE(batch.signatureByBodyID.empty());
    for (const auto& job : batch.pending) dispatcher.storeResult(meshed(job, 1), batch);
    EXPECT_EQ(dispatcher.cache->size(), 0u);
    // The deleted body had box's geometry: still nothing of it was stored.
    EXPECT_FALSE(dispatcher.cache->entry(BodyMeshCache::signature(*box, *design)));
}

// The lookup happens before either mesh exists, and prepare does not merge equal jobs. Both
// results then go to one signature, so the second replaces the first and the size stays 1.
TEST_F(BodyMeshDispatcherTest, EqualBodiesInOneBatchBothMissAndTheSecondResultIsKept) {
    auto a = addBox(*design, "a");
    auto b = addBox(*design, "b");
    auto batch = dispatcher.prepare({jobFor(*a), jobFor(*b)});
    ASSERT_EQ(batch.pending.size(), 2u);
    dispatcher.storeResult(meshed(batch.pending[0], 1), batch);
    const auto second = meshed(batch.pending[1], 2);
    dispatcher.storeResult(second, batch);
    EXPECT_EQ(dispatcher.cache->size(), 1u);
    EXPECT_EQ(dispatcher.cache->entry(BodyMeshCache::signature(*a, *design))->mesh, second.mesh);
}

TEST_F(BodyMeshDispatcherTest, AResultIsFiledUnderTheSignatureItsRequestStartedWith) {
    auto box = addBox(*design, "box");
    const auto before = BodyMeshCache::signature(*box, *design);
    auto batch = dispatcher.prepare({jobFor(*box)});
    // The change falls between prepare and storeResult. Filing under the signature of this moment
    // would pair the old geometry's mesh with the new dimension.
    design->variables().setVariableValue(box->refDistance, 9);
    dispatcher.storeResult(meshed(batch.pending[0], 1), batch);
    EXPECT_TRUE(dispatcher.cache->entry(before));
    EXPECT_FALSE(dispatcher.cache->entry(BodyMeshCache::signature(*box, *design)));
}

TEST_F(BodyMeshDispatcherTest, NoJobsGiveAnEmptyBatch) {
    auto batch = dispatcher.prepare({});
    EXPECT_TRUE(batch.pending.empty());
    EXPECT_TRUE(batch.cached.empty());
    EXPECT_TRUE(batch.signatureByBodyID.empty());
}
