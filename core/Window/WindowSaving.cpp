/*
 * Writes a window's document to its file, asking for a location first if it has none. Both entry
 * points end in writeTo(), which turns an exception into a message and a false result, so callers
 * learn of failure only through the completion.
 */
#include "Window/WindowSaving.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "Document/ZurizireVEZV3Document.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/ProjectFileActions.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowPlatform.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

namespace {

bool writeTo(DocumentWindowState& state, const fs::path& path) {
    auto& session = *state.session();
    try {
        // A document without a location compares unequal to any path and so takes the saveAs
        // branch, as does a new location.
        if (session.fileURL() == path) {
            session.save();
        } else {
            session.saveAs(path);
        }
    } catch (const std::exception& error) {
        state.editorState().setActionErrorMessage(std::string("Couldn’t save: ") + error.what());
        return false;
    }
    // Reached only after a successful write, so a failed one is not noted.
    state.platform().noteSavedDocument(path);
    return true;
}

}  // namespace

void WindowSaving::save(DocumentWindowState& state, Completion saved) {
    // A copy, so the path stays the same while the session saves.
    const auto url = state.session()->fileURL();
    if (!url) return saveAs(state, std::move(saved));
    const bool written = writeTo(state, *url);
    if (saved) saved(written);
}

void WindowSaving::saveAs(DocumentWindowState& state, Completion saved) {
    const auto& url = state.session()->fileURL();
    // A name without an extension keeps the document's kind.
    const bool bundle = ZurizireVEZV3Document::isBundleURL(url);
    FileChooserRequest request{
        .title = "Save As",
        .button = "Save",
        .message = {},
        .proposedName = url ? url->filename().string() : "Untitled.py",
        .startFolder = url ? std::optional(url->parent_path()) : std::nullopt,
        .filters = bundle
                       ? std::vector<std::string>{ProjectFileActions::bundleFilter, ProjectFileActions::pythonFilter}
                       : std::vector<std::string>{ProjectFileActions::pythonFilter, ProjectFileActions::bundleFilter}};
    // The chooser may answer long after this returns, so the callback holds the state weakly and
    // does not keep a closed window's state alive.
    state.platform().chooseSaveLocation(
        request, [weak = state.weak_from_this(), saved = std::move(saved)](const std::optional<fs::path>& chosen) {
            auto live = weak.lock();
            if (!live) return;
            // A cancelled chooser writes nothing and answers false, without an error message.
            const bool written = chosen && writeTo(*live, *chosen);
            if (saved) saved(written);
        });
}

}  // namespace brenmoor
