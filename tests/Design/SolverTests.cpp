#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <utility>

#include "ConstraintLists.hpp"
#include "Design/Constraints/FractionConstraint.hpp"
#include "Design/Constraints/LinearExpressionConstraint.hpp"
#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/SupernodalCholesky.hpp"
#include "DesignTestSupport.hpp"
#include "GeneratedSketches.hpp"
#include "LogCapture.hpp"
#include "SettingsFixture.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;
using designtest::Unfinished;
using Reason = LevenbergMarquardtSolver::TerminationReason;
using Settings = LevenbergMarquardtSolver::Settings;

namespace {

// A relation with a chosen residual and row, for the failure paths.
class Scripted : public Constraint {
public:
    ConstraintKind kind() const override { return ConstraintKind::opaque; }
    static std::shared_ptr<Scripted> create(const std::shared_ptr<Design>& d, VarRef ref, double residual,
                                            double derivative) {
        return registered(new Scripted(d, ref, residual, derivative));
    }
    std::string typeName() const override { return "Scripted"; }
    void update() override {
        beginUpdate();
        addResidual(residual).set(ref, derivative);
        finalizeUpdate();
    }
    std::vector<VarRef> allRefs() const override { return {ref}; }
    VarRef ref;
    double residual;
    double derivative;

private:
    Scripted(const std::shared_ptr<Design>& d, VarRef r, double res, double der)
        : Constraint(d), ref(r), residual(res), derivative(der) {}
};

// Answers each update with the next scripted residual and derivative (the
// last one again once the script runs out) and records the value it was
// asked at, so a test can follow every trial of the solver.
class Replay : public Constraint {
public:
    ConstraintKind kind() const override { return ConstraintKind::opaque; }
    struct Answer {
        double residual;
        double derivative;
    };
    static std::shared_ptr<Replay> create(const std::shared_ptr<Design>& d, VarRef ref, std::vector<Answer> script) {
        return registered(new Replay(d, ref, std::move(script)));
    }
    std::string typeName() const override { return "Replay"; }
    void update() override {
        seen.push_back(value(ref));
        const Answer& answer = script[std::min(seen.size() - 1, script.size() - 1)];
        beginUpdate();
        addResidual(answer.residual).set(ref, answer.derivative);
        finalizeUpdate();
    }
    std::vector<VarRef> allRefs() const override { return {ref}; }
    VarRef ref;
    std::vector<Answer> script;
    std::vector<double> seen;

private:
    Replay(const std::shared_ptr<Design>& d, VarRef r, std::vector<Answer> s)
        : Constraint(d), ref(r), script(std::move(s)) {}
};

// A free sketch point on "XY" at a driving distance from the origin.
struct PointAtDistance {
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<Point3D> point;
    VarRef distance;

    PointAtDistance(double x, double y, double z, double value) {
        point = Point3D::create(design, x, y, z);
        design->ensurePointOnPlane(point, design->referenceSystem().xy());
        distance = design->variables().makeVarRef(value);
        design->variables().markVarDriving(distance);
        PointPointDistance::create(design, design->referenceSystem().origin(), point, distance);
    }
};

// Points on "XY" joined by distances into a grid with diagonals, one corner
// fixed, started away from the solution. Pinned, the corner's neighbour
// along x also stays on the x axis, which leaves the grid no rotation: the
// solution near the start is then unique. Crossed, each square's diagonal
// runs between its other two corners: the same unknowns, joined otherwise.
std::shared_ptr<Design> perturbedGrid(int side, unsigned seed, bool pinned = false, bool crossed = false) {
    auto design = Design::create();
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    std::vector<std::shared_ptr<Point3D>> points;
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            bool corner = i == 0 && j == 0;
            auto p = corner ? Point3D::create(design, 0, 0, 0)
                            : Point3D::create(design, i + jitter(engine), j + jitter(engine), jitter(engine));
            design->ensurePointOnPlane(p, design->referenceSystem().xy());
            points.push_back(p);
        }
    }
    points[0]->fixAll();
    if (pinned) {
        points[side]->setY(0);
        design->variables().fixVar(points[side]->refY);
    }
    auto join = [&](int a, int b, double length) {
        VarRef ref = design->variables().makeVarRef(length);
        design->variables().markVarDriving(ref);
        PointPointDistance::create(design, points[a], points[b], ref);
    };
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            int k = i * side + j;
            if (j + 1 < side) join(k, k + 1, 1);
            if (i + 1 < side) join(k, k + side, 1);
            if (i + 1 < side && j + 1 < side) {
                if (crossed) {
                    join(k + 1, k + side, std::sqrt(2.0));
                } else {
                    join(k, k + side + 1, std::sqrt(2.0));
                }
            }
        }
    }
    return design;
}

}  // namespace

TEST(Solver, TrivialOutcomes) {
    // No constraints, even with variables.
    auto empty = Design::create();
    empty->variables().makeVarRef(3);
    auto report = LevenbergMarquardtSolver::solve(*empty);
    EXPECT_EQ(report.termination, Reason::noConstraints);
    EXPECT_EQ(report.iterations, 0);
    EXPECT_EQ(report.finalError, 0);
    EXPECT_FALSE(report.message);

    // Only fixed and driving references: the stored errors, not updated.
    auto design = Design::create();
    auto fixedPoint = Point3D::create(design, 1, 2, 3);
    fixedPoint->fixAll();
    auto onPlane = PointOnPlane::create(design, fixedPoint, design->referenceSystem().xy());
    VarRef dimension = design->variables().makeVarRef(4);
    design->variables().markVarDriving(dimension);
    FractionConstraint::create(design, dimension, fixedPoint->refX, 1);
    onPlane->update();
    design->variables().setVariableValue(fixedPoint->refZ, 0);
    report = design->optimizeConstraints(200, 1e-8);
    EXPECT_EQ(report.termination, Reason::noFreeVariables);
    EXPECT_EQ(report.iterations, 0);
    EXPECT_EQ(report.finalError, 9);
    EXPECT_EQ(design->lastSolveReport()->termination, Reason::noFreeVariables);
}

TEST(Solver, SatisfiedSystemConvergesAfterOneIteration) {
    PointAtDistance sketch(3, 4, 0, 5);
    std::vector<std::pair<int, double>> progress;
    auto report = sketch.design->optimizeConstraints(200, 1e-8, [&](int k, double e) { progress.emplace_back(k, e); });
    EXPECT_EQ(report.termination, Reason::converged);
    EXPECT_EQ(report.iterations, 1);
    EXPECT_EQ(progress, (std::vector<std::pair<int, double>>{{0, 0.0}}));
}

TEST(Solver, ZeroIterationsOnlyUpdates) {
    PointAtDistance sketch(1, 1, 0, 5);
    auto report = sketch.design->optimizeConstraints(0, 1e-8);
    EXPECT_EQ(report.termination, Reason::maxIterations);
    EXPECT_EQ(report.iterations, 0);
    double expected = std::pow(std::sqrt(2.0) - 5, 2);
    EXPECT_NEAR(report.finalError, expected, 1e-12);
    EXPECT_EQ(sketch.point->x(), 1);
}

TEST(Solver, FreePointReachesItsDistanceOnThePlane) {
    PointAtDistance sketch(1, 1, 0, 5);
    auto report = sketch.design->optimizeConstraints(200, 1e-8);
    EXPECT_EQ(report.termination, Reason::converged);
    EXPECT_GT(report.iterations, 1);
    for (const auto& c : sketch.design->constraints()) EXPECT_LT(c->error(), 1e-8) << c->typeName();
    EXPECT_NEAR(sketch.point->toVector().norm(), 5, 1e-4);
    EXPECT_NEAR(sketch.point->z(), 0, 1e-6);
    // The point moves outwards along its own direction.
    EXPECT_NEAR(sketch.point->x(), sketch.point->y(), 1e-6);
    // The driving distance stays where the user put it.
    EXPECT_EQ(sketch.design->variables().variableValue(sketch.distance), 5);
}

TEST(Solver, DuplicatePlaneBindingsCollapseAtTheNextSolve) {
    auto design = Design::create();
    auto p = Point3D::create(design, 1, 2, 3);
    auto first = PointOnPlane::create(design, p, design->referenceSystem().xy());
    PointOnPlane::create(design, p, design->referenceSystem().xy());
    auto report = design->optimizeConstraints(200, 1e-8);
    EXPECT_EQ(design->constraints(), (std::vector<std::shared_ptr<Constraint>>{first}));
    EXPECT_EQ(report.termination, Reason::converged);
    EXPECT_NEAR(p->z(), 0, 1e-4);
}

TEST(Solver, LinearExpressionMovesItsFreeTarget) {
    auto design = Design::create();
    VarRef width = design->variables().makeVarRef(4), height = design->variables().makeVarRef(3),
           target = design->variables().makeVarRef(0);
    design->variables().fixVar(width);
    design->variables().markVarDriving(height);
    LinearExpressionConstraint::create(design, target, {{width, 2}, {height, 1}}, 1);
    auto report = design->optimizeConstraints(200, 1e-8);
    EXPECT_EQ(report.termination, Reason::converged);
    EXPECT_NEAR(*design->variables().variableValue(target), 12, 1e-4);
}

TEST(Solver, UpdateFailuresEndTheSolveAndWriteNothing) {
    auto design = Design::create();
    VarRef ref = design->variables().makeVarRef(2);
    Unfinished::create(design, ref);
    LogCapture log;
    auto report = design->optimizeConstraints(200, 1e-8);
    const std::string message = "Constraint Unfinished update failed: notImplemented(\"update()\")";
    EXPECT_EQ(report.termination, Reason::updateFailed);
    EXPECT_EQ(report.iterations, 0);
    EXPECT_EQ(report.message, message);
    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, AppLogLevel::warning);  // the solver
    EXPECT_EQ(entries[1].level, AppLogLevel::error);    // the design
    for (const auto& e : entries) {
        EXPECT_EQ(e.message, message);
        EXPECT_EQ(e.category, AppLogCategory::solver);
    }

    // A non-finite error: reported by class name, the variable keeps its value.
    auto nanDesign = Design::create();
    VarRef x = nanDesign->variables().makeVarRef(1);
    Scripted::create(nanDesign, x, std::numeric_limits<double>::quiet_NaN(), 1);
    report = nanDesign->optimizeConstraints(200, 1e-8);
    EXPECT_EQ(report.termination, Reason::updateFailed);
    EXPECT_EQ(report.message, "Constraint Scripted produced non-finite error.");
    EXPECT_EQ(nanDesign->variables().variableValue(x), 1);
}

TEST(Solver, NonFiniteDerivativesNeverReachTheVariables) {
    auto design = Design::create();
    VarRef x = design->variables().makeVarRef(1);
    Scripted::create(design, x, 1, std::numeric_limits<double>::quiet_NaN());
    auto report = design->optimizeConstraints(5, 1e-8);
    EXPECT_EQ(report.termination, Reason::maxIterations);
    EXPECT_EQ(design->variables().variableValue(x), 1);
}

TEST(Solver, GradientVanishesWhenRowsNameNoFreeVariable) {
    auto design = Design::create();
    VarRef a = design->variables().makeVarRef(1), b = design->variables().makeVarRef(5);
    design->variables().fixVar(a);
    FractionConstraint::create(design, a, b, 0);  // b is free but its derivative is 0
    auto report = design->optimizeConstraints(200, 1e-8);
    EXPECT_EQ(report.termination, Reason::maxIterations);
    EXPECT_EQ(report.iterations, 200);
    EXPECT_EQ(report.finalError, 1);
    EXPECT_EQ(design->variables().variableValue(b), 5);
}

TEST(Solver, WithoutFactorisationRetriesEveryIterationTakesAGradientStep) {
    auto design = Design::create();
    VarRef a = design->variables().makeVarRef(1), b = design->variables().makeVarRef(0);
    design->variables().fixVar(b);
    FractionConstraint::create(design, a, b, 1);  // residual a, gradient 1 at the start
    Settings settings;
    settings.maxCholeskyRetries = 0;
    settings.maxIterations = 2;
    std::vector<double> errors;
    settings.progressHandler = [&](int, double error) { errors.push_back(error); };
    auto report = LevenbergMarquardtSolver::solve(*design, settings);
    // The first iteration's gradient step moved a by 1e-4 exactly.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_DOUBLE_EQ(errors[1], (1 - 1e-4) * (1 - 1e-4));
    // The polish after the iterations then solves the relation.
    EXPECT_EQ(report.termination, Reason::converged);
    EXPECT_EQ(report.iterations, 2);
    EXPECT_NEAR(*design->variables().variableValue(a), 0, 1e-13);
}

TEST(Solver, FailedFactorisationsEndInAGradientStep) {
    // Without damping the singular normal equations of one residual in two
    // free variables cannot be factored; λ cannot grow, so every retry fails.
    auto design = Design::create();
    VarRef a = design->variables().makeVarRef(3), b = design->variables().makeVarRef(1);
    LinearExpressionConstraint::create(design, a, {{b, 1}}, 0);  // residual a − b = 2, gradient (2, −2)
    Settings settings;
    settings.initialLambda = 0;
    settings.maxLambda = 0;
    settings.regularizationWeight = 0;
    settings.maxIterations = 2;
    std::vector<double> errors;
    settings.progressHandler = [&](int, double error) { errors.push_back(error); };
    auto report = LevenbergMarquardtSolver::solve(*design, settings);
    double step = 1e-4 / std::sqrt(8.0);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_DOUBLE_EQ(errors[1], std::pow((3 - step * 2) - (1 + step * 2), 2));
    // The polish takes the least-norm correction: both move by the same
    // amount, so their sum stays 4 (up to the rounding that a correction of
    // size 2 on a singular system allows).
    EXPECT_EQ(report.termination, Reason::converged);
    EXPECT_NEAR(*design->variables().variableValue(a) - *design->variables().variableValue(b), 0, 1e-14);
    EXPECT_NEAR(*design->variables().variableValue(a) + *design->variables().variableValue(b), 4, 1e-5);

    // With one retry allowed the first failure already ends the trials.
    settings.maxCholeskyRetries = 1;
    design->variables().setVariableValue(a, 3);
    design->variables().setVariableValue(b, 1);
    errors.clear();
    LevenbergMarquardtSolver::solve(*design, settings);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_DOUBLE_EQ(errors[1], std::pow((3 - step * 2) - (1 + step * 2), 2));
}

TEST(Solver, DenseAndSparseFactorisationsTakeTheSameSteps) {
    Settings dense, sparse;
    dense.linearAlgebra = Settings::LinearAlgebra::dense;
    sparse.linearAlgebra = Settings::LinearAlgebra::sparse;
    for (unsigned seed : {1u, 2u}) {
        auto a = perturbedGrid(6, seed);
        auto b = perturbedGrid(6, seed);
        auto ra = LevenbergMarquardtSolver::solve(*a, dense);
        auto rb = LevenbergMarquardtSolver::solve(*b, sparse);
        EXPECT_EQ(ra.termination, Reason::converged);
        EXPECT_EQ(ra.termination, rb.termination);
        EXPECT_EQ(ra.iterations, rb.iterations);
        EXPECT_NEAR(ra.finalError, rb.finalError, 1e-9);
        std::scoped_lock locks(a->stateLock(), b->stateLock());
        ASSERT_EQ(a->variables().vars().keys(), b->variables().vars().keys());
        for (auto ref : a->variables().vars().keys())
            EXPECT_NEAR(a->variables().vars().valueOrZero(ref), b->variables().vars().valueOrZero(ref), 1e-9);
    }
}

// Steps solved by conjugate gradients on an earlier step's factorisation
// reach the solution that steps factored afresh reach, with fewer
// factorisations.
TEST(Solver, IterativeStepsReachTheSolutionOfFactoredOnes) {
    Settings factored, iterative;
    factored.linearAlgebra = Settings::LinearAlgebra::sparse;
    iterative.linearAlgebra = Settings::LinearAlgebra::iterative;
    for (unsigned seed : {3u, 4u}) {
        auto a = perturbedGrid(36, seed, true);  // about 5,000 constraints
        auto b = perturbedGrid(36, seed, true);
        auto ra = LevenbergMarquardtSolver::solve(*a, factored);
        auto rb = LevenbergMarquardtSolver::solve(*b, iterative);
        EXPECT_EQ(ra.termination, Reason::converged);
        EXPECT_EQ(rb.termination, Reason::converged);
        EXPECT_LT(rb.factorisations, ra.factorisations);
        std::scoped_lock locks(a->stateLock(), b->stateLock());
        for (const auto& c : b->constraints()) ASSERT_LT(c->error(), 1e-8);
        for (auto ref : a->variables().vars().keys())
            ASSERT_NEAR(a->variables().vars().valueOrZero(ref), b->variables().vars().valueOrZero(ref), 1e-9) << seed;
    }
}

namespace {

// A singular system (one unknown fixed by another, which nothing fixes) and
// settings without damping, under which no factorisation can serve it.
std::shared_ptr<Design> singularDesign() {
    auto design = Design::create();
    VarRef a = design->variables().makeVarRef(3), b = design->variables().makeVarRef(1);
    LinearExpressionConstraint::create(design, a, {{b, 1}}, 0);
    return design;
}

Settings undampedSettings() {
    Settings undamped;
    undamped.initialLambda = 0;
    undamped.maxLambda = 0;
    undamped.regularizationWeight = 0;
    undamped.maxIterations = 2;
    return undamped;
}

}  // namespace

// Where no factorisation can serve (a singular system, every damped one
// failing) or the steps are ill-conditioned (an over-constrained grid with
// no solution, iterating to the limit at its least error), an iterative
// solve ends as a factored one does.
TEST(Solver, IterativeSolvesFallBackToTheFactoredOutcome) {
    const struct {
        const char* name;
        std::function<std::shared_ptr<Design>()> make;
        Settings settings;
    } cases[] = {
        {"singular", singularDesign, undampedSettings()},
        {"conflicting", [] { return bench::makeSketch(bench::conflicting, 8).design; },
         [] {
             Settings limited;
             limited.maxIterations = 40;
             return limited;
         }()},
    };
    for (const auto& c : cases) {
        auto a = c.make();
        auto b = c.make();
        Settings factored = c.settings, iterative = c.settings;
        factored.linearAlgebra = Settings::LinearAlgebra::sparse;
        iterative.linearAlgebra = Settings::LinearAlgebra::iterative;
        std::vector<double> errorsA, errorsB;
        factored.progressHandler = [&](int, double error) { errorsA.push_back(error); };
        iterative.progressHandler = [&](int, double error) { errorsB.push_back(error); };
        auto ra = LevenbergMarquardtSolver::solve(*a, factored);
        auto rb = LevenbergMarquardtSolver::solve(*b, iterative);
        EXPECT_EQ(ra.termination, rb.termination) << c.name;
        EXPECT_EQ(ra.iterations, rb.iterations) << c.name;
        EXPECT_NEAR(ra.finalError, rb.finalError, 1e-9 * ra.finalError) << c.name;
        ASSERT_EQ(errorsA.size(), errorsB.size()) << c.name;
        EXPECT_NEAR(errorsA[1], errorsB[1], 1e-12 * errorsA[1]) << c.name;
    }
}

// The supernodal factorisation takes the steps of the simplicial one: a
// grid reaches the same solution, factoring every step or reusing
// factorisations, and a system that no damped factorisation can serve
// (singular) or that has no solution (over-constrained, iterating to its
// limit) ends the same way.
TEST(Solver, SupernodalFactorisationsEndAsSimplicialOnes) {
    if (!SupernodalCholesky::available()) GTEST_SKIP() << "built without the supernodal factorisation";
    using Algebra = Settings::LinearAlgebra;
    const auto limited = [](int iterations) {
        Settings settings;
        settings.maxIterations = iterations;
        return settings;
    };
    const struct {
        const char* name;
        std::function<std::shared_ptr<Design>()> make;
        Settings settings;
        Algebra algebra;
        bool solvable;
    } cases[] = {
        {"grid", [] { return perturbedGrid(36, 5, true); }, Settings{}, Algebra::sparse, true},  // 5,000 constraints
        {"grid reusing", [] { return perturbedGrid(36, 6, true); }, Settings{}, Algebra::iterative, true},
        {"singular", singularDesign, undampedSettings(), Algebra::sparse, true},
        {"conflicting", [] { return bench::makeSketch(bench::conflicting, 8).design; }, limited(40), Algebra::sparse,
         false},
    };
    for (const auto& c : cases) {
        auto a = c.make();
        auto b = c.make();
        Settings simplicial = c.settings, supernodal = c.settings;
        simplicial.linearAlgebra = supernodal.linearAlgebra = c.algebra;
        simplicial.sparseFactorisation = Settings::SparseFactorisation::simplicial;
        supernodal.sparseFactorisation = Settings::SparseFactorisation::supernodal;
        std::vector<double> errorsA, errorsB;
        simplicial.progressHandler = [&](int, double error) { errorsA.push_back(error); };
        supernodal.progressHandler = [&](int, double error) { errorsB.push_back(error); };
        auto ra = LevenbergMarquardtSolver::solve(*a, simplicial);
        auto rb = LevenbergMarquardtSolver::solve(*b, supernodal);
        EXPECT_EQ(ra.termination, c.solvable ? Reason::converged : Reason::maxIterations) << c.name;
        EXPECT_EQ(ra.termination, rb.termination) << c.name;
        EXPECT_EQ(ra.iterations, rb.iterations) << c.name;
        EXPECT_NEAR(ra.finalError, rb.finalError, 1e-9 * std::max(ra.finalError, 1e-12)) << c.name;
        ASSERT_EQ(errorsA.size(), errorsB.size()) << c.name;
        EXPECT_NEAR(errorsA[1], errorsB[1], 1e-12 * errorsA[1]) << c.name;
        if (!c.solvable) continue;
        std::scoped_lock locks(a->stateLock(), b->stateLock());
        for (const auto& constraint : b->constraints()) ASSERT_LT(constraint->error(), 1e-8) << c.name;
        for (auto ref : a->variables().vars().keys())
            ASSERT_NEAR(a->variables().vars().valueOrZero(ref), b->variables().vars().valueOrZero(ref), 1e-9) << c.name;
    }
}

TEST(Solver, LargeSketchesSolveWithTheAutomaticChoice) {
    auto design = perturbedGrid(20, 7);  // 400 points, about 1,500 constraints
    auto report = design->optimizeConstraints(200, 1e-8);
    EXPECT_EQ(report.termination, Reason::converged);
    for (const auto& c : design->constraints()) ASSERT_LT(c->error(), 1e-8);
}

class SolverTrace : public SettingsFixture {};

TEST_F(SolverTrace, VerboseSolvesTraceTheirIterations) {
    auto design = Design::create();
    VarRef a = design->variables().makeVarRef(0), b = design->variables().makeVarRef(3);
    design->variables().markVarDriving(b);
    FractionConstraint::create(design, a, b, 2);
    Settings settings;
    settings.verbose = true;
    AppLogSettings::setOverride(AppLogLevel::debug);
    LogCapture log;
    auto report = LevenbergMarquardtSolver::solve(*design, settings);
    AppLogSettings::setOverride(std::nullopt);

    ASSERT_EQ(report.termination, Reason::converged);
    auto messages = log.messages();
    ASSERT_GE(messages.size(), 2u);
    // A linear relation: the first step is almost exact, so λ shrinks by 0.33.
    EXPECT_EQ(messages.front(), "LM iter 0: error=3.60e+01, λ=3.30e-04, accepted=true");
    EXPECT_EQ(
        messages.back().rfind("LM converged at iteration " + std::to_string(report.iterations - 1) + ", error=", 0), 0u)
        << messages.back();
}

// One free variable and a scripted relation whose residuals decide every
// trial: the damping of each trial (a step of g / (N + λ·D) with D the
// diagonal of N), the gain-ratio rules for accepted steps, the factor 10
// after a rejection, the gradient step after five failed factorisations and
// the trace line of each iteration.
TEST_F(SolverTrace, TrialsFollowTheDampingRules) {
    auto design = Design::create();
    VarRef x = design->variables().makeVarRef(1);
    const double huge = 1e200;  // its square overflows: no factorisation
    auto replay = Replay::create(design, x,
                                 {
                                     {1, 2},        // iteration 0: E = 1, g = 2, N = D = 4
                                     {2, 2},        // λ = 1e-3: E grows, rejected
                                     {1.5, 2},      // λ = 1e-2: rejected
                                     {0.9, 2},      // λ = 0.1: ρ ≈ 0.19, accepted, λ × 3; iteration 1
                                     {0.5, 2},      // λ = 0.3: ρ ≈ 0.73, accepted, λ kept; iteration 2
                                     {0.01, huge},  // λ = 0.3: ρ ≈ 1.06, accepted, λ × 0.33;
                                                    // iteration 3: five failures, gradient step
                                     {1e-5, 2},     // iteration 4: converged
                                     {0, 2},        // the polish
                                 });
    Settings settings;
    settings.regularizationWeight = 0;
    settings.verbose = true;
    AppLogSettings::setOverride(AppLogLevel::debug);
    LogCapture log;
    auto report = LevenbergMarquardtSolver::solve(*design, settings);
    AppLogSettings::setOverride(std::nullopt);

    // Where each trial went: x − g / (N + λ·D) = x − r / (2 · (1 + λ)).
    auto trial = [](double x, double r, double lambda) { return x - r / (2 * (1 + lambda)); };
    const double x3 = trial(1, 1, 0.1);
    const double x5 = trial(x3, 0.9, 0.3);
    const double x7 = trial(x5, 0.5, 0.3);
    const double x8 = x7 - 1e-4;  // the gradient step: 1e-4 along −g
    // An accepted trial's update serves the next iteration: no second one.
    const std::vector<double> expected = {1, trial(1, 1, 1e-3), trial(1, 1, 1e-2), x3, x5, x7, x8};
    ASSERT_GE(replay->seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(replay->seen[i], expected[i], 1e-15) << i;

    EXPECT_EQ(report.termination, Reason::converged);
    EXPECT_EQ(report.iterations, 5);
    EXPECT_EQ(report.finalError, 0);
    auto messages = log.messages();
    ASSERT_GE(messages.size(), 5u);
    EXPECT_EQ(messages[0], "LM iter 0: error=1.00e+00, λ=3.00e-01, accepted=true");
    EXPECT_EQ(messages[1], "LM iter 1: error=8.10e-01, λ=3.00e-01, accepted=true");
    EXPECT_EQ(messages[2], "LM iter 2: error=2.50e-01, λ=9.90e-02, accepted=true");
    EXPECT_EQ(messages[3], "LM iter 3: error=1.00e-04, λ=9.90e+03, accepted=false");
    EXPECT_EQ(messages[4], "LM converged at iteration 4, error=1.00e-10");
}

// Rejected trials without failed factorisations use up the whole budget of
// four trials per allowed retry, and end without a gradient step.
TEST(Solver, RejectedTrialsUseUpTheirBudget) {
    auto design = Design::create();
    VarRef x = design->variables().makeVarRef(1);
    std::vector<Replay::Answer> script{{1, 2}};
    script.resize(21, {2, 2});  // every trial makes it worse
    script.push_back({1, 2});   // the final update, at the restored value
    auto replay = Replay::create(design, x, script);
    Settings settings;
    settings.regularizationWeight = 0;
    settings.lambdaIncrease = 2;  // λ stays far below its ceiling
    settings.maxIterations = 1;
    LevenbergMarquardtSolver::solve(*design, settings);
    ASSERT_GE(replay->seen.size(), 22u);
    double lambda = 1e-3;
    for (std::size_t i = 1; i <= 20; ++i, lambda *= 2) {
        EXPECT_NEAR(replay->seen[i], 1 - 1 / (2 * (1 + lambda)), 1e-15) << i;
    }
    EXPECT_EQ(replay->seen[21], 1);  // restored, and no gradient step
}

// The normal equations a thread keeps from solve to solve, through systems
// of other sizes and factorisations, take exactly the steps of fresh ones
// (each solved alone on a new thread).
TEST(Solver, KeptNormalEquationsTakeTheStepsOfFreshOnes) {
    using Algebra = Settings::LinearAlgebra;
    // A crossed grid after a plain one of the same side has as many unknowns
    // and other products in its normal equations.
    const struct {
        int side;
        Algebra algebra;
        bool crossed;
    } solves[] = {{6, Algebra::sparse, false}, {6, Algebra::sparse, false}, {6, Algebra::sparse, true},
                  {4, Algebra::sparse, false}, {6, Algebra::dense, false},  {6, Algebra::sparse, false}};
    unsigned seed = 1;
    for (const auto& solve : solves) {
        auto kept = perturbedGrid(solve.side, seed, false, solve.crossed);
        auto fresh = perturbedGrid(solve.side, seed++, false, solve.crossed);
        Settings settings;
        settings.linearAlgebra = solve.algebra;
        LevenbergMarquardtSolver::SolveReport freshReport;
        std::thread([&] { freshReport = LevenbergMarquardtSolver::solve(*fresh, settings); }).join();
        auto keptReport = LevenbergMarquardtSolver::solve(*kept, settings);
        EXPECT_EQ(keptReport.termination, Reason::converged);
        EXPECT_EQ(keptReport.iterations, freshReport.iterations);
        std::scoped_lock locks(kept->stateLock(), fresh->stateLock());
        for (auto ref : kept->variables().vars().keys()) {
            ASSERT_EQ(kept->variables().vars().valueOrZero(ref), fresh->variables().vars().valueOrZero(ref)) << seed;
        }
    }
}

// The solve pauses before its setup, at each iteration and around each
// factorisation; values others change meanwhile are taken into account.
TEST(Solver, PausesLetOthersChangeValuesOrStopTheSolve) {
    // Stopped at the first pause, before anything was done: nothing moved.
    {
        PointAtDistance sketch(1, 1, 0, 5);
        Settings settings;
        int pauses = 0;
        settings.pause = [&](const std::function<void()>&) { return ++pauses, false; };
        auto report = LevenbergMarquardtSolver::solve(*sketch.design, settings);
        EXPECT_EQ(report.termination, Reason::stopped);
        EXPECT_EQ(report.iterations, 0);
        EXPECT_EQ(pauses, 1);
        EXPECT_EQ(sketch.point->x(), 1);
        EXPECT_EQ(sketch.point->y(), 1);
    }
    // Others lengthen the driving distance at each of the first pauses, some
    // of them while a step is being factored: the solve reaches the last
    // length they set.
    PointAtDistance sketch(1, 1, 0, 5);
    Settings settings;
    int pauses = 0;
    double distance = 5;
    settings.pause = [&](const std::function<void()>& work) {
        if (work) work();
        if (++pauses <= 8) sketch.design->variables().setVariableValue(sketch.distance, distance += 0.5);
        return true;
    };
    auto report = LevenbergMarquardtSolver::solve(*sketch.design, settings);
    EXPECT_EQ(report.termination, Reason::converged);
    EXPECT_GT(pauses, 8);
    EXPECT_NEAR(sketch.point->toVector().norm(), 9, 1e-6);
}

// A grid large enough that a solve updates its constraints over several
// pauses.
constexpr int kPausedGridSide = 14;

// Stopped at any one of its pauses, a solve leaves the values of a step it
// kept, never those of a trial or of a halved refinement step: each later
// pause finds an error no larger than the one before.
TEST(Solver, ASolveStoppedAtAnyPauseKeepsAStepItAccepted) {
    Settings settings;
    int pauses = 0;
    settings.pause = [&](const std::function<void()>& work) {
        if (work) work();
        return ++pauses, true;
    };
    auto whole = perturbedGrid(kPausedGridSide, 3);
    const double start = totalConstraintError(*whole);
    ASSERT_EQ(LevenbergMarquardtSolver::solve(*whole, settings).termination, Reason::converged);
    const int total = pauses;
    double before = start;
    for (int stopAt = 1; stopAt <= total; ++stopAt) {
        auto design = perturbedGrid(kPausedGridSide, 3);
        int count = 0;
        settings.pause = [&](const std::function<void()>& work) {
            if (++count == stopAt) return false;
            if (work) work();
            return true;
        };
        EXPECT_EQ(LevenbergMarquardtSolver::solve(*design, settings).termination, Reason::stopped) << stopAt;
        const double error = totalConstraintError(*design);
        EXPECT_LE(error, before) << stopAt;
        before = error;
    }
    EXPECT_LT(before, start);
}

// Ten edits of one length of a grid, each made in a pause of the running
// solve, which stops there or one pause later (the solve picks the edit up
// first) as a newer request stops it; the next solve starts where it stood,
// and an edit that finds no solve running starts one. Wherever the edits
// fall, the last solve leaves the sketch solved for the last length, in a
// state a synchronous solve leaves where it is.
TEST(Solver, SolvesStoppedByTenEditsEndSolvedForTheLastEdit) {
    // The first edit's pause, the pauses between edits, and whether the
    // solve stops at the edit's pause or at the next one.
    const struct {
        int first;
        int spacing;
        bool stopsLater;
    } cases[] = {{1, 1, false}, {2, 3, false}, {3, 5, false}, {6, 4, false}, {2, 7, false},
                 {1, 2, true},  {3, 3, true},  {4, 6, true},  {5, 9, true}};
    int stopsAfterAStep = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.spacing << " " << c.stopsLater);
        auto sketch = bench::makeSketch(bench::grid, kPausedGridSide);
        const VarRef length = *sketch.drivingRefs.begin();
        const double start = sketch.design->variables().variableValue(length).value_or(0);
        int edits = 1;
        int pauses = 0;
        int due = c.first;
        bool stopDue = false;
        sketch.design->variables().setVariableValue(length, start + 0.5);
        Settings settings;
        settings.pause = [&](const std::function<void()>& work) {
            if (work) work();
            if (std::exchange(stopDue, false)) return false;
            if (edits == 10 || ++pauses < due) return true;
            sketch.design->variables().setVariableValue(length, start + 0.5 * ++edits);
            due = pauses + c.spacing;
            stopDue = c.stopsLater;
            return c.stopsLater;
        };
        for (;;) {
            const auto report = LevenbergMarquardtSolver::solve(*sketch.design, settings);
            if (report.termination == Reason::stopped) {
                if (report.iterations > 0) ++stopsAfterAStep;
                continue;
            }
            ASSERT_EQ(report.termination, Reason::converged);
            if (edits == 10) break;
            sketch.design->variables().setVariableValue(length, start + 0.5 * ++edits);
            due = pauses + c.spacing;
        }
        EXPECT_EQ(sketch.design->variables().variableValue(length), start + 5);
        EXPECT_LT(totalConstraintError(*sketch.design), 1e-6);
        EXPECT_LT(bench::synchronousSolveDrift(*sketch.design), 1e-6);
    }
    // Not every solve stopped before its first step.
    EXPECT_GT(stopsAfterAStep, 0);
}

// The arithmetic a solve hands its pauses is its own: run on another thread
// (as a background solve runs it with the design's lock let go), it takes
// exactly the steps of a solve without pauses, dense and sparse, through
// the damped phase and the closing refinement.
TEST(Solver, WorkRunInPausesTakesTheStepsOfASolveWithoutThem) {
    using Algebra = Settings::LinearAlgebra;
    for (auto algebra : {Algebra::dense, Algebra::sparse}) {
        auto paused = perturbedGrid(5, 7);
        auto plain = perturbedGrid(5, 7);
        Settings settings;
        settings.linearAlgebra = algebra;
        const auto plainReport = LevenbergMarquardtSolver::solve(*plain, settings);
        int pausesWithWork = 0;
        settings.pause = [&](const std::function<void()>& work) {
            if (work) {
                ++pausesWithWork;
                std::thread(work).join();
            }
            return true;
        };
        const auto pausedReport = LevenbergMarquardtSolver::solve(*paused, settings);
        EXPECT_EQ(pausedReport.termination, Reason::converged);
        EXPECT_EQ(pausedReport.iterations, plainReport.iterations);
        EXPECT_GE(pausesWithWork, plainReport.iterations);
        std::scoped_lock locks(paused->stateLock(), plain->stateLock());
        for (auto ref : plain->variables().vars().keys()) {
            ASSERT_EQ(paused->variables().vars().valueOrZero(ref), plain->variables().vars().valueOrZero(ref));
        }
    }
}
