/*
 * Checks how the model keeps its list of sketch planes and moves between them. The active plane's
 * elements exist twice, as published lists on the model and as that plane's entry in the sketch
 * store. The tests change one side, then switch, restore or flush, and check which side was copied
 * to the other. They also cover name lookup, the origin a new plane receives, and indices that
 * match no plane.
 */
#include <gtest/gtest.h>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "LogCapture.hpp"
#include "RecordingSketchModel.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "SketchListEdits.hpp"
#include "SketchTestSupport.hpp"

using namespace brenmoor;

namespace {

class SketchModelPlanesTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<RecordingSketchModel> model = RecordingSketchModel::create(design);

    void countVisibilityChanges() {
        // The lambda holds its own share of the counter, so the count stays valid even if the
        // signal fires while the fixture is being torn down.
        model->planeContentsReplaced.connect([count = visibilityChanges] { ++*count; });
    }
    std::shared_ptr<int> visibilityChanges = std::make_shared<int>(0);
};

TEST_F(SketchModelPlanesTest, PlanesAreFoundByNameIgnoringCase) {
    // Plane 1 is made active so that the fallback shows: "front" and the empty name match no plane
    // and return the current index, 1, which could not be told from a match on XY if plane 0 were
    // active.
    model->planes().setCurrentSketchIndex(1);
    struct Case {
        const char* name;
        int index;
    };
    for (auto [name, index] : {Case{"xy", 0}, Case{"XY", 0}, Case{"Zx", 2}, Case{"front", 1}, Case{"", 1}}) {
        EXPECT_EQ(model->planes().sketchIndex(name), index) << name;
    }
    model->planes().addSketchPlane(makePlane(design, {0, 0, 1}, {0, 0, 1}), "Top");
    // Differs from the previous name in case alone. The planes get indices 3 and 4, and both
    // spellings find the first, 3.
    model->planes().addSketchPlane(makePlane(design, {0, 0, 2}, {0, 0, 1}), "TOP");
    EXPECT_EQ(model->planes().sketchIndex("top"), 3);
    EXPECT_EQ(model->planes().sketchIndex("TOP"), 3);
}

TEST_F(SketchModelPlanesTest, ANewPlaneGetsItsFixedNamedOrigin) {
    model->planes().setCurrentSketchIndex(1);
    // A copy of the published points. Adding a plane must neither switch to it nor show its origin
    // among the active plane's points.
    auto published = model->points();
    auto top = makePlane(design, {0, 0, 5}, {0, 0, 1});
    const auto constraintsBefore = design->constraints().size();

    int index = model->planes().addSketchPlane(top, "Top");
    // The three standard planes take 0 to 2, so the first added plane gets 3. Sketches, names and
    // storage must grow together, because one index addresses all of them.
    EXPECT_EQ(index, 3);
    EXPECT_EQ(index, static_cast<int>(model->sketchStore().sketches().size()) - 1);
    EXPECT_EQ(model->sketchStore().sketches().back(), top);
    EXPECT_EQ(model->sketchStore().sketchNames().back(), "Top");
    ASSERT_EQ(model->sketchStore().allSketchStorage().size(), 4u);
    ASSERT_EQ(model->sketchStore().allSketchStorage()[3].points.size(), 1u);

    auto origin = model->sketchStore().allSketchStorage()[3].points[0];
    EXPECT_EQ(origin->p, Point2(0, 0));
    EXPECT_EQ(model->commandLogger()->existingVariableName(*origin), "origin_top");
    auto twin = origin->point3D.lock();
    ASSERT_TRUE(twin);
    // The local (0, 0) of a plane through (0, 0, 5) lies at (0, 0, 5) in space.
    EXPECT_EQ(twin->toVector(), Eigen::Vector3d(0, 0, 5));
    for (VarRef ref : {twin->refX, twin->refY, twin->refZ}) EXPECT_TRUE(design->variables().isVariableFixed(ref));
    EXPECT_EQ(pointOnPlaneCount(*design, twin.get()), 1u);
    // The one new constraint is the one that holds the twin on its plane. The coordinates are
    // fixed through their variables and add none.
    EXPECT_EQ(design->constraints().size(), constraintsBefore + 1);

    EXPECT_EQ(model->currentSketchIndex(), 1);
    EXPECT_EQ(model->plane(), design->referenceSystem().yz());
    EXPECT_EQ(model->points(), published);
}

TEST_F(SketchModelPlanesTest, SwitchingBackKeepsUnsavedAdditions) {
    auto kept = Point2D::create(1, 1);
    editPublishedLists(
        *model, [&](SketchPlaneStorage& lists) { lists.points.push_back(kept); });  // published only, never stored
    auto elsewhere = Point2D::create(2, 2);
    // Goes straight into the storage of plane 1 while plane 0 is active, so it is not published
    // until the switch.
    model->sketchStore().addPointToStorage(elsewhere, 1);

    // Leaving plane 0 has to save its published lists before those of plane 1 replace them.
    // Otherwise the point that was never stored would be gone on the way back.
    model->planes().setCurrentSketchIndex(1);
    EXPECT_EQ(model->points(), std::vector{elsewhere});
    EXPECT_EQ(model->plane(), design->referenceSystem().yz());
    EXPECT_EQ(model->commandLogger()->scriptBuffer().state().currentSketchIndex, 1);

    model->planes().setCurrentSketchIndex(0);
    EXPECT_EQ(model->points(), std::vector{kept});
    EXPECT_EQ(model->sketchStore().allSketchStorage()[1].points, std::vector{elsewhere});
    EXPECT_EQ(model->plane(), design->referenceSystem().xy());
}

TEST_F(SketchModelPlanesTest, SwitchingToTheActivePlaneReloadsIt) {
    countVisibilityChanges();
    auto line = Line2D::create(Point2D::create(0, 0), Point2D::create(1, 0));
    editPublishedLists(*model, [&](SketchPlaneStorage& lists) { lists.lines.push_back(line); });
    // Asking for the active plane is not skipped: the published line is saved, loaded again, and
    // announced once. A reload without the save would lose the line.
    model->planes().setCurrentSketchIndex(0);
    EXPECT_EQ(model->lines(), std::vector{line});
    EXPECT_EQ(model->sketchStore().allSketchStorage()[0].lines, std::vector{line});
    EXPECT_EQ(model->areaRefreshes, std::vector<bool>{false});
    EXPECT_EQ(*visibilityChanges, 1);
}

TEST_F(SketchModelPlanesTest, ASwitchOutsideThePlanesOnlyWarns) {
    countVisibilityChanges();
    LogCapture log;
    model->planes().addSketchPlane(makePlane(design, {0, 0, 1}, {0, 0, 1}), "Top");
    // With one added plane the valid indices are 0 to 3, so 4 is the first one past the end and -1
    // lies below the start.
    for (int index : {7, 4, -1}) {
        model->planes().setCurrentSketchIndex(index);
        EXPECT_TRUE(log.contains("Ignoring switch to sketch index " + std::to_string(index) + ": no such plane."));
    }
    EXPECT_EQ(model->currentSketchIndex(), 0);
    // The counting began before the plane was added, so neither that nor a refused switch may
    // refresh areas or signal new contents.
    EXPECT_TRUE(model->areaRefreshes.empty());
    EXPECT_EQ(*visibilityChanges, 0);
}

TEST_F(SketchModelPlanesTest, SnapshotsAndRestoresOutsideThePlanesDoNothing) {
    auto point = Point2D::create(1, 1);
    model->sketchStore().addPointToStorage(point);
    // The number of planes is itself the first index without a plane, so it tests the upper bound
    // exactly.
    const auto count = static_cast<int>(model->sketchStore().allSketchStorage().size());
    model->planes().restoreSketch(count);
    model->saveSketchSnapshot(count);
    model->planes().restoreSketchWithoutAreaDetection(count);
    EXPECT_EQ(model->points(), std::vector{point});
    EXPECT_TRUE(model->areaRefreshes.empty());
}

TEST_F(SketchModelPlanesTest, RestoringWithoutDetectionSwitchesAndPublishesTheStoredLists) {
    auto onZX = Point2D::create(4, 4);
    model->sketchStore().addPointToStorage(onZX, 2);
    // Restoring by index also activates that plane, so index, plane and published points have to
    // change together.
    model->planes().restoreSketchWithoutAreaDetection(2);
    EXPECT_EQ(model->currentSketchIndex(), 2);
    EXPECT_EQ(model->plane(), design->referenceSystem().zx());
    EXPECT_EQ(model->points(), std::vector{onZX});
}

TEST_F(SketchModelPlanesTest, FlushingCopiesThePublishedListsIntoTheActiveStorage) {
    auto point = Point2D::create(3, 3);
    editPublishedLists(*model, [&](SketchPlaneStorage& lists) { lists.points.push_back(point); });
    // Still empty, which shows that a published edit does not reach storage by itself. The flush
    // copies it over without any plane switch.
    EXPECT_TRUE(model->sketchStore().allSketchStorage()[0].points.empty());
    model->planes().flushCurrentSketch();
    EXPECT_EQ(model->sketchStore().allSketchStorage()[0].points, std::vector{point});
}

}  // namespace
