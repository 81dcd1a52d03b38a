#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brenmoor {

class Design;
class Point3D;
class Vector3D;
class Plane3D;

// A design's fixed reference system (origin and axes, references 0-11) and
// its sketch planes: the standard "XY", "YZ", "ZX" first, then the planes
// added later, each with its name. A plane's sketch index is its place in
// the list.
class ReferenceSystem {
public:
    explicit ReferenceSystem(Design& design) : design_(design) {}
    ReferenceSystem(const ReferenceSystem&) = delete;
    ReferenceSystem& operator=(const ReferenceSystem&) = delete;

    std::shared_ptr<Point3D> origin() const { return origin_; }
    std::shared_ptr<Vector3D> xAxis() const { return xAxis_; }
    std::shared_ptr<Vector3D> yAxis() const { return yAxis_; }
    std::shared_ptr<Vector3D> zAxis() const { return zAxis_; }
    const std::vector<std::shared_ptr<Plane3D>>& list() const { return sketchPlanes_; }
    const std::vector<std::string>& names() const { return sketchPlaneNames_; }
    // The plane at a sketch index; none for an index outside the list.
    std::shared_ptr<Plane3D> at(std::int64_t index) const;
    // Appends the plane and its name; returns its sketch index.
    int add(const std::shared_ptr<Plane3D>& plane, const std::string& name);
    std::shared_ptr<Plane3D> xy() const { return sketchPlanes_.at(0); }
    std::shared_ptr<Plane3D> yz() const { return sketchPlanes_.at(1); }
    std::shared_ptr<Plane3D> zx() const { return sketchPlanes_.at(2); }

private:
    friend class Design;
    void buildReferenceSystem();
    void buildStandardPlanes();

    Design& design_;
    std::shared_ptr<Point3D> origin_;
    std::shared_ptr<Vector3D> xAxis_;
    std::shared_ptr<Vector3D> yAxis_;
    std::shared_ptr<Vector3D> zAxis_;
    std::vector<std::shared_ptr<Plane3D>> sketchPlanes_;
    std::vector<std::string> sketchPlaneNames_;
};

}  // namespace brenmoor
