/*
 * Checks what a sketch's solver badge shows for given diagnostics, and how the visibility panel's
 * eyes react to toggling. The badge tests pass prepared diagnostics to
 * SolverStatusBadgeModel::make and compare the finished titles, colours, count rows and issue
 * rows. The panel test builds a design and a sketch model, then lets two panels share one
 * visibility model, so a toggle made through a panel is read back both from the panel's rows and
 * from the model itself.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Design/SketchDiagnostics.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchDiagnosticsFixture.hpp"
#include "SketchView/SketchVisibilityModel.hpp"
#include "SketchView/SketchVisibilityPanelModel.hpp"
#include "SketchView/SolverStatusBadgeModel.hpp"

using namespace brenmoor;

namespace {

using Badge = SolverStatusBadgeModel;
using Rows = std::vector<Badge::CountRow>;

TEST(SolverStatusBadgeTest, TheVerdictNamesTheFreedomsLeftOrTheStateInItsColour) {
    struct Case {
        SketchDiagnostics::Classification verdict;
        std::string title;
        SketchCanvasColor color;
    };
    // Only a count of one takes the singular. A count of zero reads as a plural and stays blue:
    // the kind of verdict picks the colour, not its number.
    const std::vector<Case> cases{
        {SketchDiagnostics::UnderConstrained{1}, "1 DOF free", SketchCanvasColor::blue},
        {SketchDiagnostics::UnderConstrained{2}, "2 DOFs free", SketchCanvasColor::blue},
        {SketchDiagnostics::UnderConstrained{0}, "0 DOFs free", SketchCanvasColor::blue},
        {SketchDiagnostics::NoConstraints{}, "No constraints", SketchCanvasColor::gray},
        {SketchDiagnostics::WellConstrained{}, "Fully constrained", SketchCanvasColor::green},
        {SketchDiagnostics::Conflicting{}, "Conflicting constraints", SketchCanvasColor::red},
    };
    for (const auto& c : cases) {
        // The count is the verdict's own, whatever the other figures say.
        const auto badge = Badge::make(badgeDiagnostics(c.verdict, 9, 1, 1));
        EXPECT_EQ(badge.title, c.title);
        EXPECT_EQ(badge.color, c.color) << c.title;
    }
    // The empty optional needs its type spelled out to reach the form of make that can answer with
    // no badge; plain diagnostics give a badge directly.
    EXPECT_FALSE(Badge::make(std::optional<SketchDiagnostics>()).has_value()) << "no diagnostics, no badge";
}

TEST(SolverStatusBadgeTest, TheDetailsCountWithoutNegativesAndListRedundancyOnlyWhenThere) {
    // The figures are variables, equations and independent equations: 8 - 8 leaves 0 DOFs, and 10
    // - 8 makes 2 equations redundant.
    EXPECT_EQ(Badge::make(badgeDiagnostics(SketchDiagnostics::WellConstrained{}, 8, 10, 8)).counts,
              (Rows{{"Free variables", 8},
                    {"Constraint equations", 10},
                    {"Independent equations", 8},
                    {"Remaining DOFs", 0},
                    {"Redundant equations", 2}}));
    // With 8 equations, all independent, redundancy is 0 and its row is left out, so four rows
    // remain.
    EXPECT_EQ(Badge::make(badgeDiagnostics(SketchDiagnostics::WellConstrained{}, 8, 8, 8)).counts.size(), 4u);
    // A rank of 6 over 4 variables would give 4 - 6 = -2 remaining DOFs; the row shows 0 instead.
    const auto overRanked = Badge::make(badgeDiagnostics(SketchDiagnostics::Conflicting{}, 4, 6, 6));
    EXPECT_EQ(overRanked.counts[3], (Badge::CountRow{"Remaining DOFs", 0}));
    EXPECT_TRUE(Badge::make(badgeDiagnostics(SketchDiagnostics::NoConstraints{}, 4)).issues.empty());
}

// Every number formatting routine that reaches a display keeps its point.
struct DecimalCommaLocale {
    // Switches the C locale, which printf-style calls read, and the C++ global locale, which new
    // streams take up.
    DecimalCommaLocale() {
        // setlocale returns null for a locale that is not installed and changes nothing, so the
        // first installed name wins.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
            if (std::setlocale(LC_ALL, name)) break;
        }
        struct Comma : std::numpunct<char> {
            char do_decimal_point() const override { return ','; }
        };
        // The new locale owns the facet and deletes it with its last reference, so there is no
        // matching delete here.
        std::locale::global(std::locale(std::locale::classic(), new Comma));
    }
    // The C locale goes back last, because setting a named C++ global locale also sets the C one.
    ~DecimalCommaLocale() {
        std::locale::global(previousGlobal);
        std::setlocale(LC_ALL, previous.c_str());
    }
    // Both snapshots are member initialisers and so are taken before the constructor's body
    // switches anything. The name is copied because a later setlocale call may overwrite the
    // returned buffer.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    std::locale previousGlobal;
};

TEST(SolverStatusBadgeTest, UnsatisfiedConstraintsShowTheirErrorWithOneDecimalInAnyLocale) {
    auto diagnostics = badgeDiagnostics(SketchDiagnostics::Conflicting{}, 4, 5, 4);
    diagnostics.worstConstraints = {{7, "Distance p1–p2", 0.0123}, {9, "Horizontal l1", 2.5}};
    std::optional<Badge> badge;
    {
        // Lives only for the call to make, so the comparisons below run with the old locales
        // restored.
        DecimalCommaLocale comma;
        badge = Badge::make(diagnostics);
    }
    ASSERT_EQ(badge->issues.size(), 2u);
    EXPECT_EQ(badge->issues[0], (Badge::IssueRow{7, "Distance p1–p2", "err 1.2e-02"}));
    EXPECT_EQ(badge->issues[1], (Badge::IssueRow{9, "Horizontal l1", "err 2.5e+00"}));
}

TEST(SketchVisibilityPanelTest, TheCurrentSketchsEyeIsInertAndAnEmptyDesignSaysNoBodies) {
    const auto design = Design::create();
    const auto model = SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("panel test", 1));
    const auto visibilityModel = SketchVisibilityModel::create(model);
    auto& visibility = *visibilityModel;
    SketchVisibilityPanelModel panel(visibility, {"XY", "YZ", "ZX"}, 1, {});
    EXPECT_TRUE(panel.bodyRows().empty()) << "the section shows \"No bodies\"";
    EXPECT_STREQ(SketchVisibilityPanelModel::noBodiesText, "No bodies");

    panel.toggleSketch(1);
    EXPECT_TRUE(visibility.visibleSketchIndices().empty()) << "the current sketch's eye does nothing";
    // Sketch 1 (YZ) is current, so only this toggle takes effect. Row 1 below still shows an open
    // eye, because it is current and not because it was toggled.
    panel.toggleSketch(2);
    const auto rows = panel.sketchRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].eyeSymbol, "eye.slash");
    EXPECT_FALSE(rows[0].isCurrent);
    EXPECT_EQ(rows[1].eyeSymbol, "eye");
    EXPECT_TRUE(rows[1].isCurrent);
    EXPECT_EQ(rows[2].eyeSymbol, "eye");
    EXPECT_EQ(rows[2].name, "ZX");

    // A body without a field shows its eye open and no progress.
    SketchVisibilityPanelModel withBodies(visibility, {"XY"}, 0, {"bar", "plate"});
    // The untouched "bar" stays slashed, so this one toggle is what opens the eye of "plate".
    withBodies.toggleBody("plate");
    const auto bodies = withBodies.bodyRows();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0].eyeSymbol, "eye.slash");
    EXPECT_EQ(bodies[1].eyeSymbol, "eye");
    EXPECT_FALSE(bodies[1].showsProgress);
}

}  // namespace
