#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Design/Bodies/BodyTopology.hpp"

namespace brenmoor {

class Design;
class ExtrudedBody;
class LoftedBody;
class Plane3D;
class Point3D;
class RevolvedBody;

// Makes the topology points of a body built from a sketch region: one fixed
// design point per profile vertex at each end of the body, and the same per
// hole, each handed to the caller under its script variable name. Keeps no
// state; every owner holds its own instance.
class BodyTopologyService {
public:
    // Called once per created point with its variable name, after all points
    // of one list exist.
    using RegisterPoint = std::function<void(const std::shared_ptr<Point3D>&, const std::string&)>;
    using Segments = std::optional<std::vector<BoundarySegment>>;

    // Each operation replaces the body's topology, or throws
    // BodyTopologyServiceError::emptyBoundary before creating anything.
    void generateExtrudeTopology(ExtrudedBody& body, const std::string& bodyName, const Plane3D& plane,
                                 int sourcePlaneIndex, const Segments& curvedBoundary,
                                 const BodyTopology::Points2D& boundary, Design& design,
                                 const RegisterPoint& registerPoint) const;
    // A whole number of turns makes no points and leaves the topology as it
    // was; so do coincident axis points (with a warning), whose direction is
    // undefined.
    void generateRevolveTopology(RevolvedBody& body, const std::string& bodyName, const Plane3D& plane,
                                 int sourcePlaneIndex, const Segments& curvedBoundary,
                                 const BodyTopology::Points2D& boundary, Design& design,
                                 const RegisterPoint& registerPoint) const;
    // Points of the end profile only, on the end plane.
    void generateLoftTopology(LoftedBody& body, const std::string& bodyName, const Plane3D& endPlane, int endPlaneIndex,
                              Design& design, const RegisterPoint& registerPoint) const;
};

}  // namespace brenmoor
