/*
 * Carries an element's registration, reads and writes to the design it holds weakly. Once that
 * design is gone, writes and registration do nothing and refCheck fails.
 */
#include "Design/Elements/Element3D.hpp"

#include <algorithm>
#include <limits>

#include "Design/Design.hpp"
#include "Design/SolvingThreadReads.hpp"

namespace brenmoor {

Element3D::Element3D(const std::shared_ptr<Design>& design) : design_(design) {}

// Needs a shared_ptr already owning the element: inside the constructor shared_from_this would
// throw.
void Element3D::registerInDesign() {
    if (auto d = design()) {
        std::lock_guard lock(d->stateLock());
        d->addElement(shared_from_this());
    }
}

double Element3D::readVar(VarRef ref) const {
    if (const VariableTable* vars = SolvingThreadReads::tableFor(design_)) return vars->valueOrZero(ref);
    auto d = design_.lock();
    if (!d) return 0.0;
    return d->variables().variableValue(ref).value_or(0.0);
}

void Element3D::writeVarUnlessFixed(VarRef ref, double value) const {
    auto d = design_.lock();
    if (!d) return;
    // Held over check and write, so no thread taking this lock can fix the variable in between.
    std::lock_guard lock(d->stateLock());
    if (d->variables().isVariableFixed(ref)) return;
    d->variables().setVariableValue(ref, value);
}

VarRef Element3D::makeVar(double value) const {
    auto d = design_.lock();
    return d ? d->variables().makeVarRef(value) : toVarRef(-1);
}

void Element3D::fixAll() {
    auto d = design();
    if (!d) return;
    for (auto ref : allRefs()) d->variables().fixVar(ref);
}

bool Element3D::refCheck() const {
    auto d = design();
    if (!d) return false;
    auto refs = allRefs();
    // An element without references passes, as all_of is true on an empty range.
    return std::all_of(refs.begin(), refs.end(), [&](VarRef r) { return d->variables().variableValue(r).has_value(); });
}

std::array<std::array<double, 3>, 2> Element3D::bounds() const {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // An inverted, empty box: merging by min and max keeps the other corner, as min(inf, 2) = 2.
    return {{{inf, inf, inf}, {-inf, -inf, -inf}}};
}

void Element3D::removeSelfFromDesign() {
    if (auto d = design()) d->removeElementOnly(shared_from_this());
}

}  // namespace brenmoor
