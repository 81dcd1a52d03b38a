/*
 * Follows a design's constraint controller from creation to release. Changes to its published
 * values are gathered and announced through didChange when the main queue is drained, so the test
 * alternates between setting values and draining. The last part drops the owning pointers and
 * checks that nothing outlives them.
 */
#include <gtest/gtest.h>

#include "Design/Constraints/ConstraintController.hpp"
#include "Design/Constraints/ConstraintRegistry.hpp"
#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Design.hpp"
#include "Design/OptimizationService.hpp"
#include "Utilities/MainQueue.hpp"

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
    // Runs whatever the setup has queued before the counter is connected, so the count covers the
    // later changes alone.
    MainQueue::drain();
    int changes = 0;
    controller->didChange.connect([&] { ++changes; });
    auto constraint = PointOnPlane::create(design, point, design->referenceSystem().xy());
    controller->setLastCreatedConstraint(constraint);
    controller->setOptimizationInProgress(true);
    EXPECT_EQ(controller->lastCreatedConstraint(), constraint);
    EXPECT_TRUE(controller->optimizationInProgress());
    EXPECT_EQ(changes, 0) << "nothing is emitted inside the turn";
    // Two properties changed since the last drain, yet they share one announcement.
    MainQueue::drain();
    EXPECT_EQ(changes, 1);
    // Setting what is already published is no change.
    controller->setLastCreatedConstraint(constraint);
    controller->setOptimizationInProgress(true);
    MainQueue::drain();
    EXPECT_EQ(changes, 1);

    // Releasing the design releases the controller; a change it had pending
    // is announced to no one.
    controller->setOptimizationInProgress(false);
    std::weak_ptr<Design> weakDesign = design;
    std::weak_ptr<ConstraintController> weakController = controller;
    // The test's own pointers must go before expired() is asked; otherwise they would keep the
    // objects alive themselves.
    controller.reset();
    constraint.reset();
    point.reset();
    design.reset();
    EXPECT_TRUE(weakDesign.expired());
    EXPECT_TRUE(weakController.expired());
    MainQueue::drain();
    EXPECT_EQ(changes, 1);
}
