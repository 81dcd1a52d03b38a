// Entry points of the 3MF export: the file write used everywhere and the
// decisions of the window's interactive export.
#include "Design/Export/ThreeMFExporter.hpp"

#include "Design/Export/ThreeMFExportError.hpp"
#include "Design/Export/ThreeMFExportPresenter.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Platform/AtomicFile.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor::ThreeMFExporter {

namespace {
constexpr std::size_t kWarningLineLimit = 5;
}  // namespace

void checkMeshesWritable(const std::vector<MeshExportEntry>& entries) {
    for (const auto& entry : entries) {
        const auto& mesh = entry.mesh;
        const std::string prefix = "The 3MF package cannot be written: the mesh of \"" + entry.name + "\" ";
        for (const auto& v : mesh.vertices) {
            if (!v.allFinite()) throw ThreeMFExportError(prefix + "has a vertex that is not a finite number.");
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

std::string buildPackage(const std::vector<MeshExportEntry>& entries) {
    checkMeshesWritable(entries);
    std::vector<ZIPFileEntry> files;
    files.reserve(3);
    files.push_back({"[Content_Types].xml", buildContentTypesXML()});
    files.push_back({"_rels/.rels", buildRelsXML()});
    files.push_back({"3D/3dmodel.model", buildModelXML(entries)});
    return buildZIPData(files);
}

void exportToFile(const std::vector<MeshExportEntry>& entries, const std::filesystem::path& path) {
    AtomicFile::write(path, buildPackage(entries));
}

std::vector<SuspiciousMeshSummary> suspiciousSummaries(const std::vector<MeshExportEntry>& entries) {
    std::vector<SuspiciousMeshSummary> list;
    for (const auto& entry : entries) {
        MeshValidationReport report;
        if (entry.validation) {
            report = *entry.validation;
        } else if (entry.mesh.indices.empty()) {
            continue;
        } else {
            report = MeshValidation::validate(entry.mesh);
        }
        if (report.isSuspicious()) list.push_back({entry.name, report});
    }
    return list;
}

std::optional<std::string> topologyWarningText(const std::vector<MeshExportEntry>& entries) {
    auto list = suspiciousSummaries(entries);
    if (list.empty()) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < list.size() && i < kWarningLineLimit; ++i) {
        if (i > 0) text += "\n";
        text += list[i].name + ": " + list[i].report.summary();
    }
    if (list.size() > kWarningLineLimit) {
        text += "\n\u2026 and " + std::to_string(list.size() - kWarningLineLimit) + " more.";
    }
    return text;
}

std::string proposedFileName(const std::vector<MeshExportEntry>& entries) {
    if (entries.size() == 1) return entries.front().name + ".3mf";
    return "export.3mf";
}

void exportInteractively(const std::vector<MeshExportEntry>& entries, ThreeMFExportPresenter& presenter) {
    if (entries.empty()) {
        presenter.showAlert(
            {ThreeMFExportTexts::nothingToExportMessage, ThreeMFExportTexts::nothingToExportInformation});
        return;
    }
    // Meshes the write will refuse are not validated (an index far past the
    // vertex list is no topology to report); the write names the fault after
    // the save panel, as for any failed write.
    bool writable = true;
    try {
        checkMeshesWritable(entries);
    } catch (const ThreeMFExportError&) {
        writable = false;
    }
    if (writable) {
        if (auto warning = topologyWarningText(entries)) {
            presenter.showAlert({ThreeMFExportTexts::topologyWarningMessage, *warning});
        }
    }
    ThreeMFSavePanelRequest request;
    request.proposedFileName = proposedFileName(entries);
    auto path = presenter.chooseSavePath(request);
    if (!path) return;
    try {
        exportToFile(entries, *path);
    } catch (const std::exception& error) {
        // Typed errors carry their description in what(); an allocation
        // failure on a huge model is reported the same way.
        AppLogger::log(AppLogLevel::error, AppLogCategory::mesh, std::string("3MF export failed: ") + error.what());
        presenter.showAlert({ThreeMFExportTexts::exportFailedMessage, error.what()});
    }
}

}  // namespace brenmoor::ThreeMFExporter
