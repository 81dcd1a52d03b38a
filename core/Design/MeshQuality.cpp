/*
 * Looks up the meshing figures of a quality preset in one constant table, which every accessor
 * reads through the same lookup.
 */
#include "Design/MeshQuality.hpp"

namespace brenmoor::MeshQualities {

namespace {
struct Preset {
    MeshQuality quality;
    const char* display;
    float cellSize;
    int maxCells;
    double maxSagitta;
};

// The rows stand in the enum's order because the enum value itself is the row index; a quality
// added or moved there needs the same change here.
const Preset kPresets[] = {
    {MeshQuality::preview, "Preview", 2.0f, 64, 1.0},
    {MeshQuality::standard, "Standard", 0.5f, 128, 0.1},
    {MeshQuality::high, "High", 0.25f, 200, 0.02},
    {MeshQuality::ultra, "Ultra", 0.1f, 256, 0.005},
};

const Preset& preset(MeshQuality quality) { return kPresets[static_cast<int>(quality)]; }
}  // namespace

std::string displayName(MeshQuality quality) { return preset(quality).display; }
float cellSize(MeshQuality quality) { return preset(quality).cellSize; }
int maxCells(MeshQuality quality) { return preset(quality).maxCells; }
double maxSagitta(MeshQuality quality) { return preset(quality).maxSagitta; }
// Scales with the cell, so standard gives 2e-4 * 0.5 = 1e-4.
double weldTolerance(MeshQuality quality) { return 2e-4 * preset(quality).cellSize; }

}  // namespace brenmoor::MeshQualities
