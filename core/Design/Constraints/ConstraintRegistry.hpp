#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Design/CADUntypedValue.hpp"
#include "Design/Constraints/ConstraintDefinitionCatalog.hpp"
#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

class Constraint;
class Design;
class Element3D;

class ConstraintCreationError : public BrenmoorError {
public:
    enum class Kind { missingParameters, unknownConstraintType, invalidParameterType };

    static ConstraintCreationError missingParameters(const std::string& what) {
        return {Kind::missingParameters, "Missing parameters: " + what};
    }
    static ConstraintCreationError unknownConstraintType(const std::string& name) {
        return {Kind::unknownConstraintType, "Unknown constraint type: " + name};
    }
    static ConstraintCreationError invalidParameterType(const std::string& what) {
        return {Kind::invalidParameterType, "Invalid parameter type: " + what};
    }
    Kind kind() const { return kind_; }

private:
    ConstraintCreationError(Kind kind, const std::string& description) : BrenmoorError(description), kind_(kind) {}
    Kind kind_;
};

// The one place where constraints are created by name: it publishes the
// catalog, finds entries by key or class, matches selections against
// entries and builds constraints from named parameters.
class ConstraintRegistry {
public:
    using Parameters = std::map<std::string, CADUntypedValue>;

    static ConstraintRegistry& shared();

    const std::vector<ConstraintMetadata>& allConstraints() const { return constraints_; }
    bool isDiscoveryComplete() const { return isDiscoveryComplete_; }
    std::vector<ConstraintMetadata> constraintsByCategory(ConstraintCategory category) const;
    // By key, exactly.
    std::optional<ConstraintMetadata> constraintMetadata(const std::string& name) const;
    std::optional<ConstraintMetadata> resolveConstraintMetadata(const std::string& name) const {
        return constraintMetadata(name);
    }
    // The first entry building this class.
    std::optional<ConstraintMetadata> metadata(const std::string& typeName) const;
    std::vector<ConstraintMetadata> applicableConstraints(const std::vector<std::shared_ptr<Element3D>>& elements) const;
    bool canSatisfyConstraint(const ConstraintMetadata& metadata,
                              const std::vector<std::shared_ptr<Element3D>>& elements) const;
    // The same judgement over the elements' classes alone (none for an
    // element of no parameter class), for elements not built yet.
    bool canSatisfyConstraint(const ConstraintMetadata& metadata,
                              const std::vector<std::optional<ParameterType>>& classes) const;
    static std::optional<ParameterType> elementClass(const std::shared_ptr<Element3D>& element);

    // Builds (and registers) a constraint of the named class. Every check
    // comes before anything is created, so a failure leaves the design as it was.
    std::shared_ptr<Constraint> createConstraint(const std::string& typeName, const Parameters& parameters,
                                                 Design& design) const;

private:
    ConstraintRegistry();
    std::vector<ConstraintMetadata> constraints_;
    bool isDiscoveryComplete_ = false;
};

}  // namespace brenmoor
