#pragma once

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "Design/Bodies/Body.hpp"
#include "Design/Design.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Shell/WindowApplication.hpp"
#include "Sketch/SketchModel.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"

// The steps a user's road takes in a window whose script runs.
namespace UserPathWindowSteps {

inline bool waitFor(const std::function<bool()>& done, int milliseconds = 30000) {
    return QTest::qWaitFor(done, milliseconds);
}

// The script file opened in a window of its own, the user letting it run
// when asked; null when no window or no question came.
inline brenmoor::DocumentWindow* openAndRun(brenmoor::WindowApplication& application,
                                            const std::filesystem::path& script) {
    brenmoor::DocumentWindow* window = application.openDocument(script);
    if (!window) return nullptr;
    window->show();
    QMessageBox* consent = nullptr;
    if (!waitFor([&] { return (consent = window->findChild<QMessageBox*>("consentAlert")) != nullptr; }))
        return nullptr;
    for (auto* button : consent->findChildren<QPushButton*>()) {
        if (button->text() == "Run") QTest::mouseClick(button, Qt::LeftButton);
    }
    return window;
}

// Nothing runs or meshes and every body has its mesh.
inline bool meshed(const brenmoor::WindowDocumentSession& session) {
    return waitFor([&] {
        if (session.sketchModel()->isBusy() || session.sceneModel()->isGeneratingMesh()) return false;
        const auto bodies = session.design()->allBodies();
        return std::all_of(bodies.begin(), bodies.end(), [](const auto& body) { return body->mesh() != nullptr; });
    });
}

}  // namespace UserPathWindowSteps
