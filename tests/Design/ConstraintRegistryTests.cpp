/*
 * Exercises the path from loosely typed parameters to constraints in a design. The registry picks
 * a creation rule from the type text and the parameters present, checks their kinds, and either
 * adds a constraint or throws with a readable message. The binding service, tested last, turns a
 * dimension given as a number, name or expression into a variable reference. Shared concerns are
 * which values become fixed variables and that a failed request leaves the design's variable
 * counter where it was.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Design/Constraints/AngleConstraint.hpp"
#include "Design/Constraints/ConstraintRegistry.hpp"
#include "Design/Constraints/DimensionBindingService.hpp"
#include "Design/Constraints/LinearExpressionConstraint.hpp"
#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Sphere3D.hpp"
#include "Design/Elements/Spline3D.hpp"

using namespace brenmoor;

namespace {
// Members are initialized in the order they are declared, so the design must stay first and the
// points before the line that joins them. The line runs from (0,0,0) to (3,4,0).
struct Fixture {
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<Point3D> a = Point3D::create(design, 0, 0, 0);
    std::shared_ptr<Point3D> b = Point3D::create(design, 3, 4, 0);
    std::shared_ptr<Line3D> line = Line3D::create(design, a, b);
    std::shared_ptr<Line3D> other =
        Line3D::create(design, Point3D::create(design, 0, 1, 0), Point3D::create(design, 5, 1, 0));

    // Converts a pointer to a derived element to the common Element3D pointer before wrapping it,
    // so that parameter lists can mix points, lines and circles.
    CADUntypedValue el(const std::shared_ptr<Element3D>& e) { return e; }
};

// Returns an empty text when nothing is thrown, which cannot match an expected message. Exceptions
// of other types pass through and fail the test.
std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const ConstraintCreationError& e) {
        return e.description();
    }
    return "";
}

const auto& registry = ConstraintRegistry::shared();

std::shared_ptr<Circle3D> circleAt(const std::shared_ptr<Design>& design, double x, double radius) {
    auto sphere = Sphere3D::create(design, Point3D::create(design, x, 0, 0), radius);
    return Circle3D::create(design, sphere, design->referenceSystem().xy());
}
}  // namespace

TEST(ConstraintRegistry, DistancesGetAFixedVariableFromNumbersAndNumberTexts) {
    Fixture f;
    // Read before creation, so the test can tell that the distance took exactly this reference and
    // that a single variable was allocated.
    VarRef next = f.design->variables().nextRef();
    auto c = registry.createConstraint(
        "PointPointDistance", {{"p0", f.el(f.a)}, {"p1", f.el(f.b)}, {"distance", 25.0}}, *f.design);
    auto distance = std::dynamic_pointer_cast<PointPointDistance>(c);
    ASSERT_TRUE(distance);
    EXPECT_EQ(distance->refDist, next);
    EXPECT_EQ(f.design->variables().nextRef(), offsetRef(next, 1));
    EXPECT_EQ(f.design->variables().variableValue(next), 25.0);
    EXPECT_TRUE(f.design->variables().isVariableFixed(next));

    // The text "25" and the integer 7 end up as the same kind of variable as the number 25.0
    // above.
    auto fromText = std::dynamic_pointer_cast<PointPointDistance>(registry.createConstraint(
        "PointPointDistance", {{"p0", f.el(f.a)}, {"p1", f.el(f.b)}, {"distance", std::string("25")}}, *f.design));
    EXPECT_EQ(f.design->variables().variableValue(fromText->refDist), 25.0);
    auto fromInteger = std::dynamic_pointer_cast<PointPointDistance>(registry.createConstraint(
        "PointPointDistance", {{"p0", f.el(f.a)}, {"p1", f.el(f.b)}, {"distance", std::int64_t{7}}}, *f.design));
    EXPECT_EQ(f.design->variables().variableValue(fromInteger->refDist), 7.0);
}

TEST(ConstraintRegistry, FailuresNameTheProblemAndChangeNothing) {
    Fixture f;
    // The constraint count and next reference are taken after the fixture is built and compared
    // once after the whole table, so a single leftover from any failing case shows up.
    size_t constraints = f.design->constraints().size();
    VarRef next = f.design->variables().nextRef();
    // Accepted kinds differ by parameter. A distance may be text, but "nan" counts as an unknown
    // name, not a number. An angle must be a floating-point number: both the integer 30 and the
    // text "30" are refused. An element of the wrong class is reported like a missing one. The
    // last case has the keys "line" and "length", so it takes the line-length route and gets that
    // route's message, although an angle was asked for.
    struct Case {
        std::string type;
        ConstraintRegistry::Parameters parameters;
        std::string expected;
    } cases[] = {
        {"PointPointDistance",
         {{"p0", f.el(f.a)}, {"p1", f.el(f.b)}, {"distance", std::string("w")}},
         "Invalid parameter type: Unknown variable 'w'."},
        {"PointPointDistance",
         {{"p0", f.el(f.a)}, {"p1", f.el(f.b)}, {"distance", std::string("nan")}},
         "Invalid parameter type: Unknown variable 'nan'."},
        {"FrobnicateConstraint", {}, "Unknown constraint type: FrobnicateConstraint"},
        {"ParallelConstraint", {{"line1", f.el(f.line)}}, "Missing parameters: line1 and line2 required"},
        {"ParallelConstraint",
         {{"line1", f.el(f.line)}, {"line2", f.el(f.a)}},
         "Missing parameters: line1 and line2 required"},
        {"AngleConstraint",
         {{"line1", f.el(f.line)}, {"line2", f.el(f.other)}, {"angle", std::int64_t{30}}},
         "Missing parameters: line1, line2, and angle required"},
        {"AngleConstraint",
         {{"line1", f.el(f.line)}, {"line2", f.el(f.other)}, {"angle", std::string("30")}},
         "Missing parameters: line1, line2, and angle required"},
        {"FractionConstraint",
         {{"refA", 1.0}, {"refB", std::int64_t{2}}, {"multiplier", 1.5}},
         "Missing parameters: refA, refB, and multiplier required"},
        {"RadiusConstraint",
         {{"circle", f.el(f.line)}, {"radius", 2.0}},
         "Missing parameters: circle and radius required"},
        {"AngleConstraint",
         {{"line", f.el(f.a)}, {"length", 3.0}},
         "Missing parameters: line and length required for length constraint"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure([&] { registry.createConstraint(c.type, c.parameters, *f.design); }), c.expected) << c.type;
    }
    EXPECT_EQ(f.design->constraints().size(), constraints);
    EXPECT_EQ(f.design->variables().nextRef(), next);
}

TEST(ConstraintRegistry, SpecialCreations) {
    Fixture f;
    // A line with a length is a line length whatever class was asked for.
    auto length = std::dynamic_pointer_cast<PointPointDistance>(
        registry.createConstraint("AngleConstraint", {{"line", f.el(f.line)}, {"length", 10.0}}, *f.design));
    ASSERT_TRUE(length);
    // The line's own end points are used; no new points are made for the length.
    EXPECT_EQ(length->p0, f.a);
    EXPECT_EQ(length->p1, f.b);

    auto angle = std::dynamic_pointer_cast<AngleConstraint>(registry.createConstraint(
        "AngleConstraint", {{"line1", f.el(f.line)}, {"line2", f.el(f.other)}, {"angle", 30.0}}, *f.design));
    ASSERT_TRUE(angle);

    // Point on circle: the existing relation is returned, not a second copy.
    auto circle = circleAt(f.design, 0, 5.0);
    // Point b at (3,4,0) is 5 from the centre, so it already satisfies the relation. The identity
    // and the unchanged count together show that asking again creates nothing.
    auto first = registry.createConstraint(
        "PointOnCircleConstraint", {{"point", f.el(f.b)}, {"circle", f.el(circle)}}, *f.design);
    size_t count = f.design->constraints().size();
    auto second = registry.createConstraint(
        "PointOnCircleConstraint", {{"point", f.el(f.b)}, {"circle", f.el(circle)}}, *f.design);
    EXPECT_EQ(first, second);
    EXPECT_EQ(f.design->constraints().size(), count);
    EXPECT_TRUE(f.design->hasPointOnCircleConstraint(f.b, circle));
}

TEST(ConstraintRegistry, SplineTangencyMakesItsControlPointSmoothWhenInRange) {
    Fixture f;
    std::vector<std::shared_ptr<Point3D>> points;
    for (int i = 0; i < 5; ++i) points.push_back(Point3D::create(f.design, i, i % 2, 0));
    auto spline = Spline3D::create(f.design, points, false);
    using Mode = SplineControlPoint3D::TangentMode;
    // Index 2 is one of the five control points, so creating the tangency also switches that point
    // to smooth.
    registry.createConstraint(
        "SplineTangentLine", {{"spline", f.el(spline)}, {"line", f.el(f.line)}, {"controlPointIndex", std::int64_t{2}}},
        *f.design);
    EXPECT_EQ(spline->controlPoints[2].tangentMode, Mode::smooth);
    // Index 7 is past the end. The constraint is still created, and the last point, index 4, must
    // keep its mode, which would change if the index were clamped.
    auto before = spline->controlPoints[4].tangentMode;
    auto outOfRange = registry.createConstraint(
        "SplineTangentLine", {{"spline", f.el(spline)}, {"line", f.el(f.line)}, {"controlPointIndex", std::int64_t{7}}},
        *f.design);
    EXPECT_TRUE(outOfRange);
    EXPECT_EQ(spline->controlPoints[4].tangentMode, before);

    // Indices beyond 32 bits stay out of range: 2³² + 1 is not control point 1.
    std::vector<Mode> modes;
    for (const auto& c : spline->controlPoints) modes.push_back(c.tangentMode);
    // Cutting these values to 32 bits would give 1, 1, −1 and 0, so three of them would land on
    // real control points. The mode of each point is therefore compared with the copy taken before
    // the loop.
    for (std::int64_t index : {std::int64_t{4294967297}, std::int64_t{-4294967295}, INT64_MAX, INT64_MIN}) {
        auto wide = registry.createConstraint(
            "SplineTangentLine", {{"spline", f.el(spline)}, {"line", f.el(f.line)}, {"controlPointIndex", index}},
            *f.design);
        ASSERT_TRUE(wide) << index;
        for (std::size_t i = 0; i < modes.size(); ++i) EXPECT_EQ(spline->controlPoints[i].tangentMode, modes[i]);
        // An index that names no control point leaves no residual to solve, and the error is
        // reported as the fixed value 1e6.
        wide->update();
        EXPECT_TRUE(wide->residuals().empty()) << index;
        EXPECT_EQ(wide->error(), 1e6) << index;
    }
}

TEST(ConstraintRegistry, LookupsAndSelections) {
    Fixture f;
    // metadata() searches by type text and constraintMetadata() by catalog key. The key lookup is
    // case-sensitive, so "Parallel" finds nothing while "parallel" does.
    EXPECT_EQ(registry.metadata("PointPointDistance")->name, "length");
    EXPECT_FALSE(registry.constraintMetadata("Parallel").has_value());
    EXPECT_EQ(registry.constraintMetadata("parallel")->type, "ParallelConstraint");
    EXPECT_TRUE(registry.isDiscoveryComplete());
    EXPECT_EQ(registry.constraintsByCategory(ConstraintCategory::symmetry).size(), 5u);

    auto circle = circleAt(f.design, 0, 5.0);
    auto circle2 = circleAt(f.design, 1, 2.0);
    auto vector = Vector3D::create(f.design, 1, 1, 0);
    // Dereferences the lookup result directly, so the key passed in must exist in the catalog.
    auto can = [&](const std::string& key, std::vector<std::shared_ptr<Element3D>> selection) {
        return registry.canSatisfyConstraint(*registry.constraintMetadata(key), selection);
    };
    // A selection has to fit in both number and kind. One circle satisfies a radius but two do
    // not, two points still lack the plane for a plane symmetry, and a line with a point is not a
    // pair of parallel lines. The tangency is accepted with the line selected before the circle.
    EXPECT_TRUE(can("radius", {circle}));
    EXPECT_FALSE(can("radius", {circle, circle2}));
    EXPECT_FALSE(can("distance", {f.a}));
    EXPECT_TRUE(can("distance", {f.a, vector}));
    EXPECT_FALSE(can("symmetryplane", {f.a, f.b}));
    EXPECT_TRUE(can("symmetryplane", {f.a, f.b, f.design->referenceSystem().xy()}));
    EXPECT_FALSE(can("fraction", {f.a, f.b, f.line}));
    EXPECT_TRUE(can("parallel", {f.line, f.other}));
    EXPECT_FALSE(can("parallel", {f.line, f.a}));
    EXPECT_TRUE(can("circletangentline", {f.line, circle}));
}

TEST(DimensionBinding, ValuesExpressionsAndFailures) {
    auto design = Design::create();
    VarRef a = design->variables().makeVarRef(10);
    VarRef b = design->variables().makeVarRef(4);
    VarRef fixedRef = design->variables().makeVarRef(3);
    design->variables().fixVar(fixedRef);
    // Two free variables, a = 10 and b = 4, and the fixed k = 3. Whether the variables in an
    // expression are free or fixed decides below between a tied variable and a constant.
    std::map<std::string, ScalarVariableBinding> scalars{{"a", {"a", a}}, {"b", {"b", b}}, {"k", {"k", fixedRef}}};
    DimensionBindingService::ScalarLookup lookup =
        [&](const std::string& name) -> std::optional<ScalarVariableBinding> {
        // An unknown name yields no binding, which the service reports as an unknown variable.
        auto it = scalars.find(name);
        if (it == scalars.end()) return std::nullopt;
        return it->second;
    };

    // A plain number becomes a fixed variable, and its stored text is normalized from "3.50" to
    // "3.5".
    auto r = DimensionBindingService::resolveRuntimeValue(std::string("3.50"), *design, lookup);
    EXPECT_EQ(r.expression, "3.5");
    EXPECT_TRUE(design->variables().isVariableFixed(r.ref));
    EXPECT_EQ(DimensionBindingService::resolveRuntimeValue(std::int64_t{12}, *design).expression, "12");
    EXPECT_EQ(DimensionBindingService::resolveRuntimeValue(std::string("a"), *design, lookup).ref, a);
    // The expression reduces to coefficient 1 on a and constant 0, so a itself is returned instead
    // of a new variable tied to it.
    EXPECT_EQ(DimensionBindingService::resolveRuntimeValue(std::string("1 * a + 0"), *design, lookup).ref, a);

    // (a - b) / 2 over free variables: a new free variable tied by an expression.
    size_t before = design->constraints().size();
    auto tied = DimensionBindingService::resolveRuntimeValue(std::string("(a - b) / 2"), *design, lookup);
    // (10 − 4) / 2 = 3 is the starting value. The variable stays free because the added
    // constraint, with coefficients 0.5 and −0.5, makes it follow a and b.
    EXPECT_EQ(design->variables().variableValue(tied.ref), 3.0);
    EXPECT_FALSE(design->variables().isVariableFixed(tied.ref));
    ASSERT_EQ(design->constraints().size(), before + 1);
    auto expression = std::dynamic_pointer_cast<LinearExpressionConstraint>(design->constraints().back());
    ASSERT_TRUE(expression);
    EXPECT_EQ(expression->termCoefficients, (std::map<VarRef, double>{{a, 0.5}, {b, -0.5}}));

    // Only fixed variables: a snapshot constant.
    auto snapshot = DimensionBindingService::resolveRuntimeValue(std::string("2 * k"), *design, lookup);
    // 2 · 3 = 6 is stored as a fixed value, since a fixed k gives nothing to follow.
    EXPECT_EQ(design->variables().variableValue(snapshot.ref), 6.0);
    EXPECT_TRUE(design->variables().isVariableFixed(snapshot.ref));

    // Yields the error's description, or an empty text if the value resolves.
    auto message = [&](const CADUntypedValue& v) {
        try {
            DimensionBindingService::resolveRuntimeValue(v, *design, lookup);
        } catch (const DimensionBindingError& e) {
            return e.description();
        }
        return std::string();
    };
    // Compared again at the end: none of the refused values below may allocate a variable.
    VarRef next = design->variables().nextRef();
    EXPECT_EQ(message(std::string("a * b")),
              "Invalid dimension expression 'a * b': Nonlinear expression is not supported (product of variables)");
    // The divisor is judged after terms are combined: b − b cancels to 0, so this is a division by
    // zero, not a nonlinear expression.
    EXPECT_EQ(message(std::string("a / (b - b)")),
              "Invalid dimension expression 'a / (b - b)': Division by zero in expression");
    EXPECT_EQ(message(std::string("w + 1")), "Unknown variable 'w'.");
    EXPECT_EQ(message(std::string("inf")), "Unknown variable 'inf'.");
    // Just the opening of the message is checked here; the reason that follows it is left open.
    EXPECT_TRUE(message(std::string("0x10")).starts_with("Invalid dimension expression '0x10': "));
    // readNumber takes the whole text or nothing: hexadecimal and a leading space are refused,
    // while a plus sign and an exponent are read, 2.5 · 10 = 25.
    EXPECT_FALSE(DimensionBindingService::readNumber("0x10").has_value());
    EXPECT_FALSE(DimensionBindingService::readNumber(" 3").has_value());
    EXPECT_EQ(DimensionBindingService::readNumber("+2.5e1"), 25.0);
    EXPECT_EQ(message(true), "Unsupported dimension value: true");
    EXPECT_EQ(design->variables().nextRef(), next);
}
