/*
 * Holds the shared machinery of constraints: registration in the design, reading variables, the
 * duplicate key and the storage of outputs. An update clears the old outputs, adds residuals with
 * their rows, and ends in one of the finalize helpers, which set the error that hasConverged()
 * tests.
 */
#include "Design/Constraints/Constraint.hpp"

#include <cmath>

#include "Design/Design.hpp"
#include "Design/SolvingThreadReads.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

namespace {
// For example, the base update() yields the text notImplemented("update()").
std::string errorText(ConstraintError::Kind kind, const std::string& detail) {
    const char* name = kind == ConstraintError::Kind::notImplemented ? "notImplemented" : "invalidConstraint";
    return std::string(name) + "(\"" + detail + "\")";
}
}  // namespace

ConstraintError::ConstraintError(Kind kind, std::string detail)
    : BrenmoorError(errorText(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

Constraint::Constraint(const std::shared_ptr<Design>& design) : design_(design) {}

// Runs after construction, because shared_from_this() needs an owning shared_ptr. The design's
// state lock is held while the constraint is added; if the design is gone, nothing happens.
void Constraint::registerInDesign() {
    if (auto d = design()) {
        std::lock_guard lock(d->stateLock());
        d->addConstraint(shared_from_this());
    }
}

void Constraint::update() { throw ConstraintError::notImplemented("update()"); }

std::vector<VarRef> Constraint::allRefs() const {
    AppLogger::log(AppLogLevel::error, AppLogCategory::constraint, "Constraint subclass must implement allRefs().");
    return {};
}

bool Constraint::hasConverged(double tolerance) const { return error_ < tolerance; }

// References 3, 4 and 5 on a ConcentricConstraint would give ConcentricConstraint|[3, 4, 5].
std::string Constraint::duplicateKey() const {
    std::string key = typeName() + "|[";
    bool first = true;
    for (auto ref : allRefs()) {
        if (!first) key += ", ";
        key += std::to_string(rawRef(ref));
        first = false;
    }
    key += "]";
    return key;
}

void Constraint::setOutputs(std::vector<double> residuals, std::vector<JacobianRow> rows) {
    BRENMOOR_CHECK(residuals.size() == rows.size(), "a constraint needs one Jacobian row per residual");
    // Avoids allocating storage just to hold nothing.
    if (!outputs_ && residuals.empty()) {
        finalizeUpdate();
        return;
    }
    Outputs& outputs = writableOutputs();
    outputs.residuals = std::move(residuals);
    outputs.jacobianRows = std::move(rows);
    finalizeUpdate();
}

void Constraint::finalizeUpdate() {
    double sum = 0;
    for (double r : residuals()) sum += r * r;
    error_ = sum;
}

// One shared empty object lets the accessors return references before the first residual exists.
const Constraint::Outputs& Constraint::noOutputs() {
    static const Outputs none;
    return none;
}

Constraint::Outputs& Constraint::writableOutputs() {
    if (!outputs_) outputs_ = std::make_unique<Outputs>();
    return *outputs_;
}

void Constraint::finalizeUnsatisfied(double error) {
    beginUpdate();
    // Set directly, since finalizeUpdate() would sum no residuals and put 0 here.
    error_ = error;
}

double Constraint::value(VarRef ref) const {
    // A table found for this design takes precedence, and the weak pointer is then not locked.
    if (const VariableTable* vars = SolvingThreadReads::tableFor(design_)) return vars->valueOrZero(ref);
    auto d = design_.lock();
    if (!d) return 0.0;
    return d->variables().variableValue(ref).value_or(0.0);
}

}  // namespace brenmoor
