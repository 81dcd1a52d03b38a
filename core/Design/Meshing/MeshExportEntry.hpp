#pragma once

#include <optional>
#include <string>

#include "Design/Bodies/BodyAppearance.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Design/Meshing/MeshValidationReport.hpp"

namespace brenmoor {

// One body handed to the 3MF writer.
struct MeshExportEntry {
    std::string name;  // written into the package as the object's name
    ExtrudedMesh mesh;
    std::optional<MeshValidationReport> validation;  // absent when never validated
    std::optional<BodyAppearance> color;             // absent: the reader's default material
};

}  // namespace brenmoor
