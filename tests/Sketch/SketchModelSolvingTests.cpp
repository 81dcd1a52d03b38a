#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConstraintLists.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Design/OptimizationService.hpp"
#include "GeneratedSketches.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace {

std::shared_ptr<SketchModel> modelOver(const std::shared_ptr<Design>& design) {
    return SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("solving test", 1));
}

bool settles(SketchModel& model) {
    return MainQueue::runUntil([&] { return !model.isComputing(); }, std::chrono::seconds(60));
}

TEST(SketchModelSolvingTest, TheProgressLineCountsFromOneWithOneDecimal) {
    const struct {
        int iteration;
        double error;
        const char* line;
    } cases[] = {
        {4, 0.0000321, "Solving — iteration 5, error 3.2e-05"},
        {0, 12345.0, "Solving — iteration 1, error 1.2e+04"},
        {199, 0.0, "Solving — iteration 200, error 0.0e+00"},
    };
    for (const auto& c : cases) EXPECT_EQ(SketchSolving::solverProgressLine(c.iteration, c.error), c.line);
}

TEST(SketchModelSolvingTest, ANewerRequestReplacesTheRunningSolveAndEveryCompletionRunsOnceAfterTheLatest) {
    auto sketch = bench::makeSketch(bench::chain, 2000);
    auto model = modelOver(sketch.design);
    std::vector<std::string> ran;
    model->solving().optimizeConstraintsAsync(true, [&] { ran.push_back("first"); });
    // An edit while the first solve runs: one more length, then a request.
    VarRef length;
    {
        auto points = std::vector<std::shared_ptr<Point3D>>();
        for (const auto& element : sketch.design->elements()) {
            auto p = std::dynamic_pointer_cast<Point3D>(element);
            if (p && !sketch.design->variables().isVariableFixed(p->refX)) points.push_back(p);
        }
        length = sketch.design->variables().makeVarRef(25);
        sketch.design->variables().markVarDriving(length);
        PointPointDistance::create(sketch.design, points[0], points[3], length);  // three links apart
    }
    model->solving().optimizeConstraintsAsync(true, [&] {
        ran.push_back("second");
        EXPECT_FALSE(model->solverProgressText());
    });
    model->solving().optimizeConstraintsAsync(true);
    EXPECT_TRUE(model->isComputing());
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(model->solverProgressText());
    // The state applied is the solve of the final design.
    EXPECT_LT(totalConstraintError(*sketch.design), 1e-6);
    // Nothing runs twice later.
    MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(ran.size(), 2u);
}

// The solve of the latest state is queued with the request and follows the
// replaced one at once, without a turn of the main queue in between; the
// result is applied on the main thread only.
TEST(SketchModelSolvingTest, TheSolveOfTheLatestStateFollowsTheReplacedOneWithoutTheMainThread) {
    auto sketch = bench::makeSketch(bench::chain, 2000);
    auto model = modelOver(sketch.design);
    model->solving().optimizeConstraintsAsync(true);
    const VarRef length = *sketch.drivingRefs.begin();
    sketch.design->variables().setVariableValue(
        length, sketch.design->variables().variableValue(length).value_or(0) + 1);
    model->solving().optimizeConstraintsAsync(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (model->optimizationService()->isBackgroundSolveInFlight() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LT(totalConstraintError(*sketch.design), 1e-6);
    EXPECT_TRUE(model->isComputing());
    ASSERT_TRUE(settles(*model));
}

// Ten edits of one length of a grid in a row, each followed by a request
// while the solves run: each completion runs once, in order, after the
// state solved for the last length is applied, a state a synchronous solve
// leaves where it is.
TEST(SketchModelSolvingTest, TenEditsInARowEndSolvedForTheLastEdit) {
    auto sketch = bench::makeSketch(bench::grid, 16);
    auto model = modelOver(sketch.design);
    const VarRef length = *sketch.drivingRefs.begin();
    const double start = sketch.design->variables().variableValue(length).value_or(0);
    std::vector<int> ran;
    for (int edit = 1; edit <= 10; ++edit) {
        sketch.design->variables().setVariableValue(length, start + 0.5 * edit);
        model->solving().optimizeConstraintsAsync(true, [&, edit] {
            ran.push_back(edit);
            EXPECT_LT(totalConstraintError(*sketch.design), 1e-6);
        });
        // The solve gets a little way before the next edit.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_LT(totalConstraintError(*sketch.design), 1e-6);
    EXPECT_LT(bench::synchronousSolveDrift(*sketch.design), 1e-6);
}

TEST(SketchModelSolvingTest, ASynchronousSolveTakesOverTheRunningOneWithoutASecondBackgroundSolve) {
    auto sketch = bench::makeSketch(bench::chain, 2000);
    auto model = modelOver(sketch.design);
    int ran = 0;
    bool computingAtCompletion = true;
    model->solving().optimizeConstraintsAsync(true, [&] {
        ++ran;
        computingAtCompletion = model->isComputing();
    });
    // As a point drag does: stop the background solve, then solve here.
    model->solving().supersedeBackgroundSolve();
    OptimizationSettings settings;
    auto report = model->optimizationService()->optimize(settings, "drag", true);
    EXPECT_EQ(report.termination, LevenbergMarquardtSolver::TerminationReason::converged);
    EXPECT_EQ(ran, 0);  // the completion waits for the main queue
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(computingAtCompletion);
    EXPECT_LT(totalConstraintError(*sketch.design), 1e-6);
    EXPECT_EQ(model->optimizationService()->backgroundSolveCount(), 0);
    // Superseding with nothing running changes nothing; a later request solves.
    model->solving().supersedeBackgroundSolve();
    model->solving().optimizeConstraintsAsync(true, [&] { ++ran; });
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(ran, 2);
}

TEST(SketchModelSolvingTest, AConstraintAddedWhileABodyMeshesIsSolved) {
    auto sketch = bench::makeSketch(bench::chain, 20);
    auto model = modelOver(sketch.design);
    // A mesh batch in flight counts as a computation of the model.
    model->solving().beginComputation();
    bool done = false;
    model->solving().optimizeConstraintsAsync(true, [&] { done = true; });
    EXPECT_TRUE(MainQueue::runUntil([&] { return done; }, std::chrono::seconds(30)));
    EXPECT_LT(totalConstraintError(*sketch.design), 1e-6);
    EXPECT_TRUE(model->isComputing());
    model->solving().endComputation();
    EXPECT_FALSE(model->isComputing());
}

TEST(SketchModelSolvingTest, AModelReleasedMidSolveIsNotTouchedAndItsCompletionNeverRuns) {
    auto sketch = bench::makeSketch(bench::conflicting, 12);
    auto model = modelOver(sketch.design);
    bool ran = false;
    model->solving().optimizeConstraintsAsync(true, [&] { ran = true; });
    std::weak_ptr<SketchModel> weak = model;
    model.reset();
    EXPECT_TRUE(weak.expired());
    MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(ran);
    // The design stays usable: its lock comes free.
    std::lock_guard lock(sketch.design->stateLock());
    EXPECT_GT(sketch.design->constraints().size(), 0u);
}

TEST(SketchModelSolvingTest, DiagnosticsWaitForTheScriptsEndAndFollowEachSolve) {
    auto sketch = bench::makeSketch(bench::chain, 10);
    auto model = modelOver(sketch.design);
    model->replay().setScriptExecutionMode(true);
    model->solving().refreshSketchDiagnostics();
    EXPECT_FALSE(model->sketchDiagnostics());
    model->replay().setScriptExecutionMode(false);
    model->solving().optimizeConstraintsAsync(true);
    ASSERT_TRUE(settles(*model));
    ASSERT_TRUE(model->sketchDiagnostics());
    EXPECT_TRUE(model->sketchDiagnostics()->converged);
}

}  // namespace
