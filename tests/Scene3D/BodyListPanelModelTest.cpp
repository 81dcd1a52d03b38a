/*
 * Checks the rows the body list panel shows and what pressing them does. Most tests build a
 * Design, wrap it in a SceneModel3D and put a BodyListPanelModel on top; presses go to the panel,
 * and their effect is read from the scene or from freshly fetched rows. Whole lists are compared
 * as text lines, so order, indent, eye and selection are checked together. Filter matching, box
 * height and folding are tested through their own calls. The last test covers SurfacePickerLayout,
 * which splits pick candidates into bodies and faces.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/InstancePart.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/MeshValidationReport.hpp"
#include "ProfileBodies.hpp"
#include "Scene3D/BodyListPanelModel.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Scene3D/SurfacePickCandidate.hpp"
#include "Scene3D/SurfacePickerLayout.hpp"

using namespace brenmoor;
using Panel = BodyListPanelModel;

namespace {

// Each row as "<indent>kind text[ eye|eye.slash][ selected][ ⚠ summary]".
std::vector<std::string> panelLines(const Panel& panel) {
    // Indexed by the numeric value of row.kind, so the names must stay in the order of that enum;
    // a kind beyond the table would read past its end.
    static const char* kinds[] = {"header",    "divider",   "sketch",   "body", "noBodies", "filter",
                                  "noMatches", "component", "instance", "part", "anchor"};
    std::vector<std::string> lines;
    for (const auto& row : panel.rows()) {
        // One dot stands for four units of indent, so an indent of 16 prints as "....".
        std::string line =
            std::string(static_cast<std::size_t>(row.indent / 4), '.') + kinds[static_cast<int>(row.kind)];
        if (!row.text.empty()) line += " " + row.text;
        if (row.hasEye) line += " " + std::string(Panel::eyeSymbol(row.hidden));
        if (row.selected) line += " selected";
        if (row.warning) line += " ! " + *row.warning;
        lines.push_back(line);
    }
    return lines;
}

// Returns the first row with this text, as a reference into the vector passed in. A temporary
// panel.rows() therefore only serves within the same full expression; to keep the row, keep the
// vector first. A missing text throws, which fails the test with the name in the message.
const Panel::Row& rowWithText(const std::vector<Panel::Row>& rows, const std::string& text) {
    for (const auto& row : rows) {
        if (row.text == text) return row;
    }
    throw std::runtime_error("no row " + text);
}

// Each pair in parts is a part's name and its label. Both matter later: rows can show the label,
// while an instance with a single part is listed under the instance's name.
void addInstance(Design& design, const std::string& name, const std::string& component,
                 const std::vector<std::pair<std::string, std::string>>& parts = {}) {
    auto instance =
        ComponentInstanceBody::create(Uuid(), name, component, std::nullopt, {}, {}, Eigen::Matrix4d::Identity());
    for (const auto& [part, label] : parts) {
        instance->parts.push_back(InstancePart::create(Uuid(), part, label, nullptr, std::nullopt, true));
    }
    design.bodies().addBody(instance);
}

}  // namespace

TEST(BodyListPanelModel, ListsPlanesAndBodiesWithTheirEyesAndSelection) {
    auto design = Design::create();
    SceneModel3D scene(design);
    Panel panel(scene);
    // An empty design still lists the three planes, and the Bodies section gets a placeholder row.
    // There is no Components section yet. These seven rows are what the component test skips by
    // offset.
    EXPECT_EQ(panelLines(panel),
              (std::vector<std::string>{"header Sketches eye", "sketch XY Plane eye", "sketch YZ Plane eye",
                                        "sketch ZX Plane eye", "divider", "header Bodies eye", "noBodies No bodies"}));

    // Added after the panel was made: the rows have to follow the design as it is when they are
    // asked for.
    for (const char* name : {"part", "plate"}) {
        design->bodies().addBody(profilebodies::extrusion(
            design, profilebodies::rectangle(0, 0, 10, 10), 5, ExtrusionDirection::positive, 0, name));
    }
    scene.toggleBodySelection("plate");
    // Taken once before the three presses, so these rows do not show the effect of the earlier
    // ones. That is enough here, as each press concerns a different row.
    auto rows = panel.rows();
    panel.pressEye(rowWithText(rows, "YZ Plane"));
    panel.pressEye(rowWithText(rows, "part"));
    panel.pressEye(rowWithText(rows, "Bodies"));
    // Planes count from 0 in the order listed, so 1 is the YZ plane.
    EXPECT_EQ(scene.visibility().hiddenPlaneIndices(), (std::set<std::int64_t>{1}));
    EXPECT_FALSE(scene.visibility().allBodiesVisible());
    // The header shows the all-visible flag, the rows their own state.
    EXPECT_EQ(panelLines(panel),
              (std::vector<std::string>{"header Sketches eye", "sketch XY Plane eye", "sketch YZ Plane eye.slash",
                                        "sketch ZX Plane eye", "divider", "header Bodies eye.slash",
                                        "body part eye.slash", "body plate eye selected"}));
}

TEST(BodyListPanelModel, ARowSelectsItsBodyAsAClickInTheViewDoes) {
    auto design = Design::create();
    SceneModel3D scene(design);
    Panel panel(scene);
    for (const char* name : {"part", "plate"}) {
        design->bodies().addBody(profilebodies::extrusion(
            design, profilebodies::rectangle(0, 0, 10, 10), 5, ExtrusionDirection::positive, 0, name));
    }
    using Names = std::vector<std::string>;
    // The flag decides how a press combines with the selection: false replaces it with the pressed
    // body, true adds the body or, if it is already selected, takes it out.
    panel.pressRow(rowWithText(panel.rows(), "plate"), false);
    EXPECT_EQ(scene.selectedBodyNames(), (Names{"plate"}));
    panel.pressRow(rowWithText(panel.rows(), "part"), true);
    // Names come in the order of selection, not of the list, where part stands before plate.
    EXPECT_EQ(scene.selectedBodyNames(), (Names{"plate", "part"}));
    panel.pressRow(rowWithText(panel.rows(), "plate"), true);
    EXPECT_EQ(scene.selectedBodyNames(), (Names{"part"}));
    panel.pressRow(rowWithText(panel.rows(), "plate"), false);
    EXPECT_EQ(scene.selectedBodyNames(), (Names{"plate"}));
    // Planes and headers select nothing.
    panel.pressRow(rowWithText(panel.rows(), "XY Plane"), false);
    // Although the flag is false, a row that is no body leaves the selection alone instead of
    // clearing it.
    panel.pressRow(rowWithText(panel.rows(), "Bodies"), false);
    EXPECT_EQ(scene.selectedBodyNames(), (Names{"plate"}));
    EXPECT_EQ(panelLines(panel).back(), "body plate eye selected");
}

TEST(BodyListPanelModel, WarnsOfMeshesInPiecesOrWithOpenOrNonManifoldEdges) {
    struct Case {
        std::optional<MeshValidationReport> report;
        bool warns;
    };
    // No report gives no warning, and neither does a first number of 0 or 1 with the others at
    // zero. A first number of 2, or a nonzero second or third, is enough by itself.
    const Case cases[] = {{std::nullopt, false},
                          {MeshValidationReport{1, 0, 0}, false},
                          {MeshValidationReport{0, 0, 0}, false},
                          {MeshValidationReport{2, 0, 0}, true},
                          {MeshValidationReport{1, 3, 0}, true},
                          {MeshValidationReport{1, 0, 1}, true}};
    for (const auto& c : cases) {
        auto design = Design::create();
        auto body = profilebodies::extrusion(
            design, profilebodies::rectangle(0, 0, 10, 10), 5, ExtrusionDirection::positive, 0, "bar");
        design->bodies().addBody(body);
        body->setMeshValidation(c.report);
        SceneModel3D scene(design);
        // The panel is a temporary, so the rows are kept in a variable of their own; row below
        // refers into it.
        const auto rows = Panel(scene).rows();
        const auto& row = rowWithText(rows, "bar");
        // The report is only dereferenced when a warning is expected, and each such case has one,
        // so the case without a report is never read.
        EXPECT_EQ(row.warning, c.warns ? std::optional(c.report->summary()) : std::nullopt);
    }
}

TEST(BodyListPanelModel, ComponentsFoldOpenAndFilterAboveFive) {
    auto design = Design::create();
    addInstance(*design, "bolt_1", "Bolt", {{"bolt_1_shaft", "Shaft"}});
    addInstance(*design, "frame_1", "Frame", {{"frame_1_a", "Left rail"}, {"frame_1_b", "Right rail"}});
    for (const char* component : {"Gear", "Hinge", "Knob"})
        addInstance(*design, std::string(component) + "_1", component);
    SceneModel3D scene(design);
    Panel panel(scene);
    // The first seven rows are the Sketches header, three planes, a divider, the Bodies header and
    // one row below it, so the components part starts at offset 7.
    auto lines = panelLines(panel);
    // Five components: no filter field, all folded.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.end()),
              (std::vector<std::string>{"divider", "header Components eye", "component Bolt eye", "component Frame eye",
                                        "component Gear eye", "component Hinge eye", "component Knob eye"}));
    // Opened in the reverse of their listed order, to show that several can be open at once and
    // that opening does not reorder them.
    panel.pressChevron(rowWithText(panel.rows(), "Frame"));
    panel.pressChevron(rowWithText(panel.rows(), "Bolt"));
    lines = panelLines(panel);
    // Offset 9 also skips the divider and the Components header; 15 stops before Gear. Bolt's only
    // instance has a single part, so one row under the instance's name stands for both. Frame's
    // instance has two parts and gets a row without an eye, with the labelled parts indented below
    // it.
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + 9, lines.begin() + 15),
        (std::vector<std::string>{"component Bolt eye", "....part bolt_1 eye", "component Frame eye",
                                  "....instance frame_1", "......part Left rail eye", "......part Right rail eye"}));
    // A second press folds the component again, and the set of open ones is kept by component
    // name.
    panel.pressChevron(rowWithText(panel.rows(), "Bolt"));
    EXPECT_EQ(panel.expandedComponents(), (std::set<std::string>{"Frame"}));

    // The sixth brings the field; a query opens every match it keeps.
    addInstance(*design, "lamp_1", "Lamp");
    // The field row shows the query exactly as typed, spaces included, while matching ignores the
    // spaces and the case. Only "Right rail" matches, yet Frame is shown whole, with its left rail
    // too.
    panel.setComponentFilter("  RIGHT ");
    lines = panelLines(panel);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 9, lines.end()),
              (std::vector<std::string>{"filter   RIGHT ", "component Frame eye", "....instance frame_1",
                                        "......part Left rail eye", "......part Right rail eye"}));
    panel.setComponentFilter("nothing like it");
    // The placeholder is indented by one step of four units, hence the single dot.
    EXPECT_EQ(panelLines(panel).back(), ".noMatches No matches");
}

TEST(BodyListPanelModel, FilterMatchesNamesAndLabelsInAnyCaseNotAnchorsOrPartNames) {
    using Group = SceneVisibility::ComponentVisibilityGroup;
    // Fields in order: component name, optional display name, then instances, each with its name,
    // its parts as name and label, and its anchors. Each group here has "bolt" in just one of
    // these places.
    const Group byName{"BoltM3", std::nullopt, {}};
    const Group byDisplayName{"c1", "Hex bolt", {}};
    const Group byInstance{"c2", std::nullopt, {{"my_BOLT_2", {}, {}}}};
    const Group byLabel{"c3", std::nullopt, {{"i", {{"p", "Bolt head"}}, {}}}};
    const Group anchorOnly{"c4", std::nullopt, {{"i", {}, {"bolt_tip"}}}};
    const Group partNameOnly{"c5", std::nullopt, {{"i", {{"bolt_part", "Head"}}, {}}}};
    const Group accented{"Ärmel", std::nullopt, {}};
    // Trims white space, including the line break, and lowers the case. The calls of matches below
    // get their query in this form.
    const std::string query = Panel::filterQuery("  bOLt \n");
    EXPECT_EQ(query, "bolt");
    for (const auto* group : {&byName, &byDisplayName, &byInstance, &byLabel}) {
        EXPECT_TRUE(Panel::matches(*group, query)) << group->component;
    }
    EXPECT_FALSE(Panel::matches(anchorOnly, query));
    EXPECT_FALSE(Panel::matches(partNameOnly, query));
    // Name and query have to be folded alike, or "ÄRM" would not be found in "Ärmel".
    EXPECT_TRUE(Panel::matches(accented, Panel::filterQuery("ÄRM")));
    // White space alone leaves an empty query, which lets through even the group that "bolt" has
    // just rejected.
    EXPECT_TRUE(Panel::matches(partNameOnly, Panel::filterQuery("   ")));
}

TEST(BodyListPanelModel, TheBoxFollowsItsContentWithinTheOfferedHeight) {
    auto design = Design::create();
    SceneModel3D scene(design);
    Panel panel(scene);
    // Before any content height is reported, the box takes the most it may have, 392 of the 400
    // offered.
    EXPECT_EQ(panel.boxHeight(400), 392);
    panel.reportContentHeight(250);
    EXPECT_EQ(panel.boxHeight(400), 250);
    // An absent height does not reset the box: the last reported 250 still counts.
    panel.reportContentHeight(std::nullopt);
    EXPECT_EQ(panel.boxHeight(400), 250);
    panel.reportContentHeight(600);
    EXPECT_EQ(panel.boxHeight(400), 392);
    panel.reportContentHeight(200);
    // The lower limit of 60 wins even over the offered height, so here the box is taller than the
    // 50 it is given.
    EXPECT_EQ(panel.boxHeight(50), 60);
}

// Steps of one window's life: the view's size, whether the user presses the
// fold chevron there, and whether the box shows folded afterwards.
TEST(BodyListPanelModel, FoldsInACompactViewUntilTheUserChooses) {
    struct Step {
        double width;
        double height;
        bool press;
        bool folded;
    };
    // A view is compact as soon as one side is below its limit: 900 by 300 folds for its height
    // alone. Steps within one life build on each other, so their order matters.
    const std::vector<std::vector<Step>> lives = {
        // Unattended, it follows the view's size both ways.
        {{1100, 800, false, false}, {345, 410, false, true}, {510, 560, false, false}, {900, 300, false, true}},
        // Opened in a small view it stays open there and beyond.
        {{345, 410, false, true}, {345, 410, true, false}, {1100, 800, false, false}, {300, 300, false, false}},
        // Folded in a large view it stays folded; a second press opens it.
        {{1100, 800, true, true}, {1400, 900, false, true}, {1400, 900, true, false}, {345, 410, false, false}},
        // The edges: exactly the compact size is no longer compact.
        {{Panel::compactViewWidth, Panel::compactViewHeight, false, false},
         {Panel::compactViewWidth - 1, Panel::compactViewHeight, false, true},
         {Panel::compactViewWidth, Panel::compactViewHeight - 1, false, true}},
    };
    auto design = Design::create();
    SceneModel3D scene(design);
    for (std::size_t life = 0; life < lives.size(); ++life) {
        // A new panel for each life but one scene for all: the user's choice must belong to the
        // panel, or a fold from one life would carry over into the next.
        Panel panel(scene);
        for (std::size_t step = 0; step < lives[life].size(); ++step) {
            const Step& s = lives[life][step];
            // The press comes before the check and gets the view's size, because it reverses what
            // is shown at that size. At 345 by 410 the box shows folded, so the press opens it,
            // and from then on the size no longer decides.
            if (s.press) panel.pressFold(s.width, s.height);
            EXPECT_EQ(panel.isFolded(s.width, s.height), s.folded) << "life " << life << ", step " << step;
        }
    }
}

TEST(SurfacePickerLayout, BodiesThenFacesWithADividerOnlyBetweenBoth) {
    auto body = [](std::int64_t id, std::string name) {
        return SurfacePickCandidate{id, SurfacePickCandidate::Body{name}, name, "Select body", {}};
    };
    auto face = [](std::int64_t id, std::string title) {
        return SurfacePickCandidate{id, SurfacePickCandidate::Face{"part", {}}, title, "New sketch plane", {}};
    };
    // Kept in a named vector, so the candidates outlive the layout whose entries are read through
    // -> below.
    const std::vector<SurfacePickCandidate> both{body(0, "part"), body(1, "plate"), face(2, "part · top face")};
    auto layout = SurfacePickerLayout::of(both);
    // Stops the test here on a wrong count, since the next line reads the entry at index 1.
    // Finding "plate" there shows that the bodies keep their given order.
    ASSERT_EQ(layout.bodies.size(), 2u);
    EXPECT_EQ(layout.bodies[1]->title, "plate");
    ASSERT_EQ(layout.faces.size(), 1u);
    // With faces alone, as below, there is nothing to separate and the divider goes away together
    // with the bodies section.
    EXPECT_TRUE(layout.showsDivider());
    const std::vector<SurfacePickCandidate> facesOnly{face(0, "a"), face(1, "b")};
    EXPECT_FALSE(SurfacePickerLayout::of(facesOnly).showsDivider());
    EXPECT_FALSE(SurfacePickerLayout::of(facesOnly).showsBodies());
    EXPECT_FALSE(SurfacePickerLayout::of({}).showsFaces());
    EXPECT_EQ(SurfacePickerLayout::width, 250);
    EXPECT_EQ(SurfacePickerLayout::bodiesHeader, "BODIES");
    EXPECT_EQ(SurfacePickerLayout::facesHeader, "FACES — SELECT, THEN “NEW SKETCH FROM SELECTED AREA”");
}
