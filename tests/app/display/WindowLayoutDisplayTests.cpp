/*
 * Checks the geometry of a document window at three sizes: what stands over the 3D view and the
 * sketch must stay inside, apart and readable. A generated script is opened and run, and the test
 * goes on only once its bodies have meshes and the component is listed. The 3D view is then
 * measured at each size, after which the same window enters the sketch and is measured at each
 * size again. Most helpers only measure and report through EXPECT, so one run can show failures at
 * several sizes. Rectangles are compared in the coordinates of a common ancestor.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Scene3D/Graph/ScenePicking.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "ScreenShots.hpp"
#include "Sketch/Elements/Transform.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchCanvas/SketchCanvasWidget.hpp"
#include "SketchCanvas/SketchVisibilityPanel.hpp"
#include "SketchCanvas/SolverStatusBadge.hpp"
#include "SketchView/SketchDimensionLabels.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "UserPathWindowFixture.hpp"
#include "View3D/BodyListPanel.hpp"
#include "View3D/SceneView3D.hpp"
#include "View3D/SceneViewArea.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowToolbarStrip.hpp"

using namespace brenmoor;

namespace window_layout {

// The script, the wait for the body list and the row lookups all use this one string, so they
// change together. It goes into the script between plain quotes and must hold no quote or
// backslash.
const std::string componentName = "screw_boss_8p0_2p5_12p0_with_a_long_descriptive_name_abcdefg";

// A 100 × 60 plate drawn anticlockwise (the left of each edge is inside) with
// its width and height dimensioned, and one instance of a component whose
// name is 60 characters long.
std::string plateScript() {
    // The boss is drawn about the origin, 4 in radius and 8 high, and its instance is moved by
    // (50, 30, 5): it stands on the middle of the plate's 5 high top, from z = 5 to z = 13. The
    // variable name "plate" is also the name by which the test selects that body. The two length
    // calls give the two dimension labels counted in the sketch.
    return "from brenmoorcad import *\n"
           "cad = ZurizireVEZ()\n"
           "with cad.component(\"" +
           componentName +
           "\"):\n"
           "    cad.with_sketch(\"xy\")\n"
           "    boss_centre = cad.point2d(0, 0)\n"
           "    boss_rim = cad.circle2d(boss_centre, 4)\n"
           "    boss = cad.extrude(\"xy\", region(loop=[boss_rim]), 8)\n"
           "    cad.export(boss)\n"
           "boss_1 = cad.instance(\"" +
           componentName +
           "\", translate=(50, 30, 5))\n"
           "cad.with_sketch(\"xy\")\n"
           "plate_a = cad.point2d(0, 0)\n"
           "plate_b = cad.point2d(100, 0)\n"
           "plate_c = cad.point2d(100, 60)\n"
           "plate_d = cad.point2d(0, 60)\n"
           "plate_ab = cad.line2d(plate_a, plate_b)\n"
           "plate_bc = cad.line2d(plate_b, plate_c)\n"
           "plate_cd = cad.line2d(plate_c, plate_d)\n"
           "plate_da = cad.line2d(plate_d, plate_a)\n"
           "cad.length(line=plate_ab, length=100)\n"
           "cad.length(line=plate_bc, length=60)\n"
           "plate = cad.extrude(\"xy\", region(loop=[plate_ab, plate_bc, plate_cd, plate_da]), 5)\n";
}

struct WindowSize {
    int width;
    int height;
    // Goes into both the failure trace and the screen shot's file name, as in "1024x700", so a
    // failure can be matched to its picture.
    QString name() const { return QString("%1x%2").arg(width).arg(height); }
};
// Largest first: the window starts at the screen's size and narrows.
const WindowSize windowSizes[] = {{1600, 1000}, {1024, 700}, {700, 500}};

// The ancestor must really be a parent of the widget at some depth, as mapTo requires; the size
// needs no mapping.
QRect rectIn(const QWidget* widget, const QWidget* ancestor) {
    return {widget->mapTo(ancestor, QPoint()), widget->size()};
}

using NamedRects = std::vector<std::pair<std::string, QRect>>;

// The points of the view, four pixels apart, under which a body lies
// (whatever stands in front of it).
std::vector<QPoint> bodyPoints(const SceneView3D& view) {
    // Each grid point is cast as a ray against the bodies' node alone, so a 400 × 200 view casts
    // 100 × 50 = 5000 rays. A part of a body narrower than the grid can fall between two points.
    // The points are in the view's own coordinates.
    const SceneModel3D& scene = view.model();
    const Eigen::Vector2f size(static_cast<float>(view.width()), static_cast<float>(view.height()));
    std::vector<QPoint> points;
    for (int y = 0; y < view.height(); y += 4) {
        for (int x = 0; x < view.width(); x += 4) {
            const Eigen::Vector2f point(static_cast<float>(x), static_cast<float>(y));
            const SceneRay ray = ScenePicking::rayThroughViewportPoint(*scene.cameraNode(), size, point);
            if (!ScenePicking::hitTest(*scene.bodiesNode(), ray).empty()) points.emplace_back(x, y);
        }
    }
    return points;
}

void expectBodiesClear(const std::vector<QPoint>& bodies, const NamedRects& overlays) {
    // Without any point every count below would be zero and the check would pass on an empty view.
    EXPECT_FALSE(bodies.empty()) << "no body in the view";
    for (const auto& [name, rect] : overlays) {
        // The points come from the view and the rectangles from the area around it, so the
        // comparison relies on both having the same top left corner.
        const auto under = std::count_if(bodies.begin(), bodies.end(), [&](QPoint p) { return rect.contains(p); });
        EXPECT_EQ(under, 0) << "of " << bodies.size() << " points of the bodies lie under " << name;
    }
}

void expectInsideAndApart(const NamedRects& overlays, const QRect& area) {
    for (std::size_t i = 0; i < overlays.size(); ++i) {
        const auto& [name, rect] = overlays[i];
        EXPECT_TRUE(area.contains(rect)) << name << " leaves the view";
        // Starting at i + 1 takes each pair once and never a rectangle with itself: three overlays
        // give 0-1, 0-2 and 1-2. Rectangles that merely touch share no pixel and pass.
        for (std::size_t j = i + 1; j < overlays.size(); ++j) {
            EXPECT_FALSE(rect.intersects(overlays[j].second)) << name << " lies on " << overlays[j].first;
        }
    }
}

class WindowLayoutTest : public displaytest::UserPathWindowFixture {
protected:
    // Gives null when the script can't be opened or the wait runs out, so the caller must check it
    // before use.
    DocumentWindow* openPlate() {
        const auto path = folder_ / "plate.py";
        // The stream is a temporary, closed at the end of this statement; the file is therefore
        // written out before the window opens it.
        std::ofstream(path) << plateScript();
        DocumentWindow* window = displaytest::openApprovedScript(*application_, path);
        if (!window) return nullptr;
        const auto& session = *window->state()->session();
        const auto& bodyList = window->findChild<SceneViewArea*>("sceneViewArea")->bodyList();
        const bool ran = waitFor([&] {
            // The end of the run is not enough: the sketch model and the meshes finish on their
            // own, and the rows are looked at last. A run that ends without the component's row
            // uses up the whole wait and gives null.
            if (session.runStatus() == WindowRunStatus::running || session.sketchModel()->isBusy()) return false;
            if (session.sceneModel()->isGeneratingMesh()) return false;
            for (const auto& row : bodyList.model().rows()) {
                if (row.text == componentName) return true;
            }
            return false;
        });
        return ran ? window : nullptr;
    }

    // The window at that size, once the splitter has shared out the width.
    static void resize(DocumentWindow* window, const WindowSize& size) {
        window->resize(size.width, size.height);
        auto* mainArea = window->findChild<QStackedWidget*>("mainArea");
        auto* splitter = window->findChild<QSplitter*>();
        EXPECT_TRUE(waitFor(
            [&] {
                // The view must get at least half the width left beside the splitter's handle:
                // with a handle of 4, a window 1024 wide needs a view of 510. The wait serves Qt's
                // loop, as the new size and the layout arrive through events.
                return window->size() == QSize(size.width, size.height) &&
                       2 * mainArea->width() >= window->width() - splitter->handleWidth();
            },
            5000))
            << "the view is " << mainArea->width() << " of " << window->width();
    }

    // No tool is squeezed below its own size: the row scrolls instead.
    static void expectToolsWhole(DocumentWindow* window) {
        for (auto* tool : window->toolbar()->findChildren<QToolButton*>()) {
            // Only hidden tools are passed over. A tool scrolled out of sight still counts as
            // visible to Qt, so its width is checked too.
            if (!tool->isVisible()) continue;
            EXPECT_GE(tool->width(), tool->minimumSizeHint().width()) << tool->objectName().toStdString();
        }
    }

    // The script pane's run row: the line count reads whole and every run
    // control keeps its own size.
    static void expectRunRowWhole(DocumentWindow* window) {
        auto* footer = window->findChild<QWidget*>("scriptFooter");
        // A failed ASSERT here leaves this helper only; the test that called it goes on.
        ASSERT_NE(footer, nullptr);
        auto* count = footer->findChild<QLabel*>("commandCount");
        ASSERT_NE(count, nullptr);
        EXPECT_FALSE(count->text().isEmpty());
        // Compares the room inside the label with the width its text needs in the label's own
        // font; less room would cut the count.
        EXPECT_GE(count->contentsRect().width(), count->fontMetrics().horizontalAdvance(count->text()))
            << count->text().toStdString() << " is cut";
        for (auto* button : footer->findChildren<QPushButton*>()) {
            if (!button->isVisible()) continue;
            EXPECT_GE(button->width(), button->minimumSizeHint().width()) << button->objectName().toStdString();
            EXPECT_TRUE(footer->rect().contains(rectIn(button, footer))) << button->objectName().toStdString();
        }
    }
};

TEST_F(WindowLayoutTest, TheViewPanelsAndLabelsKeepTheirPlaceAtEverySize) {
    DocumentWindow* window = openPlate();
    ASSERT_NE(window, nullptr);
    auto* sceneArea = window->findChild<SceneViewArea*>("sceneViewArea");
    // The selection brings up its caption, one of the four overlays awaited below. It is made once
    // and kept through all the sizes.
    window->state()->session()->sceneModel()->toggleBodySelection("plate");

    // The 3D view: its captions and the body list apart and inside; the long
    // name shortened with its eye and the sections' eyes in the panel.
    for (const WindowSize& size : windowSizes) {
        SCOPED_TRACE(size.name().toStdString());
        resize(window, size);
        expectToolsWhole(window);
        expectRunRowWhole(window);
        BodyListPanel& bodyList = sceneArea->bodyList();
        NamedRects overlays;
        // The selection's caption shows once the selection is published
        // (the count is checked below).
        (void)QTest::qWaitFor(
            [&] {
                // Emptied on each poll, so that overlays found by an earlier one aren't listed
                // twice; what the last poll found is what the checks below use.
                overlays.clear();
                for (auto* overlay : sceneArea->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                    // The view is itself a direct child of the area and fills the place the others
                    // stand on, so it must not count as an overlay.
                    if (overlay == sceneArea->view() || !overlay->isVisible()) continue;
                    overlays.emplace_back(overlay->objectName().toStdString(), overlay->geometry());
                }
                return overlays.size() >= 4;
            },
            30000);
        EXPECT_GE(overlays.size(), 4u) << "the body list, hint, selection and projection toggle";
        expectInsideAndApart(overlays, sceneArea->rect());
        // The model shows whole, clear of every panel as the view first
        // shows them; in a small view the list is folded to its title.
        expectBodiesClear(bodyPoints(*sceneArea->view()), overlays);
        saveScreenShot("layout-" + size.name() + "-3d");
        auto* fold = bodyList.findChild<QToolButton*>("bodyListFold");
        ASSERT_NE(fold, nullptr);
        // The tool tip names what a click would do, so "Show body list" means the list is folded
        // now. The model's clearance was measured before this click: the opened list is only
        // required to stay inside the view.
        const bool folded = fold->toolTip() == "Show body list";
        if (folded) QTest::mouseClick(fold, Qt::LeftButton);
        ASSERT_EQ(fold->toolTip(), "Hide body list");
        EXPECT_TRUE(sceneArea->rect().contains(bodyList.geometry())) << "the opened list leaves the view";
        // Looks the row up anew at each call and gives null while none is visible, so it can be
        // polled while the list is opening. The row's property holds the full name, whereas the
        // label's text may be shortened.
        const auto componentLabel = [&]() -> QLabel* {
            for (auto* row : bodyList.findChildren<QWidget*>("bodyListRow")) {
                if (row->isVisible() && row->property("rowText").toString() == QString::fromStdString(componentName))
                    return row->findChild<QLabel*>();
            }
            return nullptr;
        };
        // Waits for the ellipsis character (U+2026) in the label's text, since the name is
        // shortened only once the label has its new width.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return componentLabel() && componentLabel()->text().contains(QChar(0x2026)); }, 5000));
        if (folded) saveScreenShot("layout-" + size.name() + "-3d-list-opened");
        for (auto* row : bodyList.findChildren<QWidget*>("bodyListRow")) {
            if (!row->isVisible()) continue;
            const QString text = row->property("rowText").toString();
            // Rows without an eye are let pass; where there is one, it must lie wholly inside the
            // panel, however long the name beside it.
            if (auto* eye = row->findChild<QToolButton*>("bodyListEye")) {
                EXPECT_TRUE(bodyList.rect().contains(rectIn(eye, &bodyList))) << "the eye of " << text.toStdString();
            }
            if (text != QString::fromStdString(componentName)) continue;
            auto* name = row->findChild<QLabel*>();
            EXPECT_TRUE(name->text().contains(QChar(0x2026))) << name->text().toStdString();
            // The shortened name must still be readable in full somewhere, and the tool tip is
            // that place.
            EXPECT_EQ(name->toolTip(), QString::fromStdString(componentName));
        }
    }

    // The sketch: the panel whole and clear of the plane's caption and the
    // solver's badge; the two dimension labels outside the plate and apart.
    QAction* xy = window->menuBar()->findChild<QAction*>("sketch.plane.0");
    ASSERT_TRUE(xy && xy->isEnabled());
    xy->trigger();
    // The labels are measured through the editor's transform, which is settled only after the
    // first centering; measuring earlier would use a plate not yet in its place.
    ASSERT_TRUE(waitFor([&] {
        return window->state()->isInSketchMode() && window->state()->editorState().hasPerformedInitialCentering();
    }));
    auto* canvas = window->findChild<SketchCanvasWidget*>("sketchCanvas");
    auto* panel = window->findChild<SketchVisibilityPanel*>("sketchVisibilityPanel");
    auto* caption = window->findChild<QLabel*>("sketchLabel");
    auto* badge = window->findChild<SolverStatusBadge*>("solverStatusBadge");
    ASSERT_TRUE(canvas && panel && caption && badge);
    // The window was left at 700 × 500 by the 3D checks, so this round first widens it to 1600 ×
    // 1000 and then narrows it again.
    for (const WindowSize& size : windowSizes) {
        SCOPED_TRACE(size.name().toStdString());
        resize(window, size);
        expectToolsWhole(window);
        QWidget* page = panel->parentWidget();
        int rowsHeight = 0;
        for (auto* name : panel->findChildren<QLabel*>("sketchVisibilityName")) {
            EXPECT_TRUE(name->isVisible()) << name->toolTip().toStdString();
            EXPECT_TRUE(panel->rect().contains(name->geometry())) << name->toolTip().toStdString();
            rowsHeight += name->height();
        }
        // The names' heights added up are the least the panel can need: three names of 20 ask for
        // 60. A lower panel would have its rows squeezed or overlapping.
        EXPECT_GE(panel->height(), rowsHeight);
        QRect captionText = rectIn(caption, page);
        // The label may be wider than its words, and its empty part may lie under a neighbour
        // without harm. Only the text and its margins count: 80 of text with a margin of 6 gives
        // 92.
        captionText.setWidth(caption->fontMetrics().horizontalAdvance(caption->text()) + 2 * caption->margin());
        expectInsideAndApart({{"the visibility panel", panel->geometry()},
                              {"the plane's caption", captionText},
                              {"the solver badge", rectIn(badge, page)}},
                             page->rect());

        const auto annotations = canvas->dimensionLabels().annotations();
        ASSERT_EQ(annotations.size(), 2u);
        const Transform& transform = window->state()->editorState().transform();
        const auto onCanvas = [&](Point2 p) {
            const Point2 screen = transform.applySketchToScreen(p);
            // The transform's y grows upwards and the widget's downwards, so y is turned over: on
            // a canvas 500 high, 120 becomes 380. The height is read at each call and so follows
            // the resizing.
            return QPointF(screen.x(), canvas->height() - screen.y());
        };
        // Built from the plate's upper left and lower right corners in the sketch; normalized puts
        // the corners in order, which the intersection tests below depend on.
        const QRectF plate = QRectF(onCanvas({0, 60}), onCanvas({100, 0})).normalized();
        const QRectF first = canvas->labelRect(annotations[0]);
        const QRectF second = canvas->labelRect(annotations[1]);
        EXPECT_FALSE(first.intersects(second)) << annotations[0].label << " lies on " << annotations[1].label;
        for (const QRectF& label : {first, second}) EXPECT_FALSE(label.intersects(plate));
        saveScreenShot("layout-" + size.name() + "-sketch");
    }
}

}  // namespace window_layout
