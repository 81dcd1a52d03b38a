// A sketch canvas of 800 × 600 shown on its own over an editor, with the
// window's tool settings as a plain field, as the canvas widget tests use it.
#pragma once

#include <QApplication>
#include <QTest>
#include <memory>

#include "SketchCanvas/SketchCanvasWidget.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SketchView/SketchMode.hpp"
#include "Utilities/MainQueue.hpp"

namespace brenmoor::canvastest {

// Work for the main thread runs in Qt's loop, as in the program.
inline void postToQtLoop() {
    MainQueue::setPoster(
        [](MainQueue::Task task) { QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection); });
}

// The canvas over `editor`, its tool read from and written to `mode`, shown
// and centred once.
inline std::unique_ptr<SketchCanvasWidget> shownCanvas(const std::shared_ptr<SketchEditorState>& editor,
                                                       SketchMode& mode) {
    SketchEditorBindings bindings;
    bindings.mode = [&mode] { return mode; };
    bindings.setMode = [&mode](SketchMode m) { mode = m; };
    bindings.subMode = [](SketchMode) { return 0; };
    bindings.setSubMode = [](SketchMode, int) {};
    bindings.constructionMode = [] { return false; };
    bindings.setConstructionMode = [](bool) {};
    auto canvas = std::make_unique<SketchCanvasWidget>(editor, *editor, std::move(bindings), nullptr);
    canvas->resize(800, 600);
    canvas->show();
    // The caller checks the centring; waiting here only gives it the time.
    // It comes 0.1 s after the canvas shows; a loaded machine (load 50) took
    // over 2 s.
    (void)QTest::qWaitFor([&] { return editor->hasPerformedInitialCentering(); }, 20000);
    return canvas;
}

// Closes the canvas and runs what it left for the main thread.
inline void closeCanvas(std::unique_ptr<SketchCanvasWidget>& canvas) {
    canvas.reset();
    QTest::qWait(1);
    MainQueue::setPoster({});
    MainQueue::drain();
}

}  // namespace brenmoor::canvastest
