#pragma once

#include <vector>

#include "Design/Meshing/MeshExportEntry.hpp"

namespace brenmoor {

class DocumentWindowState;
class WindowDocumentSession;

// Body ▸ Export to 3MF… of a document window: the interactive 3MF export
// with its alerts raised through the window state and its save chooser on
// the window's platform. Main thread only.
namespace WindowThreeMFExport {

// The selected bodies that have a mesh, in selection order; when none has,
// every body marked for export that has one, in the design's order.
std::vector<MeshExportEntry> entries(const WindowDocumentSession& session);

// "Nothing to Export" when there is nothing to write; else the topology
// warning first when a mesh has defects (the export goes on once it is
// closed), the save chooser proposing "<name>.3mf" or "export.3mf", the
// package written in place of the chosen file whole, and "Export Failed"
// when that write fails. A cancelled chooser ends it quietly.
void exportThreeMF(DocumentWindowState& state);

}  // namespace WindowThreeMFExport

}  // namespace brenmoor
