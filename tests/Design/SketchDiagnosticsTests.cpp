#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Design.hpp"
#include "Design/SketchDiagnosticsService.hpp"

using namespace brenmoor;

namespace {
// A relation with a fixed residual on one reference, for shaping verdicts.
class Stub : public Constraint {
public:
    ConstraintKind kind() const override { return ConstraintKind::opaque; }
    static std::shared_ptr<Stub> create(const std::shared_ptr<Design>& d, VarRef ref, double residual) {
        return registered(new Stub(d, ref, residual));
    }
    std::string typeName() const override { return "Stub"; }
    void update() override {
        beginUpdate();
        addResidual(residual).set(ref, 1.0);
        finalizeUpdate();
    }
    std::vector<VarRef> allRefs() const override { return {ref}; }
    VarRef ref;
    double residual;

private:
    Stub(const std::shared_ptr<Design>& d, VarRef r, double res) : Constraint(d), ref(r), residual(res) {}
};

std::string byName(const Constraint& c) { return SketchDiagnosticsService::displayName(c); }

// Free points bound to "XY" and chained by distances: each point has three
// free coordinates, each relation removes one degree of freedom.
SketchDiagnostics chain(int count) {
    auto design = Design::create();
    std::mt19937 engine(3);
    std::uniform_real_distribution<double> coordinate(-50, 50);
    std::shared_ptr<Point3D> previous;
    for (int i = 0; i < count; ++i) {
        auto p = Point3D::create(design, coordinate(engine), coordinate(engine), 0);
        design->ensurePointOnPlane(p, design->referenceSystem().xy());
        if (previous) {
            Eigen::Vector3d d = p->toVector() - previous->toVector();
            VarRef length = design->variables().makeVarRef(d.norm());
            design->variables().fixVar(length);
            PointPointDistance::create(design, previous, p, length);
        }
        previous = p;
    }
    std::lock_guard lock(design->stateLock());
    return SketchDiagnosticsService::diagnose(*design, 1e-8, byName);
}
}  // namespace

TEST(SketchDiagnostics, VerdictsOfSmallSystems) {
    auto design = Design::create();
    EXPECT_EQ(SketchDiagnosticsService::diagnose(*design, 1e-8, byName), SketchDiagnostics{});

    // A satisfied point on a plane: three free coordinates, one equation.
    auto p = Point3D::create(design, 1, 2, 0);
    PointOnPlane::create(design, p, design->referenceSystem().xy());
    auto d = SketchDiagnosticsService::diagnose(*design, 1e-8, byName);
    EXPECT_EQ(d.classification, SketchDiagnostics::Classification(SketchDiagnostics::UnderConstrained{2}));
    EXPECT_EQ(d.freeVariableCount, 3);
    EXPECT_EQ(d.equationCount, 1);
    EXPECT_EQ(d.rank, 1);

    // Everything fixed: nothing free, nothing to determine.
    p->fixAll();
    d = SketchDiagnosticsService::diagnose(*design, 1e-8, byName);
    EXPECT_EQ(d.classification, SketchDiagnostics::Classification(SketchDiagnostics::WellConstrained{}));
    EXPECT_EQ(d.freeVariableCount, 0);

    // Rows that only touch fixed references are not equations, so a free
    // variable no relation reaches is an open degree of freedom.
    auto q = Point3D::create(design, 3, 0, 0);
    q->fixAll();
    VarRef len = design->variables().makeVarRef(3);
    design->variables().fixVar(len);
    auto distance = PointPointDistance::create(design, design->referenceSystem().origin(), q, len);
    VarRef loose = design->variables().makeVarRef(0);
    Stub::create(design, loose, 0.0);
    d = SketchDiagnosticsService::diagnose(*design, 1e-8, byName);
    EXPECT_EQ(d.equationCount, 1);
    EXPECT_EQ(d.classification, SketchDiagnostics::Classification(SketchDiagnostics::WellConstrained{}));
    EXPECT_EQ(SketchDiagnosticsService::displayName(*distance), "Line Length");
}

TEST(SketchDiagnostics, ConflictsListTheFiveWorstLargestFirst) {
    auto design = Design::create();
    VarRef v = design->variables().makeVarRef(0);
    const double residuals[] = {1, 3, 2, 3, 0.5, 4, 0.1};
    std::vector<std::shared_ptr<Stub>> stubs;
    for (double r : residuals) stubs.push_back(Stub::create(design, v, r));
    auto d = SketchDiagnosticsService::diagnose(*design, 1e-8, [&](const Constraint& c) {
        for (size_t i = 0; i < stubs.size(); ++i) {
            if (stubs[i].get() == &c) return "stub" + std::to_string(i);
        }
        return std::string("?");
    });
    EXPECT_EQ(d.classification, SketchDiagnostics::Classification(SketchDiagnostics::Conflicting{}));
    EXPECT_FALSE(d.converged);
    std::vector<std::string> labels;
    for (const auto& issue : d.worstConstraints) labels.push_back(issue.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"stub5", "stub1", "stub3", "stub2", "stub0"}));
    EXPECT_EQ(d.worstConstraints[0].id, 0);
    EXPECT_EQ(d.worstConstraints[4].id, 4);
    EXPECT_EQ(d.worstConstraints[0].error, 16);

    // A NaN error is a conflict and sorts as the worst.
    stubs[6]->residual = std::nan("");
    d = SketchDiagnosticsService::diagnose(*design, 1e-8, byName);
    ASSERT_EQ(d.worstConstraints.size(), 5u);
    EXPECT_TRUE(std::isnan(d.worstConstraints[0].error));
}

TEST(SketchDiagnostics, RankOfLargeChainsMatchesTheCountOfIndependentEquations) {
    // 20 points stay on the dense decomposition, 300 go to the sparse one.
    for (int count : {20, 300}) {
        auto d = chain(count);
        EXPECT_EQ(d.freeVariableCount, 3 * count);
        EXPECT_EQ(d.equationCount, 2 * count - 1);
        EXPECT_EQ(d.rank, 2 * count - 1) << count;
        EXPECT_EQ(d.classification, SketchDiagnostics::Classification(SketchDiagnostics::UnderConstrained{count + 1}));
    }
}

TEST(SketchDiagnostics, NonFiniteRowsGiveNoRankVerdict) {
    auto design = Design::create();
    VarRef v = design->variables().makeVarRef(0);
    auto stub = Stub::create(design, v, 0.0);
    class NanRow : public Constraint {
    public:
        ConstraintKind kind() const override { return ConstraintKind::opaque; }
        static std::shared_ptr<NanRow> create(const std::shared_ptr<Design>& d, VarRef r) {
            return registered(new NanRow(d, r));
        }
        std::string typeName() const override { return "NanRow"; }
        void update() override {
            beginUpdate();
            addResidual(0).set(ref, std::nan(""));
            finalizeUpdate();
        }
        std::vector<VarRef> allRefs() const override { return {ref}; }
        VarRef ref;

    private:
        NanRow(const std::shared_ptr<Design>& d, VarRef r) : Constraint(d), ref(r) {}
    };
    NanRow::create(design, v);
    auto d = SketchDiagnosticsService::diagnose(*design, 1e-8, byName);
    EXPECT_EQ(d.classification, SketchDiagnostics::Classification(SketchDiagnostics::RankUnavailable{}));
}

TEST(SketchDiagnostics, AStoppedShortSolveIsNotAConflict) {
    // A chain whose lengths are not met yet: independent equations that each
    // reach a free variable, so a solution exists nearby.
    auto design = Design::create();
    auto a = Point3D::create(design, 0, 0, 0);
    a->fixAll();
    auto b = Point3D::create(design, 4, 1, 0);
    auto c = Point3D::create(design, 9, 3, 0);
    for (const auto& p : {b, c}) design->ensurePointOnPlane(p, design->referenceSystem().xy());
    for (auto [p, q] : {std::pair{a, b}, std::pair{b, c}}) {
        VarRef length = design->variables().makeVarRef(10);
        design->variables().fixVar(length);
        PointPointDistance::create(design, p, q, length);
    }
    auto d = SketchDiagnosticsService::diagnose(*design, 1e-8, byName);
    EXPECT_EQ(d.classification, SketchDiagnostics::Classification(SketchDiagnostics::NotConverged{}));
    EXPECT_FALSE(d.converged);
    EXPECT_EQ(d.rank, d.equationCount);
    EXPECT_TRUE(d.worstConstraints.empty());

    // Solved, the same sketch is under-constrained by one turn per point.
    design->optimizeConstraints(200, 1e-8);
    d = SketchDiagnosticsService::diagnose(*design, 1e-8, byName);
    EXPECT_EQ(d.classification, SketchDiagnostics::Classification(SketchDiagnostics::UnderConstrained{2}));

    // Two lengths for one pair are dependent equations: a conflict.
    VarRef other = design->variables().makeVarRef(12);
    design->variables().fixVar(other);
    PointPointDistance::create(design, a, b, other);
    d = SketchDiagnosticsService::diagnose(*design, 1e-8, byName);
    EXPECT_EQ(d.classification, SketchDiagnostics::Classification(SketchDiagnostics::Conflicting{}));

    // A lone unmet relation with a NaN error stays a conflict, full rank or not.
    auto lone = Design::create();
    Stub::create(lone, lone->variables().makeVarRef(0), std::nan(""));
    d = SketchDiagnosticsService::diagnose(*lone, 1e-8, byName);
    EXPECT_EQ(d.classification, SketchDiagnostics::Classification(SketchDiagnostics::Conflicting{}));
}

TEST(SketchDiagnostics, ASketchAtItsResidualTargetIsSolved) {
    // Kilometres across: a length off by 2e-4 mm is within 1e-10 of the
    // sketch's size although its squared error is above the tolerance.
    auto design = Design::create();
    auto a = Point3D::create(design, 0, 0, 0);
    auto b = Point3D::create(design, 1e7 + 2e-4, 0, 0);
    design->ensurePointOnPlane(b, design->referenceSystem().xy());
    VarRef length = design->variables().makeVarRef(1e7);
    design->variables().fixVar(length);
    auto distance = PointPointDistance::create(design, a, b, length);
    auto d = SketchDiagnosticsService::diagnose(*design, 1e-8, byName);
    ASSERT_GE(distance->error(), 1e-8);
    EXPECT_TRUE(d.converged);
    EXPECT_EQ(d.classification, SketchDiagnostics::Classification(SketchDiagnostics::UnderConstrained{4}));
}
