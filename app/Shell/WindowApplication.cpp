#include "Shell/WindowApplication.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <algorithm>
#include <system_error>

#include "Bridge/StyleAnimationPacer.hpp"
#include "Design/Meshing/GpuDualContouring.hpp"
#include "Document/ZurizireVEZV3Document.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/ConsoleLog.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Utilities/WorkerPool.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/RecentDocuments.hpp"
#include "Window/WindowDocumentSession.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

namespace {

fs::path canonicalDocumentPath(const fs::path& path) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

}  // namespace

WindowApplication::WindowApplication(UserDefaults& defaults) : defaults_(defaults) {
    // Work posted to the main thread runs in Qt's event loop.
    MainQueue::setPoster(
        [](MainQueue::Task task) { QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection); });
    ConsoleLog::shared()->connectToAppLogger();
    qApp->installEventFilter(new StyleAnimationPacer(this));
    // The window meshes early jobs on the processor instead of waiting for
    // the graphics pipelines, which get ready on a worker.
    GpuDualContouring::setMeshingWaitsForWarmup(false);
    WorkerPool::shared().async(GpuDualContouring::warmUp);
}

WindowApplication::~WindowApplication() {
    for (DocumentWindow* window : std::vector<DocumentWindow*>(windows_)) delete window;
    MainQueue::setPoster({});
}

int WindowApplication::run(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("BrenmoorCAD");
    QApplication::setQuitOnLastWindowClosed(true);
    WindowApplication shell(UserDefaults::standard());
    bool opened = false;
    for (int i = 1; i < argc; ++i) opened = shell.openDocument(argv[i]) != nullptr || opened;
    if (!opened) shell.newDocument();
    return QApplication::exec();
}

DocumentWindow* WindowApplication::openDocumentOrThrow(const fs::path& path) {
    const fs::path canonical = canonicalDocumentPath(fs::absolute(path));
    for (DocumentWindow* window : windows_) {
        if (window->canonicalPath() == canonical) {
            window->raise();
            window->activateWindow();
            return window;
        }
    }
    auto document = ZurizireVEZV3Document::open(canonical);
    noteRecent(canonical);
    return addWindow(std::move(document.text), canonical);
}

DocumentWindow* WindowApplication::openDocument(const fs::path& path) {
    const fs::path canonical = canonicalDocumentPath(fs::absolute(path));
    try {
        return openDocumentOrThrow(path);
    } catch (const std::exception& error) {
        AppLogger::error(AppLogCategory::ui, "Cannot open '" + canonical.string() + "': " + error.what());
        QMessageBox::warning(nullptr, "Cannot Open Document",
                             QString::fromStdString("Cannot open '" + canonical.string() + "': " + error.what()));
        return nullptr;
    }
}

DocumentWindow* WindowApplication::newDocument() {
    return addWindow(WindowDocumentSession::newDocumentText(), std::nullopt);
}

DocumentWindow* WindowApplication::addWindow(std::string text, std::optional<fs::path> path) {
    auto* window = new DocumentWindow(*this, std::move(text), std::move(path));
    windows_.push_back(window);
    window->show();
    return window;
}

void WindowApplication::windowClosed(DocumentWindow* window) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

void WindowApplication::noteRecent(const fs::path& path) {
    RecentDocuments(defaults_).add(path.string());
    refreshMenus();
}

void WindowApplication::refreshMenus() {
    for (DocumentWindow* window : windows_) window->refreshMenus();
}

void WindowApplication::showOpenDialog(DocumentWindow* parent) {
    const QString path =
        QFileDialog::getOpenFileName(parent, "Open", QString(), "Python scripts (*.py);;Project bundles (main.py)");
    if (path.isEmpty()) return;
    // A bundle is chosen through its main.py.
    fs::path chosen = path.toStdString();
    if (chosen.filename() == "main.py" && ZurizireVEZV3Document::isBundleURL(chosen.parent_path())) {
        chosen = chosen.parent_path();
    }
    openDocument(chosen);
}

ApplicationMenuCommands WindowApplication::menuCommands(DocumentWindow* window) {
    ApplicationMenuCommands commands;
    commands.newDocument = [this] { newDocument(); };
    commands.openDocument = [this, window] { showOpenDialog(window); };
    commands.openRecent = [this](const std::string& path) { openDocument(path); };
    commands.clearRecent = [this] {
        RecentDocuments(defaults_).clear();
        refreshMenus();
    };
    if (window) {
        commands.save = [window] { window->save(); };
        commands.saveAs = [window] { window->saveAs(); };
        commands.close = [window] { window->close(); };
    }
    commands.quit = [] {
        QApplication::closeAllWindows();
        QApplication::quit();
    };
    commands.recentFiles = RecentDocuments(defaults_).paths();
    return commands;
}

}  // namespace brenmoor
