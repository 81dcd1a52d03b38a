#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Design/Bodies/Body.hpp"
#include "Design/Design.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Shell/WindowApplication.hpp"
#include "Sketch/SketchModel.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowMenuBridge.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowToolbar.hpp"
#include "Window/WindowToolbarStrip.hpp"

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
        const auto bodies = session.design()->bodies().allBodies();
        return std::all_of(bodies.begin(), bodies.end(), [](const auto& body) { return body->mesh() != nullptr; });
    });
}

// Where the window's toolbar buttons and status line differ from what the
// published state says they show, one line each; empty when they agree.
inline std::string shownStateMismatches(brenmoor::DocumentWindow& window) {
    const auto state = window.state();
    const auto content =
        brenmoor::WindowToolbar::build(state, brenmoor::DocumentWindowMenuBridge::makeMenuModel(state));
    std::string mismatches;
    for (const auto& item : content.items) {
        if (item.kind != brenmoor::ToolbarItemKind::button) continue;
        auto* button = window.toolbar()->findChild<QToolButton*>(QString::fromStdString(item.id));
        const bool enabled = content.enabled && item.enabled;
        if (!button || !button->isVisible()) {
            mismatches += item.id + ": not shown\n";
        } else if (button->isEnabled() != enabled) {
            mismatches += item.id + (enabled ? ": drawn disabled\n" : ": drawn enabled\n");
        } else if (enabled && item.tint == brenmoor::ToolbarTint::primary) {
            // An enabled tool's symbol is drawn in the text colour, not greyed.
            const QImage icon = button->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
            int darkest = 255;
            for (int y = 0; y < icon.height(); ++y) {
                for (int x = 0; x < icon.width(); ++x) {
                    const QColor pixel = icon.pixelColor(x, y);
                    if (pixel.alpha() > 200) darkest = std::min(darkest, pixel.lightness());
                }
            }
            const int text = button->palette().color(QPalette::Active, QPalette::WindowText).lightness();
            if (std::abs(darkest - text) > 64) mismatches += item.id + ": its symbol is greyed\n";
        }
    }
    // What the screen holds is what the strip draws now: no repaint is owed.
    QWidget* strip = window.toolbar();
    const QPoint origin = strip->mapToGlobal(QPoint(0, 0));
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, origin.x(), origin.y(), strip->width(), strip->height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    const QImage drawn = strip->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (screen.size() == drawn.size() && screen != drawn) mismatches += "the toolbar on the screen is stale\n";
    const QString status = window.findChild<QLabel*>("runStatus")->text();
    if (status.toStdString() != state->session()->statusText())
        mismatches += "status \"" + status.toStdString() + "\" for \"" + state->session()->statusText() + "\"\n";
    return mismatches;
}

// Waits until the toolbar and the status line show the published state; a
// test failure naming the differences if they never do.
inline void expectShownStateFollows(brenmoor::DocumentWindow& window, const std::string& after) {
    std::string mismatches;
    const bool agree = waitFor([&] { return (mismatches = shownStateMismatches(window)).empty(); });
    EXPECT_TRUE(agree) << "after " << after << ":\n" << mismatches;
}

// An object of a 3MF package as a slicer reads it.
struct PackageObject {
    std::string name;
    double volume = 0;
    // Directed edges not used exactly once with their reverse: 0 when closed.
    int edgeProblems = 0;
};

// The objects of a 3MF package; a reading that fails is a test failure and
// gives nothing.
inline std::vector<PackageObject> packageObjects(const std::filesystem::path& package) {
    QProcess reader;
    reader.start("python3", {"-c",
                             "import sys; sys.path.insert(0, sys.argv[1]); import mesh3mf\n"
                             "for name, v, t in mesh3mf.read_objects(sys.argv[2]):\n"
                             "    print(name, abs(mesh3mf.volume(v, t)), len(mesh3mf.edge_problems(t)))",
                             QString(BRENMOOR_SOURCE_DIR) + "/tests/e2e", QString::fromStdString(package.string())});
    if (!reader.waitForFinished(30000)) {
        ADD_FAILURE() << "the 3MF reader did not finish";
        return {};
    }
    std::vector<PackageObject> objects;
    for (const auto& line : QString(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const auto parts = line.split(' ');
        if (parts.size() != 3) {
            ADD_FAILURE() << "unexpected reader line: " << line.toStdString();
            return {};
        }
        objects.push_back({parts[0].toStdString(), parts[1].toDouble(), parts[2].toInt()});
    }
    if (objects.empty()) ADD_FAILURE() << reader.readAllStandardError().toStdString();
    return objects;
}

// Each object of the script rendered headless by the program into `output`,
// with its volume, as the 3MF file holds them; a render or a reading that
// fails is a test failure and gives nothing.
inline std::vector<std::pair<std::string, double>> renderedVolumes(const std::filesystem::path& script,
                                                                   const std::filesystem::path& output) {
    QProcess render;
    render.start(BRENMOOR_EXECUTABLE,
                 {"render", QString::fromStdString(script.string()), "-o", QString::fromStdString(output.string())});
    if (!render.waitForFinished(120000) || render.exitCode() != 0) {
        ADD_FAILURE() << "render failed: " << render.readAllStandardError().toStdString();
        return {};
    }
    std::vector<std::pair<std::string, double>> volumes;
    for (const auto& object : packageObjects(output)) volumes.emplace_back(object.name, object.volume);
    return volumes;
}

}  // namespace UserPathWindowSteps
