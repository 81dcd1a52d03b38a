#pragma once

#include <string>

#include "Utilities/EnumText.hpp"

namespace brenmoor {

// The mesh resolution presets; the raw value is the "--quality" option text.
enum class MeshQuality { preview, standard, high, ultra };

template <>
struct EnumTextTable<MeshQuality> {
    static constexpr EnumText<MeshQuality> entries[] = {
        {MeshQuality::preview, "preview"},
        {MeshQuality::standard, "standard"},
        {MeshQuality::high, "high"},
        {MeshQuality::ultra, "ultra"},
    };
};

namespace MeshQualities {
std::string displayName(MeshQuality quality);
float cellSize(MeshQuality quality);
int maxCells(MeshQuality quality);
double maxSagitta(MeshQuality quality);
// Vertices of a mesh closer than this are one vertex (a 2e-4 share of the
// quality's cell): closer ones are rounding noise a slicer welds anyway.
double weldTolerance(MeshQuality quality);
}  // namespace MeshQualities

}  // namespace brenmoor
