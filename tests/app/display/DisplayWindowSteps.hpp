// Steps a person takes in a document window, shared by the display tests.
#pragma once

#include <QPoint>
#include <QTest>

#include "SketchCanvas/SketchCanvasWidget.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"

namespace brenmoor::displaytest {

// Ctrl+1 opens the XY plane's sketch and "l" picks the line tool; the
// canvas once it has the keyboard and its first centring, else null.
inline SketchCanvasWidget* openXYSketchWithLineTool(DocumentWindow* window) {
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) return nullptr;
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    if (!QTest::qWaitFor([&] { return window->state()->isInSketchMode(); }, 20000)) return nullptr;
    auto* canvas = window->findChild<SketchCanvasWidget*>("sketchCanvas");
    if (!canvas ||
        !QTest::qWaitFor(
            [&] { return canvas->hasFocus() && window->state()->editorState().hasPerformedInitialCentering(); }, 20000))
        return nullptr;
    QTest::keyClicks(canvas, "l");
    return canvas;
}

// A left-button drag in four moves.
inline void dragAcross(QWidget* widget, QPoint from, QPoint to) {
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(widget, from + (to - from) * step / 4);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

}  // namespace brenmoor::displaytest
