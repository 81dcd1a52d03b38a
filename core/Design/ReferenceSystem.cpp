/*
 * Builds a design's fixed origin, axes and standard planes, and keeps the list of sketch planes
 * with their names. The axes must be built before the planes, which are made from them. Planes and
 * names are parallel lists, extended together in add.
 */
#include "Design/ReferenceSystem.hpp"

#include <mutex>

#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Vector3D.hpp"

namespace brenmoor {

void ReferenceSystem::buildReferenceSystem() {
    auto self = design_.shared_from_this();
    origin_ = Point3D::create(self, 0, 0, 0);
    origin_->fixAll();
    xAxis_ = Vector3D::create(self, 1, 0, 0);
    xAxis_->fixAll();
    yAxis_ = Vector3D::create(self, 0, 1, 0);
    yAxis_->fixAll();
    zAxis_ = Vector3D::create(self, 0, 0, 1);
    zAxis_->fixAll();
}

// Clearing first makes the three planes land at indices 0, 1 and 2, where xy(), yz() and zx() look
// for them. Each takes the axis missing from its name.
void ReferenceSystem::buildStandardPlanes() {
    auto self = design_.shared_from_this();
    sketchPlanes_.clear();
    sketchPlaneNames_.clear();
    auto xy = Plane3D::create(self, origin_, zAxis_);
    xy->fixAll();
    auto yz = Plane3D::create(self, origin_, xAxis_);
    yz->fixAll();
    auto zx = Plane3D::create(self, origin_, yAxis_);
    zx->fixAll();
    add(xy, "XY");
    add(yz, "YZ");
    add(zx, "ZX");
}

int ReferenceSystem::add(const std::shared_ptr<Plane3D>& plane, const std::string& name) {
    std::lock_guard lock(design_.stateLock());
    design_.noteValueChange();
    sketchPlanes_.push_back(plane);
    sketchPlaneNames_.push_back(name);
    design_.didChange.markChanged();
    return static_cast<int>(sketchPlanes_.size()) - 1;
}

std::shared_ptr<Plane3D> ReferenceSystem::at(std::int64_t index) const {
    // Compared at 64 bits before narrowing, so a huge index cannot wrap round into the list.
    if (index < 0 || static_cast<std::uint64_t>(index) >= sketchPlanes_.size()) return nullptr;
    return sketchPlanes_[static_cast<std::size_t>(index)];
}

}  // namespace brenmoor
