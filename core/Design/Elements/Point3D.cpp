/*
 * Creates a point's three coordinate variables and rewires them when points are merged, by sharing
 * references instead of copying values.
 */
#include "Design/Elements/Point3D.hpp"

#include "Design/Design.hpp"

namespace brenmoor {

Point3D::Point3D(const std::shared_ptr<Design>& design, double x, double y, double z) : Element3D(design) {
    refX = makeVar(x);
    refY = makeVar(y);
    refZ = makeVar(z);
}

std::shared_ptr<Point3D> Point3D::create(const std::shared_ptr<Design>& design, double x, double y, double z) {
    return registered([&] { return Point3D(design, x, y, z); });
}

bool Point3D::replace(VarRef ref, VarRef newRef) {
    bool changed = false;
    // No early exit, since one reference may stand for more than one coordinate.
    for (VarRef* r : {&refX, &refY, &refZ}) {
        if (*r == ref) {
            *r = newRef;
            changed = true;
        }
    }
    return changed;
}

std::array<std::array<double, 3>, 2> Point3D::bounds() const {
    auto p = toVector();
    // A point has no extent, so both corners of its box are the point itself.
    return {{{p.x(), p.y(), p.z()}, {p.x(), p.y(), p.z()}}};
}

void Point3D::setRefs(const Point3D& other) {
    refX = other.refX;
    refY = other.refY;
    refZ = other.refZ;
}

void Point3D::replaceRefs(const Point3D& other) {
    auto d = design();
    // Without a design there are no variables to fix or clean up, so only the references change.
    if (!d) {
        setRefs(other);
        return;
    }
    const std::pair<VarRef, VarRef> pairs[] = {{refX, other.refX}, {refY, other.refY}, {refZ, other.refZ}};
    for (auto [oldRef, newRef] : pairs) {
        if (d->variables().isVariableFixed(oldRef) && !d->variables().isVariableFixed(newRef))
            d->variables().fixVar(newRef);
    }
    // Noted before setRefs overwrites them, and offered for removal only afterwards, when this
    // point no longer uses them.
    std::vector<VarRef> old{refX, refY, refZ};
    setRefs(other);
    std::lock_guard lock(d->stateLock());
    d->variables().removeUnusedRefs(old);
}

}  // namespace brenmoor
