#include <gtest/gtest.h>

#include "Design/Constraints/ConstraintController.hpp"
#include "Design/Constraints/ConstraintRegistry.hpp"
#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Design.hpp"
#include "Design/OptimizationService.hpp"

using namespace brenmoor;

TEST(ConstraintController, OneForTheDesignsLifetimeThatNeverKeepsTheDesignAlive) {
    auto design = Design::create();
    auto controller = design->constraintController();
    EXPECT_EQ(design->constraintController(), controller);
    EXPECT_EQ(&controller->registry(), &ConstraintRegistry::shared());
    EXPECT_EQ(controller->optimizationService()->design(), design);
    EXPECT_FALSE(controller->lastCreatedConstraint());
    EXPECT_FALSE(controller->optimizationInProgress());

    auto point = Point3D::create(design, 0, 0, 1);
    controller->setLastCreatedConstraint(PointOnPlane::create(design, point, design->referenceSystem().xy()));
    controller->setOptimizationInProgress(true);
    int changes = 0;
    controller->objectWillChange.connect([&] { ++changes; });

    // Releasing the design releases the controller, which resets what it published.
    std::weak_ptr<Design> weakDesign = design;
    std::weak_ptr<ConstraintController> weakController = controller;
    controller.reset();
    point.reset();
    design.reset();
    EXPECT_TRUE(weakDesign.expired());
    EXPECT_TRUE(weakController.expired());
    EXPECT_EQ(changes, 2);
}
