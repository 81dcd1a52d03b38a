#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Design/Export/ThreeMFExportPresenter.hpp"
#include "Design/Meshing/MeshExportEntry.hpp"
#include "Design/Meshing/MeshValidationReport.hpp"

namespace brenmoor {

class BodyList;

// One file of a ZIP archive: its path inside the archive and its bytes.
struct ZIPFileEntry {
    std::string path;
    std::string data;
};

// An entry whose mesh has topology defects.
struct SuspiciousMeshSummary {
    std::string name;
    MeshValidationReport report;
};

// Writes 3MF packages: the model text, the two fixed package parts and the
// ZIP container that holds them, plus the decisions and texts of the
// interactive export.
namespace ThreeMFExporter {

// --- Package parts -------------------------------------------------------

// The 3D model part: one mesh object per entry (an empty mesh gives an
// object with empty vertex and triangle lists), one base material per
// distinct colour, one build item per object. A triangle that names one
// vertex twice has no area and is left out: 3MF readers reject the file
// otherwise. The package itself writes the same text in pieces, never whole.
std::string buildModelXML(const std::vector<MeshExportEntry>& entries);
std::string buildContentTypesXML();
std::string buildRelsXML();

// A name as XML attribute text: "&", "<", ">" and "\"" as entities, and
// U+FFFD for what XML 1.0 does not allow (C0 controls other than tab, line
// feed and carriage return, U+FFFE, U+FFFF, bytes that are not UTF-8), so
// strict readers open the part; everything else unchanged.
std::string escapeXML(std::string_view text);

// A single-precision coordinate as the shortest text that reads back to the
// same value, whole numbers with ".0" ("10.0", "-0.0", "2.5", "1e-05").
std::string formatCoordinate(float value);

// The mesh as the package writes it: each position once. 3MF takes a mesh
// as closed by vertex index, but exact meshers repeat positions along seams
// and creases; vertices at the same position (float equality) become the
// first of them and the triangles are renumbered. Normals are dropped (the
// format has none); only complete index triples are kept.
ExtrudedMesh coalescedMesh(const ExtrudedMesh& mesh);
// The same, or nothing when no position repeats (the mesh is written as it is).
std::optional<ExtrudedMesh> coalescedIfRepeated(const ExtrudedMesh& mesh);
// A triangle that names one vertex twice has no area, and readers refuse the
// file for it: the package leaves it out.
inline bool namesOneVertexTwice(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return a == b || b == c || a == c;
}
// The index triples the package holds for the mesh: coalesced, without the
// triangles left out.
std::vector<std::uint32_t> writtenTriangles(const ExtrudedMesh& mesh);

// The entries of every body an export writes (as BodyList::allMeshExports
// lists them), each mesh already in the form the package writes it:
// coalesced straight from the body's own mesh, without copying the mesh or
// its normals first. The checks and the write are then told so (their
// `eachPositionOnce`) and take the meshes as they are instead of looking
// for repeated positions again. A mesh with an index past its vertices is
// given as it is, so that checkMeshesWritable names its fault as it would
// for the body's mesh.
std::vector<MeshExportEntry> writtenEntries(const BodyList& bodies);

// --- ZIP container -------------------------------------------------------

// The complete archive in memory: local headers, names and payloads in the
// given order, then the central directory and the end record. Each entry is
// deflated when that makes it smaller and stored otherwise. No timestamps,
// extra fields, comments, data descriptors or ZIP64 records; input past the
// limits of that format throws ThreeMFExportError.
std::string buildZIPData(const std::vector<ZIPFileEntry>& files);

// The CRC-32 of ZIP and zlib (reflected 0xEDB88320).
std::uint32_t crc32(std::string_view data);

// A raw DEFLATE stream of the data, or nothing for empty input or when the
// encoder fails or the result does not fit its buffer.
std::optional<std::string> deflate(std::string_view data);

// --- Export actions ------------------------------------------------------

// How a package is written. The model part is formatted and deflated in
// fixed pieces, on `threadCount` threads: 0 for the shared worker pool (every
// core), 1 for the calling thread alone. The bytes are the same for every
// count; only the time and the memory in use differ.
struct ThreeMFWriteOptions {
    std::size_t threadCount = 0;
    // The entries' meshes hold each position once already (writtenEntries).
    bool eachPositionOnce = false;
    // Runs once the whole package is written, before it takes the target's
    // place; an exception it throws abandons the write (nothing is left).
    std::function<void()> beforeCommit{};
};

// The largest coordinate magnitude (millimetres) that 3MF readers accept.
inline constexpr float maximumCoordinate = 1e9f;

// Throws ThreeMFExportError, naming the body, when a mesh cannot be written
// as a readable 3MF object: a coordinate that is not a finite number or lies
// beyond ±maximumCoordinate, or a triangle that refers to a vertex past the
// end of the vertex list.
void checkMeshesWritable(const std::vector<MeshExportEntry>& entries);

// The whole package as it goes to disk, after checkMeshesWritable.
std::string buildPackage(const std::vector<MeshExportEntry>& entries, const ThreeMFWriteOptions& options = {});

// Writes the package atomically, streaming it to a temporary file (the
// model text is never held whole): an existing file is replaced whole or left
// as it was. Throws AtomicFileError when the file cannot be written and
// ThreeMFExportError when the package cannot be built.
void exportToFile(const std::vector<MeshExportEntry>& entries, const std::filesystem::path& path,
                  const ThreeMFWriteOptions& options = {});

// Entries whose meshes have defects, in entry order: the mesh as the package
// holds it (vertices at equal positions merged) validated by index. Entries
// without indices are skipped.
std::vector<SuspiciousMeshSummary> suspiciousSummaries(const std::vector<MeshExportEntry>& entries,
                                                       bool eachPositionOnce = false);

// The entries with a mesh to write. A body whose mesh came out empty is
// left out, never written as an object without triangles and counted as
// exported; its name is added to `leftOut`, in entry order.
std::vector<MeshExportEntry> entriesWithMeshes(std::vector<MeshExportEntry> entries, std::vector<std::string>& leftOut);
// "{name}: the mesh is empty; the body is not exported."
std::string emptyMeshWarning(const std::string& name);

// The informative text of the topology warning: up to five lines, first
// the emptyMeshWarning of each body left out, then "{name}: {summary}" of
// each suspicious entry, joined by line feeds, then "\n… and {k} more."
// when there are more; nothing when there is no line.
std::optional<std::string> topologyWarningText(const std::vector<MeshExportEntry>& entries,
                                               const std::vector<std::string>& leftOut = {});

// "{name}.3mf" for a single entry, "export.3mf" otherwise.
std::string proposedFileName(const std::vector<MeshExportEntry>& entries);

// What the interactive export does before the save panel: the entries with
// a mesh to write, the alert shown first (nothing when there is none), and
// whether the save panel follows it.
struct InteractiveExportPlan {
    std::vector<MeshExportEntry> entries;
    std::optional<ThreeMFExportAlert> alert;
    bool asksForFile = true;
    ThreeMFSavePanelRequest savePanel;
};
// "Nothing to Export" for no entries with a mesh to write (naming the bodies
// whose meshes are empty), and no save panel; otherwise the topology warning
// when needed (empty meshes left out included), then the save panel
// proposing the file name.
InteractiveExportPlan planInteractiveExport(const std::vector<MeshExportEntry>& entries);
// Writes the planned entries to the chosen file; "Export Failed" with the
// error's description when the write throws (the old file is then kept).
std::optional<ThreeMFExportAlert> writeInteractively(const std::vector<MeshExportEntry>& entries,
                                                     const std::filesystem::path& path);

// The interactive export with modal dialogs: the plan's alert, the save
// panel, the write and its failure alert. The presenter shows the dialogs.
void exportInteractively(const std::vector<MeshExportEntry>& entries, ThreeMFExportPresenter& presenter);

}  // namespace ThreeMFExporter

}  // namespace brenmoor
