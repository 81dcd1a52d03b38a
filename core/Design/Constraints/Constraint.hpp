#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Design/Constraints/JacobianRow.hpp"
#include "Design/VariableTable.hpp"
#include "Utilities/BrenmoorError.hpp"
#include "Utilities/ObjectId.hpp"

namespace brenmoor {

class Design;
class Element3D;
class Plane3D;

// Raised by a constraint update. Its text is the case followed by its payload
// in parentheses and quotes, as the solver writes it into its log line.
class ConstraintError : public BrenmoorError {
public:
    enum class Kind { notImplemented, invalidConstraint };

    ConstraintError(Kind kind, std::string detail);
    static ConstraintError notImplemented(std::string what) { return {Kind::notImplemented, std::move(what)}; }
    static ConstraintError invalidConstraint(std::string what) { return {Kind::invalidConstraint, std::move(what)}; }

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

// Where a constraint makes a point meet a curve, in the sketch plane's frame.
struct ConstraintIntersectionPoint {
    std::array<double, 2> point{};
    // The constrained point first, then the curve.
    std::vector<std::shared_ptr<Element3D>> elements;
    std::string kind;
};

// Base of every geometric and dimensional relation. A constraint states how
// far its relation is from holding as residuals (zero when it holds) with one
// Jacobian row per residual. It registers itself in its design when made and
// refers to the design without owning it.
class Constraint : public std::enable_shared_from_this<Constraint> {
public:
    virtual ~Constraint() = default;
    Constraint(const Constraint&) = delete;
    Constraint& operator=(const Constraint&) = delete;

    // The class name, exactly as messages, duplicate keys and the registry use it.
    virtual std::string typeName() const = 0;

    // Recomputes residuals, rows and error from the design's current values.
    virtual void update();
    // The references the constraint reads, in the kind's fixed order.
    virtual std::vector<VarRef> allRefs() const;
    // True exactly when error < tolerance (NaN never converges).
    virtual bool hasConverged(double tolerance) const;
    virtual std::optional<ConstraintIntersectionPoint> intersectionPoint(const Plane3D& plane) const {
        return std::nullopt;
    }

    // The elements held directly by the constraint's own element fields (not
    // through lists or through other elements); removing an element removes
    // the constraints that hold it directly.
    virtual std::vector<const Element3D*> directElements() const { return {}; }

    // Two constraints with equal keys are duplicates; the first one survives a
    // solve. The default is the class name and the references; kinds whose
    // other parameters make a different relation add those.
    virtual std::string duplicateKey() const;

    // error := the sum of the squared residuals.
    void finalizeUpdate();

    std::shared_ptr<Design> design() const { return design_.lock(); }
    ObjectId objectId() const { return objectId_; }

    double error = 0;
    std::vector<double> residuals;
    std::vector<JacobianRow> jacobianRows;

protected:
    explicit Constraint(const std::shared_ptr<Design>& design);

    // Reads a variable; absent references read 0.
    double value(VarRef ref) const;

    template <typename T>
    static std::shared_ptr<T> registered(T* raw) {
        std::shared_ptr<T> constraint(raw);
        constraint->registerInDesign();
        return constraint;
    }

    // Starts a fresh update: clears residuals and rows.
    void beginUpdate() {
        residuals.clear();
        jacobianRows.clear();
    }
    JacobianRow& addResidual(double residual) {
        residuals.push_back(residual);
        jacobianRows.emplace_back();
        return jacobianRows.back();
    }

private:
    void registerInDesign();

    std::weak_ptr<Design> design_;
    ObjectId objectId_ = nextObjectId();
};

}  // namespace brenmoor
