#pragma once

#include <memory>
#include <string>

namespace brenmoor {

class Plane3D;

// What the command executor asks of a sketch model about its sketch planes:
// finding one by name, adding one, switching to one. Main thread only, like
// the executor.
class CommandSketchPlanes {
public:
    virtual ~CommandSketchPlanes() = default;

    // The first sketch whose name equals the given one ignoring case; the
    // current index when none does.
    virtual int sketchIndex(const std::string& name) const = 0;
    // Makes the sketch current and publishes what it had stored, without
    // refreshing its areas.
    virtual void restoreSketchWithoutAreaDetection(int index) = 0;
    // A new sketch plane with its fixed origin point; returns its index.
    virtual int addSketchPlane(const std::shared_ptr<Plane3D>& plane, const std::string& name) = 0;
    // Every plane gets its fixed origin point.
    virtual void ensureOriginPointExists() = 0;
};

}  // namespace brenmoor
