#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "UseCases/PointSelectionID.hpp"

namespace brenmoor {

struct ExtrudedMesh;

// Finds the flat face of a body mesh around a pressed triangle and the three
// design points that span its plane best, for a new sketch plane on it.
// Single precision throughout; every call builds its own tables.
namespace BodyFacePicker {

struct CandidatePoint {
    PointSelectionID id;
    Eigen::Vector3f position;
    bool isTopology() const { return std::holds_alternative<PointSelectionID::Topology>(id.value()); }
};

struct Result {
    // Three, winding counter-clockwise about the normal.
    std::vector<PointSelectionID> pointIDs;
    // The pressed triangle's unit normal.
    Eigen::Vector3f normal;
    // The mean of the face's triangle centres, each triangle counting once.
    Eigen::Vector3f centroid;
    // The face's triangles, three corners each.
    std::vector<Eigen::Vector3f> triangles;
};

// Nothing when the press is not on a clean planar face: an index out of
// range, a degenerate triangle, a face whose border meets a neighbour at
// less than about 15°, fewer than three candidates in its plane, none of them
// a topology point, or no three of them spread enough. A mesh with
// non-finite coordinates gives nothing too.
std::optional<Result> pickFace(const ExtrudedMesh& mesh, std::int64_t triangleIndex,
                               const std::vector<CandidatePoint>& candidatePoints);

// The two farthest apart, then the one farthest from their line, wound
// about the normal; nothing when they are too close or too nearly in line.
std::optional<std::vector<PointSelectionID>> bestThree(const std::vector<CandidatePoint>& points,
                                                       const Eigen::Vector3f& seedNormal);

}  // namespace BodyFacePicker

}  // namespace brenmoor
