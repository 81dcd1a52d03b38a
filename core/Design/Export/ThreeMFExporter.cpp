// Entry points of the 3MF export: the file write used everywhere and the
// decisions of the window's interactive export.
#include "Design/Export/ThreeMFExporter.hpp"

#include <algorithm>
#include <span>

#include "Design/Bodies/ForEachExportedMesh.hpp"

#include "Design/Export/ThreeMFExportError.hpp"
#include "Design/Export/ThreeMFExportPresenter.hpp"
#include "Design/Export/ThreeMFModelText.hpp"
#include "Design/Export/ZIPWriter.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/LargeBuffers.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/WorkStop.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor::ThreeMFExporter {

namespace {

constexpr std::size_t kWarningLineLimit = 5;

// Lines of model text per deflated piece: about half a megabyte of text, so
// that a large mesh gives enough pieces to share among the cores while the
// pieces in flight stay small. The package's bytes depend on this number.
constexpr std::size_t kLinesPerPiece = 8192;

class FileSink final : public ByteSink {
public:
    explicit FileSink(AtomicFileWriter& file) : file_(file) {}
    void append(std::string_view bytes) override { file_.append(bytes); }
    void overwrite(std::uint64_t offset, std::string_view bytes) override { file_.overwrite(offset, bytes); }
    void truncate(std::uint64_t size) override { file_.truncate(size); }
    std::uint64_t size() const override { return file_.size(); }

private:
    AtomicFileWriter& file_;
};

// The package into the sink: the two fixed parts whole, the model part in
// pieces formatted and deflated on the requested threads.
void writePackage(const std::vector<MeshExportEntry>& entries, ByteSink& sink, const ThreeMFWriteOptions& options) {
    ZIPWriter zip(sink);
    zip.addFile("[Content_Types].xml", buildContentTypesXML());
    zip.addFile("_rels/.rels", buildRelsXML());

    const ThreeMFModelText model(entries, options.eachPositionOnce);
    const std::size_t pieceCount = (model.lineCount() + kLinesPerPiece - 1) / kLinesPerPiece;
    const auto produce = [&model](std::size_t piece, std::string& out) {
        // A stop drops the package between two pieces; the file is never committed.
        WorkStop::check();
        model.append(out, piece * kLinesPerPiece, (piece + 1) * kLinesPerPiece);
    };
    std::unique_ptr<WorkerPool> ownPool;
    PieceLoop loop;
    if (options.threadCount == 1 || pieceCount <= 1) {
        loop = [](std::size_t count, const std::function<void(std::size_t)>& body) {
            for (std::size_t i = 0; i < count; ++i) body(i);
        };
    } else {
        WorkerPool* pool = nullptr;
        if (options.threadCount == 0) {
            pool = WorkerPool::current() ? WorkerPool::current() : &WorkerPool::shared();
        } else {
            // The calling thread takes part in the loop: one thread fewer.
            ownPool = std::make_unique<WorkerPool>(options.threadCount - 1);
            pool = ownPool.get();
        }
        loop = [pool](
                   std::size_t count, const std::function<void(std::size_t)>& body) { pool->parallelFor(count, body); };
    }
    zip.addPiecewiseFile("3D/3dmodel.model", pieceCount, produce, loop);
    zip.finish();
}

}  // namespace

void checkMeshesWritable(const std::vector<MeshExportEntry>& entries) {
    for (const auto& entry : entries) {
        WorkStop::check();
        const auto& mesh = entry.mesh;
        const std::string prefix = "The 3MF package cannot be written: the mesh of \"" + entry.name + "\" ";
        for (const auto& v : mesh.vertices) {
            if (!v.allFinite()) throw ThreeMFExportError(prefix + "has a vertex that is not a finite number.");
            // Readers refuse the whole package when one coordinate passes the limit.
            if (v.cwiseAbs().maxCoeff() > maximumCoordinate) {
                throw ThreeMFExportError("body '" + entry.name + "' has coordinates beyond ±1e9 mm.");
            }
        }
        // Only complete triples are written.
        const std::size_t written = mesh.indices.size() / 3 * 3;
        for (std::size_t i = 0; i < written; ++i) {
            if (mesh.indices[i] >= mesh.vertices.size()) {
                throw ThreeMFExportError(prefix + "has a triangle that refers to vertex " +
                                         std::to_string(mesh.indices[i]) + ", past the end of its " +
                                         std::to_string(mesh.vertices.size()) + " vertices.");
            }
        }
    }
}

std::string buildPackage(const std::vector<MeshExportEntry>& entries, const ThreeMFWriteOptions& options) {
    checkMeshesWritable(entries);
    StringSink sink;
    writePackage(entries, sink, options);
    return std::move(sink.bytes);
}

void exportToFile(const std::vector<MeshExportEntry>& entries, const std::filesystem::path& path,
                  const ThreeMFWriteOptions& options) {
    checkMeshesWritable(entries);
    AtomicFileWriter file(path);
    FileSink sink(file);
    writePackage(entries, sink, options);
    if (options.beforeCommit) options.beforeCommit();
    // A target that keeps the write waiting (a FIFO nobody reads) is left
    // on a stop like any other long work.
    file.commit(WorkStop::check);
}

std::optional<ExtrudedMesh> coalescedIfRepeated(const ExtrudedMesh& mesh) {
    const std::vector<std::uint32_t> first = MeshValidation::firstVertexAtPosition(mesh.vertices);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < first.size(); ++i) kept += first[i] == i;
    if (kept == first.size()) return std::nullopt;

    ExtrudedMesh written;
    // New numbers in vertex order, for the first vertex at each position.
    // Each of these is tens of megabytes for a mesh of millions of
    // vertices: backed by huge pages, not faulted in a small page at a time.
    std::vector<std::uint32_t> number = LargeBuffers::makeVector<std::uint32_t>(mesh.vertices.size());
    LargeBuffers::reserve(written.vertices, kept);
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        if (first[i] == i) {
            number[i] = static_cast<std::uint32_t>(written.vertices.size());
            written.vertices.push_back(mesh.vertices[i]);
        } else {
            number[i] = number[first[i]];
        }
    }
    const std::size_t indexCount = mesh.indices.size() / 3 * 3;
    LargeBuffers::reserve(written.indices, indexCount);
    written.indices.resize(indexCount);
    // Renumbered on every core: millions of indices for a long profile's prism.
    DualContouring::concurrentFill(written.indices.data(), indexCount, [&](std::size_t i) {
        const std::uint32_t index = mesh.indices[i];
        // checkMeshesWritable refuses indices out of range before a write.
        return index < number.size() ? number[index] : index;
    });
    return written;
}

ExtrudedMesh coalescedMesh(const ExtrudedMesh& mesh) {
    if (auto coalesced = coalescedIfRepeated(mesh)) return std::move(*coalesced);
    ExtrudedMesh written;
    written.vertices = mesh.vertices;
    written.indices.assign(mesh.indices.begin(), mesh.indices.begin() + mesh.indices.size() / 3 * 3);
    return written;
}

namespace {

// The index triples without the triangles the package leaves out.
std::vector<std::uint32_t> withoutTrianglesLeftOut(std::vector<std::uint32_t> indices) {
    std::size_t kept = 0;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        if (namesOneVertexTwice(indices[t], indices[t + 1], indices[t + 2])) continue;
        for (std::size_t k = 0; k < 3; ++k) indices[kept++] = indices[t + k];
    }
    indices.resize(kept);
    return indices;
}

bool leavesNoTriangleOut(std::span<const std::uint32_t> indices) {
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        if (namesOneVertexTwice(indices[t], indices[t + 1], indices[t + 2])) return false;
    }
    return true;
}

bool indicesInRange(const ExtrudedMesh& mesh) {
    const std::size_t vertexCount = mesh.vertices.size();
    return std::all_of(
        mesh.indices.begin(), mesh.indices.end(), [vertexCount](std::uint32_t index) { return index < vertexCount; });
}

}  // namespace

std::vector<std::uint32_t> writtenTriangles(const ExtrudedMesh& mesh) {
    return withoutTrianglesLeftOut(coalescedMesh(mesh).indices);
}

std::vector<MeshExportEntry> writtenEntries(const BodyList& bodies) {
    std::vector<MeshExportEntry> entries;
    forEachExportedMesh(bodies, [&](const Body& body, const ExtrudedMesh& mesh) {
        entries.push_back(
            {body.name(), indicesInRange(mesh) ? coalescedMesh(mesh) : mesh, body.meshValidation(), body.appearance()});
    });
    return entries;
}

std::string buildModelXML(const std::vector<MeshExportEntry>& entries) {
    const ThreeMFModelText model(entries);
    std::string xml;
    model.append(xml, 0, model.lineCount());
    return xml;
}

std::vector<SuspiciousMeshSummary> suspiciousSummaries(const std::vector<MeshExportEntry>& entries,
                                                       bool eachPositionOnce) {
    std::vector<SuspiciousMeshSummary> list;
    for (const auto& entry : entries) {
        const auto& indices = entry.mesh.indices;
        if (indices.empty()) continue;
        // What a reader gets is the mesh as written, its vertices at equal
        // positions merged: that mesh is checked by index, whatever report
        // the pipeline stored for the mesh before the merge.
        const std::span<const std::uint32_t> complete(indices.data(), indices.size() / 3 * 3);
        // Written as it is, a mesh that leaves no triangle out is checked
        // in place rather than copied first.
        const MeshValidationReport report =
            !eachPositionOnce ? MeshValidation::validate(writtenTriangles(entry.mesh))
            : leavesNoTriangleOut(complete)
                ? MeshValidation::topologyOf(complete).report
                : MeshValidation::validate(withoutTrianglesLeftOut({complete.begin(), complete.end()}));
        if (report.warns()) list.push_back({entry.name, report});
    }
    return list;
}

std::vector<MeshExportEntry> entriesWithMeshes(std::vector<MeshExportEntry> entries,
                                               std::vector<std::string>& leftOut) {
    std::erase_if(entries, [&](const MeshExportEntry& entry) {
        if (!entry.mesh.isEmpty()) return false;
        leftOut.push_back(entry.name);
        return true;
    });
    return entries;
}

std::string emptyMeshWarning(const std::string& name) {
    return name + ": the mesh is empty; the body is not exported.";
}

std::optional<std::string> topologyWarningText(const std::vector<MeshExportEntry>& entries,
                                               const std::vector<std::string>& leftOut) {
    std::vector<std::string> lines;
    for (const auto& name : leftOut) lines.push_back(emptyMeshWarning(name));
    for (const auto& suspicious : suspiciousSummaries(entries)) {
        lines.push_back(suspicious.name + ": " + suspicious.report.summary());
    }
    if (lines.empty()) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < kWarningLineLimit; ++i) {
        if (i > 0) text += "\n";
        text += lines[i];
    }
    if (lines.size() > kWarningLineLimit) {
        text += "\n\u2026 and " + std::to_string(lines.size() - kWarningLineLimit) + " more.";
    }
    return text;
}

std::string proposedFileName(const std::vector<MeshExportEntry>& entries) {
    if (entries.size() == 1) return entries.front().name + ".3mf";
    return "export.3mf";
}

InteractiveExportPlan planInteractiveExport(const std::vector<MeshExportEntry>& given) {
    InteractiveExportPlan plan;
    std::vector<std::string> leftOut;
    plan.entries = entriesWithMeshes(given, leftOut);
    if (plan.entries.empty()) {
        std::string information = ThreeMFExportTexts::nothingToExportInformation;
        for (const auto& name : leftOut) {
            // In two pieces: GCC 12 takes a literal added to a temporary
            // string for an overlapping copy (-Wrestrict) at -O3.
            information += '\n';
            information += emptyMeshWarning(name);
        }
        plan.alert = ThreeMFExportAlert{ThreeMFExportTexts::nothingToExportMessage, information};
        plan.asksForFile = false;
        return plan;
    }
    // Meshes the write will refuse are not validated (an index far past the
    // vertex list is no topology to report); the write names the fault after
    // the save panel, as for any failed write.
    bool writable = true;
    try {
        checkMeshesWritable(plan.entries);
    } catch (const ThreeMFExportError&) {
        writable = false;
    }
    if (writable) {
        if (auto warning = topologyWarningText(plan.entries, leftOut)) {
            plan.alert = ThreeMFExportAlert{ThreeMFExportTexts::topologyWarningMessage, *warning};
        }
    }
    plan.savePanel.proposedFileName = proposedFileName(plan.entries);
    return plan;
}

std::optional<ThreeMFExportAlert> writeInteractively(const std::vector<MeshExportEntry>& entries,
                                                     const std::filesystem::path& path) {
    try {
        exportToFile(entries, path);
        return std::nullopt;
    } catch (const std::exception& error) {
        // Typed errors carry their description in what(); an allocation
        // failure on a huge model is reported the same way.
        AppLogger::log(AppLogLevel::error, AppLogCategory::mesh, std::string("3MF export failed: ") + error.what());
        return ThreeMFExportAlert{ThreeMFExportTexts::exportFailedMessage, error.what()};
    }
}

void exportInteractively(const std::vector<MeshExportEntry>& given, ThreeMFExportPresenter& presenter) {
    const InteractiveExportPlan plan = planInteractiveExport(given);
    if (plan.alert) presenter.showAlert(*plan.alert);
    if (!plan.asksForFile) return;
    const auto path = presenter.chooseSavePath(plan.savePanel);
    if (!path) return;
    if (auto failure = writeInteractively(plan.entries, *path)) presenter.showAlert(*failure);
}

}  // namespace brenmoor::ThreeMFExporter
