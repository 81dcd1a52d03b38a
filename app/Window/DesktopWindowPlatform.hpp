#pragma once

#include <QPointer>
#include <filesystem>
#include <optional>

#include "Window/WindowPlatform.hpp"

class QWidget;

namespace brenmoor {

class WindowApplication;

// A document window's desktop: Qt's file dialogs over the window, the
// application's windows for documents, the desktop's default programs and
// file manager. Deferred work goes through the main queue (Qt's event loop).
class DesktopWindowPlatform : public WindowPlatform {
public:
    DesktopWindowPlatform(WindowApplication& application, QWidget* window);

    void chooseFileToOpen(const FileChooserRequest& request, FileChoice chosen) override;
    void chooseSaveLocation(const FileChooserRequest& request, FileChoice chosen) override;
    void openDocument(const std::filesystem::path& path) override;
    void openDocumentInPlace(const std::filesystem::path& path) override;
    void closeWindow() override;
    void noteSavedDocument(const std::filesystem::path& path) override;
    void openExternally(const std::filesystem::path& path) override;
    void reveal(const std::filesystem::path& path) override;

private:
    WindowApplication& application_;
    QPointer<QWidget> window_;
};

}  // namespace brenmoor
