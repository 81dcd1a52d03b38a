// Writing a 3MF package of one 1,000,000-triangle mesh: model text, ZIP
// container and the whole atomic export, with the process's peak memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>

#include "Design/Export/ThreeMFExporter.hpp"

using namespace brenmoor;

namespace {

// A wavy height field: 708 x 708 quads, two triangles each (~1.0M triangles).
const std::vector<MeshExportEntry>& millionTriangles() {
    static const std::vector<MeshExportEntry> entries = [] {
        constexpr std::uint32_t n = 708;
        std::vector<MeshExportEntry> list(1);
        auto& entry = list[0];
        entry.name = "Terrain";
        entry.color = BodyAppearance(0.55, 0.38, 0.24, 1, BodyFinish::matte);
        auto& mesh = entry.mesh;
        mesh.vertices.reserve((n + 1) * (n + 1));
        for (std::uint32_t j = 0; j <= n; ++j) {
            for (std::uint32_t i = 0; i <= n; ++i) {
                float x = 0.173f * i;
                float y = 0.173f * j;
                mesh.vertices.emplace_back(x, y, 2.0f * std::sin(0.11f * x) * std::cos(0.07f * y));
            }
        }
        mesh.indices.reserve(6u * n * n);
        for (std::uint32_t j = 0; j < n; ++j) {
            for (std::uint32_t i = 0; i < n; ++i) {
                std::uint32_t a = j * (n + 1) + i;
                std::uint32_t b = a + 1;
                std::uint32_t c = a + n + 1;
                std::uint32_t d = c + 1;
                mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
            }
        }
        return list;
    }();
    return entries;
}

double peakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void addCounters(benchmark::State& state, double baselineMB) {
    state.counters["triangles"] = static_cast<double>(millionTriangles()[0].mesh.triangleCount());
    state.counters["peakRSS_MB"] = peakResidentMB();
    state.counters["peakAboveMesh_MB"] = peakResidentMB() - baselineMB;
}

void BM_BuildModelXML(benchmark::State& state) {
    const auto& entries = millionTriangles();
    double baseline = peakResidentMB();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto xml = ThreeMFExporter::buildModelXML(entries);
        bytes = xml.size();
        benchmark::DoNotOptimize(xml.data());
    }
    state.counters["modelMB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    addCounters(state, baseline);
}

void BM_BuildZIPData(benchmark::State& state) {
    std::vector<ZIPFileEntry> files = {{"3D/3dmodel.model", ThreeMFExporter::buildModelXML(millionTriangles())}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto zip = ThreeMFExporter::buildZIPData(files);
        bytes = zip.size();
        benchmark::DoNotOptimize(zip.data());
    }
    state.counters["archiveMB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void BM_ExportToFile(benchmark::State& state) {
    const auto& entries = millionTriangles();
    std::string pattern = (std::filesystem::temp_directory_path() / "brenmoor-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::filesystem::path folder = pattern;
    double baseline = peakResidentMB();
    for (auto _ : state) ThreeMFExporter::exportToFile(entries, folder / "terrain.3mf");
    state.counters["fileMB"] =
        static_cast<double>(std::filesystem::file_size(folder / "terrain.3mf")) / (1024.0 * 1024.0);
    addCounters(state, baseline);
    std::filesystem::remove_all(folder);
}

}  // namespace

// Export first so its peak memory is not hidden by the other runs' peaks.
BENCHMARK(BM_ExportToFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildModelXML)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildZIPData)->Unit(benchmark::kMillisecond)->Iterations(3);
