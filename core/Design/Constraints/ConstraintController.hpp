#pragma once

#include <memory>

#include "Utilities/ChangeSignal.hpp"

namespace brenmoor {

class Constraint;
class ConstraintRegistry;
class Design;
class OptimizationService;

// Brings a design, an optimization service and the constraint registry
// together and publishes the constraint created last through it and whether
// an optimization started through it is running. Main thread only; changes
// are announced by didChange after the turn.
//
// The design owns its controller, so the controller's links are non-owning:
// it refers to the design weakly and makes its service on demand rather than
// keeping one (a service holds its design, which would close a cycle).
class ConstraintController {
public:
    static std::shared_ptr<ConstraintController> create(const std::shared_ptr<Design>& design);
    ~ConstraintController();
    ConstraintController(const ConstraintController&) = delete;
    ConstraintController& operator=(const ConstraintController&) = delete;

    std::shared_ptr<Design> design() const { return design_.lock(); }
    ConstraintRegistry& registry() const { return *registry_; }
    // A service for the design; nothing once the design is gone.
    std::shared_ptr<OptimizationService> optimizationService() const;

    std::shared_ptr<Constraint> lastCreatedConstraint() const { return lastCreatedConstraint_; }
    void setLastCreatedConstraint(std::shared_ptr<Constraint> constraint);
    bool optimizationInProgress() const { return optimizationInProgress_; }
    void setOptimizationInProgress(bool inProgress);

    ChangeSignal didChange;

private:
    explicit ConstraintController(const std::shared_ptr<Design>& design);

    std::weak_ptr<Design> design_;
    ConstraintRegistry* registry_;
    std::shared_ptr<Constraint> lastCreatedConstraint_;
    bool optimizationInProgress_ = false;
};

}  // namespace brenmoor
