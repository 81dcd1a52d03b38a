#pragma once

#include <Eigen/Core>

#include <string>
#include <variant>

namespace brenmoor {

class Design;

// One placement or transform step of a body: move, rotate, scale, mirror or
// copy. A plain value without equality; signatureToken() stands for its value.
struct BodyTransformSpec {
    struct Translate {
        Eigen::Vector3d vector{0, 0, 0};
    };
    struct Rotate {
        Eigen::Vector3d axis{0, 0, 1};
        double angleDeg = 0;  // degrees
        Eigen::Vector3d center{0, 0, 0};
    };
    struct Scale {
        Eigen::Vector3d factors{1, 1, 1};  // one factor per world axis, about the origin
    };
    struct Mirror {
        std::string planeName;
    };
    struct Copy {};

    // Case order is fixed: translate, rotate, scale, mirror, copy.
    std::variant<Translate, Rotate, Scale, Mirror, Copy> step;

    static BodyTransformSpec translate(const Eigen::Vector3d& v) { return {Translate{v}}; }
    static BodyTransformSpec rotate(const Eigen::Vector3d& axis, double angleDeg, const Eigen::Vector3d& center) {
        return {Rotate{axis, angleDeg, center}};
    }
    static BodyTransformSpec scale(const Eigen::Vector3d& factors) { return {Scale{factors}}; }
    static BodyTransformSpec mirror(std::string planeName) { return {Mirror{std::move(planeName)}}; }
    static BodyTransformSpec copy() { return {Copy{}}; }

    // The step's homogeneous matrix in world coordinates (column vectors,
    // translation in the fourth column). Reads the design only to find a
    // mirror plane; a plane that is not found gives the identity and a warning.
    Eigen::Matrix4d matrix(const Design& design) const;
    // The matrix of a rotate step; reads no design.
    static Eigen::Matrix4d rotationMatrix(const Eigen::Vector3d& axis, double angleDeg, const Eigen::Vector3d& center);

    // "move", "rotate", "scale", "mirror", "copy".
    std::string opLabel() const;

    // The smallest absolute factor of a scale; 1 for every other step.
    double minScale() const;

    // "t:x,y,z", "r:ax,ay,az,angle,cx,cy,cz", "s:x,y,z", "m:<plane>" or "c";
    // numbers in their shortest round-trip form with a fractional digit
    // (10.0, 1e-05). Equal tokens mean equal steps.
    std::string signatureToken() const;
};

}  // namespace brenmoor
