#include "Window/WindowSaving.hpp"

#include <exception>
#include <filesystem>
#include <string>

#include "Document/ZurizireVEZV3Document.hpp"
#include "Sketch/SketchModel.hpp"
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
        if (session.fileURL() == path) {
            session.save();
        } else {
            session.saveAs(path);
        }
    } catch (const std::exception& error) {
        session.sketchModel()->setActionErrorMessage(std::string("Couldn’t save: ") + error.what());
        return false;
    }
    state.platform().noteSavedDocument(path);
    return true;
}

}  // namespace

bool WindowSaving::save(DocumentWindowState& state) {
    const auto url = state.session()->fileURL();
    return url ? writeTo(state, *url) : saveAs(state);
}

bool WindowSaving::saveAs(DocumentWindowState& state) {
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
    const auto chosen = state.platform().chooseSaveLocation(request);
    return chosen && writeTo(state, *chosen);
}

}  // namespace brenmoor
