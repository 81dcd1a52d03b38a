// Steps a person takes in a document window, shared by the display tests.
#pragma once

#include <QMessageBox>
#include <QPoint>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <filesystem>

#include <Eigen/Core>

#include "MouseDrag.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SceneDrawList.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Shell/WindowApplication.hpp"
#include "SketchCanvas/SketchCanvasWidget.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"

namespace brenmoor::displaytest {

// Ctrl+1 opens the XY plane's sketch and "l" picks the line tool; the
// canvas once it has the keyboard and its first centring, else null.
inline SketchCanvasWidget* openXYSketchWithLineTool(DocumentWindow* window) {
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window, 30000)) return nullptr;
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

// Opens a script from disk and answers "Run" to the question before its
// first run; the window once the answer took (the question gone, the run
// begun), or null.
inline DocumentWindow* openApprovedScript(WindowApplication& application, const std::filesystem::path& script) {
    DocumentWindow* window = application.openDocument(script);
    if (!window) return nullptr;
    QMessageBox* question = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (question = window->findChild<QMessageBox*>("consentAlert")) != nullptr; }, 30000))
        return nullptr;
    QPushButton* run = question->findChild<QPushButton*>();
    for (auto* candidate : question->findChildren<QPushButton*>())
        if (candidate->text() == "Run") run = candidate;
    if (!run) return nullptr;
    QTest::mouseClick(run, Qt::LeftButton);
    const auto answered = [&] {
        return window->findChild<QMessageBox*>("consentAlert") == nullptr &&
               window->state()->session()->runStatus() != WindowRunStatus::idle;
    };
    return QTest::qWaitFor(answered, 30000) ? window : nullptr;
}

// Where a world point shows in a 3D view of this size, in pixels from its top left.
inline QPoint pixelOfWorldPoint(SceneModel3D& scene, QSize viewSize, const Eigen::Vector3f& world) {
    const SceneNode& camera = *scene.cameraNode();
    const Eigen::Matrix4f projection =
        SceneDrawList::projectionMatrix(*camera.camera(), float(viewSize.width()) / float(viewSize.height()));
    const Eigen::Vector4f clip = projection * camera.worldTransform().inverse() * world.homogeneous();
    const float x = (clip.x() / clip.w() + 1) / 2 * float(viewSize.width());
    const float y = (1 - clip.y() / clip.w()) / 2 * float(viewSize.height());
    return {int(std::lround(x)), int(std::lround(y))};
}

}  // namespace brenmoor::displaytest
