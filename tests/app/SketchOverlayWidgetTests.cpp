/*
 * Checks the widgets that float over the sketch canvas: the solver badge at the bottom left and
 * the visibility panel at the top right. Most tests put one of them on a plain host widget with a
 * real sketch model behind it, then feed it diagnostics, clicks or model changes and read back its
 * labels, symbol properties and geometry. The last test uses a real canvas, where diagnostics
 * arrive from the model itself. Updates may come through the Qt event loop, so the tests wait for
 * a condition wherever a change is not immediate.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <memory>
#include <utility>

#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Design/SketchDiagnostics.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchCanvas/SketchBusyOverlay.hpp"
#include "SketchCanvas/SketchCanvasPainter.hpp"
#include "SketchCanvas/SketchCanvasWidget.hpp"
#include "SketchCanvas/SketchVisibilityPanel.hpp"
#include "SketchCanvas/SolverStatusBadge.hpp"
#include "SketchCanvasHarness.hpp"
#include "SketchDiagnosticsFixture.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SketchView/SketchVisibilityModel.hpp"

using namespace brenmoor;

namespace sketch_overlays {

// The badge and the panel over a plain 800 × 600 host, as over the canvas.
class SketchOverlayTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    // The visibility model is built from this model, and this one from the design, so the three
    // members must stay in this order.
    std::shared_ptr<SketchModel> model =
        SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("overlay test meshing", 1));
    std::shared_ptr<SketchVisibilityModel> visibility = SketchVisibilityModel::create(model);
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();

    void SetUp() override {
        // Comes before any widget is made, so that work posted to the main queue reaches Qt's
        // event loop during the test.
        canvastest::postToQtLoop();
        host->resize(800, 600);
        host->show();
    }
    void TearDown() override {
        // The host goes first and takes its child widgets with it while the models they read still
        // exist. Only then is the poster taken away and the rest of the queue drained, so no work
        // is left over for the next test.
        host.reset();
        QTest::qWait(1);
        MainQueue::setPoster({});
        MainQueue::drain();
    }
};

TEST_F(SketchOverlayTest, TheBadgeShowsTheVerdictInItsColourInTheBottomLeftCorner) {
    // Owned by the host, like each badge and panel made with new in these tests.
    auto* badge = new SolverStatusBadge(model, host.get());
    EXPECT_FALSE(badge->isVisible()) << "no diagnostics, no empty capsule";
    struct Case {
        std::optional<SketchDiagnostics::Classification> verdict;
        const char* title;
        SketchCanvasColor color;
    };
    // Only a count of 1 takes the singular, so 0 reads "0 DOFs free". That case also stays blue:
    // the colour follows the kind of verdict, not the number. The last case has no verdict and
    // comes after visible ones, so it proves that the badge hides again.
    const Case cases[] = {
        {SketchDiagnostics::UnderConstrained{1}, "1 DOF free", SketchCanvasColor::blue},
        {SketchDiagnostics::UnderConstrained{2}, "2 DOFs free", SketchCanvasColor::blue},
        {SketchDiagnostics::UnderConstrained{0}, "0 DOFs free", SketchCanvasColor::blue},
        {SketchDiagnostics::NoConstraints{}, "No constraints", SketchCanvasColor::gray},
        {SketchDiagnostics::WellConstrained{}, "Fully constrained", SketchCanvasColor::green},
        {SketchDiagnostics::Conflicting{}, "Conflicting constraints", SketchCanvasColor::red},
        {std::nullopt, "", SketchCanvasColor::gray},
    };
    for (const auto& c : cases) {
        std::optional<SketchDiagnostics> diagnostics;
        if (c.verdict) diagnostics = badgeDiagnostics(*c.verdict);
        badge->setDiagnostics(diagnostics);
        EXPECT_EQ(badge->isVisible(), c.verdict.has_value()) << c.title;
        EXPECT_EQ(badge->title(), QString(c.title));
        // A hidden badge has no colour or place worth checking.
        if (!c.verdict) continue;
        EXPECT_EQ(badge->verdictColor(), SketchCanvasPainter::color(c.color, false)) << c.title;
        EXPECT_EQ(badge->x(), 10) << c.title;
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. In a host 600 high
        // the badge's lower edge lies at 590.
        EXPECT_EQ(badge->geometry().bottom() + 1, 600 - 10) << c.title;
        // The capsule holds the whole text.
        EXPECT_GT(badge->width(), badge->fontMetrics().horizontalAdvance(badge->title())) << c.title;
    }
    EXPECT_EQ(badge->toolTip(), QString::fromUtf8("Constraint system status — click for details"));

    badge->setDiagnostics(badgeDiagnostics(SketchDiagnostics::NoConstraints{}));
    // The last case hid the badge, so it is given a verdict again first. Nobody tells the badge of
    // the new size: it has to follow its host, here to a lower edge at 290.
    host->resize(500, 300);
    EXPECT_EQ(badge->x(), 10);
    EXPECT_EQ(badge->geometry().bottom() + 1, 300 - 10);
}

// Collects label texts at any depth below the parent. Without a name it takes all labels; with
// one, only those that bear it as object name.
std::vector<QString> overlayTexts(const QWidget& parent, const char* name = nullptr) {
    std::vector<QString> texts;
    const auto labels = name ? parent.findChildren<QLabel*>(name) : parent.findChildren<QLabel*>();
    for (const QLabel* label : labels) texts.push_back(label->text());
    return texts;
}

// The expected texts hold characters such as the long dash, so the literal is read as UTF-8.
bool overlayHas(const std::vector<QString>& texts, const char* text) {
    return std::find(texts.begin(), texts.end(), QString::fromUtf8(text)) != texts.end();
}

TEST_F(SketchOverlayTest, AClickOpensTheCountsAndIssuesAndASecondClosesThem) {
    // Numbers written with the default locale would read "1,2e-02" here, so the expected "err
    // 1.2e-02" proves that the errors ignore it. The default is process-wide and is put back at
    // the end for the tests that follow.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));  // a decimal comma
    auto* badge = new SolverStatusBadge(model, host.get());
    SketchDiagnostics diagnostics = badgeDiagnostics(SketchDiagnostics::Conflicting{}, 4, 10, 8);
    // The errors are shown with two significant digits: 0.0123 becomes 1.2e-02 and 2.5 becomes
    // 2.5e+00.
    diagnostics.worstConstraints = {{1, "distance(p1,p2)", 0.0123}, {2, "horizontal(l1)", 2.5}};
    badge->setDiagnostics(diagnostics);
    QTest::mouseClick(badge, Qt::LeftButton, {}, badge->rect().center());
    ASSERT_NE(badge->details(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return badge->details()->isVisible(); }, 5000));
    const auto texts = overlayTexts(*badge->details());
    for (const char* expected :
         {"Conflicting constraints", "Free variables", "Constraint equations", "Independent equations",
          "Remaining DOFs", "Redundant equations", "Unsatisfied constraints", "distance(p1,p2)", "err 1.2e-02",
          "err 2.5e+00", "These constraints cannot all be satisfied — remove or relax one of them."}) {
        EXPECT_TRUE(overlayHas(texts, expected)) << expected;
    }
    // Remaining DOFs never below 0.
    EXPECT_EQ(overlayTexts(*badge->details(), "solverStatusCount"), (std::vector<QString>{"4", "10", "8", "0", "2"}));

    // While open, the details follow the diagnostics.
    diagnostics = badgeDiagnostics(SketchDiagnostics::NoConstraints{}, 6, 8, 8);
    badge->setDiagnostics(diagnostics);
    // The details are asked for again after each change instead of being kept in a pointer, as an
    // update may replace them.
    ASSERT_NE(badge->details(), nullptr);
    EXPECT_TRUE(badge->details()->isVisible());
    const auto calm = overlayTexts(*badge->details());
    EXPECT_TRUE(overlayHas(calm, "No constraints"));
    EXPECT_FALSE(overlayHas(calm, "Redundant equations"));
    EXPECT_FALSE(overlayHas(calm, "Unsatisfied constraints"));
    // Now 8 equations are all independent, so the redundant row is left out and four counts remain
    // instead of five.
    EXPECT_EQ(overlayTexts(*badge->details(), "solverStatusCount"), (std::vector<QString>{"6", "8", "8", "0"}));

    // The second click on the badge closes them, and a third opens them again.
    QTest::mouseClick(badge, Qt::LeftButton, {}, badge->rect().center());
    // Details that are gone and details that are merely hidden both count as closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !badge->details() || !badge->details()->isVisible(); }, 5000));
    // A popup can close on the press of a click and be opened again by the rest of the same click.
    // The extra wait shows that it stays closed.
    QTest::qWait(20);
    EXPECT_FALSE(badge->details() && badge->details()->isVisible());
    QTest::mouseClick(badge, Qt::LeftButton, {}, badge->rect().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return badge->details() && badge->details()->isVisible(); }, 5000));
    QLocale::setDefault(QLocale::c());
}

// Reads the symbol names that the widgets keep in a property, so the tests need not compare
// pixels. A widget without that property gives an empty string.
std::vector<QString> overlaySymbols(const QWidget& panel, const char* name) {
    std::vector<QString> symbols;
    for (const QWidget* widget : panel.findChildren<QWidget*>(name)) {
        symbols.push_back(widget->property("symbol").toString());
    }
    return symbols;
}

// Gives the widget only if exactly one has this name. None and several both give null, so a row
// listed twice fails the test as a missing one does.
template <typename Widget>
Widget* overlayOnly(const QWidget& panel, const char* name) {
    const auto found = panel.findChildren<Widget*>(name);
    return found.size() == 1 ? found[0] : nullptr;
}

TEST_F(SketchOverlayTest, ThePanelListsSketchesAndBodiesAndItsEyesReachTheModel) {
    std::vector<std::string> bodies;
    // The panel gets a function, not a list: the test changes the captured vector and calls
    // refresh() to have it read anew.
    auto* panel = new SketchVisibilityPanel(
        visibility, [&] { return bodies; }, host.get());
    const int planes = static_cast<int>(model->sketchStore().sketchNames().size());
    ASSERT_GE(planes, 2);
    ASSERT_EQ(model->currentSketchIndex(), 0);
    EXPECT_EQ(
        overlayTexts(*panel, "sketchVisibilityName")[0], QString::fromStdString(model->sketchStore().sketchNames()[0]));
    // The current sketch: a grey eye that does nothing.
    EXPECT_EQ(overlaySymbols(*panel, "sketchVisibilityCurrentEye"), (std::vector<QString>{"eye"}));
    // Each plane but the current one has a working eye, and all of them start hidden.
    EXPECT_EQ(overlaySymbols(*panel, "sketchVisibilitySketchEye"),
              std::vector<QString>(static_cast<std::size_t>(planes - 1), "eye.slash"));
    EXPECT_EQ(overlayTexts(*panel, "sketchVisibilityNoBodies"), (std::vector<QString>{"No bodies"}));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->width(), 140);
    // right() is the last column inside, so the panel ends at 792 in a host 800 wide, 8 short of
    // the edge. After the resize to 600 it must end at 592 without being told.
    EXPECT_EQ(panel->geometry().right() + 1, 800 - 8);
    EXPECT_EQ(panel->y(), 8);
    host->resize(600, 500);
    EXPECT_EQ(panel->geometry().right() + 1, 600 - 8);
    EXPECT_EQ(panel->y(), 8);

    // The eye of the second plane shows it, and a second click hides it.
    QTest::mouseClick(panel->findChildren<QToolButton*>("sketchVisibilitySketchEye")[0], Qt::LeftButton);
    // The current sketch, index 0, has an eye of another name, so the first eye found here belongs
    // to index 1.
    EXPECT_EQ(visibility->visibleSketchIndices(), (std::set<int>{1}));
    EXPECT_EQ(overlaySymbols(*panel, "sketchVisibilitySketchEye")[0], QString("eye"));
    QTest::qWait(1);  // the old rows go once the loop runs
    QTest::mouseClick(panel->findChildren<QToolButton*>("sketchVisibilitySketchEye")[0], Qt::LeftButton);
    EXPECT_TRUE(visibility->visibleSketchIndices().empty());
    EXPECT_EQ(overlaySymbols(*panel, "sketchVisibilitySketchEye")[0], QString("eye.slash"));

    // A body without a field yet: shown at once, with no outline to wait for.
    bodies = {"plate"};
    // Changing the vector alone is not seen by the panel; the body row appears with this call.
    panel->refresh();
    ASSERT_NE(overlayOnly<QToolButton>(*panel, "sketchVisibilityBodyEye"), nullptr);
    EXPECT_TRUE(overlayTexts(*panel, "sketchVisibilityNoBodies").empty());
    QTest::mouseClick(overlayOnly<QToolButton>(*panel, "sketchVisibilityBodyEye"), Qt::LeftButton);
    EXPECT_EQ(visibility->visibleBodyNames(), (std::set<std::string>{"plate"}));
    EXPECT_EQ(overlaySymbols(*panel, "sketchVisibilityBodyEye"), (std::vector<QString>{"eye"}));
    EXPECT_TRUE(panel->findChildren<QProgressBar*>("sketchVisibilityProgress").empty());
}

TEST_F(SketchOverlayTest, ThePanelFollowsTheModelAndCutsLongNamesToOneLine) {
    // Eighty of a wide letter cannot fit in a panel 140 wide, whatever the font of the platform.
    const std::string longName(80, 'w');
    std::vector<std::string> bodies = {longName};
    auto* panel = new SketchVisibilityPanel(
        visibility, [&] { return bodies; }, host.get());
    // Another plane made current elsewhere: the panel reads it on the model's change.
    model->planes().setCurrentSketchIndex(1);
    // With plane 1 current, plane 0 becomes the first of the switchable eyes, and this makes it
    // visible. The wait below looks for exactly that pair of changes.
    visibility->toggleSketch(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !overlaySymbols(*panel, "sketchVisibilityCurrentEye").empty() &&
                   overlaySymbols(*panel, "sketchVisibilitySketchEye")[0] == "eye";
        },
        5000));
    const auto names = overlayTexts(*panel, "sketchVisibilityName");
    ASSERT_EQ(names.size(), model->sketchStore().sketchNames().size() + 1);
    // Bodies are listed after the sketches, so the last name is the long one.
    const QLabel* body = panel->findChildren<QLabel*>("sketchVisibilityName").back();
    EXPECT_NE(body->text(), QString::fromStdString(longName));
    EXPECT_LE(body->geometry().right(), panel->width());
    EXPECT_EQ(body->toolTip(), QString::fromStdString(longName));
}

// The panel keeps every row within it, as high as its rows, whether its
// rows were made while its page was hidden (as the sketch editor's is while
// the window shows the 3D view) and the page shows later, or made again
// while it shows (a body added by an extrusion in the sketch editor).
TEST_F(SketchOverlayTest, ThePanelHoldsAllItsRowsWhenTheyAreMadeAgain) {
    enum class Rebuilt { withThePanel, whileHidden, whileShown };
    const std::pair<Rebuilt, const char*> cases[] = {{Rebuilt::withThePanel, "made with the panel"},
                                                     {Rebuilt::whileHidden, "made again while hidden"},
                                                     {Rebuilt::whileShown, "made again while shown"}};
    for (const auto& [rebuilt, title] : cases) {
        SCOPED_TRACE(title);
        std::vector<std::string> bodies = {"plate", "block"};
        // Each case gets its own page and panel, which go at the end of the round, so no rows
        // carry over to the next case.
        auto page = std::make_unique<QWidget>(host.get());
        // Hidden before the panel is made, so that its first rows are built while nothing is on
        // screen.
        page->hide();
        page->setGeometry(0, 0, 700, 500);
        auto* panel = new SketchVisibilityPanel(
            visibility, [&] { return bodies; }, page.get());
        if (rebuilt == Rebuilt::whileHidden) {
            bodies.push_back("part");
            panel->refresh();
        }
        page->show();
        const auto names = [&] { return panel->findChildren<QLabel*>("sketchVisibilityName"); };
        // all_of is true for an empty list, so a panel without rows must be ruled out first.
        const auto allShown = [&] {
            const auto shown = names();
            return !shown.empty() &&
                   std::all_of(shown.begin(), shown.end(), [](QLabel* name) { return name->isVisible(); });
        };
        ASSERT_TRUE(QTest::qWaitFor(allShown, 5000));
        if (rebuilt == Rebuilt::whileShown) {
            bodies.push_back("part");
            panel->refresh();
            ASSERT_TRUE(QTest::qWaitFor(allShown, 5000));
        }
        // The exact number also shows that no rows from before a refresh are left: two bodies in
        // the first case, three in the others.
        ASSERT_EQ(names().size(), model->sketchStore().sketchNames().size() + bodies.size());
        // Each name whole, inside the panel, and on a line of its own.
        int rowsHeight = 0;
        // A default QRect has its bottom at -1, so the first name passes the order check as long
        // as it starts at 0 or lower down.
        QRect previous;
        for (QLabel* name : names()) {
            SCOPED_TRACE(name->text().toStdString());
            EXPECT_GE(name->height(), name->sizeHint().height());
            EXPECT_TRUE(panel->rect().contains(name->geometry()));
            EXPECT_GE(name->geometry().top(), previous.bottom());
            previous = name->geometry();
            // The names' heights alone are a lower bound for the panel, since spacing and headings
            // only add to them.
            rowsHeight += name->sizeHint().height();
        }
        EXPECT_GE(panel->height(), rowsHeight);
        // Measured against the page, 700 wide, and not against the host of 800.
        EXPECT_EQ(panel->geometry().right() + 1, 700 - 8);
    }
}

// The badge as the canvas lays it: following the model's published
// diagnostics, and under the busy overlay while the model works.
TEST(SketchCanvasBadgeTest, FollowsTheModelsDiagnosticsAndGivesWayToTheBusyOverlay) {
    auto design = Design::create();
    auto model = SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("badge test meshing", 1));
    auto editor = std::make_shared<SketchEditorState>(model);
    SketchMode mode = SketchMode::drawLine;
    canvastest::postToQtLoop();
    auto canvas = canvastest::shownCanvas(editor, mode);
    auto* badge = canvas->findChild<SolverStatusBadge*>();
    ASSERT_NE(badge, nullptr);
    EXPECT_FALSE(badge->isVisible());

    // In drawLine mode one click already adds a whole line, which gives the solver something to
    // diagnose.
    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, QPoint(400, 200));
    ASSERT_EQ(model->lines().size(), 1u);
    // The verdict is not there when this call returns, hence the wait for the badge.
    model->solving().refreshSketchDiagnostics();
    ASSERT_TRUE(QTest::qWaitFor([&] { return badge->isVisible(); }, 5000));
    // bottomLeft() gives the last row inside the badge, so in a canvas 600 high it is 589.
    EXPECT_EQ(badge->geometry().bottomLeft(), QPoint(10, 600 - 10 - 1));
    // A free line in the plane: two points of two coordinates each.
    EXPECT_EQ(badge->title(), QString("4 DOFs free"));

    model->replay().setReplayingScript(true);
    // The flag is announced through the model's change signal, and the overlay then appears in a
    // later turn of the event loop.
    model->didChange.markChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->busyOverlay().isVisible(); }, 5000));
    // childAt() gives the topmost visible child at a point. Anything but the badge there means
    // that the overlay covers it.
    EXPECT_NE(canvas->childAt(badge->geometry().center()), badge);
    // The work flag is taken back before the canvas closes, so that it does not close in the busy
    // state.
    model->replay().setReplayingScript(false);
    canvastest::closeCanvas(canvas);
}

}  // namespace sketch_overlays
