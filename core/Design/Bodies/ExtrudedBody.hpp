#pragma once

#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/BodyRegionRecipe.hpp"
#include "Design/Bodies/BoundarySegment.hpp"
#include "Design/Bodies/ExtrusionDirection.hpp"
#include "Design/Bodies/SketchProfile.hpp"

namespace brenmoor {

// A sketch region extruded along its plane's normal by the value of a design
// variable, so the body follows the design.
class ExtrudedBody : public BodyWithTopology {
public:
    using Polygon = std::vector<Eigen::Vector2d>;

    static std::shared_ptr<ExtrudedBody> create(Uuid id, std::string name, SketchProfile profile, VarRef refDistance,
                                                ExtrusionDirection direction) {
        return std::shared_ptr<ExtrudedBody>(
            new ExtrudedBody(id, std::move(name), std::move(profile), refDistance, direction));
    }

    std::string kindLabel() const override { return "Extrude"; }
    static constexpr BodyKind bodyKind = BodyKind::extruded;
    BodyKind kind() const override { return bodyKind; }
    std::vector<VarRef> allRefs() const override { return {refDistance}; }
    // The extruded-profile leaf, at the body's (else the design's) quality,
    // with the body's edge radius.
    std::shared_ptr<const SDFEvaluable> makeSDF(const Design& design) const override;
    // Places the topology points from the stored plane vertices at the
    // current distance, direction, offset, draft and twist.
    void updateTopologyPositions(Design& design) override;

    int sourcePlaneIndex;
    Polygon boundary;
    std::optional<std::vector<BoundarySegment>> curvedBoundary;
    std::optional<std::vector<Polygon>> holes;
    std::optional<std::vector<std::vector<BoundarySegment>>> curvedHoles;
    VarRef refDistance;
    ExtrusionDirection direction;
    double edgeRadius = 0;
    // Position of the base along the plane normal, measured from the plane.
    double offset = 0;
    double draftDegrees = 0;
    double twistDegrees = 0;
    // Absent: the profile's centroid.
    std::optional<Eigen::Vector2d> twistCenter;
    // How the profile was chosen; absent for bodies made without a region.
    std::optional<BodyRegionRecipe> regionRecipe;
    std::int64_t parametricSignature = 0;

    // Derived quantities every consumer of the body shares. Heights are local
    // z along the plane normal; the base lies at local z = offset.
    // The distance variable's value, 0 when the design has no such variable.
    virtual double distance(const Design& design) const;
    // Twist per unit of distance in radians; 0 without twist or distance.
    virtual double twistRateRadians(const Design& design) const;
    // twistCenter, else the profile's centroid.
    virtual Eigen::Vector2d resolvedTwistCenter(const Design& design) const;
    // tan(draft), exactly 0 without draft.
    virtual double draftTangent() const;
    // How far a drafted wall has moved sideways at local height z (outwards
    // for a positive draft), whichever side of its base the body reaches.
    virtual double draftLateralOffset(double localZ) const;

    // The area centroid of the closed polygon, the vertex average when it has
    // fewer than three points or no area; (0, 0) for no points.
    static Eigen::Vector2d polygonCentroid(const Polygon& points);

protected:
    ExtrudedBody(Uuid id, std::string name, SketchProfile profile, VarRef refDistance, ExtrusionDirection direction)
        : BodyWithTopology(id, std::move(name)), sourcePlaneIndex((profile.checkInvariants(), profile.planeIndex)),
          boundary(std::move(profile.boundary)), curvedBoundary(std::move(profile.curvedBoundary)),
          holes(std::move(profile.holes)), curvedHoles(std::move(profile.curvedHoles)), refDistance(refDistance),
          direction(direction) {}
};

}  // namespace brenmoor
