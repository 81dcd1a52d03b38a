/*
 * Runs the section and projection use cases against a real design, sketch model and command
 * logger, with a recording scene supplying the selected body names. A test selects bodies, starts
 * a computation for a plane index, pumps the main queue until the busy flag has risen and fallen,
 * then reads the outcome in that plane's sketch storage and in the logged script lines. Requests
 * that cannot start are checked for leaving selection and flag alone, and a result that arrives
 * during a replay for being held back until the replay ends.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <Eigen/Geometry>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Vector3D.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "FlagTurns.hpp"
#include "ProfileBodies.hpp"
#include "RecordingSceneModel3D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "UseCases/SectionProjectionUseCases.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;
using namespace std::chrono_literals;

namespace section_projection_use_cases {

class SectionProjectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Work still queued by an earlier test would otherwise run inside this test's first wait.
        MainQueue::drain();
        auto box = profilebodies::extrusion(
            design, profilebodies::rectangle(0, 0, 10, 10), 10, ExtrusionDirection::positive, 0, "body1");
        // The body gets its SDF before it joins the design, so no test sees it without one.
        box->setSdf(box->makeSDF(*design));
        design->bodies().addBody(box);
    }
    // A plane named `name` through `origin` with the normal; its index.
    int plane(const std::string& name, Eigen::Vector3d origin, Eigen::Vector3d normal) {
        auto made = Plane3D::create(design, Point3D::create(design, origin.x(), origin.y(), origin.z()),
                                    Vector3D::create(design, normal.x(), normal.y(), normal.z()));
        return sketchModel->planes().addSketchPlane(made, name);
    }
    // The lookup is dereferenced unchecked, so the index must belong to an existing plane, such as
    // one returned by plane() or 0 for XY.
    const SketchModel::SketchStorage& storage(int index) const {
        return *sketchModel->sketchStore().sketchStorage(index);
    }
    std::vector<std::string> lines() const { return sketchModel->commandLogger()->commands(); }
    // Until the computation announced as started is announced as ended.
    bool awaitBusyEnd() {
        // The whole record must equal one rise and one fall, so this suits a test that starts a
        // single computation.
        return MainQueue::runUntil([&] { return busy.turns() == std::vector<bool>{true, false}; }, 10s);
    }

    // The order of these members matters: each use case object is built from the ones above it,
    // and busy, which refers to sections, is destroyed first.
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> sketchModel =
        SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("test", 1));
    std::shared_ptr<RecordingSceneModel3D> scene = std::make_shared<RecordingSceneModel3D>();
    std::shared_ptr<SectionProjectionUseCases> sections = SectionProjectionUseCases::create(design, sketchModel, scene);
    FlagTurns busy{sections->didChange, [this] { return sections->isComputing(); }};
};

TEST_F(SectionProjectionTest, AnExactSectionAddsFixedPointsLinesAndOneLine) {
    const int index = plane("cut", {5, 0, 0}, {1, 0, 0});
    // Only the growth is compared later, because the storage of a new plane need not start empty.
    const auto pointsBefore = storage(index).points.size();
    // No body is called "other"; the section still goes ahead, and the logged line names body1
    // alone.
    scene->setSelectedBodyNames({"body1", "other"});
    sections->section("cut", index);
    // The selection is emptied and the flag raised before section() returns, while the result
    // arrives later through the main queue.
    EXPECT_TRUE(scene->selectedBodyNames().empty());
    EXPECT_TRUE(sections->isComputing());
    ASSERT_TRUE(awaitBusyEnd());
    const auto& lists = storage(index);
    ASSERT_EQ(lists.points.size(), pointsBefore + 4);
    EXPECT_EQ(lists.lines.size(), 4u);
    EXPECT_TRUE(lists.splines.empty());
    // The cut square spans 10 × 10 in the plane's frame.
    Eigen::AlignedBox<double, 2> bounds;
    // The box starts out empty, so its final size comes from the four added points alone.
    for (std::size_t i = pointsBefore; i < lists.points.size(); ++i) {
        const auto& point = lists.points[i];
        bounds.extend(point->p);
        auto twin = point->point3D.lock();
        ASSERT_TRUE(twin);
        // The 3D twin lies on the cutting plane x = 5, and the variables behind its coordinates
        // are all fixed in the design.
        EXPECT_NEAR(twin->x(), 5, 1e-9);
        for (auto ref : twin->allRefs()) EXPECT_TRUE(design->variables().isVariableFixed(ref));
    }
    EXPECT_NEAR(bounds.sizes().x(), 10, 1e-9);
    EXPECT_NEAR(bounds.sizes().y(), 10, 1e-9);
    const auto line = lines().back();
    // The variable name left of the equals sign is generated, so the text is compared from there
    // on and the name only by its first letter.
    EXPECT_EQ(line.substr(line.find(" = ")), " = cad.section(body1, \"cut\")");
    EXPECT_EQ(line.front(), 's');
    // Adding the result must not leave replay mode or the logger's suspension switched on.
    EXPECT_FALSE(sketchModel->replay().isExecutingScript());
    EXPECT_FALSE(sketchModel->commandLogger()->isSuspended());
}

TEST_F(SectionProjectionTest, APlaneMissingTheBodyAddsNothing) {
    // The box ends at x = 10, so a plane at x = 50 misses it by 40.
    const int index = plane("far", {50, 0, 0}, {1, 0, 0});
    const auto script = lines();
    const auto points = storage(index).points.size();
    scene->setSelectedBodyNames({"body1"});
    sections->section("far", index);
    // The flag still rises and falls, since a miss is a finished computation with an empty result.
    ASSERT_TRUE(awaitBusyEnd());
    EXPECT_FALSE(sections->isComputing());
    EXPECT_EQ(storage(index).points.size(), points);
    EXPECT_EQ(lines(), script);
}

TEST_F(SectionProjectionTest, SelectionsThatDoNotFitChangeNothing) {
    const int planes = static_cast<int>(design->referenceSystem().list().size());
    // In turn: nothing selected, an unknown body, an index one past the last plane, and a negative
    // index.
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        {{}, 0}, {{"nosuch"}, 0}, {{"body1"}, planes}, {{"body1"}, -1}};
    for (const auto& [selection, index] : cases) {
        scene->setSelectedBodyNames(selection);
        sections->project("XY", index);
        // A refused request keeps the selection, whereas an accepted one empties it.
        EXPECT_EQ(scene->selectedBodyNames(), selection);
        EXPECT_FALSE(sections->isComputing());
        // Draining first lets a late change notice show up in the record before it is checked to
        // be empty.
        MainQueue::drain();
        EXPECT_TRUE(busy.turns().empty());
    }
}

TEST_F(SectionProjectionTest, ASampledSectionMakesNamedClosedCornerSplines) {
    // A ring about the z axis, cut through its axis: two closed outlines.
    auto ring = profilebodies::revolution(design, profilebodies::rectangle(4, 0, 2, 3), {0, 0}, {0, 1}, 360, 2);
    ring->setName("ring");
    ring->setSdf(ring->makeSDF(*design));
    design->bodies().addBody(ring);
    const int index = plane("mid", {0, 0, 0}, {0, 1, 0});
    // With the counter at 7 the names are predictable: the logged variable is s7, the first
    // outline takes that name and the second gets the suffix _1.
    sketchModel->commandLogger()->symbolRegistry().nextVariableId = 7;
    scene->setSelectedBodyNames({"ring"});
    sections->section("mid", index);
    ASSERT_TRUE(awaitBusyEnd());
    const auto& splines = storage(index).splines;
    ASSERT_EQ(splines.size(), 2u);
    std::set<std::string> names;
    for (const auto& spline : splines) {
        // A spline without a name would enter the set as an empty string and fail the comparison
        // below.
        names.insert(spline->scriptSymbolName.value_or(""));
        EXPECT_TRUE(spline->isClosed());
        for (const auto& control : spline->controlPoints()) {
            EXPECT_EQ(control.tangentMode, SplineControlPoint2D::TangentMode::corner);
            EXPECT_FALSE(control.inTangent || control.outTangent);
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"s7", "s7_1"}));
    EXPECT_EQ(lines().back(), "s7 = cad.section(ring, \"mid\")");
}

TEST_F(SectionProjectionTest, AResultDuringAReplayWaitsForItsEnd) {
    const int index = plane("cut", {5, 0, 0}, {1, 0, 0});
    scene->setSelectedBodyNames({"body1"});
    const auto points = storage(index).points.size();
    // Replay mode also suspends the logger, so a result added now could not be recorded as a
    // command.
    sketchModel->replay().setScriptExecutionMode(true);
    sections->section("cut", index);
    ASSERT_TRUE(awaitBusyEnd());
    // The computation has ended, yet even an emptied queue must not have added its points.
    MainQueue::drain();
    EXPECT_EQ(storage(index).points.size(), points);
    EXPECT_TRUE(sketchModel->replay().isExecutingScript());
    EXPECT_TRUE(sketchModel->commandLogger()->isSuspended());
    // Taken before the replay ends, so that the growth by one line below is due to the held
    // result.
    const auto script = lines();
    sketchModel->replay().setScriptExecutionMode(false);
    // The held result is added from the main queue, not within the call that ends the replay.
    MainQueue::drain();
    EXPECT_EQ(storage(index).points.size(), points + 4);
    ASSERT_EQ(lines().size(), script.size() + 1);
    EXPECT_NE(lines().back().find(" = cad.section(body1, \"cut\")"), std::string::npos);
}

TEST_F(SectionProjectionTest, AnExactProjectionJoinsItsPointsByLines) {
    scene->setSelectedBodyNames({"body1"});
    // Index 0 is the built-in XY plane. Of the cube's twelve edges, the four vertical ones shrink
    // to points and the top and bottom ones coincide in pairs, which leaves four lines.
    sections->project("XY", 0);
    ASSERT_TRUE(awaitBusyEnd());
    // The cube seen from above: a square of four corners and four edges.
    const auto& lists = storage(0);
    EXPECT_EQ(lists.lines.size(), 4u);
    EXPECT_EQ(lines().back().substr(lines().back().find(" = ")), " = cad.project(body1, \"XY\")");
}

}  // namespace section_projection_use_cases
