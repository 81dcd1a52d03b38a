/*
 * Exercises the widgets that lie over the 3D view: mouse gestures, the body list, the popover for
 * choosing among picked surfaces, and the icons they share. The gesture tests send mouse events to
 * a probe widget and compare the kinds it recorded, with their times. The body list tests change a
 * design or a scene model, refresh the panel and read its rows by object name and property; clicks
 * travel the other way, from the row to the scene model. The popover is fed ready-made candidates,
 * and the icons are checked by their pixels.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <memory>

#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/MeshValidationReport.hpp"
#include "ProfileBodies.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Scene3D/SurfacePickCandidate.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/Uuid.hpp"
#include "View3D/BodyListPanel.hpp"
#include "View3D/SurfacePickerPopover.hpp"
#include "View3D/SymbolIcon.hpp"
#include "View3D/ViewGestureDriver.hpp"

using namespace brenmoor;

namespace {

using GestureKind = ViewGestureRecognizer::Gesture::Kind;

// A plain widget whose mouse goes to a gesture driver; what it recognises is
// kept with the time it came.
class GestureProbe : public QWidget {
public:
    struct Seen {
        GestureKind kind;
        qint64 milliseconds;
    };
    // The callback writes to seen and reads clock. Both are declared before the driver, so they
    // are built before it and destroyed after it; moving the driver above them would break that.
    GestureProbe() : driver_([this](const auto& gesture) { seen.push_back({gesture.kind, clock.elapsed()}); }) {
        resize(200, 200);
        // Time counts from the construction of the probe, a little before the press. A recorded
        // time is thus never shorter than the time since the press, which suits the lower bounds
        // in the tests.
        clock.start();
    }
    std::vector<GestureKind> kinds() const {
        std::vector<GestureKind> result;
        for (const auto& s : seen) result.push_back(s.kind);
        return result;
    }
    std::vector<Seen> seen;
    QElapsedTimer clock;

protected:
    void mousePressEvent(QMouseEvent* event) override { driver_.press(*event); }
    // Qt delivers the second press of a quick pair as a double-click event in place of a press.
    // Without this forwarding the driver would miss that press.
    void mouseDoubleClickEvent(QMouseEvent* event) override { driver_.press(*event); }
    void mouseMoveEvent(QMouseEvent* event) override { driver_.move(*event); }
    void mouseReleaseEvent(QMouseEvent* event) override { driver_.release(*event); }

private:
    ViewGestureDriver driver_;
};

// The interval comes from the platform, so the tests derive their waits from it. With 400 ms, for
// example, gestureBound() is 4000 ms.
int doubleClickInterval() { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }

const QPoint probePoint(100, 100);

}  // namespace

// The driver's own clock times the gestures; the recogniser's deadlines are
// tested to the millisecond with a clock of the test's. Here a timer may run
// late on a loaded machine but never early, so the waits are for what the
// probe sees, bounded by ten times the double-click interval.
int gestureBound() { return 10 * doubleClickInterval(); }

TEST(ViewGestureDriver, ASingleClickFiresOnceTheDoubleClickIntervalPassed) {
    GestureProbe probe;
    QTest::mouseClick(&probe, Qt::LeftButton, {}, probePoint);
    // Right after the release nothing may be reported yet, for a second click could still turn
    // this one into a double click.
    EXPECT_TRUE(probe.seen.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !probe.seen.empty(); }, gestureBound()));
    ASSERT_EQ(probe.kinds(), (std::vector<GestureKind>{GestureKind::singleClick}));
    // Accepts a report up to 20 ms before the full interval.
    EXPECT_GE(probe.seen[0].milliseconds, doubleClickInterval() - 20);
}

TEST(ViewGestureDriver, ASecondClickMakesOneDoubleClickAndNoSingleClick) {
    GestureProbe probe;
    QTest::mouseClick(&probe, Qt::LeftButton, {}, probePoint);
    // The second click lands slightly off the first, as a hand would, and must still count as the
    // same place.
    QTest::mouseClick(&probe, Qt::LeftButton, {}, probePoint + QPoint(2, 1));
    QTest::qWait(doubleClickInterval() + 150);  // a single click would have come by now
    EXPECT_EQ(probe.kinds(), (std::vector<GestureKind>{GestureKind::doubleClick}));
}

TEST(ViewGestureDriver, AHeldPressIsOneLongPressAtFourTenthsOfASecondAndNoClick) {
    GestureProbe probe;
    QTest::mousePress(&probe, Qt::LeftButton, {}, probePoint);
    // It comes while the button is held, and once however long it is held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !probe.seen.empty(); }, gestureBound()));
    // Holding on for another 600 ms would reveal a long press that repeats. The wait after the
    // release does the same for a click that should not come.
    QTest::qWait(600);
    QTest::mouseRelease(&probe, Qt::LeftButton, {}, probePoint);
    QTest::qWait(doubleClickInterval() + 100);
    ASSERT_EQ(probe.kinds(), (std::vector<GestureKind>{GestureKind::longPress}));
    // The long press is due at 400 ms; 5 ms are allowed below it.
    EXPECT_GE(probe.seen[0].milliseconds, 395);
}

TEST(ViewGestureDriver, MovingNinePixelsBeforeTheLongPressDrags) {
    GestureProbe probe;
    QTest::mousePress(&probe, Qt::LeftButton, {}, probePoint);
    // Nine pixels are enough to turn the press into a drag, and this single move yields both the
    // begin and the first step.
    QTest::mouseMove(&probe, probePoint + QPoint(9, 0));
    // Longer than the 400 ms of a long press, so the button is held past that moment and the drag
    // must have ruled it out.
    QTest::qWait(600);
    QTest::mouseRelease(&probe, Qt::LeftButton, {}, probePoint + QPoint(9, 0));
    QTest::qWait(doubleClickInterval() + 100);
    EXPECT_EQ(probe.kinds(),
              (std::vector<GestureKind>{GestureKind::dragBegan, GestureKind::dragMoved, GestureKind::dragEnded}));
}

namespace {

// The body list over a design of its own.
class BodyListPanelWidgetTest : public ::testing::Test {
protected:
    // The panel needs the scene, and the scene needs the design, which exists already as a member
    // with an initializer. place() is given the size of an imagined view of 800 × 600, since the
    // panel has no parent here.
    void SetUp() override {
        scene_ = std::make_shared<SceneModel3D>(design_);
        panel_ = std::make_unique<BodyListPanel>(scene_);
        panel_->place({800, 600});
        panel_->show();
    }
    // Adds a 10 × 10 square extruded by 5 to the design and hands it back for further changes. The
    // tests call refresh() afterwards to have it listed.
    std::shared_ptr<ExtrudedBody> addBar(const std::string& name) {
        auto body = profilebodies::extrusion(
            design_, profilebodies::rectangle(0, 0, 10, 10), 5, ExtrusionDirection::positive, 0, name);
        design_->bodies().addBody(body);
        return body;
    }
    // The instance is called "Knob_1" for the component "Knob". The rows show the component's
    // name, so that is what the tests look up.
    void addComponent(const std::string& name) {
        design_->bodies().addBody(ComponentInstanceBody::create(
            Uuid(), name + "_1", name, std::nullopt, {}, {}, Eigen::Matrix4d::Identity()));
    }
    // Finds a row by its whole text among the visible ones. A row that is filtered out or folded
    // away thus counts as absent and gives null, as does a text that no row has.
    QWidget* row(const QString& text) const {
        for (QWidget* widget : panel_->findChildren<QWidget*>("bodyListRow")) {
            if (widget->property("rowText").toString() == text && widget->isVisible()) return widget;
        }
        return nullptr;
    }
    QStringList rowTexts() const {
        QStringList texts;
        for (QWidget* widget : panel_->findChildren<QWidget*>("bodyListRow")) {
            if (widget->isVisible()) texts << widget->property("rowText").toString();
        }
        return texts;
    }
    // Gives an empty string when the row or its eye is missing, so it can be polled while the rows
    // are being rebuilt.
    static QString eyeSymbol(QWidget* row) {
        auto* eye = row ? row->findChild<QToolButton*>("bodyListEye") : nullptr;
        return eye ? eye->property("symbol").toString() : QString();
    }

    std::shared_ptr<Design> design_ = Design::create();
    std::shared_ptr<SceneModel3D> scene_;
    std::unique_ptr<BodyListPanel> panel_;
};

}  // namespace

TEST_F(BodyListPanelWidgetTest, ListsThePlanesAndNoBodiesAtTheTopRight) {
    // Section headings and the "No bodies" note are rows like the others, so they appear in the
    // list, from top to bottom.
    EXPECT_EQ(rowTexts(), (QStringList{"Sketches", "XY Plane", "YZ Plane", "ZX Plane", "Bodies", "No bodies"}));
    EXPECT_EQ(panel_->width(), 168);
    // topRight() names the last column inside the panel: 800 - 8 - 1 = 791.
    EXPECT_EQ(panel_->geometry().topRight(), QPoint(800 - 8 - 1, 8));
    // A margin of 8 at the top and at the bottom takes 16 from the height of the view.
    EXPECT_LE(panel_->height(), 600 - 16);
}

TEST_F(BodyListPanelWidgetTest, EyesToggleThroughTheSceneModelAndFollowIt) {
    addBar("part");
    panel_->refresh();
    EXPECT_EQ(eyeSymbol(row("part")), "eye");
    QTest::mouseClick(row("part")->findChild<QToolButton*>("bodyListEye"), Qt::LeftButton);
    EXPECT_TRUE(scene_->hiddenBodyNames().contains("part"));
    // The panel follows the model's change after the turn.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The panel's update waits in the main queue, and this fixture installs nothing that
            // would run it, so each poll drains the queue itself.
            MainQueue::drain();
            return eyeSymbol(row("part")) == "eye.slash";
        },
        1000));
    QTest::mouseClick(row("YZ Plane")->findChild<QToolButton*>("bodyListEye"), Qt::LeftButton);
    // The planes are counted from 0 in the order XY, YZ, ZX, so YZ is 1.
    EXPECT_EQ(scene_->visibility().hiddenPlaneIndices(), (std::set<std::int64_t>{1}));
}

TEST_F(BodyListPanelWidgetTest, ClickingANameSelectsTheBodyAndControlClickingAddsOne) {
    addBar("part");
    addBar("plate");
    panel_->refresh();
    // Looks the row up anew for each click, as a selection may rebuild the rows. The click goes to
    // the label, not the row, because it is the name that selects.
    const auto clickName = [&](const QString& name, Qt::KeyboardModifiers modifiers) {
        QWidget* bodyRow = row(name);
        ASSERT_TRUE(bodyRow);
        QTest::mouseClick(bodyRow->findChild<QLabel*>(), Qt::LeftButton, modifiers);
    };
    using Names = std::vector<std::string>;
    clickName("plate", Qt::NoModifier);
    EXPECT_EQ(scene_->selectedBodyNames(), (Names{"plate"}));
    clickName("part", Qt::ControlModifier);
    // The names stand in the order of selection, not of the design: "part" was added to the design
    // first but comes second here.
    EXPECT_EQ(scene_->selectedBodyNames(), (Names{"plate", "part"}));
    // The eye still shows and hides without selecting.
    QTest::mouseClick(row("plate")->findChild<QToolButton*>("bodyListEye"), Qt::LeftButton);
    EXPECT_EQ(scene_->selectedBodyNames(), (Names{"plate", "part"}));
    EXPECT_TRUE(scene_->hiddenBodyNames().contains("plate"));
}

TEST_F(BodyListPanelWidgetTest, WarnsOfBrokenMeshesWithTheSummaryAsTooltip) {
    // The report's numbers are the count of connected pieces, of boundary edges and of
    // non-manifold edges. One piece with no such edges, {1, 0, 0}, is the sound case, and each
    // case after it spoils exactly one number.
    struct Case {
        const char* name;
        std::optional<MeshValidationReport> report;
    };
    const Case cases[] = {{"none", std::nullopt},
                          {"sound", MeshValidationReport{1, 0, 0}},
                          {"pieces", MeshValidationReport{2, 0, 0}},
                          {"open", MeshValidationReport{1, 3, 0}},
                          {"nonManifold", MeshValidationReport{1, 0, 1}}};
    for (const auto& c : cases) addBar(c.name)->setMeshValidation(c.report);
    panel_->refresh();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* bodyRow = row(c.name);
        ASSERT_TRUE(bodyRow);
        auto* warning = bodyRow->findChild<QLabel*>("bodyListWarning");
        // A body without a report must not warn: not validated is not the same as broken.
        const bool warns = c.report && (c.report->componentCount > 1 || c.report->boundaryEdgeCount > 0 ||
                                        c.report->nonManifoldEdgeCount > 0);
        // Checks both directions, a missing warning and a needless one. Only rows that do warn go
        // on to the tooltip check.
        ASSERT_EQ(warning != nullptr, warns);
        if (!warning) continue;
        EXPECT_EQ(warning->toolTip().toStdString(), c.report->summary());
        EXPECT_EQ(warning->property("symbol").toString(), "exclamationmark.triangle.fill");
    }
}

TEST_F(BodyListPanelWidgetTest, TheFilterFieldShowsAboveFiveComponentsAndFiltersThem) {
    // Five components are the most that go without a filter field; the sixth brings it.
    for (const char* name : {"Bolt", "Frame", "Gear", "Hinge", "Knob"}) addComponent(name);
    panel_->refresh();
    EXPECT_FALSE(panel_->findChild<QLineEdit*>("bodyListFilter"));
    EXPECT_TRUE(row("Knob"));
    addComponent("Lamp");
    panel_->refresh();
    auto* filter = panel_->findChild<QLineEdit*>("bodyListFilter");
    ASSERT_TRUE(filter);
    EXPECT_TRUE(filter->isVisible());
    // The clear button exists from the start but stays hidden while the field is empty.
    EXPECT_FALSE(panel_->findChild<QToolButton*>("bodyListFilterClear")->isVisible());
    // The leading space and the capitals must not matter: " GEA" still finds "Gear".
    QTest::keyClicks(filter, " GEA");
    EXPECT_TRUE(row("Gear"));
    EXPECT_FALSE(row("Bolt"));
    // Typing keeps the field across the rebuilds.
    EXPECT_EQ(panel_->findChild<QLineEdit*>("bodyListFilter"), filter);
    // Clearing the text brings back the rows it had filtered out.
    QTest::mouseClick(panel_->findChild<QToolButton*>("bodyListFilterClear"), Qt::LeftButton);
    EXPECT_TRUE(row("Bolt"));
}

// A component and a body with 60-character names: the names shorten in the
// middle with the whole name as tooltip, and every eye, the sections' show
// and hide-all eyes included, stays within the panel.
TEST_F(BodyListPanelWidgetTest, LongNamesShortenInTheMiddleAndKeepTheEyesInThePanel) {
    const std::string component = "screw_boss_8p0_2p5_12p0_with_a_long_descriptive_name_abcdefg";
    const std::string body = "base_plate_100x60_with_ten_by_six_holes_for_the_screw_bosses";
    // Guards the test data, so that an edit to the names cannot quietly make them short enough to
    // fit.
    ASSERT_EQ(component.size(), 60u);
    ASSERT_EQ(body.size(), 60u);
    addComponent(component);
    addBar(body);
    panel_->refresh();
    // An eye's own position is relative to its row, so it is mapped to the panel before the
    // comparison. Hidden eyes do not count, but a panel with no eyes at all fails.
    const auto eyesInside = [&] {
        const auto eyes = panel_->findChildren<QToolButton*>("bodyListEye");
        return !eyes.empty() && std::all_of(eyes.begin(), eyes.end(), [&](QToolButton* eye) {
            return !eye->isVisible() || panel_->rect().contains(QRect(eye->mapTo(panel_.get(), QPoint()), eye->size()));
        });
    };
    EXPECT_TRUE(QTest::qWaitFor(eyesInside, 5000));
    // Long names must not widen the panel: it has the same 168 as with short ones.
    EXPECT_EQ(panel_->width(), 168);
    for (const std::string& name : {component, body}) {
        SCOPED_TRACE(name);
        QWidget* nameRow = row(QString::fromStdString(name));
        ASSERT_TRUE(nameRow);
        EXPECT_TRUE(nameRow->findChild<QToolButton*>("bodyListEye")->isVisible());
        auto* label = nameRow->findChild<QLabel*>();
        ASSERT_TRUE(label);
        // U+2026 is the ellipsis that stands for the part cut out.
        EXPECT_TRUE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
        // The first three and the last two characters must survive, "scr" and "fg" for the
        // component. That rules out a cut at either end.
        EXPECT_TRUE(label->text().startsWith(QString::fromStdString(name.substr(0, 3))));
        EXPECT_TRUE(label->text().endsWith(QString::fromStdString(name.substr(name.size() - 2))));
        EXPECT_EQ(label->toolTip(), QString::fromStdString(name));
    }
    // Names that fit stay whole.
    for (const QString& plane : {QString("XY Plane"), QString("ZX Plane")}) {
        auto* label = row(plane)->findChild<QLabel*>();
        EXPECT_EQ(label->text(), plane);
    }
    // The Components heading is there because a component was added; a design without one does not
    // list it.
    for (const QString& header : {QString("Sketches"), QString("Bodies"), QString("Components")}) {
        QWidget* headerRow = row(header);
        ASSERT_TRUE(headerRow) << header.toStdString();
        EXPECT_TRUE(headerRow->findChild<QToolButton*>("bodyListEye")->isVisible());
    }
}

// In a small view the list folds to its title row, whose chevron opens it
// again; the user's choice then outlasts a larger view. The panel lies over
// a view, as in the window.
TEST_F(BodyListPanelWidgetTest, FoldsToItsTitleInASmallViewAndOpensOnTheChevron) {
    QWidget view;
    view.resize(800, 600);
    // A panel of its own, owned by the view, apart from the fixture's panel_. The row helpers
    // above search panel_, hence the local shownRows.
    auto* panel = new BodyListPanel(scene_, &view);
    panel->place(view.size());
    view.show();
    const auto shownRows = [panel] {
        QStringList texts;
        for (QWidget* widget : panel->findChildren<QWidget*>("bodyListRow")) {
            if (widget->isVisible()) texts << widget->property("rowText").toString();
        }
        return texts;
    };
    const QStringList allRows{"Sketches", "XY Plane", "YZ Plane", "ZX Plane", "Bodies", "No bodies"};
    auto* fold = panel->findChild<QToolButton*>("bodyListFold");
    auto* title = panel->findChild<QWidget*>("bodyListTitle");
    ASSERT_TRUE(fold && title);
    const int openHeight = panel->height();
    // The open list must be clearly taller than its title, or the folded height checked below
    // would prove nothing.
    EXPECT_GT(openHeight, title->sizeHint().height() + 40);
    EXPECT_EQ(shownRows(), allRows);
    EXPECT_EQ(fold->toolTip(), "Hide body list");

    view.resize(340, 410);
    // The new size is handed to the panel after each resize of the view, and it is this call that
    // decides on folding.
    panel->place(view.size());
    EXPECT_TRUE(shownRows().isEmpty()) << shownRows().join(", ").toStdString();
    // Folded, nothing but the title row is left, at its natural height.
    EXPECT_EQ(panel->height(), title->sizeHint().height());
    EXPECT_EQ(panel->geometry().topRight(), QPoint(340 - 8 - 1, 8));
    EXPECT_EQ(fold->toolTip(), "Show body list");

    // Opens the list although the view is still small. It must then keep within the view's height
    // less both margins: 410 - 16 = 394.
    QTest::mouseClick(fold, Qt::LeftButton);
    EXPECT_EQ(shownRows(), allRows);
    EXPECT_LE(panel->height(), 410 - 16);
    view.resize(800, 600);
    panel->place(view.size());
    // Back at the first size, the list has its first height again, so neither the folding nor the
    // opening left a trace in the layout.
    EXPECT_EQ(panel->height(), openHeight);
    // A click on the title's words folds it as the chevron does.
    QTest::mouseClick(title, Qt::LeftButton, Qt::NoModifier, QPoint(title->width() / 2, title->height() / 2));
    EXPECT_TRUE(shownRows().isEmpty());
}

namespace {

// One candidate of each kind, body first. Tests take the face alone with index 1, so the order
// matters.
std::vector<SurfacePickCandidate> pickerCandidates() {
    SurfacePickCandidate body{.id = 0,
                              .kind = SurfacePickCandidate::Body{"Bracket"},
                              .title = "Bracket",
                              .subtitle = "Select body",
                              .highlightTriangles = {}};
    SurfacePickCandidate face{.id = 1,
                              .kind = SurfacePickCandidate::Face{"Bracket", {}},
                              .title = "Bracket · top face",
                              .subtitle = "New sketch plane",
                              .highlightTriangles = {}};
    return {body, face};
}

// Labels that show only an icon have no text and are skipped, so the list holds just the words in
// reading order.
QStringList pickerTexts(const SurfacePickerPopover& popover) {
    QStringList texts;
    for (auto* label : popover.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) texts << label->text();
    }
    return texts;
}

}  // namespace

TEST(SurfacePickerPopover, ListsBodiesThenFacesUnderTheirHeadersTwoHundredFiftyWide) {
    SurfacePickerPopover popover(pickerCandidates());
    popover.popUpAt({300, 300});
    EXPECT_EQ(popover.width(), 250);
    EXPECT_TRUE(popover.windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(pickerTexts(popover),
              (QStringList{"BODIES", "Bracket", "Select body", "FACES — SELECT, THEN “NEW SKETCH FROM SELECTED AREA”",
                           "Bracket · top face", "New sketch plane"}));
    // The divider separates the two groups, so it is there only when both have rows.
    EXPECT_TRUE(popover.findChild<QFrame*>("surfacePickerDivider"));

    // With only a face there is no body heading either, and the list begins with the one for
    // faces.
    SurfacePickerPopover facesOnly({pickerCandidates()[1]});
    EXPECT_FALSE(facesOnly.findChild<QFrame*>("surfacePickerDivider"));
    EXPECT_EQ(pickerTexts(facesOnly).first(), "FACES — SELECT, THEN “NEW SKETCH FROM SELECTED AREA”");
}

TEST(SurfacePickerPopover, AClickAnywhereInARowPicksItAndClosesThePopover) {
    auto* popover = new SurfacePickerPopover(pickerCandidates());
    std::optional<std::string> pickedFace;
    bool closed = false;
    // The face's title is kept as a sign of which candidate was handed over. Both callbacks are in
    // place before the popover is shown.
    popover->onPickFace = [&](const SurfacePickCandidate& candidate) { pickedFace = candidate.title; };
    popover->onClosed = [&] { closed = true; };
    popover->popUpAt({300, 300});
    // Rows follow the order of the candidates, so index 1 is the face.
    QWidget* faceRow = popover->findChildren<QWidget*>("surfacePickerRow").at(1);
    // The empty space at the row's right end.
    QTest::mouseClick(faceRow, Qt::LeftButton, {}, QPoint(faceRow->width() - 3, faceRow->height() / 2));
    EXPECT_EQ(pickedFace, "Bracket · top face");
    EXPECT_TRUE(closed);
}

TEST(SymbolIcon, EverySymbolOfThePanelAndPickerIsDrawnAndTheEyesDiffer) {
    const char* names[] = {"eye",
                           "eye.slash",
                           "exclamationmark.triangle.fill",
                           "chevron.down",
                           "chevron.right",
                           "magnifyingglass",
                           "xmark.circle.fill",
                           "smallcircle.filled.circle",
                           "cube",
                           "square.on.square"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(SymbolIcon::isKnown(name));
        // Being known does not prove that anything is drawn, so the icon is rendered at 16 pixels
        // in black and examined.
        const QImage image = SymbolIcon::icon(name, Qt::black).pixmap(16).toImage();
        bool inked = false;
        // The search ends at the first pixel that is not fully transparent; one is enough to tell
        // the symbol from an empty picture.
        for (int y = 0; y < image.height() && !inked; ++y)
            for (int x = 0; x < image.width() && !inked; ++x) inked = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(inked);
    }
    // The two eyes tell shown from hidden in the lists, so they must not look alike.
    EXPECT_NE(SymbolIcon::icon("eye", Qt::black).pixmap(16).toImage(),
              SymbolIcon::icon("eye.slash", Qt::black).pixmap(16).toImage());
}
