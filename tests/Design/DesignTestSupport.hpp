#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ConstraintTestAccess.hpp"
#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"

// Small builders and checks shared by the element and constraint tests.
namespace designtest {

using V = Eigen::Vector3d;
using brenmoor::Design;

// A new variable of the design, marked driving.
inline brenmoor::VarRef driving(const std::shared_ptr<Design>& d, double value) {
    brenmoor::VarRef ref = d->variables().makeVarRef(value);
    d->variables().markVarDriving(ref);
    return ref;
}

// Provides no update of its own, so every solve of it fails.
class Unfinished : public brenmoor::Constraint {
public:
    static std::shared_ptr<Unfinished> create(const std::shared_ptr<Design>& d, brenmoor::VarRef ref) {
        return registered(new Unfinished(d, ref));
    }
    std::string typeName() const override { return "Unfinished"; }
    brenmoor::ConstraintKind kind() const override { return brenmoor::ConstraintKind::opaque; }
    std::vector<brenmoor::VarRef> allRefs() const override { return {ref}; }
    brenmoor::VarRef ref;

private:
    Unfinished(const std::shared_ptr<Design>& d, brenmoor::VarRef r) : Constraint(d), ref(r) {}
};

inline std::shared_ptr<brenmoor::Point3D> point(const std::shared_ptr<Design>& d, V p) {
    return brenmoor::Point3D::create(d, p.x(), p.y(), p.z());
}

inline std::shared_ptr<brenmoor::Line3D> line(const std::shared_ptr<Design>& d, V a, V b) {
    return brenmoor::Line3D::create(d, point(d, a), point(d, b));
}

// A circle on the sketch plane XY.
inline std::shared_ptr<brenmoor::Circle3D> circle(const std::shared_ptr<Design>& d, V centre, double radius) {
    return brenmoor::Circle3D::create(
        d, brenmoor::Sphere3D::create(d, point(d, centre), radius), d->referenceSystem().xy());
}

inline std::shared_ptr<brenmoor::Ellipse3D> ellipse(const std::shared_ptr<Design>& d, V f1, V f2, V q) {
    return brenmoor::Ellipse3D::create(d, point(d, f1), point(d, f2), point(d, q));
}

// Whether the design's element list holds this very object.
inline bool listed(const Design& design, const brenmoor::Element3D* element) {
    const auto& list = design.elements();
    return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.get() == element; });
}

// Updates the constraint and checks its residuals, one row per residual and
// the error as their sum of squares.
inline void expectResiduals(brenmoor::Constraint& c, std::vector<double> expected, double tol = 1e-12) {
    c.update();
    ASSERT_EQ(c.residuals().size(), expected.size()) << c.typeName();
    ASSERT_EQ(c.jacobianRows().size(), expected.size()) << c.typeName();
    double sum = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(c.residuals()[i], expected[i], tol) << c.typeName() << " residual " << i;
        sum += c.residuals()[i] * c.residuals()[i];
    }
    EXPECT_DOUBLE_EQ(c.error(), sum);
}

// Updates the constraint and checks that it clears stale output and gives the
// solver nothing: no residuals, no rows, error 0.
inline void expectNothing(brenmoor::Constraint& c) {
    brenmoor::ConstraintTestAccess::plantOutputs(c, {1}, 7);
    c.update();
    EXPECT_TRUE(c.residuals().empty()) << c.typeName();
    EXPECT_TRUE(c.jacobianRows().empty()) << c.typeName();
    EXPECT_EQ(c.error(), 0) << c.typeName();
}

}  // namespace designtest
