#pragma once

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

// The whole screen, sheets and menus included, as the user sees it, saved
// as "<name>.png" into BRENMOOR_SCREENSHOT_DIR when it is set. Every window
// paints what it holds now first: the X server keeps only what was flushed.
inline void saveScreenShot(const QString& name) {
    const QString folder = qEnvironmentVariable("BRENMOOR_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) window->repaint();
    }
    QCoreApplication::processEvents();
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name + ".png");
}
