#pragma once

#include <functional>

namespace brenmoor {

class DocumentWindowState;

// File ▸ Save and Save As… of a document window. Each returns at once and
// answers through `saved` whether the document was written: false when the
// chooser was cancelled or the write failed, the failure shown as the
// window's "Action Failed" message. No answer comes once the window's state
// is gone.
namespace WindowSaving {

using Completion = std::function<void(bool saved)>;

// At the document's location; a document never saved asks for one (Save As).
void save(DocumentWindowState& state, Completion saved = {});
// Asks for a location (proposing the document's own name and folder), then
// saves there; the document moves to it.
void saveAs(DocumentWindowState& state, Completion saved = {});

}  // namespace WindowSaving

}  // namespace brenmoor
