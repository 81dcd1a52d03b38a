#include "Design/MeshQuality.hpp"

namespace brenmoor::MeshQualities {

namespace {
struct Preset {
    MeshQuality quality;
    const char* raw;
    const char* display;
    float cellSize;
    int maxCells;
    double maxSagitta;
};

const Preset kPresets[] = {
    {MeshQuality::preview, "preview", "Preview", 2.0f, 64, 1.0},
    {MeshQuality::standard, "standard", "Standard", 0.5f, 128, 0.1},
    {MeshQuality::high, "high", "High", 0.25f, 200, 0.02},
    {MeshQuality::ultra, "ultra", "Ultra", 0.1f, 256, 0.005},
};

const Preset& preset(MeshQuality quality) { return kPresets[static_cast<int>(quality)]; }
}  // namespace

const std::vector<MeshQuality>& all() {
    static const std::vector<MeshQuality> qualities{
        MeshQuality::preview, MeshQuality::standard, MeshQuality::high, MeshQuality::ultra};
    return qualities;
}

std::string rawValue(MeshQuality quality) { return preset(quality).raw; }

std::optional<MeshQuality> fromRawValue(const std::string& text) {
    for (const auto& p : kPresets) {
        if (text == p.raw) return p.quality;
    }
    return std::nullopt;
}

std::string displayName(MeshQuality quality) { return preset(quality).display; }
float cellSize(MeshQuality quality) { return preset(quality).cellSize; }
int maxCells(MeshQuality quality) { return preset(quality).maxCells; }
double maxSagitta(MeshQuality quality) { return preset(quality).maxSagitta; }

}  // namespace brenmoor::MeshQualities
