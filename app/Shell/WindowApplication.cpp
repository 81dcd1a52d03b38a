#include "Shell/WindowApplication.hpp"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <system_error>

#include "Bridge/StyleAnimationPacer.hpp"
#include "Commands/PythonRunner.hpp"
#include "Design/Meshing/GpuDualContouring.hpp"
#include "Document/ZurizireVEZV3Document.hpp"
#include "Platform/ProcessTuning.hpp"
#include "Platform/WarmHeap.hpp"
#include "Shell/ProgramSignals.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/ConsoleLog.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Utilities/WorkerPool.hpp"
#include "View3D/SceneRendererWarmUp.hpp"
#include "View3D/SceneView3D.hpp"
#include "Window/DocumentCloseGuard.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/FileChooserDecisions.hpp"
#include "Window/RecentDocuments.hpp"
#include "Window/WindowCascade.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowSessionPrestart.hpp"
#include "Window/WindowStartMemory.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

namespace {

// About what the main thread allocates for the window's first frame: the
// window's image and the compositor's copy of it, the graphics contexts and
// the 3D view's render targets.
constexpr std::size_t firstFrameHeapBytes = std::size_t{48} << 20;

fs::path canonicalDocumentPath(const fs::path& path) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

// The font database and the faces the window's text is set in (plain and
// bold, and the script's fixed pitch), loaded before the window is built:
// the first text laid out pays for them otherwise.
void loadWindowFonts() {
    QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    QFontMetrics(general).horizontalAdvance(QStringLiteral("Double-click a plane to edit sketch"));
    general.setBold(true);
    QFontMetrics(general).horizontalAdvance(QStringLiteral("Bodies"));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QFontMetrics(fixed).horizontalAdvance(QStringLiteral("from brenmoorcad import *"));
}

// One of each kind of widget the window is made of, laid out once and
// dropped unseen: the style's first polish of each kind, its icons and the
// text layout's machinery are loaded then instead of while the window is
// built.
void polishWidgetKinds() {
    QMainWindow scratch;
    scratch.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Open"));
    scratch.statusBar();
    auto* content = new QWidget(&scratch);
    auto* column = new QVBoxLayout(content);
    column->addWidget(new QLabel(QStringLiteral("Bodies")));
    column->addWidget(new QToolButton());
    column->addWidget(new QPushButton(QStringLiteral("Run")));
    column->addWidget(new QLineEdit());
    column->addWidget(new QComboBox());
    column->addWidget(new QPlainTextEdit(QStringLiteral("cad = ZurizireVEZ()")));
    column->addWidget(new QScrollArea());
    scratch.setCentralWidget(content);
    for (QWidget* widget : scratch.findChildren<QWidget*>()) widget->ensurePolished();
    scratch.adjustSize();
}

// What the process kept for its start is handed back once a 3D view has
// shown its first frame, or at once where there is no view to wait for.
void endStartAtFirstFrame(const std::vector<DocumentWindow*>& windows) {
    bool waits = false;
    for (DocumentWindow* window : windows) {
        for (SceneView3D* view : window->findChildren<SceneView3D*>()) {
            QObject::connect(view, &QOpenGLWidget::frameSwapped, qApp, &ProcessTuning::endWindowStart,
                             static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
            waits = true;
        }
    }
    if (!waits) ProcessTuning::endWindowStart();
}

}  // namespace

void WindowApplication::prepareProcess() {
    static const bool prepared = [] {
        ConsoleLog::shared()->connectToAppLogger();
        // The window meshes early jobs on the processor instead of waiting
        // for the graphics pipelines, which get ready on a worker.
        GpuDualContouring::setMeshingWaitsForWarmup(false);
        WorkerPool::shared().async(GpuDualContouring::warmUp);
        return true;
    }();
    (void)prepared;
}

WindowApplication::WindowApplication(UserDefaults& defaults) : defaults_(defaults) {
    // Made after a stand-in main thread has handed its queue over, never
    // while it serves it: the event loop would take the stand-in's tasks.
    BRENMOOR_CHECK(MainQueue::isMainThread(), "the window application is made on the main thread");
    // Work posted to the main thread runs in Qt's event loop, also what was
    // posted before it existed.
    MainQueue::handOver(
        [](MainQueue::Task task) { QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection); });
    prepareProcess();
    qApp->installEventFilter(new StyleAnimationPacer(this));
}

WindowApplication::~WindowApplication() {
    for (DocumentWindow* window : std::vector<DocumentWindow*>(windows_)) delete window;
    MainQueue::setPoster({});
}

int WindowApplication::run(int argc, char** argv, const std::function<void(WindowApplication&)>& opened) {
    // Every argument is a document (the command line refused options). The
    // sessions start, their first runs included, while Qt, its display
    // plugin and the graphics driver load.
    // The main thread's heap is written on a thread of its own while the
    // process starts: the window's first frame then reuses those pages
    // instead of faulting in fresh ones. Under a limit on the address space,
    // the room goes to the window's threads and buffers before heaps that
    // threads would reserve, and no room is kept ahead where little is left.
    const auto memory = WindowStartMemory::ofThisProcess();
    ProcessTuning::startWindow(memory.arenaLimit(), memory.warmsHeap(WarmHeap::keptBytes) ? firstFrameHeapBytes : 0);
    // Before the first run starts: a signal from here on ends the runs.
    ProgramSignals::install();
    prepareProcess();
    std::vector<std::optional<fs::path>> paths;
    for (int i = 1; i < argc; ++i) paths.emplace_back(canonicalDocumentPath(fs::absolute(argv[i])));
    if (paths.empty()) paths.emplace_back(std::nullopt);
    WindowSessionPrestart prestart(std::move(paths));

    QApplication application(argc, argv);
    QApplication::setApplicationName("BrenmoorCAD");
    QApplication::setQuitOnLastWindowClosed(true);
    ProgramSignals programSignals;
    // The graphics driver loads on a thread of its own, which then starts
    // its shader compiler while the window is built. Meanwhile the main
    // thread loads what the window's first widgets would wait for: the
    // fonts, the accessibility bridge (a D-Bus connection the first label's
    // text makes) and the style's first polish of each kind of widget. The
    // runs go on on the stand-in until the driver has answered whether the
    // 3D view is available.
    SceneRendererWarmUp::start();
    loadWindowFonts();
    QAccessible::isActive();
    polishWidgetKinds();
    SceneView3D::isAvailable();
    auto& documents = prestart.handOver();
    WindowApplication shell(UserDefaults::standard());
    bool any = false;
    for (auto& document : documents) {
        DocumentWindow* window = document.session ? shell.openStarted(std::move(document.session), document.path)
                                 : document.path  ? shell.openDocument(*document.path)
                                                  : nullptr;
        any = window != nullptr || any;
    }
    if (!any) shell.newDocument();
    endStartAtFirstFrame(shell.windows());
    if (opened) opened(shell);
    const int code = QApplication::exec();
    // No script's process outlives the program, however it quits.
    PythonRunner::endAllRunsAndWait();
    return code;
}

DocumentWindow* WindowApplication::openDocumentOrThrow(const fs::path& path, std::optional<QRect> frame) {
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
    return addWindow(new DocumentWindow(*this, std::move(document.text), canonical), frame);
}

DocumentWindow* WindowApplication::openStarted(std::shared_ptr<WindowDocumentSession> session,
                                               const std::optional<fs::path>& path) {
    if (path) noteRecent(*path);
    return addWindow(new DocumentWindow(*this, std::move(session)));
}

DocumentWindow* WindowApplication::openDocument(const fs::path& path) {
    const fs::path canonical = canonicalDocumentPath(fs::absolute(path));
    try {
        return openDocumentOrThrow(path);
    } catch (const std::exception& error) {
        AppLogger::error(AppLogCategory::ui, "Cannot open '" + canonical.string() + "': " + error.what());
        // Shown without holding up the caller: over the active window, or
        // on its own when none is open yet.
        auto* box = new QMessageBox(QMessageBox::Warning, "Cannot Open Document",
                                    QString::fromStdString("Cannot open '" + canonical.string() + "': " + error.what()),
                                    QMessageBox::Ok, QApplication::activeWindow());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return nullptr;
    }
}

DocumentWindow* WindowApplication::newDocument() {
    return addWindow(new DocumentWindow(*this, WindowDocumentSession::newDocumentText(), std::nullopt));
}

DocumentWindow* WindowApplication::addWindow(DocumentWindow* window, std::optional<QRect> frame) {
    if (frame) {
        window->setGeometry(*frame);
    } else if (!windows_.empty()) {
        cascadeFrom(*windows_.back(), *window);
    }
    windows_.push_back(window);
    window->show();
    return window;
}

void WindowApplication::cascadeFrom(const DocumentWindow& newest, DocumentWindow& window) {
    const QScreen* screen = newest.screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The new frame carries the same decoration as the newest one's.
    const QSize frame = window.size() + (newest.frameGeometry().size() - newest.size());
    const auto placed = WindowCascade::next({newest.pos().x(), newest.pos().y()}, frame.width(), frame.height(),
                                            {area.x(), area.y(), area.width(), area.height()});
    window.move(placed.x, placed.y);
}

void WindowApplication::quit() {
    std::vector<DocumentCloseGuard::Closer> closers;
    for (DocumentWindow* window : windows_) {
        closers.push_back([window = QPointer<DocumentWindow>(window)](std::function<void(bool)> done) {
            if (!window) return done(true);
            window->state()->closeGuard().requestClose(std::move(done));
        });
    }
    DocumentCloseGuard::closeInTurn(std::move(closers), [](bool allClosed) {
        if (!allClosed) return;
        // Once the last close is over; the library and components windows go too.
        QMetaObject::invokeMethod(
            qApp,
            [] {
                QApplication::closeAllWindows();
                QApplication::quit();
            },
            Qt::QueuedConnection);
    });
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
    auto* dialog = new QFileDialog(parent, "Open", QString(), "Python scripts (*.py);;Project bundles (main.py)");
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        openDocument(FileChooserDecisions::documentToOpen(path.toStdString()));
    });
    dialog->open();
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
    commands.quit = [this] { quit(); };
    commands.recentFiles = RecentDocuments(defaults_).paths();
    return commands;
}

}  // namespace brenmoor
