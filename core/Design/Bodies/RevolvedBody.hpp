#pragma once

#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/BodyRegionRecipe.hpp"
#include "Design/Bodies/BoundarySegment.hpp"
#include "Design/Bodies/SketchProfile.hpp"

namespace brenmoor {

// A sketch region revolved about an axis in its plane by the value of a
// design variable (degrees).
class RevolvedBody : public BodyWithTopology {
public:
    using Polygon = std::vector<Eigen::Vector2d>;

    static std::shared_ptr<RevolvedBody> create(Uuid id, std::string name, SketchProfile profile,
                                                Eigen::Vector2d axisPoint1, Eigen::Vector2d axisPoint2,
                                                VarRef refAngle) {
        return std::shared_ptr<RevolvedBody>(
            new RevolvedBody(id, std::move(name), std::move(profile), axisPoint1, axisPoint2, refAngle));
    }

    std::string kindLabel() const override { return "Revolve"; }
    static constexpr BodyKind bodyKind = BodyKind::revolved;
    BodyKind kind() const override { return bodyKind; }
    std::vector<VarRef> allRefs() const override { return {refAngle}; }
    // The revolved-profile leaf, at the body's (else the design's) quality,
    // with the body's edge radius.
    std::shared_ptr<const SDFEvaluable> makeSDF(const Design& design) const override;
    // Turns the stored plane vertices by the current angle; a whole number of
    // turns, or an axis without direction, moves nothing.
    void updateTopologyPositions(Design& design) override;

    int sourcePlaneIndex;
    Polygon boundary;
    std::optional<std::vector<BoundarySegment>> curvedBoundary;
    std::optional<std::vector<Polygon>> holes;
    std::optional<std::vector<std::vector<BoundarySegment>>> curvedHoles;
    Eigen::Vector2d axisPoint1;
    Eigen::Vector2d axisPoint2;
    VarRef refAngle;
    double edgeRadius = 0;
    // Script name of the line that defines the axis, when it came from one.
    std::optional<std::string> axisLineName;
    std::optional<BodyRegionRecipe> regionRecipe;
    std::int64_t parametricSignature = 0;

    // The angle variable's value in degrees; a full turn (360) when the
    // design has no such variable. Every reader of the angle goes through here.
    virtual double angle(const Design& design) const;

protected:
    RevolvedBody(Uuid id, std::string name, SketchProfile profile, Eigen::Vector2d axisPoint1,
                 Eigen::Vector2d axisPoint2, VarRef refAngle)
        : BodyWithTopology(id, std::move(name)), sourcePlaneIndex((profile.checkInvariants(), profile.planeIndex)),
          boundary(std::move(profile.boundary)), curvedBoundary(std::move(profile.curvedBoundary)),
          holes(std::move(profile.holes)), curvedHoles(std::move(profile.curvedHoles)), axisPoint1(axisPoint1),
          axisPoint2(axisPoint2), refAngle(refAngle) {}
};

}  // namespace brenmoor
