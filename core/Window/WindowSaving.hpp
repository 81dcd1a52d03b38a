#pragma once

namespace brenmoor {

class DocumentWindowState;

// File ▸ Save and Save As… of a document window. Each answers whether the
// document was written: false when the chooser was cancelled or the write
// failed, the failure shown as the window's "Action Failed" message.
namespace WindowSaving {

// At the document's location; a document never saved asks for one (Save As).
bool save(DocumentWindowState& state);
// Asks for a location (proposing the document's own name and folder), then
// saves there; the document moves to it.
bool saveAs(DocumentWindowState& state);

}  // namespace WindowSaving

}  // namespace brenmoor
