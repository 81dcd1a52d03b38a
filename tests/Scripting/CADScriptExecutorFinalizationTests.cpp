#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/TransformedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Export/ThreeMFExporter.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "FlagTurns.hpp"
#include "LogCapture.hpp"
#include "ScriptRunLoop.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;

namespace {

// A mesher that records what it was asked for and returns a tetrahedron.
struct CountingMesher {
    std::atomic<int> calls{0};
    // Guards the list below in case the generator is called from several threads at once.
    std::mutex mutex;
    std::vector<MeshQuality> qualities;

    // The returned function keeps a pointer to this object, so the mesher has to outlive all
    // meshing done with it.
    BodyMeshGenerator generator() {
        return [this](const std::shared_ptr<const SDFEvaluable>&, MeshQuality quality, std::optional<double>) {
            ++calls;
            {
                std::lock_guard lock(mutex);
                qualities.push_back(quality);
            }
            GeneratedBodyMesh made;
            // Whatever shape was asked for, the result has these four vertices, which is where the
            // counts of 4 in the tests come from.
            made.mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            made.mesh.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
            // Appears in the log lines, both for a fresh mesh and for one taken from the cache.
            made.backendLabel = "test mesher";
            return made;
        };
    }
};

// Bodies stand in the design before the run: the replay of an empty command
// text leaves them, and finalization meshes them.
class FinalizationTest : public ::testing::Test {
protected:
    // The tests compare log lines, which a stricter level could leave out.
    void SetUp() override { AppLogSettings::setOverride(AppLogLevel::debug); }
    // The override is static and not part of the fixture, so it would otherwise carry over into
    // later tests.
    void TearDown() override { AppLogSettings::setOverride(std::nullopt); }

    // Adds a block of the given width, 10 deep and 5 high by default. The width is what sets the
    // tests' geometries apart: a new one needs a new mesh, while a repeated one can be served from
    // the cache.
    std::shared_ptr<ExtrudedBody> addBlock(const std::string& name, double width, double height = 5) {
        auto body = ExtrudedBody::create(
            Uuid(), name,
            SketchProfile{0, {{0, 0}, {width, 0}, {width, 10}, {0, 10}}, std::nullopt, std::nullopt, std::nullopt},
            design->variables().makeVarRef(height), ExtrusionDirection::positive);
        design->bodies().addBody(body);
        return body;
    }
    bool run() { return runSucceeds(*executor, ""); }
    // The mesh category's lines without the mesher's own timing lines; forgets every entry.
    std::vector<std::string> meshLines() {
        std::vector<std::string> lines;
        for (auto& line : log.take(AppLogCategory::mesh)) {
            if (!line.starts_with("[PROFILE]")) lines.push_back(std::move(line));
        }
        return lines;
    }
    // The finalization's timing steps, without their times.
    std::vector<std::string> finalizationProfile() const {
        // Only reads the log. Call it before meshLines, which empties the log.
        std::vector<std::string> steps;
        for (const auto& entry : log.entries()) {
            const auto& line = entry.message;
            // The three spaces after the tag select the steps nested under a run, and the replay's
            // own step is left out.
            if (entry.category == AppLogCategory::script && line.starts_with("[PROFILE]   ") &&
                !line.starts_with("[PROFILE]   replay")) {
                // Cuts at the first colon, where the time begins. A line without a colon is kept
                // whole, since find then returns npos.
                steps.push_back(line.substr(0, line.find(':')));
            }
        }
        return steps;
    }

    // The order of these members matters. The coordinator takes its generator from the mesher, the
    // executor takes the design, coordinator and cache, and the flag recorder attaches to the
    // executor. Destruction runs the other way, so the mesher goes after the members that use it.
    CountingMesher mesher;
    std::shared_ptr<Design> design = Design::create();
    // Lives as long as the fixture, so a second run in the same test finds the meshes of the
    // first. GoogleTest builds a new fixture for each test, so nothing carries over between tests.
    std::shared_ptr<BodyMeshCache> cache = std::make_shared<BodyMeshCache>();
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator =
        BodyMeshGenerationCoordinator::create("test.mesh", std::nullopt, mesher.generator());
    std::shared_ptr<CADScriptExecutor> executor = CADScriptExecutor::create(design, {}, coordinator, cache);
    // Collects the values the meshing flag takes as the executor reports changes: one stretch of
    // meshing gives true, then false.
    FlagTurns meshing{executor->didChange, [this] { return executor->isGeneratingMesh(); }};
    LogCapture log;
};

}  // namespace

TEST_F(FinalizationTest, ADesignWithoutBodiesQueuesNothingAndSucceeds) {
    EXPECT_TRUE(run());
    EXPECT_EQ(meshLines(), (std::vector<std::string>{"Queued 0 mesh job(s) for generation."}));
    EXPECT_FALSE(executor->lastError());
    EXPECT_EQ(mesher.calls, 0);
    // Even a run with nothing to mesh raises the revision once, while the meshing flag never
    // turns.
    EXPECT_EQ(executor->wholeModelRevision(), 1u);
    EXPECT_TRUE(meshing.turns().empty());
}

TEST_F(FinalizationTest, BodiesWithoutMeshAreMeshedOnceAndTimed) {
    auto plate = addBlock("plate", 20);
    EXPECT_TRUE(run());
    // Read before the mesh lines, because taking those empties the log.
    EXPECT_EQ(finalizationProfile(), (std::vector<std::string>{"[PROFILE]   refreshDerivedGeometry",
                                                               "[PROFILE]   reevaluateBodyRecipes (region resolve + "
                                                               "SDF build)",
                                                               "[PROFILE]   collectMeshJobs (lazy SDF build)",
                                                               "[PROFILE]   generateAndAssignMeshes (DC/GPU)"}));
    EXPECT_EQ(meshLines(), (std::vector<std::string>{
                               "Queued 1 mesh job(s) for generation.", "Extrude 'plate' meshed on test mesher"}));
    ASSERT_TRUE(plate->mesh());
    EXPECT_EQ(plate->mesh()->vertices.size(), 4u);
    EXPECT_TRUE(plate->meshValidation());
    EXPECT_TRUE(plate->sdf());  // built lazily for the job
    // The fresh mesh and the meshing reach the scene by its observing the executor.
    EXPECT_EQ(executor->wholeModelRevision(), 1u);
    EXPECT_EQ(meshing.turns(), (std::vector<bool>{true, false}));

    // A body that kept its mesh is not meshed again.
    EXPECT_TRUE(run());
    // A queue of 0 shows that the body's own mesh was enough. Had the cache supplied it, one job
    // would be queued and a line about reuse logged.
    EXPECT_EQ(meshLines(), (std::vector<std::string>{"Queued 0 mesh job(s) for generation."}));
    EXPECT_EQ(mesher.calls, 1);
}

TEST_F(FinalizationTest, UnchangedGeometryComesFromTheCacheEvenForANewBody) {
    addBlock("plate", 20);
    EXPECT_TRUE(run());
    // Called only to empty the log, so that the later comparison sees just the second run.
    meshLines();
    // A rebuilt design (as a full replay makes) with the same geometry.
    design->bodies().removeBody(design->bodies().extrudedBodies().front());
    // Same name and shape but a new id, so a hit shows that the cache does not go by the body's
    // identity.
    auto again = addBlock("plate", 20);
    EXPECT_TRUE(run());
    // A body served from the cache still counts as a queued job and still gets its "meshed on"
    // line. Only the call count below shows that the mesher was not asked again.
    EXPECT_EQ(meshLines(),
              (std::vector<std::string>{"Queued 1 mesh job(s) for generation.", "Extrude 'plate' meshed on test mesher",
                                        "Cached mesh reused for 'plate' (test mesher)"}));
    EXPECT_TRUE(again->mesh());
    EXPECT_EQ(mesher.calls, 1);
    // Meshing never started for the cached body.
    EXPECT_EQ(meshing.turns(), (std::vector<bool>{true, false}));
}

TEST_F(FinalizationTest, EachBodyIsMeshedAtItsOwnQualityOrTheDesigns) {
    design->meshQuality = MeshQuality::preview;
    addBlock("a", 10);
    addBlock("b", 20)->setMeshQuality(MeshQuality::ultra);
    EXPECT_TRUE(run());
    // Sorted before comparing, so the test does not depend on which body is meshed first.
    std::vector<MeshQuality> asked = mesher.qualities;
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<MeshQuality>{MeshQuality::preview, MeshQuality::ultra}));
}

TEST_F(FinalizationTest, AResultWhoseBodyWentIsDroppedAndTheRunFails) {
    auto doomed = addBlock("doomed", 10);
    // The observer runs after the mesh is made and before it is assigned. Removing the body at
    // that moment leaves one result generated and none assigned, and this difference in counts is
    // what fails the run.
    executor->setMeshResultObserver(
        [&](const BodyMeshGenerationResult&, std::size_t, std::size_t) { design->bodies().removeBody(doomed); });
    EXPECT_FALSE(run());
    auto lines = meshLines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Mesh result for 'doomed' could not be assigned; body no longer exists."),
        lines.end());
    EXPECT_EQ(executor->lastError(), "Mesh assignment count mismatch: assigned 0, generated 1.");
    ASSERT_TRUE(executor->lastRuntimeError());
    EXPECT_EQ(executor->lastRuntimeError()->kind(), CADRuntimeError::Kind::meshing);
    // Stays empty, as the only run of this executor failed.
    EXPECT_FALSE(executor->lastSuccessfulRun());
}

TEST_F(FinalizationTest, SupersededJobsMakeTheRunStopEarly) {
    auto first = addBlock("first", 10);
    auto second = addBlock("second", 20);
    auto third = addBlock("third", 30);
    bool resubmitted = false;
    // A newer request for every body arrives as the first result comes in,
    // so the run's own batch keeps only what was already finished.
    executor->setMeshResultObserver([&](const BodyMeshGenerationResult& result, std::size_t, std::size_t) {
        // The observer may be called for further results, and submitting again each time would
        // keep superseding the work.
        if (resubmitted) return;
        resubmitted = true;
        std::vector<BodyMeshGenerationJob> newer;
        for (const auto& body : {first, second, third}) {
            // The body whose result has just arrived is left out; only the others are asked for
            // again. Their shapes can be passed on because the run has already built them for its
            // own jobs.
            if (body->id() != result.bodyID)
                newer.emplace_back(body->id(), body->name(), body->sdf(), MeshQuality::preview);
        }
        coordinator->generate(newer, [](std::vector<BodyMeshGenerationResult>) {});
    });
    EXPECT_FALSE(run());
    const auto& error = executor->lastError();
    ASSERT_TRUE(error);
    // Only the two ends of the message are compared, since the number of meshes finished before
    // the newer request can vary.
    EXPECT_TRUE(error->starts_with("Mesh generation stopped early: produced ")) << *error;
    EXPECT_TRUE(error->ends_with(" of 3 requested meshes.")) << *error;
    // The newer batch may still be at work after the run has failed. It uses the fixture's mesher,
    // so the test waits for it before the fixture is destroyed.
    serveMainQueueUntil([&] { return !coordinator->hasActiveWork(); }, std::chrono::seconds(5));
}

TEST_F(FinalizationTest, SolverWarningsAreCondensedIntoOneLine) {
    addBlock("plate", 20);
    // Warnings recorded while the run is under way (here: while meshing).
    executor->setMeshResultObserver([&](const BodyMeshGenerationResult&, std::size_t, std::size_t) {
        // The message shows the first warning and counts the rest: three recorded give "a" and "+2
        // more".
        for (const char* warning : {"a", "b", "c"}) executor->executor().execution().recordSolverWarning(warning);
    });
    EXPECT_TRUE(run());
    EXPECT_EQ(executor->lastWarning(), "a (+2 more solver warning(s) — see console)");

    // A body of a new width needs a fresh mesh, so that the observer is called again in the second
    // run.
    design->bodies().removeBody(design->bodies().extrudedBodies().front());
    addBlock("other", 40);
    executor->setMeshResultObserver([&](const BodyMeshGenerationResult&, std::size_t, std::size_t) {
        executor->executor().execution().recordSolverWarning("w");
    });
    EXPECT_TRUE(run());
    // A single warning stands alone without a count, and the three from the first run are gone.
    EXPECT_EQ(executor->lastWarning(), "w");
}

TEST(FinalizationWithTheMeshPipeline, AnExtrusionWithAHoleIsWrittenClosedByVertexIndex) {
    auto design = Design::create();
    // The outline runs counterclockwise and the hole clockwise. The hole covers x from 10 to 20
    // and y from 5 to 15.
    auto body =
        ExtrudedBody::create(Uuid(), "plate",
                             SketchProfile{0,
                                           {{0, 0}, {30, 0}, {30, 20}, {0, 20}},
                                           std::nullopt,
                                           std::vector<ExtrudedBody::Polygon>{{{10, 5}, {10, 15}, {20, 15}, {20, 5}}},
                                           std::nullopt},
                             design->variables().makeVarRef(5), ExtrusionDirection::positive);
    design->bodies().addBody(body);
    auto executor = CADScriptExecutor::create(design, {}, BodyMeshGenerationCoordinator::create("test.mesh"));
    ASSERT_TRUE(runSucceeds(*executor, ""));
    auto entries = design->bodies().allMeshExports();
    ASSERT_EQ(entries.size(), 1u);
    // The edge check below compares vertex indices, not positions, so corners at the same place
    // have to be merged into one vertex first.
    const ExtrudedMesh written = ThreeMFExporter::coalescedMesh(entries[0].mesh);
    // Every directed edge once, and its reverse once.
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
    for (std::size_t t = 0; t + 2 < written.indices.size(); t += 3) {
        // The remainder wraps the third edge from the last corner back to the first.
        for (int e = 0; e < 3; ++e) ++directed[{written.indices[t + e], written.indices[t + (e + 1) % 3]}];
    }
    // With no edges at all, the loop below would pass without checking anything.
    ASSERT_FALSE(directed.empty());
    for (const auto& [edge, count] : directed) {
        // A count of 2 would mean two triangles running along an edge in the same direction, as
        // with a doubled or flipped face. An edge without its reverse would be the rim of a gap.
        EXPECT_EQ(count, 1);
        EXPECT_EQ(directed.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
    }
    // The volume by the divergence theorem: 30 x 20 x 5 less the 10 x 10 hole.
    double volume = 0;
    for (std::size_t t = 0; t + 2 < written.indices.size(); t += 3) {
        const Eigen::Vector3d a = written.vertices[written.indices[t]].cast<double>();
        const Eigen::Vector3d b = written.vertices[written.indices[t + 1]].cast<double>();
        const Eigen::Vector3d c = written.vertices[written.indices[t + 2]].cast<double>();
        // The signed volume of the tetrahedron between the triangle and the origin. Parts outside
        // the solid cancel out, leaving 3000 - 500 = 2500; with the triangles wound inward the sum
        // would be negative.
        volume += a.dot(b.cross(c)) / 6;
    }
    EXPECT_NEAR(volume, 2500, 1e-3);
}

TEST_F(FinalizationTest, TransformedBodiesTakeTheirSourcesMeshInListOrder) {
    addBlock("plate", 20);
    Eigen::Matrix4d moved = Eigen::Matrix4d::Identity();
    // Row 0, column 3 holds the shift along x.
    moved(0, 3) = 100;
    // The first names a transformed body that comes after it: no mesh yet in this run.
    design->bodies().addBody(
        TransformedBody::create(Uuid(), "early", "late", BodyTransformSpec::copy(), Eigen::Matrix4d::Identity()));
    auto late = TransformedBody::create(Uuid(), "late", "plate", BodyTransformSpec::translate({100, 0, 0}), moved);
    design->bodies().addBody(late);
    EXPECT_TRUE(run());
    const auto profile = finalizationProfile();
    ASSERT_FALSE(profile.empty());
    // This step is absent from the profile of the run with only a plain extrusion.
    EXPECT_EQ(profile.back(), "[PROFILE]   resolveTransformedMeshes");
    // Transformed bodies are not queued as mesh jobs, so only the plate counts. That "early" gets
    // no mesh is logged but does not fail the run.
    EXPECT_EQ(meshLines(), (std::vector<std::string>{
                               "Queued 1 mesh job(s) for generation.",
                               "Extrude 'plate' meshed on test mesher",
                               "Transform 'early' source 'late' has no mesh — cannot build transformed mesh.",
                               "Transform 'late' meshed from source 'plate' (4 verts)",
                           }));
    ASSERT_TRUE(late->mesh());
    EXPECT_FLOAT_EQ(late->mesh()->vertices[1].x(), 101);
    // The validation result is that of the source, not of a separate check on the moved copy.
    EXPECT_EQ(late->meshValidation(), design->bodies().findBody("plate")->meshValidation());
    // Once before meshing, once more for the transformed meshes.
    EXPECT_EQ(executor->wholeModelRevision(), 2u);
}

TEST_F(FinalizationTest, ARenderMeshesOnlyWhatItExportsAndWhatThoseMeshesAreMadeFrom) {
    executor->setMeshesExportedBodiesOnly(true);
    addBlock("plate", 20);
    addBlock("hidden", 10)->setShouldExport(false);
    // An exported copy of a hidden body, and a hidden copy of the plate.
    addBlock("source", 30)->setShouldExport(false);
    design->bodies().addBody(
        TransformedBody::create(Uuid(), "copy", "source", BodyTransformSpec::copy(), Eigen::Matrix4d::Identity()));
    auto hiddenCopy =
        TransformedBody::create(Uuid(), "hiddenCopy", "plate", BodyTransformSpec::copy(), Eigen::Matrix4d::Identity());
    hiddenCopy->setShouldExport(false);
    design->bodies().addBody(hiddenCopy);
    EXPECT_TRUE(run());
    // Of the three extrusions, "plate" is exported and "source" is needed for the exported copy,
    // while nothing exported depends on "hidden". The hidden copy of the plate gets no line
    // although its source has a mesh.
    EXPECT_EQ(meshLines(), (std::vector<std::string>{
                               "Queued 2 mesh job(s) for generation.",
                               "Extrude 'plate' meshed on test mesher",
                               "Extrude 'source' meshed on test mesher",
                               "Transform 'copy' meshed from source 'source' (4 verts)",
                           }));
    EXPECT_FALSE(design->bodies().findBody("hidden")->mesh());
    // Only the mesh is left out; the hidden body can still give its shape.
    EXPECT_TRUE(design->bodies().findBody("hidden")->sdf());
    EXPECT_FALSE(hiddenCopy->mesh());
    EXPECT_FALSE(executor->lastError());
}
