/*
 * Checks which points have to be written along with a dragged point so that replaying the drag
 * gives the same geometry, and how the dragged point is pinned during a solve. The fixture
 * captures the state before the drag, moves its points, and passes the service a scripted solve in
 * place of the real one. The service simulates the replay, compares it with the dragged positions,
 * and adds anchors until the two agree or its search limit is reached. It then has to put the
 * design back as the drag left it.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/GeometryStateManager.hpp"
#include "Design/ObjectPropertyMapper.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Services/SketchDragReplayService.hpp"

using namespace brenmoor;

namespace {

// A dragged point and free points on one plane. The simulated replay is a
// stand-in solve that leaves each free point a chosen distance (along x) from
// where the drag put it unless that point was written with the drag; so each
// case states exactly how far a replay would settle elsewhere.
struct ReplayFixture {
    // Free point i starts at x = 10 * (i + 1), so the points stand at 10, 20, 30 and so on and
    // keep distinct positions.
    explicit ReplayFixture(const std::vector<double>& replayOffsets) : offsets(replayOffsets) {
        dragged2D->point3D = dragged;
        store[0].points.push_back(dragged2D);
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            auto twin = Point3D::create(design, 10.0 * static_cast<double>(i + 1), 0, 0);
            auto point = Point2D::create(twin->x(), 0);
            point->point3D = twin;
            store[0].points.push_back(point);
            free.push_back(twin);
        }
        // Has to be captured after all the points exist and before any of them moves, because
        // simulations start from this state.
        preDrag = states.captureCurrentState(*design);
        // The drag: the dragged point and everything pulled along moved by 5 in y.
        dragged->setY(5);
        for (const auto& twin : free) twin->setY(5);
        afterDrag = states.captureCurrentState(*design);
    }

    // Runs the search with a solve that records its context and a sync that only counts calls.
    std::vector<SketchDragReplayService::Anchor> anchors() {
        return SketchDragReplayService::computeAnchorPointsIfNeeded(
            dragged2D, *dragged, &preDrag, store, *design, mapper,
            [this](const std::string& context) {
                ++solves;
                contexts.push_back(context);
                for (std::size_t i = 0; i < free.size(); ++i) {
                    // A point written with the drag was placed where the drag had it.
                    const bool written = free[i]->y() == 5;
                    // With the offsets 0.6 and 2.0, the second point settles at 22 when it is left
                    // free and at 20 when it was written.
                    free[i]->setX(10.0 * static_cast<double>(i + 1) + (written ? 0 : offsets[i]));
                    free[i]->setY(5);
                }
            },
            [this] { ++syncs; });
    }
    std::vector<int> anchorIndices(const std::vector<SketchDragReplayService::Anchor>& found) const {
        std::vector<int> indices;
        // The outer loop follows the result, so the indices show the order of the anchors and not
        // only which were chosen.
        for (const auto& anchor : found) {
            for (std::size_t i = 0; i < free.size(); ++i) {
                if (anchor.point3D == free[i]) indices.push_back(static_cast<int>(i));
            }
        }
        return indices;
    }

    std::shared_ptr<Design> design = Design::create();
    // Declared before the state manager, which is initialised from it.
    std::shared_ptr<ObjectPropertyMapper> mapper = std::make_shared<ObjectPropertyMapper>();
    GeometryStateManager states{mapper};
    std::shared_ptr<Point3D> dragged = Point3D::create(design, 0, 0, 0);
    std::shared_ptr<Point2D> dragged2D = Point2D::create(0, 0);
    std::vector<SketchModel::SketchStorage> store = std::vector<SketchModel::SketchStorage>(1);
    std::vector<std::shared_ptr<Point3D>> free;
    std::vector<double> offsets;
    GeometrySnapshot preDrag, afterDrag;
    int solves = 0, syncs = 0;
    std::vector<std::string> contexts;
};

TEST(SketchDragReplayService, AnchorsAreTheShortestPrefixOfTheDivergingPointsLargestFirst) {
    struct Case {
        const char* what;
        std::vector<double> offsets;
        std::vector<int> anchors;
    };
    // A difference of 0.5 counts as diverging: a point at 10 that settles at 10.5 is anchored, one
    // at 10.4999 is not. With the offsets 0.6 and 2.0, anchoring the larger still leaves the other
    // 0.6 away, so both are needed. Ties keep the order of the store.
    const std::vector<Case> cases = {
        {"no point settles elsewhere", {0, 0.2}, {}},
        {"exactly the threshold diverges", {0.5}, {0}},
        {"just below it does not", {0.4999}, {}},
        {"two diverging points, both needed, largest first", {0.6, 2.0}, {1, 0}},
        {"more than three: all of them, in order", {0.6, 0.9, 0.7, 1.0, 0.8}, {3, 1, 4, 2, 0}},
        {"equal divergences keep their order", {0.7, 0.7}, {0, 1}},
    };
    for (const auto& c : cases) {
        ReplayFixture fixture(c.offsets);
        EXPECT_EQ(fixture.anchorIndices(fixture.anchors()), c.anchors) << c.what;
        // Whatever it simulated, the design is back in the dragged state.
        for (const auto& twin : fixture.free) EXPECT_DOUBLE_EQ(twin->y(), 5) << c.what;
        for (std::size_t i = 0; i < fixture.free.size(); ++i) {
            EXPECT_DOUBLE_EQ(fixture.free[i]->x(), 10.0 * static_cast<double>(i + 1)) << c.what;
        }
        EXPECT_EQ(fixture.solves, fixture.syncs) << c.what << ": each simulation is undone and rebuilt";
    }
}

TEST(SketchDragReplayService, TheSearchStopsAfterThreeSimulatedAnchors) {
    ReplayFixture fixture({0.6, 0.9, 0.7, 1.0, 0.8});
    fixture.anchors();
    // One solve finds the diverging points, then prefixes of one, two and three anchors are tried.
    // Two of the five points still diverge after that, and the case with the same offsets above
    // shows that all five are then returned.
    EXPECT_EQ(
        fixture.contexts, (std::vector<std::string>{"anchor simulation solve", "anchor selection simulation",
                                                    "anchor selection simulation", "anchor selection simulation"}));
}

TEST(SketchDragReplayService, NothingToAnchorWithoutASnapshotOrFreePoints) {
    // The fixture does have a snapshot; the call passes null in its place.
    ReplayFixture withoutSnapshot({2.0});
    EXPECT_TRUE(SketchDragReplayService::computeAnchorPointsIfNeeded(
                    withoutSnapshot.dragged2D, *withoutSnapshot.dragged, nullptr, withoutSnapshot.store,
                    *withoutSnapshot.design, withoutSnapshot.mapper, [](const std::string&) {}, [] {})
                    .empty());

    // A point with a fixed x is not a candidate, however far a replay moves it.
    ReplayFixture fixed({2.0});
    fixed.design->variables().fixVar(fixed.free[0]->refX);
    EXPECT_TRUE(fixed.anchors().empty());
    // With no candidate left, the result is returned before any simulation is run.
    EXPECT_EQ(fixed.solves, 0);
}

TEST(SketchDragReplayService, ThePinnedSolveFreesOnlyWhatItFixed) {
    auto design = Design::create();
    auto point = Point3D::create(design, 1, 2, 3);
    // Fixed in advance, so the test can tell a variable the service pinned from one that was
    // already fixed.
    design->variables().fixVar(point->refZ);
    bool pinnedDuringSolve = false;
    // The callback moves nothing. It only records whether x and y are fixed while the solve is
    // under way.
    const auto result = SketchDragReplayService::solveWithPinnedDraggedPoint(
        *point, *design, 10, 1e-6, [&](const OptimizationSettings& settings, const std::string& context) {
            EXPECT_EQ(settings.maxIterations, 10);
            EXPECT_EQ(context, "pinned drag solve");
            pinnedDuringSolve = design->variables().isVariableFixed(point->refX) &&
                                design->variables().isVariableFixed(point->refY);
        });
    EXPECT_TRUE(pinnedDuringSolve);
    EXPECT_TRUE(result.converged) << "no constraint: total error 0";
    // x and y were free before the call, so they have to be free again afterwards, or the point
    // could no longer be moved by later solves.
    EXPECT_FALSE(design->variables().isVariableFixed(point->refX));
    EXPECT_FALSE(design->variables().isVariableFixed(point->refY));
    EXPECT_TRUE(design->variables().isVariableFixed(point->refZ)) << "fixed before the drag, fixed after it";
}

}  // namespace
