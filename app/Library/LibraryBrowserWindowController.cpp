/*
 * Keeps one browser window per controller and gives it a new panel and model at each showing,
 * while the preview controller and the scan cache live on in the controller. A dismissal from the
 * panel goes through `hide`, which leaves the preview running. A user's close goes through
 * `closeEvent`, which shuts the preview down but keeps the window object for the next `show`.
 */
#include "Library/LibraryBrowserWindowController.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QVBoxLayout>

#include "Library/LibraryBrowserPanel.hpp"
#include "Shell/SavedWindowFrame.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Window/LibraryBrowserModel.hpp"
#include "Window/LibraryModuleScanCache.hpp"
#include "Window/LibraryPreviewController.hpp"

namespace brenmoor {

// ---- The window ----

LibraryBrowserWindow::LibraryBrowserWindow(UserDefaults& defaults, std::function<void()> onClose)
    : QWidget(nullptr, Qt::Window), defaults_(defaults), onClose_(std::move(onClose)) {
    setObjectName("libraryBrowserWindow");
    setWindowTitle(QString::fromUtf8(LibraryBrowserModel::title.data()));
    // The panel keeps its own margins; around it the window adds none, or its
    // 700-point minimum would overflow a 700-point window and lose its right
    // edge (the Insert button included).
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    resize(700, 620);
    setMinimumSize(700, 560);
    // Comes after `resize`, so a kept frame replaces the default size.
    if (!restoreFrame()) SavedWindowFrame::placeOver(*this, QApplication::activeWindow());
}

void LibraryBrowserWindow::setPanel(LibraryBrowserPanel* panel) {
    // The window owns its panel. The old one goes first, and its layout entry with it; the new one
    // must not be null.
    delete panel_;
    panel_ = panel;
    panel_->setParent(this);
    layout()->addWidget(panel_);
}

void LibraryBrowserWindow::saveFrame() {
    SavedWindowFrame::save(*this, defaults_, LibraryBrowserWindowController::frameKey);
}

bool LibraryBrowserWindow::restoreFrame() {
    return SavedWindowFrame::restore(*this, defaults_, LibraryBrowserWindowController::frameKey);
}

void LibraryBrowserWindow::closeQuietly() {
    // Without the callback `closeEvent` neither saves nor notifies, which is why the frame is
    // saved here.
    onClose_ = nullptr;
    saveFrame();
    close();
}

void LibraryBrowserWindow::closeEvent(QCloseEvent* event) {
    if (onClose_) {
        saveFrame();
        onClose_();
    }
    QWidget::closeEvent(event);
}

// ---- The controller ----

LibraryBrowserWindowController::LibraryBrowserWindowController(UserDefaults& defaults, Options options)
    : defaults_(defaults), options_(std::move(options)),
      previewController_(LibraryPreviewController::create({options_.resourceFolder, {}})),
      scanCache_(std::make_shared<LibraryModuleScanCache>()) {}

// The window has no parent to delete it, and its callback uses this controller, so it must not
// outlive it.
LibraryBrowserWindowController::~LibraryBrowserWindowController() { forceClose(); }

void LibraryBrowserWindowController::show(std::optional<std::filesystem::path> documentFolder,
                                          const std::shared_ptr<CADScriptExecutor>& executor,
                                          std::function<void(const LibraryInsertionRequest&)> onInsert) {
    previewController_->setDocumentExecutor(executor);
    LibraryBrowserModel::Options options;
    options.documentFolder = std::move(documentFolder);
    options.previewController = previewController_;
    options.onInsert = std::move(onInsert);
    // The window is only hidden; it stays for the next showing.
    options.onDismiss = [this] { hide(); };
    options.resourceFolder = options_.resourceFolder;
    options.customLibrariesRoot = options_.customLibrariesRoot;
    options.scanCache = scanCache_;
    if (!window_) {
        window_ = new LibraryBrowserWindow(defaults_, [this] { previewController_->shutdown(); });
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
    } else {
        // Both `hide` and a user's close saved the frame, so the window comes back where it was.
        window_->restoreFrame();
    }
    window_->setPanel(new LibraryBrowserPanel(LibraryBrowserModel::create(std::move(options)), previewController_));
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void LibraryBrowserWindowController::hide() {
    if (!window_) return;
    // Hiding sends no close event, so `closeEvent` would not save the frame.
    window_->saveFrame();
    window_->hide();
}

// Without a window only the shutdown runs. A later `show` makes a new window.
void LibraryBrowserWindowController::forceClose() {
    previewController_->shutdown();
    if (!window_) return;
    window_->closeQuietly();
    delete window_;
    window_ = nullptr;
}

}  // namespace brenmoor
