/*
 * Checks what a view shows besides its current plane: sketches and bodies projected into that
 * plane. A script fills one document; tests then toggle sketches by index and bodies by name,
 * switch planes, and read back paths, points and outlines. Sketch projections are ready when the
 * call returns. Body outlines are computed on a worker and come back through the main queue, as do
 * change announcements, so a test must drain or serve that queue before it sees either.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/GeometryFactory.hpp"
#include "Sketch/SketchBodyEdits.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SketchView/SketchVisibilityModel.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/WorkerPool.hpp"

using namespace brenmoor;

namespace {

// The tests depend on this script's details. Variable names such as c or k3 reappear as the names
// of projected points, the drawing order decides ties in hit testing, and the 20 by 12 rectangle
// extruded by 6 gives the outline sizes expected of bar.
const std::string visibilityScript = R"(# brenmoorcad-format: 1
from brenmoorcad import *
cad = ZurizireVEZ()

cad.with_sketch("xy")
a = cad.point2d(0, 0)
b = cad.point2d(20, 0)
c = cad.point2d(20, 12)
d = cad.point2d(0, 12)
s = cad.line2d(a, b)
e = cad.line2d(b, c)
t = cad.line2d(c, d)
w = cad.line2d(d, a)
m = cad.point2d(50, 50)
ring = cad.circle2d(m, 5)
r0 = cad.point2d(80, 0)
r1 = cad.point2d(90, 0)
r2 = cad.point2d(80, 10)
bow = cad.arc2d(r0, r1, r2)
f1 = cad.point2d(-40, 0)
f2 = cad.point2d(-30, 0)
f3 = cad.point2d(-35, 4)
oval = cad.ellipse2d(f1, f2, f3)
k1 = cad.point2d(0, -30)
k2 = cad.point2d(10, -20)
k3 = cad.point2d(20, -30)
wave = cad.spline2d([k1, k2, k3])
bar = cad.extrude("xy", region(loop=[s, e, t, w]), 6)
slab = cad.extrude("xy", region(loop=[s, e, t, w]), 4, direction="symmetric")
)";

// One document drawn by the script above, as the window holds it.
class SketchVisibilityModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        executor = CADScriptExecutor::create(design, model, coordinator, nullptr, [] {
            return std::optional(std::filesystem::path(BRENMOOR_SOURCE_DIR) / "python");
        });
        // An assertion here stops the set-up, and the test body does not run on a half-built
        // document.
        ASSERT_TRUE(runSucceeds(*executor, visibilityScript, true, true));
        visibility().setWorkerPool(pool);
    }

    SketchVisibilityModel& visibility() { return *editor->visibilityModel(); }
    // Plane names are compared in lower case. An unknown name records a failure but does not stop
    // the test, which goes on with -1.
    int planeIndex(const std::string& name) const {
        const auto& names = model->sketchStore().sketchNames();
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string lower = names[i];
            // Taking unsigned char matters: passing a negative char to tolower is undefined.
            std::transform(
                lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
            if (lower == name) return static_cast<int>(i);
        }
        ADD_FAILURE() << "no plane " << name;
        return -1;
    }
    std::vector<std::string> projectedNames() {
        std::vector<std::string> names;
        for (const auto& point : visibility().projectedPoints()) names.push_back(point.sourceName);
        return names;
    }
    bool contains(const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    // Runs the outlines' posted results.
    void finishOutlines() {
        // A body stays marked as projecting until its result has run on this thread, so an empty
        // set means that no outline is outstanding.
        serveMainQueueUntil([&] { return visibility().isProjectingBody().empty(); }, std::chrono::seconds(30));
    }

    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator = BodyMeshGenerationCoordinator::create("vis.mesh");
    std::shared_ptr<SketchModel> model = SketchModel::create(design, nullptr, coordinator);
    std::shared_ptr<CADScriptExecutor> executor;
    std::unique_ptr<SketchEditorState> editor = std::make_unique<SketchEditorState>(model);
    // With a single worker, outlines are computed one at a time.
    std::shared_ptr<WorkerPool> pool = std::make_shared<WorkerPool>(1);
};

TEST_F(SketchVisibilityModelTest, TheEditorsChoiceFollowsItsModelAndIsAnnouncedOnceAfterTheTurn) {
    EXPECT_EQ(visibility().sketchModel(), model);
    EXPECT_EQ(visibility().design(), design);
    // Announcements left from the set-up must be out of the queue before counting begins.
    MainQueue::drain();
    int emissions = 0;
    visibility().didChange.connect([&] { ++emissions; });
    visibility().toggleSketch(planeIndex("zx"));
    visibility().toggleBody("no such body");
    EXPECT_EQ(emissions, 0) << "nothing is emitted inside the turn";
    MainQueue::drain();
    // Two toggles in one turn share one announcement, even though one names a body that does not
    // exist.
    EXPECT_EQ(emissions, 1);

    // Another view of the document chooses for itself.
    SketchEditorState second(model);
    EXPECT_TRUE(second.visibilityModel()->visibleSketchIndices().empty());
    EXPECT_TRUE(second.visibilityModel()->visibleBodyNames().empty());
}

// A plane switch in the model recomputes what is shown in the new plane's
// coordinates before the switch returns, and is announced after the turn.
TEST_F(SketchVisibilityModelTest, APlaneSwitchProjectsTheShownSketchIntoTheNewPlaneAtOnce) {
    // c is the world point (20, 12, 0): 20 from the origin within ZX, 12
    // within YZ.
    const auto distanceOfC = [&] {
        // Measures by distance from the origin, so the result does not depend on how the plane's
        // axes are oriented. If c is not listed it returns -1, which no real distance can equal.
        for (const auto& point : visibility().projectedPoints()) {
            if (point.sourceName == "c") return point.sketchPosition.norm();
        }
        return -1.0;
    };
    visibility().toggleSketch(planeIndex("xy"));
    model->planes().setCurrentSketchIndex(planeIndex("zx"));
    // Checked before the queue is drained, which proves that the switch itself did the projecting.
    EXPECT_NEAR(distanceOfC(), 20, 1e-9);
    MainQueue::drain();
    int emissions = 0;
    visibility().didChange.connect([&] { ++emissions; });
    model->planes().setCurrentSketchIndex(planeIndex("yz"));
    EXPECT_NEAR(distanceOfC(), 12, 1e-9);
    EXPECT_EQ(emissions, 0);
    MainQueue::drain();
    EXPECT_EQ(emissions, 1);
}

TEST_F(SketchVisibilityModelTest, AShownSketchIsSampledPerElementKindAndItsPointsAndBodyVerticesListed) {
    const int xy = planeIndex("xy");
    // The shown sketch must lie on the current plane, or the coordinates expected below would not
    // be the script's own.
    ASSERT_EQ(model->currentSketchIndex(), xy);
    int sends = 0;
    visibility().didChange.connect([&] { ++sends; });
    visibility().toggleSketch(xy);
    MainQueue::drain();
    EXPECT_EQ(sends, 1);

    // Lines, circle, arc, ellipse, spline: kind after kind.
    const auto& paths = visibility().sketchProjectionPaths().at(xy);
    std::vector<std::size_t> sizes;
    for (const auto& path : paths) sizes.push_back(path.size());
    // Entries 0 to 3 are the four lines with their two ends, 4 the circle, 5 the arc, 6 the
    // ellipse and 7 the spline. With 33 samples, index 32 is a curve's last point.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 2, 2, 49, 33, 49, 33}));
    // Projected onto itself, the sketch lands where it is.
    EXPECT_NEAR((paths[0][1] - Eigen::Vector2d(20, 0)).norm(), 0, 1e-9);
    EXPECT_NEAR((paths[4][0] - Eigen::Vector2d(55, 50)).norm(), 0, 1e-9);
    EXPECT_NEAR((paths[5][32] - Eigen::Vector2d(80, 10)).norm(), 0, 1e-9) << "the arc ends at its end point";
    // The foci -40 and -30 put the centre at -35. The point (-35, 4) is √(25 + 16) = √41 from
    // each, which is the half length of the major axis.
    EXPECT_NEAR((paths[6][0] - Eigen::Vector2d(-35 + std::sqrt(41.0), 0)).norm(), 0, 1e-9) << "the ellipse's major end";
    EXPECT_NEAR((paths[7][32] - Eigen::Vector2d(20, -30)).norm(), 0, 1e-9) << "the spline's last point";

    const auto names = projectedNames();
    // The symmetric slab has vertices at a positive and a negative end, named apart by pos and
    // neg; bar uses plain numbers.
    for (const char* name : {"a", "b", "m", "k3", "bar_v0", "bar_v3", "slab_pos_v0", "slab_neg_v3"}) {
        EXPECT_TRUE(contains(names, name)) << name;
    }
    EXPECT_FALSE(contains(names, "bar_pos_v0"));
    EXPECT_FALSE(contains(names, "bar_neg_v0")) << "a one-sided extrusion has no negative end";

    // Hiding it takes its paths and points away.
    visibility().toggleSketch(xy);
    EXPECT_TRUE(visibility().sketchProjectionPaths().empty());
    EXPECT_TRUE(visibility().projectedPoints().empty());

    // An index past the stored sketches is recorded and projects nothing.
    MainQueue::drain();
    // The drain above delivers the announcement for hiding, so the count now covers only the
    // toggle that follows.
    sends = 0;
    visibility().toggleSketch(99);
    EXPECT_TRUE(visibility().visibleSketchIndices().contains(99));
    EXPECT_TRUE(visibility().sketchProjectionPaths().empty());
    MainQueue::drain();
    EXPECT_EQ(sends, 1);
}

TEST_F(SketchVisibilityModelTest, ShowingASketchNamesNothingAndPickingNamesThePoint) {
    const int xy = planeIndex("xy");
    // Suppressed logging creates the point without a script line or a variable name, the state
    // this test needs.
    const auto unnamed = model->replay().withInternalLoggingSuppressed(
        [&] { return model->geometryFactory().createPoint2D(7, 8, model->plane(), std::nullopt, xy); });
    ASSERT_TRUE(unnamed);
    ASSERT_FALSE(model->commandLogger()->existingVariableName(*unnamed));
    const std::size_t linesBefore = model->commandLogger()->commands().size();

    model->planes().setCurrentSketchIndex(planeIndex("zx"));
    visibility().toggleSketch(xy);
    EXPECT_FALSE(model->commandLogger()->existingVariableName(*unnamed)) << "looking names nothing";
    // The count was taken before the plane switch, so neither switching nor showing may write to
    // the script.
    EXPECT_EQ(model->commandLogger()->commands().size(), linesBefore);

    const auto& listed = visibility().projectedPoints();
    // The point has no name to search by, so it is found through the sketch point it refers back
    // to.
    const auto shown = std::find_if(
        listed.begin(), listed.end(), [&](const ProjectedPoint& p) { return p.sourcePoint2D.lock() == unnamed; });
    ASSERT_NE(shown, listed.end());
    EXPECT_TRUE(shown->sourceName.empty());
    // A copy, because shown points into the live list, which may be rebuilt while the pick is
    // carried out.
    const ProjectedPoint picked = *shown;
    model->bodyEdits().materializeProjectedPoint(picked);
    const auto name = model->commandLogger()->existingVariableName(*unnamed);
    ASSERT_TRUE(name) << "picked, the point is named";
    const auto& commands = model->commandLogger()->commands();
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [&](const std::string& line) {
        return line.find("cad.project_point(point=" + *name) != std::string::npos;
    }));
}

TEST_F(SketchVisibilityModelTest, HitTestingIsStrictAtTheToleranceAndPrefersTheEarlierPoint) {
    EXPECT_FALSE(visibility().hitTestProjectedPoint({0, 0}, 100)) << "nothing shown";
    visibility().toggleSketch(planeIndex("xy"));
    // c (20, 12) is listed before d (0, 12); both lie 10 from (10, 12).
    const auto tie = visibility().hitTestProjectedPoint({10, 12}, 10.5);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->sourceName, "c");
    // The distance must be less than the tolerance: c and d are exactly 10 away, so 10 finds
    // nothing where 10.5 found c.
    EXPECT_FALSE(visibility().hitTestProjectedPoint({10, 12}, 10)) << "exactly at the tolerance";
    // b is √(1 + 0.25), about 1.12, away and so within 2.
    const auto nearer = visibility().hitTestProjectedPoint({19, 0.5}, 2);
    ASSERT_TRUE(nearer);
    EXPECT_EQ(nearer->sourceName, "b");
}

// The shorter side of an outline's bounding box.
double outlineHeight(const std::vector<SketchVisibilityModel::Polyline>& polylines) {
    // Starting from opposite extremes lets the first point set both corners. With no points the
    // result is hugely negative, so an empty outline fails the checks that use it.
    Eigen::Vector2d low(1e300, 1e300), high(-1e300, -1e300);
    for (const auto& polyline : polylines) {
        for (const auto& p : polyline) {
            low = low.cwiseMin(p);
            high = high.cwiseMax(p);
        }
    }
    return (high - low).minCoeff();
}

TEST_F(SketchVisibilityModelTest, ABodyOutlineComesFromTheWorkerAndOnlyTheNewestRequestLands) {
    visibility().toggleBody("bar");
    EXPECT_TRUE(visibility().isProjectingBody().contains("bar"));
    finishOutlines();
    ASSERT_EQ(visibility().bodyProjectionPolylines().count("bar"), 1u);
    // Seen along its extrusion, bar is 20 by 12.
    EXPECT_NEAR(outlineHeight(visibility().bodyProjectionPolylines().at("bar")), 12, 0.5) << "seen on XY";

    // A plane switch requests again; the first result comes back last and is
    // dropped.
    std::vector<MainQueue::Task> posted;
    // Results are now collected instead of run, so the test can choose their order. The worker
    // fills this vector, so it must not be read until the pool has finished.
    MainQueue::setPoster([&](MainQueue::Task task) { posted.push_back(std::move(task)); });
    // Hides and shows bar again, which asks for a new outline on XY; the plane switch then asks
    // for one on ZX.
    visibility().toggleBody("bar");
    visibility().toggleBody("bar");
    model->planes().setCurrentSketchIndex(planeIndex("zx"));
    // The visibility model gives up its share first, so that the reset below releases the pool and
    // waits for its work.
    visibility().setWorkerPool(nullptr);
    pool.reset();  // finishes the queued outlines
    // The poster refers to the local vector and must be removed before that goes out of scope.
    MainQueue::setPoster({});
    // Newest first, so the outdated XY outline arrives after the ZX one and would replace it if
    // results were not matched to their request.
    for (auto task = posted.rbegin(); task != posted.rend(); ++task) (*task)();
    EXPECT_TRUE(visibility().isProjectingBody().empty());
    ASSERT_EQ(visibility().bodyProjectionPolylines().count("bar"), 1u);
    // Along this plane bar measures 20 by its depth of 6; a value of 12 would mean that the old
    // outline had won.
    EXPECT_NEAR(outlineHeight(visibility().bodyProjectionPolylines().at("bar")), 6, 0.5) << "seen on ZX";
}

TEST_F(SketchVisibilityModelTest, AHiddenBodysLateOutlineIsDroppedAndClearsItsMark) {
    visibility().toggleBody("bar");
    visibility().toggleBody("bar");
    // Hiding does not cancel the running task; its result is discarded on arrival, and only then
    // does the mark go.
    EXPECT_TRUE(visibility().isProjectingBody().contains("bar")) << "busy until the task ends";
    finishOutlines();
    EXPECT_TRUE(visibility().bodyProjectionPolylines().empty());

    visibility().toggleBody("no such body");
    // No outline is started for an unknown name, so nothing has to be waited for, though the
    // choice itself is kept.
    EXPECT_TRUE(visibility().isProjectingBody().empty());
    EXPECT_TRUE(visibility().visibleBodyNames().contains("no such body"));
}

TEST_F(SketchVisibilityModelTest, TheModelMayGoWhileAnOutlineIsComputed) {
    visibility().toggleBody("bar");
    // The editor goes first and takes the visibility model with it, so visibility() must not be
    // called from here on.
    editor.reset();
    executor.reset();
    model.reset();
    // Resetting the pool last lets the task finish and post its result before the queue is
    // drained.
    pool.reset();
    // At least one, since change announcements may be waiting in the same queue.
    EXPECT_GE(MainQueue::drain(), 1u) << "the result arrives and finds no visibility model";
}

}  // namespace
