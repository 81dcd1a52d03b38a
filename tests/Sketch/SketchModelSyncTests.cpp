/*
 * Checks the two-way tie between flat sketch elements and their 3D twins in a shared design. One
 * direction creates missing twins; the other reads positions and radii from the design back into
 * the sketch and detects areas again. A design notice only queues that second pass on the main
 * queue, so tests let the queue run before they count passes. The recording model's count of full
 * detections stands for the passes run, and its hook lets a test act in the middle of one.
 */
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "ChangeCount.hpp"

#include "Commands/CADCommandLogger.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Sphere3D.hpp"
#include "LogCapture.hpp"
#include "RecordingSketchModel.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "SketchListEdits.hpp"
#include "SketchTestSupport.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/NumericFormatting.hpp"

using namespace brenmoor;

namespace {

class SketchModelSyncTest : public ::testing::Test {
protected:
    // Members are built before SetUp runs, so this clears tasks queued by their construction as
    // well as those left by an earlier test; a leftover sync would otherwise add to the counts of
    // passes.
    void SetUp() override { MainQueue::drain(); }

    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<RecordingSketchModel> model = RecordingSketchModel::create(design);

    // Gives the point its twin first and stores it second, so it enters storage already tied to
    // the design and held on the active plane.
    std::shared_ptr<Point2D> pinnedPoint(double x, double y) {
        auto point = Point2D::create(x, y);
        model->counterparts3D().ensurePointPinnedToActivePlane(point);
        model->sketchStore().addPointToStorage(point);
        return point;
    }
};

TEST_F(SketchModelSyncTest, TwoDToThreeDLeavesArcsAndSplinesAlone) {
    model->sketchStore().addArcToStorage(
        Arc2D::create(Point2D::create(0, 0), Point2D::create(1, 0), Point2D::create(0, 1), false));
    model->sketchStore().addSplineToStorage(Spline2D::create({Point2D::create(0, 0), Point2D::create(2, 1)}, false));
    const auto elementsBefore = design->elements().size();
    model->sync().sync2Dto3D();
    EXPECT_EQ(design->elements().size(), elementsBefore);
}

TEST_F(SketchModelSyncTest, TwoDToThreeDGivesPointsLinesAndCirclesTheirTwins) {
    auto line = Line2D::create(Point2D::create(1, 2), Point2D::create(3, 4));
    auto circle = Circle2D::create(Point2D::create(5, 5), 2);
    model->sketchStore().addLineToStorage(line);
    model->sketchStore().addCircleToStorage(circle);
    model->sync().sync2Dto3D();
    EXPECT_FALSE(line->line3D.expired());
    ASSERT_TRUE(circle->circle3D);
    EXPECT_EQ(pointOnPlaneCount(*design, line->point1->point3D.lock().get()), 1u);
    EXPECT_EQ(pointOnPlaneCount(*design, circle->center->point3D.lock().get()), 1u);
}

TEST_F(SketchModelSyncTest, ThreeDToTwoDReadsPositionsAndRadii) {
    auto point = pinnedPoint(1, 1);
    auto circle = Circle2D::create(pinnedPoint(0, 0), 2);
    model->counterparts3D().ensure3DExists(circle);
    model->sketchStore().addCircleToStorage(circle);
    const VarRef radius = circle->circle3D->sphere->refRadius;

    // These edits touch only the 3D side, and the pass carries them over: (1, 1) becomes (1, -3)
    // and radius 2 becomes 7.
    point->point3D.lock()->setY(-3);
    design->variables().setVariableValue(radius, 7);
    model->areaRefreshes.clear();
    model->sync().sync3Dto2D();
    EXPECT_EQ(point->p, Point2(1, -3));
    EXPECT_EQ(circle->radius, 7);
    EXPECT_EQ(model->areaRefreshes, std::vector<bool>{false});

    // With its variable gone the radius has no value to read, so it falls to 0 and does not keep
    // the stale 7.
    design->withStateLock([&] { design->variables().mutableVars().erase(radius); });
    model->sync().sync3Dto2D();
    EXPECT_EQ(circle->radius, 0);
}

TEST_F(SketchModelSyncTest, CallsDuringAPassRepeatItOnce) {
    for (int nestedCalls : {1, 3}) {
        model->fullDetections = 0;
        model->onDetectAreasForAllPlanes = [&] {
            // Only the first pass makes nested calls; without this guard each repeat would ask for
            // another and the passes would not settle. One or three nested calls give the same
            // total: the first pass and a single repeat, so 2.
            if (model->fullDetections != 1) return;
            EXPECT_TRUE(model->sync().isSyncInProgress());
            for (int i = 0; i < nestedCalls; ++i) model->sync().syncAllSketches3Dto2D();
        };
        model->sync().syncAllSketches3Dto2D();
        EXPECT_EQ(model->fullDetections, 2) << nestedCalls;
        EXPECT_FALSE(model->sync().isSyncInProgress());
        EXPECT_FALSE(model->sync().isSyncPending());
    }
}

TEST_F(SketchModelSyncTest, AFullPassTakesTheStoredListsAsAuthoritative) {
    auto stored = pinnedPoint(1, 1);
    auto unstored = Point2D::create(2, 2);
    // Added to the published list alone, so the pass, which takes storage as the truth, must drop
    // it.
    editPublishedLists(*model, [&](SketchPlaneStorage& lists) { lists.points.push_back(unstored); });
    auto elsewhere = Point2D::create(4, 0);
    model->counterparts3D().ensurePointPinnedToActivePlane(elsewhere);  // XY twin, stored on YZ
    model->sketchStore().addPointToStorage(elsewhere, 1);
    stored->point3D.lock()->setX(9);

    model->sync().syncAllSketches3Dto2D();
    EXPECT_EQ(model->points(), std::vector{stored});
    EXPECT_EQ(stored->p, Point2(9, 1));
    // YZ reads the twin in its own frame: world (4, 0, 0) lies on its normal.
    EXPECT_EQ(elsewhere->p, design->referenceSystem().yz()->localFrame().toSketch({4, 0, 0}));
}

TEST_F(SketchModelSyncTest, AFullPassKeepsTheDisplayedObjects) {
    auto displayed = pinnedPoint(1, 1);
    auto rebuilt = Point2D::create(0, 0);
    // Two sketch points now share one twin; storage will hold only the rebuilt one while the model
    // still shows the other. The pass must keep the displayed object, so that pointers to it go on
    // meaning the shown point, and the two end with the same id.
    rebuilt->point3D = displayed->point3D;
    editStoredLists(*model, 0, [&](SketchPlaneStorage& lists) { lists.points = {rebuilt}; });
    displayed->point3D.lock()->setX(5);

    model->sync().syncAllSketches3Dto2D();
    EXPECT_EQ(model->points(), std::vector{displayed});
    EXPECT_EQ(displayed->p, Point2(5, 1));
    EXPECT_EQ(rebuilt->id(), displayed->id());
}

TEST_F(SketchModelSyncTest, CoordinateSystemsNeedAPositiveFiniteScaleAndAnInvertibleFrame) {
    const Eigen::Matrix4d identity = Eigen::Matrix4d::Identity();
    // Infinity is greater than zero and NaN fails every ordered comparison, so a plain test for a
    // scale of zero or less would let both through.
    for (double scale : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_FALSE(SketchSync::isUsableCoordinateSystem(scale, identity)) << scale;
    }
    EXPECT_FALSE(SketchSync::isUsableCoordinateSystem(1, Eigen::Matrix4d::Zero()));
    for (int i = 0; i < 3; ++i) {
        model->planes().setCurrentSketchIndex(i);
        EXPECT_TRUE(model->sync().validateCoordinateSystem()) << i;
    }
}

TEST_F(SketchModelSyncTest, EveryPlaneGetsOneFixedNamedOrigin) {
    // Starts away from sketch 0, since the call visits every plane and must leave the current
    // sketch where it was; ownPoint shows that the published list is still that of sketch 1.
    model->planes().setCurrentSketchIndex(1);
    auto ownPoint = pinnedPoint(3, 3);
    model->planes().ensureOriginPointExists();

    const auto origins = model->naming().allOriginPointsByName();
    ASSERT_EQ(origins.size(), 3u);
    const std::vector<std::shared_ptr<Plane3D>> planes = design->referenceSystem().list();
    int index = 0;
    for (const char* name : {"origin_xy", "origin_yz", "origin_zx"}) {
        auto origin = model->naming().originPoint(name);
        ASSERT_TRUE(origin) << name;
        EXPECT_EQ(model->commandLogger()->existingVariableName(*origin), name);
        auto twin = origin->point3D.lock();
        ASSERT_TRUE(twin);
        for (VarRef ref : {twin->refX, twin->refY, twin->refZ}) EXPECT_TRUE(design->variables().isVariableFixed(ref));
        EXPECT_EQ(pointOnPlaneCount(*design, twin.get()), 1u);
        auto& stored = model->sketchStore().allSketchStorage()[static_cast<std::size_t>(index)].points;
        EXPECT_NE(std::find(stored.begin(), stored.end(), origin), stored.end());
        ++index;
    }
    EXPECT_EQ(model->currentSketchIndex(), 1);
    EXPECT_EQ(model->points(), (std::vector{ownPoint, model->naming().originPoint("origin_yz")}));

    // A second call must change nothing: no new twins in the design and no further point in the
    // list.
    const auto elementsBefore = design->elements().size();
    model->planes().ensureOriginPointExists();
    EXPECT_EQ(design->elements().size(), elementsBefore);
    EXPECT_EQ(model->points().size(), 2u);
}

TEST_F(SketchModelSyncTest, NewOriginsAreLoggedWithTheirReferences) {
    AppLogSettings::setOverride(AppLogLevel::debug);
    LogCapture log;
    // A stored point at zero is taken as its plane's origin, so sketches 1 and 2 need none created
    // and only sketch 0 contributes the three lines compared below.
    model->sketchStore().addPointToStorage(Point2D::create(0, 0), 1);
    model->sketchStore().addPointToStorage(Point2D::create(0, 0), 2);
    model->planes().ensureOriginPointExists();
    AppLogSettings::setOverride(std::nullopt);
    auto twin = model->naming().originPoint("origin_xy")->point3D.lock();
    const std::string refs = std::to_string(rawRef(twin->refX)) + ", " + std::to_string(rawRef(twin->refY)) + ", " +
                             std::to_string(rawRef(twin->refZ));
    const std::string zero = NumericFormatting::format(0);
    EXPECT_EQ(log.take(AppLogCategory::design),
              (std::vector<std::string>{
                  "Created fixed origin point for sketch 0 at 2D: (" + zero + ", " + zero + "), 3D refs: " + refs,
                  "Fixed DOFs: true, true, true", "Named origin point 'origin_xy' for sketch 0"}));
}

TEST_F(SketchModelSyncTest, APointNextToZeroIsTheOrigin) {
    // This point lies half the 1e-6 tolerance from zero, so it is adopted and sketch 1 keeps one
    // point; the one at 1e-6 is not, and sketch 2 gains a second.
    auto nearZero = Point2D::create(0.0000005, 0);
    model->sketchStore().addPointToStorage(nearZero, 1);
    model->sketchStore().addPointToStorage(Point2D::create(0.000001, 0), 2);
    model->planes().ensureOriginPointExists();
    EXPECT_EQ(model->naming().originPoint("origin_yz"), nearZero);
    EXPECT_EQ(model->sketchStore().allSketchStorage()[1].points.size(), 1u);
    EXPECT_EQ(model->sketchStore().allSketchStorage()[2].points.size(), 2u);  // 1e-6 is not below 1e-6
}

TEST_F(SketchModelSyncTest, OriginsAreFoundFromAnyPlane) {
    model->planes().ensureOriginPointExists();
    auto xyOrigin = model->sketchStore().allSketchStorage()[0].points.front();
    model->planes().setCurrentSketchIndex(2);
    EXPECT_EQ(model->naming().originPoint("origin_xy"), xyOrigin);
    EXPECT_FALSE(model->naming().originPoint("origin_top"));
    EXPECT_FALSE(model->naming().originPoint("ORIGIN_XY"));
}

// ---- Observation of the design ----

TEST_F(SketchModelSyncTest, ABurstOfDesignNotificationsSyncsOnce) {
    ChangeCount changes(model->didChange);
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) design->announceValueChanges();
    });
    // The worker ends before the main queue gets a turn, so all hundred notices fall on one
    // pending sync. Reading emitted() below lets the queue run, which is why the check for 0
    // passes must come before it and the check for 1 after it.
    worker.join();
    EXPECT_EQ(model->fullDetections, 0);
    EXPECT_EQ(changes.emitted(), 1);
    EXPECT_EQ(model->fullDetections, 1);
}

// A change announced while the sketches are read back is read in one more
// pass; a notice that changed nothing they read costs none.
TEST_F(SketchModelSyncTest, ANotificationDuringTheSyncSchedulesOneMore) {
    model->onDetectAreasForAllPlanes = [&] {
        // Changes the design from inside the first pass only; doing so in each pass would keep
        // scheduling another.
        if (model->fullDetections == 1) Point3D::create(design, 1, 2, 3);
    };
    design->announceValueChanges();
    MainQueue::drain();
    EXPECT_EQ(model->fullDetections, 2);

    design->announceValueChanges();
    MainQueue::drain();
    EXPECT_EQ(model->fullDetections, 2) << "nothing changed since";
}

TEST_F(SketchModelSyncTest, InScriptModeANotificationOnlyOwesASync) {
    model->replay().setExecutingScript(true);
    design->announceValueChanges();
    MainQueue::drain();
    // The drain would have run a sync had one been queued; script mode records it as owed instead.
    EXPECT_EQ(model->fullDetections, 0);
    EXPECT_TRUE(model->replay().needsSyncAfterScriptExecution());
}

TEST_F(SketchModelSyncTest, AReleasedModelHearsNothing) {
    // The fixture's own model is already among these observers. A second model makes one more, and
    // releasing both leaves one fewer than at the start.
    const auto observersBefore = design->didChange.connectionCount();
    auto second = makeSketchModel(design);
    EXPECT_EQ(design->didChange.connectionCount(), observersBefore + 1);
    design->announceValueChanges();  // a task is pending for both models
    second.reset();
    model.reset();
    EXPECT_EQ(design->didChange.connectionCount(), observersBefore - 1);
    design->announceValueChanges();
    // The tasks queued before the release outlive their models, so they run here and must not
    // reach either of them.
    EXPECT_NO_FATAL_FAILURE(MainQueue::drain());
}

}  // namespace
