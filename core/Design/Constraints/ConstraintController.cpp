/*
 * Creates the controller and routes changes of its two published values through didChange. The
 * registry is the shared one, held by plain pointer.
 */
#include "Design/Constraints/ConstraintController.hpp"

#include "Design/Constraints/ConstraintRegistry.hpp"
#include "Design/Design.hpp"
#include "Design/OptimizationService.hpp"

namespace brenmoor {

std::shared_ptr<ConstraintController> ConstraintController::create(const std::shared_ptr<Design>& design) {
    // Uses new because the constructor is private and std::make_shared couldn't reach it.
    return std::shared_ptr<ConstraintController>(new ConstraintController(design));
}

ConstraintController::ConstraintController(const std::shared_ptr<Design>& design)
    : design_(design), registry_(&ConstraintRegistry::shared()) {}

ConstraintController::~ConstraintController() = default;

std::shared_ptr<OptimizationService> ConstraintController::optimizationService() const {
    auto d = design();
    // Each call makes another service, so callers that need one service across several steps must
    // keep the pointer.
    return d ? OptimizationService::create(d) : nullptr;
}

void ConstraintController::setLastCreatedConstraint(std::shared_ptr<Constraint> constraint) {
    // The signal gets the stored field and the new value together, so setters shouldn't write the
    // field themselves.
    didChange.assign(lastCreatedConstraint_, std::move(constraint));
}

void ConstraintController::setOptimizationInProgress(bool inProgress) {
    didChange.assign(optimizationInProgress_, inProgress);
}

}  // namespace brenmoor
