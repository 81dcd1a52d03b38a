/*
 * Gives each desktop request a default answer for a window that has no desktop behind it. The
 * choosers answer before they return.
 */
#include "Window/WindowPlatform.hpp"

#include "Utilities/BrenmoorError.hpp"
#include "Utilities/MainQueue.hpp"

namespace brenmoor {

void WindowPlatform::chooseFileToOpen(const FileChooserRequest&, FileChoice chosen) { chosen(std::nullopt); }

void WindowPlatform::chooseSaveLocation(const FileChooserRequest&, FileChoice chosen) { chosen(std::nullopt); }

void WindowPlatform::openDocument(const std::filesystem::path& path) {
    throw BrenmoorError("No window can open " + path.filename().string() + " here.");
}

// Goes through the virtual openDocument(), so an implementation that overrides only that one
// serves both ways of opening.
void WindowPlatform::openDocumentInPlace(const std::filesystem::path& path) { openDocument(path); }

void WindowPlatform::closeWindow() {}

void WindowPlatform::noteSavedDocument(const std::filesystem::path&) {}

void WindowPlatform::openExternally(const std::filesystem::path&) {}

void WindowPlatform::reveal(const std::filesystem::path&) {}

void WindowPlatform::defer(std::function<void()> task) { MainQueue::post(std::move(task)); }

}  // namespace brenmoor
