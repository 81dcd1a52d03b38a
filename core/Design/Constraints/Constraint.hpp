#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "Design/Constraints/JacobianRow.hpp"
#include "Design/VariableTable.hpp"
#include "Utilities/BrenmoorError.hpp"
#include "Utilities/KindCast.hpp"
#include "Utilities/ObjectId.hpp"
#include "Utilities/SharedInPlace.hpp"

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

// The closed set of constraint kinds, one per concrete class (each names its
// own as `constraintKind`). Code that treats kinds differently visits the
// constraint (visitConstraint, ConstraintKinds.hpp) or asks constraintAs for
// one kind; no cast decides a kind. `opaque` is a relation known only through
// its residuals, such as one a test makes.
enum class ConstraintKind {
    angle,
    horizontal,
    vertical,
    circleTangentCircle,
    circleTangentLine,
    collinear,
    concentric,
    ellipseTangentLine,
    equalLines,
    equalRadius,
    fraction,
    instanceMate,
    linearExpression,
    parallel,
    perpendicular,
    pointLineCoincident,
    pointLineDistance,
    pointOnCircle,
    pointOnEllipse,
    pointOnPlane,
    pointPlaneCoincident,
    pointPointDistance,
    radius,
    splineTangentLine,
    symmetryPlane,
    symmetryLine,
    opaque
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
    virtual ConstraintKind kind() const = 0;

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

    std::shared_ptr<Design> design() const { return design_.lock(); }
    ObjectId objectId() const { return objectId_; }

    // The outputs of the last update: one Jacobian row per residual, and the
    // error. Only the constraint's own update writes them, through the
    // helpers below, so the counts always match.
    double error() const { return error_; }
    const std::vector<double>& residuals() const { return outputs_ ? outputs_->residuals : noOutputs().residuals; }
    const std::vector<JacobianRow>& jacobianRows() const {
        return outputs_ ? outputs_->jacobianRows : noOutputs().jacobianRows;
    }

protected:
    explicit Constraint(const std::shared_ptr<Design>& design);

    // Reads a variable; absent references read 0.
    double value(VarRef ref) const;

    // `make` returns the new object (a lambda in the subclass's create, where
    // its constructor is accessible); object and count share one allocation.
    template <typename Make>
    static auto registered(Make make) {
        auto constraint = makeSharedInPlace(make);
        constraint->registerInDesign();
        return constraint;
    }
    // The same for an object already made (a count of its own).
    template <typename T>
    static std::shared_ptr<T> registered(T* raw) {
        std::shared_ptr<T> constraint(raw);
        constraint->registerInDesign();
        return constraint;
    }

    // Starts a fresh update: clears residuals and rows. The rows' storage
    // is kept for the rows this update adds: a solve updates every
    // constraint several times per iteration.
    void beginUpdate() {
        if (!outputs_) return;
        outputs_->residuals.clear();
        for (auto& row : outputs_->jacobianRows) outputs_->spareRows.push_back(std::move(row));
        outputs_->jacobianRows.clear();
    }
    // Appends a residual with its (empty) row, which the caller fills.
    JacobianRow& addResidual(double residual) {
        Outputs& outputs = writableOutputs();
        outputs.residuals.push_back(residual);
        if (outputs.spareRows.empty()) return outputs.jacobianRows.emplace_back();
        JacobianRow& row = outputs.jacobianRows.emplace_back(std::move(outputs.spareRows.back()));
        outputs.spareRows.pop_back();
        row.clear();
        return row;
    }
    // Sets a residual added earlier in this update, for kinds that find its
    // value while filling its row.
    void setResidual(std::size_t index, double residual) { writableOutputs().residuals.at(index) = residual; }
    // The row of a residual added earlier in this update.
    JacobianRow& row(std::size_t index) { return writableOutputs().jacobianRows.at(index); }
    // Replaces all outputs at once and finishes the update; the counts must match.
    void setOutputs(std::vector<double> residuals, std::vector<JacobianRow> rows);
    // Ends an update: error := the sum of the squared residuals.
    void finalizeUpdate();
    // Ends an update with no residuals yet a given error: unsatisfied, with
    // nothing for the solver to move.
    void finalizeUnsatisfied(double error);

private:
    // Tests plant stale outputs through it to show that updates replace them.
    friend struct ConstraintTestAccess;

    // Residuals and their rows. A long script makes many constraints that no
    // solve ever updates: they hold no outputs until their first residual.
    struct Outputs {
        std::vector<double> residuals;
        std::vector<JacobianRow> jacobianRows;
        // Emptied rows of earlier updates, whose storage the next ones reuse.
        std::vector<JacobianRow> spareRows;
    };
    static const Outputs& noOutputs();
    Outputs& writableOutputs();

    void registerInDesign();

    std::weak_ptr<Design> design_;
    ObjectId objectId_ = nextObjectId();
    double error_ = 0;
    std::unique_ptr<Outputs> outputs_;
};

// The constraint as kind T when it is one, else none; const when the
// constraint given is.
template <class T, class C>
requires std::is_base_of_v<Constraint, std::remove_const_t<C>>
auto constraintAs(C* constraint) {
    return kindAs<T>(constraint, [](ConstraintKind kind) { return kind == T::constraintKind; });
}
template <class T, class C>
requires std::is_base_of_v<Constraint, std::remove_const_t<C>>
auto constraintAs(const std::shared_ptr<C>& constraint) {
    return kindAs<T>(constraint, [](ConstraintKind kind) { return kind == T::constraintKind; });
}

}  // namespace brenmoor
