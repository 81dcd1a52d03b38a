/*
 * Supplies small, predictable inputs for the export tests: plain colours, two hand-written meshes,
 * and entries that join a mesh to a name and an optional colour.
 */
#pragma once

#include <string>
#include <vector>

#include "Design/Meshing/MeshExportEntry.hpp"

namespace brenmoor::exporttest {

inline BodyAppearance colour(double red, double green, double blue, double alpha = 1) {
    return BodyAppearance(red, green, blue, alpha, BodyFinish::glossy);
}

inline const BodyAppearance kRed = colour(1, 0, 0);
inline const BodyAppearance kBlue = colour(0, 0, 1);

// One triangle in the xy plane.
inline ExtrudedMesh triangleMesh() {
    ExtrudedMesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.indices = {0, 1, 2};
    return mesh;
}

// A closed tetrahedron, outward winding.
inline ExtrudedMesh tetrahedron(float offset = 0) {
    // The offset moves the solid along x only; offsets 0 and 2 give solids that do not touch.
    ExtrudedMesh mesh;
    mesh.vertices = {{offset, 0, 0}, {offset + 1, 0, 0}, {offset, 1, 0}, {offset, 0, 1}};
    mesh.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    return mesh;
}

inline MeshExportEntry entry(std::string name, ExtrudedMesh mesh, std::optional<BodyAppearance> color = std::nullopt) {
    MeshExportEntry e;
    e.name = std::move(name);
    e.mesh = std::move(mesh);
    e.color = color;
    return e;
}

inline std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search resumes after the whole match, so "aa" counts once in "aaa". The part must not be
    // empty, or the search would stay in place.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace brenmoor::exporttest
