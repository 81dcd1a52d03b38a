/*
 * Checks that body meshes are made in the background, applied on the main thread and reused from
 * the cache, with a fake generator that a test can hold up. A request goes from the model's body
 * meshing to the coordinator, which calls the generator off the main thread; its result reaches
 * the body once the test runs the main queue. The fixture shares the coordinator and the cache
 * with the model, so both can be inspected from outside, even after the model is gone. A held
 * field must be released before awaitIdle, or that wait runs out.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "ChangeCount.hpp"
#include "FlagTurns.hpp"

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "LogCapture.hpp"
#include "ScriptSketch.hpp"
#include "Sketch/AreaDetection/RegionIntent.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchBodyMeshing.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;
using namespace std::chrono_literals;

namespace {

// A unit ball around the origin, negative inside, used as the field of the test bodies. The fake
// generator does not evaluate it; what counts is its address, by which a meshing call is held or
// let through.
class Ball final : public SDFEvaluable {
public:
    SDFKind kind() const override { return SDFKind::opaque; }
    float evaluate(const Eigen::Vector3f& p) const override { return p.norm() - 1; }
    SDFBoundingBox boundingBox() const override {
        return {Eigen::Vector3f::Constant(-1), Eigen::Vector3f::Constant(1)};
    }
    std::string_view typeName() const override { return "Ball"; }
};

// A generator whose calls wait while their field is held; it records the
// quality of every call and answers a one-vertex mesh labelled "fake".
class GatedGenerator {
public:
    // Fields are told apart by address, so this has to be given the field the job will carry. Call
    // it after any setSdf and before the request, or the job may already have passed.
    void hold(const SDFEvaluable* field) {
        std::lock_guard lock(mutex_);
        held_.insert(field);
    }
    void release(const SDFEvaluable* field) {
        {
            // The inner scope gives up the mutex before the notification, so a woken call can take
            // it at once. All waiting calls are woken because each of them waits for its own
            // field.
            std::lock_guard lock(mutex_);
            held_.erase(field);
        }
        changed_.notify_all();
    }
    std::vector<MeshQuality> qualities() const {
        // Generator calls add to this list from other threads, so it is copied under the lock.
        std::lock_guard lock(mutex_);
        return qualities_;
    }
    BodyMeshGenerator generator() {
        // The function keeps a pointer to this object, which must therefore outlive every user of
        // it.
        return [this](const std::shared_ptr<const SDFEvaluable>& sdf, MeshQuality quality, std::optional<double>) {
            std::unique_lock lock(mutex_);
            // Recorded before the wait, so a call that is being held already counts.
            qualities_.push_back(quality);
            // Waiting gives up the mutex, so other calls can enter and release can change the set
            // meanwhile. The condition is checked before the first sleep too, so a field that is
            // not held passes straight through.
            changed_.wait(lock, [&] { return !held_.contains(sdf.get()); });
            GeneratedBodyMesh out;
            out.mesh.vertices.assign(1, Eigen::Vector3f::Zero());
            out.backendLabel = "fake";
            return out;
        };
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<const SDFEvaluable*> held_;
    std::vector<MeshQuality> qualities_;
};

class SketchModelMeshingTest : public ::testing::Test {
protected:
    // Runs main-queue work left over from an earlier test, so it cannot interfere with this one.
    void SetUp() override { MainQueue::drain(); }

    // Declared before the coordinator and so destroyed after it, because the coordinator's
    // generator points into this object.
    GatedGenerator gate;
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator =
        BodyMeshGenerationCoordinator::create("test meshing", 2, gate.generator());
    std::shared_ptr<BodyMeshCache> cache = std::make_shared<BodyMeshCache>();
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model = SketchModel::create(design, nullptr, coordinator, cache);
    ChangeCount changes{model->didChange};
    FlagTurns meshing{model->didChange, [this] { return model->bodyMeshing().isGeneratingMesh(); }};

    // An equal shape is served from the cache, so a test that wants a second body meshed as well
    // gives it another width.
    std::shared_ptr<ExtrudedBody> addBody(const std::string& name, double width = 10) {
        auto body = ExtrudedBody::create(
            Uuid(), name,
            SketchProfile{0, {{0, 0}, {width, 0}, {width, 10}, {0, 10}}, std::nullopt, std::nullopt, std::nullopt},
            design->variables().makeVarRef(5), ExtrusionDirection::positive);
        // Replaces the body's field with the ball, which need not match the profile because the
        // generator ignores the shape.
        body->setSdf(std::make_shared<Ball>());
        design->bodies().addBody(body);
        return body;
    }
    bool awaitIdle() {
        // Both conditions are needed: the coordinator can be done while its result still waits in
        // the main queue, and the model stops computing when that result has been handled.
        return MainQueue::runUntil([&] { return !coordinator->hasActiveWork() && !model->isComputing(); }, 5s);
    }
};

TEST_F(SketchModelMeshingTest, NoJobDoesNothing) {
    auto body = addBody("body1");
    // Without a field there is nothing to mesh, so this body yields no job.
    body->setSdf(nullptr);
    LogCapture log;
    // Reading the count also resets it, so the check below sees changes from the two requests and
    // no earlier ones.
    changes.emitted();
    model->bodyMeshing().generateBodyMeshesAsync(std::vector<std::shared_ptr<Body>>{}, "Extrude");
    model->bodyMeshing().generateBodyMeshesAsync(std::vector<std::shared_ptr<Body>>{body}, "Extrude");
    EXPECT_EQ(changes.emitted(), 0);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_FALSE(model->isComputing());
}

TEST_F(SketchModelMeshingTest, BodiesAreMeshedInTheBackgroundAndCached) {
    auto body = addBody("body3");
    LogCapture log;
    model->bodyMeshing().generateBodyMeshesAsync({body}, "Extrude");
    EXPECT_TRUE(model->isComputing());
    ASSERT_TRUE(awaitIdle());
    ASSERT_TRUE(body->mesh());
    EXPECT_EQ(body->mesh()->vertices.size(), 1u);
    EXPECT_TRUE(log.contains("Extrude 'body3' meshed on fake"));
    EXPECT_EQ(cache->size(), 1u);
    // The flag went up once and down once; further notifications in between did not make it
    // flicker.
    EXPECT_EQ(meshing.turns(), (std::vector<bool>{true, false}));

    // The same shape again is served from the cache without meshing.
    body->setMesh(nullptr);
    log.clear();
    changes.emitted();
    model->bodyMeshing().generateBodyMeshesAsync({body}, "Extrude");
    // A cached mesh is applied within the call itself, so the checks here need no turn of the main
    // queue.
    EXPECT_FALSE(model->isComputing());
    EXPECT_FALSE(model->bodyMeshing().isGeneratingMesh());
    // Still the one call from before: the second request did not reach the generator.
    EXPECT_EQ(gate.qualities().size(), 1u);
    ASSERT_TRUE(body->mesh());
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Extrude 'body3' reused cached mesh (fake)"});
    EXPECT_EQ(changes.emitted(), 1);
}

TEST_F(SketchModelMeshingTest, ABodyDeletedWhileMeshingIsDroppedButItsMeshCached) {
    auto body = addBody("body1");
    gate.hold(body->sdf().get());
    LogCapture log;
    model->bodyMeshing().generateBodyMeshesAsync({body}, "Rebuild");
    // The generator is held until the body is gone, so the result is certain to arrive too late
    // for it.
    design->withStateLock([&] { design->bodies().removeBody(body); });
    gate.release(body->sdf().get());
    ASSERT_TRUE(awaitIdle());
    EXPECT_FALSE(body->mesh());
    // The mesh belongs to the shape and not to the body, so it is kept for a later request even
    // though the body did not get it.
    EXPECT_EQ(cache->size(), 1u);
    const auto entries = log.entries();
    auto dropped = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
        return e.message == "Rebuild 'body1' no longer exists; dropping mesh result";
    });
    ASSERT_NE(dropped, entries.end());
    EXPECT_EQ(dropped->level, AppLogLevel::warning);
    EXPECT_EQ(dropped->category, AppLogCategory::mesh);
}

TEST_F(SketchModelMeshingTest, EachBatchEndsOnlyItsOwnComputation) {
    auto first = addBody("body1");
    auto second = addBody("body2", 20);
    gate.hold(first->sdf().get());
    auto secondField = std::make_shared<Ball>();
    second->setSdf(secondField);
    gate.hold(secondField.get());
    model->bodyMeshing().generateBodyMeshesAsync({first}, "Extrude");
    model->bodyMeshing().generateBodyMeshesAsync({second}, "Extrude");

    gate.release(first->sdf().get());
    // Waits for the first mesh alone, since awaitIdle could not succeed while the second field is
    // held.
    ASSERT_TRUE(MainQueue::runUntil([&] { return first->mesh() != nullptr; }, 5s));
    // The second batch is still open, so the end of the first must not clear the shared flags.
    EXPECT_TRUE(model->isComputing());
    EXPECT_TRUE(model->bodyMeshing().isGeneratingMesh());
    gate.release(secondField.get());
    ASSERT_TRUE(awaitIdle());
    EXPECT_TRUE(second->mesh());
    EXPECT_FALSE(model->isComputing());
    EXPECT_FALSE(model->bodyMeshing().isGeneratingMesh());
}

TEST_F(SketchModelMeshingTest, ResultsAreAppliedOnTheMainThreadAndDroppedAfterRelease) {
    auto body = addBody("body1");
    std::vector<bool> onMain;
    BodyMeshGenerationJob job(body->id(), body->name(), body->sdf(), MeshQuality::standard);
    // With a list of jobs the caller applies the results itself. The callback writes to a local
    // without a lock, which is sound because it runs on the main thread while the test waits in
    // awaitIdle.
    model->bodyMeshing().generateBodyMeshesAsync({job}, "Quality", [&](const BodyMeshGenerationResult&) {
        onMain.push_back(MainQueue::isMainThread());
        return true;
    });
    ASSERT_TRUE(awaitIdle());
    EXPECT_EQ(onMain, std::vector<bool>{true});

    auto other = addBody("body2", 20);
    gate.hold(other->sdf().get());
    model->bodyMeshing().generateBodyMeshesAsync({other}, "Extrude");
    std::weak_ptr<SketchModel> released = model;
    model.reset();
    // The model goes at once although a mesh is pending, so the unfinished work must not hold an
    // owning reference to it.
    EXPECT_TRUE(released.expired());
    LogCapture log;
    gate.release(other->sdf().get());
    // awaitIdle reads the model, which is null by now, so the coordinator alone is polled.
    ASSERT_TRUE(MainQueue::runUntil([&] { return !coordinator->hasActiveWork(); }, 5s));
    // Runs whatever the finished job has queued, so that the checks below would notice a mesh or
    // message arriving late.
    MainQueue::drain();
    EXPECT_FALSE(other->mesh());
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(SketchModelMeshingTest, InspectorEditsSetExportAndRemeshOnlyForANewQuality) {
    auto body = addBody("body1");
    body->setMeshQuality(MeshQuality::high);
    auto& logger = *model->commandLogger();
    changes.emitted();
    // The quality is the one the body already has, so just the export flag changes. Nothing is
    // meshed, even though the body has no mesh yet.
    model->bodyMeshing().applyBodyMeshEdits("body1", MeshQuality::high, false);
    EXPECT_FALSE(body->shouldExport());
    EXPECT_EQ(std::count(logger.commands().begin(), logger.commands().end(), "body1.set_export(False)"), 1);
    EXPECT_TRUE(gate.qualities().empty());
    EXPECT_FALSE(model->isComputing());
    EXPECT_EQ(changes.emitted(), 1);

    // No quality of its own differs from one: the design's quality is used.
    body->setMeshQuality(std::nullopt);
    design->meshQuality = MeshQuality::preview;
    // Going from no quality to preview counts as a new quality, although the design's own setting
    // would have given the same, so a mesh is requested.
    model->bodyMeshing().applyBodyMeshEdits("body1", MeshQuality::preview, true);
    ASSERT_TRUE(awaitIdle());
    EXPECT_EQ(gate.qualities(), std::vector<MeshQuality>{MeshQuality::preview});
    // Back to no quality of its own: a new request, served by the cache.
    LogCapture log;
    model->bodyMeshing().applyBodyMeshEdits("body1", std::nullopt, true);
    // Without its own quality the body uses the design's preview again, which is the shape and
    // quality just meshed.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Quality 'body1' reused cached mesh (fake)"});
    // Turning export back on removes the earlier line and does not leave it in the log.
    EXPECT_EQ(std::count(logger.commands().begin(), logger.commands().end(), "body1.set_export(False)"), 0);

    changes.emitted();
    model->bodyMeshing().applyBodyMeshEdits("nobody", MeshQuality::high, false);
    // An unknown body name is ignored without announcing a change.
    EXPECT_EQ(changes.emitted(), 0);
}

TEST_F(SketchModelMeshingTest, ReevaluationStartsOnlyForBodiesFromSketchRegions) {
    int calls = 0;
    std::vector<std::shared_ptr<Body>> changed;
    // Returns the bodies to be meshed again. It captures the list by reference, so the test can
    // change the answer between calls.
    model->bodyMeshing().setParametricBodyReevaluator([&](SketchModel&, const SketchBodyMeshing::ElementVariables&) {
        ++calls;
        return changed;
    });
    auto body = addBody("body1");
    design->bodies().addBody(BooleanBody::create(Uuid(), "u1", CSGOperation::union_, {"body1"}));
    model->bodyMeshing().reevaluateParametricBodies();
    // Neither the extrusion, which has no region recipe yet, nor the union built on it comes from
    // a sketch region, so the reevaluator is not asked.
    EXPECT_EQ(calls, 0);

    // The recipe ties the body to the loop of "l1" and makes it one that a sketch change can
    // affect.
    body->regionRecipe =
        BodyRegionRecipe(std::make_shared<const RegionIntent>(
                             RegionIntent::Loop{{"l1", false}}, std::nullopt, std::vector<Eigen::Vector2d>{{1, 1}}),
                         0);
    model->replay().setScriptExecutionMode(true);
    model->bodyMeshing().reevaluateParametricBodies();
    EXPECT_EQ(calls, 0);
    model->replay().setScriptExecutionMode(false);

    LogCapture log;
    model->bodyMeshing().reevaluateParametricBodies();
    EXPECT_EQ(calls, 1);
    // The reevaluator ran but reported no changed body, so no meshing was started.
    EXPECT_FALSE(model->isComputing());
    changed = {body};
    model->bodyMeshing().reevaluateParametricBodies();
    ASSERT_TRUE(awaitIdle());
    EXPECT_TRUE(log.contains("Rebuild 'body1' meshed on fake"));
}

TEST_F(SketchModelMeshingTest, AMovedCornerReMeshesExactlyTheRebuiltBodies) {
    CADCommandExecutor executor(design, model);
    ScriptSketch sketch(executor);
    model->replay().setExecutingScript(true);
    // The squares span x = 0 to 2 and 5 to 7 and share no corner, so a change to one leaves the
    // other's region alone.
    for (const auto& [name, x] : {std::pair{"a", 0.0}, {"b", 5.0}}) {
        const auto loop = sketch.square("xy", name, x, 0, 2);
        executor.execute(CADCommand::Extrude{.name = std::string("e") + name,
                                             .planeName = "xy",
                                             .regionIntent = ScriptSketch::region(loop),
                                             .distance = 2.0});
    }
    model->replay().setExecutingScript(false);

    // Nothing moved: nothing to mesh.
    model->bodyMeshing().reevaluateParametricBodies();
    EXPECT_TRUE(gate.qualities().empty());

    // Corner 2 of the first square moves from (2, 2) to (3, 3). Setting the position directly
    // starts nothing; the call below has to notice the difference.
    executor.context().variable<Point2D>("a_p2")->p = {3, 3};
    LogCapture log;
    model->bodyMeshing().reevaluateParametricBodies();
    ASSERT_TRUE(awaitIdle());
    EXPECT_TRUE(log.contains("Rebuild 'ea' meshed on fake"));
    EXPECT_EQ(gate.qualities().size(), 1u);
    EXPECT_TRUE(design->bodies().findBody("ea")->mesh());
    // This body has had no mesh at any time, so finding none shows that it was left alone.
    EXPECT_FALSE(design->bodies().findBody("eb")->mesh());
}

TEST_F(SketchModelMeshingTest, TheNameMapTakesTheHigherPlanesElement) {
    auto onXY = Line2D::create(Point2D::create(0, 0), Point2D::create(1, 0));
    auto onZX = Line2D::create(Point2D::create(0, 0), Point2D::create(0, 1));
    auto construction = Line2D::create(Point2D::create(0, 0), Point2D::create(1, 1));
    construction->isConstruction = true;
    model->sketchStore().addLineToStorage(onXY, 0);
    model->sketchStore().addLineToStorage(onZX, 2);
    model->sketchStore().addLineToStorage(construction, 1);
    auto& logger = *model->commandLogger();
    // Two lines on planes 0 and 2 get the same name on purpose. The map has room for one of them,
    // and the one on the higher plane must win.
    logger.setVariableName(onXY, "l1");
    logger.setVariableName(onZX, "l1");
    logger.setVariableName(construction, "l2");
    auto variables = model->bodyMeshing().parametricElementVariables();
    // A single entry: the shared name counts once, and the construction line is left out although
    // it has a name.
    ASSERT_EQ(variables.size(), 1u);
    EXPECT_EQ(std::get<std::shared_ptr<Element2D>>(variables.at("l1")), onZX);
}

}  // namespace
