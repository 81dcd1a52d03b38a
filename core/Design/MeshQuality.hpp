#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brenmoor {

// The mesh resolution presets; the raw value is the "--quality" option text.
enum class MeshQuality { preview, standard, high, ultra };

namespace MeshQualities {
const std::vector<MeshQuality>& all();
std::string rawValue(MeshQuality quality);
std::optional<MeshQuality> fromRawValue(const std::string& text);
std::string displayName(MeshQuality quality);
float cellSize(MeshQuality quality);
int maxCells(MeshQuality quality);
double maxSagitta(MeshQuality quality);
}  // namespace MeshQualities

}  // namespace brenmoor
