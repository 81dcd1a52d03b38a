// Writing a 3MF package of one 1,002,528-triangle mesh: the whole atomic
// export on one thread and on every core, and, where lib3mf is installed, the
// same mesh written by lib3mf in the same run. Each run reports the peak
// memory it added above what the process held with the mesh built.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Design/Export/ThreeMFExporter.hpp"
#include "Utilities/WorkerPool.hpp"

#ifdef BRENMOOR_BENCH_LIB3MF
#include <Model/COM/NMR_DLLInterfaces.h>
#endif

using namespace brenmoor;

namespace {

// Freed blocks go back to the system at once, so that one run's leftovers do
// not hide the next run's peak.
const bool kMallocTuned = [] {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    return true;
}();

// A wavy height field: 708 x 708 quads, two triangles each.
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

// Resident and peak resident memory in MB (/proc/self/status), and a reset
// of the peak (clear_refs 5), so that each run measures only its own peak.
double statusMB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key))) / 1024.0;
    }
    return 0;
}

bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brenmoor-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~TemporaryFolder() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    std::filesystem::path path;
};

// Runs `write` once per iteration, each time measuring the peak it adds.
template <class Write>
void measure(benchmark::State& state, const std::filesystem::path& file, Write write) {
    const auto& entries = millionTriangles();
    double peakAbove = 0;
    bool peakKnown = true;
    for (auto _ : state) {
        state.PauseTiming();
        peakKnown = resetPeak() && peakKnown;
        const double baseline = statusMB("VmRSS:");
        state.ResumeTiming();
        write(entries);
        state.PauseTiming();
        peakAbove = std::max(peakAbove, statusMB("VmHWM:") - baseline);
        std::filesystem::remove(file);
        state.ResumeTiming();
    }
    state.counters["triangles"] = static_cast<double>(entries[0].mesh.triangleCount());
    if (peakKnown) state.counters["peakAboveMesh_MB"] = peakAbove;
}

void BM_ExportToFile(benchmark::State& state) {
    TemporaryFolder folder;
    const auto file = folder.path / "terrain.3mf";
    ThreeMFExporter::ThreeMFWriteOptions options;
    options.threadCount = static_cast<std::size_t>(state.range(0));
    measure(state, file, [&](const auto& entries) { ThreeMFExporter::exportToFile(entries, file, options); });
    ThreeMFExporter::exportToFile(millionTriangles(), file, options);
    state.counters["fileMB"] = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
    state.counters["threads"] = options.threadCount == 0 ? static_cast<double>(WorkerPool::shared().threadCount() + 1)
                                                         : static_cast<double>(options.threadCount);
}

void BM_BuildModelXML(benchmark::State& state) {
    const auto& entries = millionTriangles();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto xml = ThreeMFExporter::buildModelXML(entries);
        bytes = xml.size();
        benchmark::DoNotOptimize(xml.data());
    }
    state.counters["modelMB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

#ifdef BRENMOOR_BENCH_LIB3MF

// lib3mf 1.x writing the same mesh: its model built from our arrays (the
// layouts match, so nothing is copied on our side), one build item, written
// to a file.
bool lib3mfWrite(const MeshExportEntry& entry, const std::filesystem::path& file) {
    NMR::PLib3MFModel* model = nullptr;
    if (NMR::lib3mf_createmodel(&model) != 0) return false;
    NMR::PLib3MFModelMeshObject* mesh = nullptr;
    NMR::PLib3MFModelBuildItem* item = nullptr;
    NMR::PLib3MFModelWriter* writer = nullptr;
    bool ok = NMR::lib3mf_model_addmeshobject(model, &mesh) == 0 &&
              NMR::lib3mf_object_setnameutf8(mesh, entry.name.c_str()) == 0 &&
              NMR::lib3mf_meshobject_setgeometry(
                  mesh,
                  reinterpret_cast<NMR::MODELMESHVERTEX*>(const_cast<Eigen::Vector3f*>(entry.mesh.vertices.data())),
                  static_cast<DWORD>(entry.mesh.vertices.size()),
                  reinterpret_cast<NMR::MODELMESHTRIANGLE*>(const_cast<std::uint32_t*>(entry.mesh.indices.data())),
                  static_cast<DWORD>(entry.mesh.triangleCount())) == 0 &&
              NMR::lib3mf_model_addbuilditem(model, mesh, nullptr, &item) == 0 &&
              NMR::lib3mf_model_querywriter(model, "3mf", &writer) == 0 &&
              NMR::lib3mf_writer_writetofileutf8(writer, file.c_str()) == 0;
    for (NMR::PLib3MFBase* handle : {writer, item, mesh}) {
        if (handle) NMR::lib3mf_release(handle);
    }
    NMR::lib3mf_release(model);
    return ok;
}

void BM_Lib3MFWriteToFile(benchmark::State& state) {
    TemporaryFolder folder;
    const auto file = folder.path / "terrain.3mf";
    bool ok = true;
    measure(state, file, [&](const auto& entries) { ok = lib3mfWrite(entries[0], file) && ok; });
    if (!ok) state.SkipWithError("lib3mf could not write the mesh");
    lib3mfWrite(millionTriangles()[0], file);
    state.counters["fileMB"] = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
}

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// Our write on one thread against lib3mf's, round by round in one process,
// which of the two goes first alternating: a round's ratio compares two
// writes that met the same load. The medians of the rounds' ratios, by the
// clock and by the process's processor time (the time the benchmark
// reports is a round's, both writes together).
void BM_RatioToLib3MF(benchmark::State& state) {
    TemporaryFolder folder;
    const auto ours = folder.path / "ours.3mf";
    const auto theirs = folder.path / "lib3mf.3mf";
    const auto& entries = millionTriangles();
    const ThreeMFExporter::ThreeMFWriteOptions oneThread{1};
    std::vector<double> wallRatios;
    std::vector<double> processorRatios;
    bool ok = true;
    for (auto _ : state) {
        double wall[2] = {0, 0};
        double processor[2] = {0, 0};
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (turn + static_cast<int>(wallRatios.size())) % 2;  // 0 ours, 1 lib3mf
            const auto start = std::chrono::steady_clock::now();
            const double startProcessor = processSeconds();
            if (which == 0) {
                ThreeMFExporter::exportToFile(entries, ours, oneThread);
            } else {
                ok = lib3mfWrite(entries[0], theirs) && ok;
            }
            processor[which] = processSeconds() - startProcessor;
            wall[which] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        wallRatios.push_back(wall[0] / wall[1]);
        processorRatios.push_back(processor[0] / processor[1]);
        state.PauseTiming();
        std::filesystem::remove(ours);
        std::filesystem::remove(theirs);
        state.ResumeTiming();
    }
    if (!ok) state.SkipWithError("lib3mf could not write the mesh");
    state.counters["ratioWallMedian"] = median(wallRatios);
    state.counters["ratioWallLow"] = *std::min_element(wallRatios.begin(), wallRatios.end());
    state.counters["ratioWallHigh"] = *std::max_element(wallRatios.begin(), wallRatios.end());
    state.counters["ratioCPUMedian"] = median(processorRatios);
    state.counters["roundsAtHalfOrLess"] = static_cast<double>(
        std::count_if(wallRatios.begin(), wallRatios.end(), [](double ratio) { return ratio <= 0.5; }));
}

// Not a timing: the package written on one thread and on eight is the same
// file, and lib3mf reads every coordinate back bit for bit.
void BM_CheckPackage(benchmark::State& state) {
    TemporaryFolder folder;
    const auto& entry = millionTriangles()[0];
    bool identical = false;
    bool bitIdentical = false;
    for (auto _ : state) {
        const std::string one = ThreeMFExporter::buildPackage(millionTriangles(), {1});
        identical = one == ThreeMFExporter::buildPackage(millionTriangles(), {8});
        std::ofstream(folder.path / "check.3mf", std::ios::binary) << one;

        NMR::PLib3MFModel* model = nullptr;
        NMR::PLib3MFModelReader* reader = nullptr;
        NMR::PLib3MFModelResourceIterator* meshes = nullptr;
        NMR::PLib3MFModelResource* mesh = nullptr;
        BOOL hasNext = false;
        DWORD count = 0;
        bitIdentical = NMR::lib3mf_createmodel(&model) == 0 &&
                       NMR::lib3mf_model_queryreader(model, "3mf", &reader) == 0 &&
                       NMR::lib3mf_reader_readfromfileutf8(reader, (folder.path / "check.3mf").c_str()) == 0 &&
                       NMR::lib3mf_model_getmeshobjects(model, &meshes) == 0 &&
                       NMR::lib3mf_resourceiterator_movenext(meshes, &hasNext) == 0 && hasNext &&
                       NMR::lib3mf_resourceiterator_getcurrent(meshes, &mesh) == 0 &&
                       NMR::lib3mf_meshobject_getvertexcount(mesh, &count) == 0 && count == entry.mesh.vertices.size();
        for (DWORD i = 0; bitIdentical && i < count; ++i) {
            NMR::MODELMESHVERTEX v{};
            NMR::lib3mf_meshobject_getvertex(mesh, i, &v);
            bitIdentical = std::memcmp(v.m_fPosition, entry.mesh.vertices[i].data(), sizeof v.m_fPosition) == 0;
        }
        for (NMR::PLib3MFBase* handle : {mesh, meshes, reader}) {
            if (handle) NMR::lib3mf_release(handle);
        }
        if (model) NMR::lib3mf_release(model);
    }
    state.counters["sameBytes1and8Threads"] = identical ? 1 : 0;
    state.counters["lib3mfBitIdentical"] = bitIdentical ? 1 : 0;
}

#endif

}  // namespace

// The exports first, so that no other run's memory is in the baseline.
BENCHMARK(BM_ExportToFile)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
#ifdef BRENMOOR_BENCH_LIB3MF
BENCHMARK(BM_Lib3MFWriteToFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CheckPackage)->Unit(benchmark::kMillisecond)->Iterations(1);
// Run it alone for the ratio (--benchmark_filter=RatioToLib3MF).
BENCHMARK(BM_RatioToLib3MF)->Unit(benchmark::kMillisecond)->Iterations(11);
#endif
BENCHMARK(BM_BuildModelXML)->Unit(benchmark::kMillisecond)->Iterations(3);
