/*
 * Small fixtures for tests that need something to mesh: a bare distance field that requires no
 * design, and helpers that put an extruded box or a boolean into a given design. Both helpers
 * return the same pointer they hand to the design, so a test can go on working with the body.
 */
#pragma once

#include <memory>
#include <string>

#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/SDFEvaluable.hpp"

namespace meshcachetest {

// A sphere about the origin: the smallest field a job can carry.
class TestSphere final : public brenmoor::SDFEvaluable {
public:
    explicit TestSphere(float radius) : radius_(radius) {}
    // Negative inside, zero on the surface: with radius 1 the origin gives -1 and (2, 0, 0) gives
    // 1.
    float evaluate(const Eigen::Vector3f& p) const override { return p.norm() - radius_; }
    brenmoor::SDFBoundingBox boundingBox() const override {
        // The box touches the sphere with no margin, and a negative radius would swap its corners.
        return {Eigen::Vector3f::Constant(-radius_), Eigen::Vector3f::Constant(radius_)};
    }
    std::string_view typeName() const override { return "TestSphere"; }
    brenmoor::SDFKind kind() const override { return brenmoor::SDFKind::opaque; }

private:
    float radius_;
};

inline std::shared_ptr<const brenmoor::SDFEvaluable> sphere(float radius = 1) {
    return std::make_shared<TestSphere>(radius);
}

// A w × h rectangle with a corner at the origin, extruded by a new design
// variable and added to the design.
inline std::shared_ptr<brenmoor::ExtrudedBody> addBox(brenmoor::Design& design, const std::string& name, double w = 10,
                                                      double h = 10, double distance = 5, int plane = 0) {
    auto body = brenmoor::ExtrudedBody::create(
        brenmoor::Uuid(), name,
        brenmoor::SketchProfile{plane, {{0, 0}, {w, 0}, {w, h}, {0, h}}, std::nullopt, std::nullopt, std::nullopt},
        design.variables().makeVarRef(distance), brenmoor::ExtrusionDirection::positive);
    design.bodies().addBody(body);
    return body;
}

inline std::shared_ptr<brenmoor::BooleanBody> addBoolean(
    brenmoor::Design& design, const std::string& name, std::vector<std::string> inputs,
    brenmoor::CSGOperation operation = brenmoor::CSGOperation::union_) {
    // The inputs are passed on in the given order without any check here.
    auto body = brenmoor::BooleanBody::create(brenmoor::Uuid(), name, operation, std::move(inputs));
    design.bodies().addBody(body);
    return body;
}

}  // namespace meshcachetest
