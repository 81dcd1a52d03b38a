/*
 * Builds the menus from hand-made CADMenuModel values and checks the items that come out: their
 * order, titles, shortcuts, enabled and checked states, and what choosing them calls. BuiltMenus
 * keeps a model together with the menus built from it. Titles and states are fixed when the menus
 * are built, so a test that changes the model calls rebuild before looking at them. Actions such
 * as the return to 3D ask for the model when they are chosen and reach a change without a rebuild.
 * Items are found by ids such as "sketch.plane.1", wherever they lie in the menus.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Window/CADMenuModel.hpp"
#include "Window/ConstraintMenuCatalog.hpp"
#include "Window/MenuCommandModel.hpp"

using namespace brenmoor;

namespace {

// Menus built from one model that also answers when an item is chosen.
struct BuiltMenus {
    CADMenuModel model;
    // False stands for having no document window: the builder and the actions then both get a null
    // model, though the member above still exists.
    bool focused = true;
    std::vector<MenuCommandMenu> menus;

    explicit BuiltMenus(CADMenuModel m, bool hasWindow = true) : model(std::move(m)), focused(hasWindow) { rebuild(); }
    void rebuild() {
        // The first argument decides how the items look now; the second is asked again when one is
        // chosen. It captures this, so the actions in a copied BuiltMenus would go on reaching the
        // object it was copied from until rebuild is called on the copy.
        menus = MenuCommandModel::build(focused ? &model : nullptr, [this] { return focused ? &model : nullptr; }, {});
    }
    const MenuCommandItem& item(const std::string& id) const {
        const MenuCommandItem* found = MenuCommandModel::findItem(menus, id);
        // Throwing makes a mistyped id fail the test by name. The reference returned points into
        // menus, so it must not be used after a rebuild; tests that need an action longer copy it.
        if (!found) throw std::runtime_error("no menu item " + id);
        return *found;
    }
    std::vector<std::string> titles(const std::string& submenuId) const {
        std::vector<std::string> result;
        for (const auto& child : item(submenuId).items) result.push_back(child.title);
        return result;
    }
};

// Goes two levels deep, a menu's items and their children. Dividers and labels directly in the
// menu are left out, while a submenu's children are taken whatever their kind.
std::vector<std::string> commandIdsOf(const MenuCommandMenu& menu) {
    std::vector<std::string> ids;
    for (const auto& item : menu.items) {
        if (item.kind == MenuItemKind::command || item.kind == MenuItemKind::submenu) ids.push_back(item.id);
        for (const auto& child : item.items) ids.push_back(child.id);
    }
    return ids;
}

}  // namespace

TEST(ConstraintMenuCatalogTests, SectionsHoldTheirItemsInOrder) {
    // The counts notice an entry added or dropped; the entries picked by index below notice a
    // changed order.
    EXPECT_EQ(ConstraintMenuCatalog::geometric().size(), 12u);
    EXPECT_EQ(ConstraintMenuCatalog::positional().size(), 5u);
    EXPECT_EQ(ConstraintMenuCatalog::symmetry().size(), 2u);
    EXPECT_EQ(ConstraintMenuCatalog::geometric()[0].title, "Horizontal");
    EXPECT_EQ(ConstraintMenuCatalog::geometric()[8].title, "Tangent: Circle ↔ Line");
    // The id does not follow the title: "equallines" is shown as "Equal Length". Menu ids and
    // predicates depend on the former, so a title can be reworded without touching them.
    EXPECT_EQ(ConstraintMenuCatalog::geometric()[5].id(), "equallines");
    EXPECT_EQ(ConstraintMenuCatalog::geometric()[5].title, "Equal Length");
    EXPECT_EQ(ConstraintMenuCatalog::symmetry()[1].name, "symmetryplane");
}

TEST(CADMenuModelTests, DefaultModelAnswersFalseAndItsActionsDoNothing) {
    const CADMenuModel model;
    for (const auto section :
         {ConstraintMenuCatalog::geometric(), ConstraintMenuCatalog::positional(), ConstraintMenuCatalog::symmetry()}) {
        for (const auto& entry : section) EXPECT_FALSE(model.canApplyConstraint(std::string(entry.name)));
    }
    // A name outside the catalogue gets the same answer as a known one, not an error.
    EXPECT_FALSE(model.canApplyConstraint("no such constraint"));
    for (const auto kind : allCases<SketchDimensionKind>()) EXPECT_FALSE(model.canDimension(kind));
    // These members can be called on a model nobody has filled in. An empty std::function would
    // throw here instead, and so would the menu item that calls it.
    model.switchSketch(-1);
    model.chooseDraw(SketchMode::drawCircle, 2);
    model.setMeshQuality(MeshQuality::ultra);
    model.applyBoolean(CSGOperation::union_);
    model.returnTo3D();
    // setMeshQuality is a callback and not a setter: the call with ultra above leaves the field at
    // its default.
    EXPECT_EQ(model.meshQuality, MeshQuality::standard);
    EXPECT_FALSE(model.editingComponentName);

    // Built into menus, it leaves every constraint and dimension item off.
    const BuiltMenus built{CADMenuModel{}};
    for (const auto& menu : built.menus) {
        if (menu.id != "constrain" && menu.id != "dimension") continue;
        for (const auto& item : menu.items) EXPECT_FALSE(item.enabled) << item.id;
    }
}

TEST(MenuCommandModelTests, MenusComeInTheirOrder) {
    const BuiltMenus built{CADMenuModel{}};
    std::vector<std::string> titles;
    for (const auto& menu : built.menus) titles.push_back(menu.title);
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "File", "View", "Sketch", "Draw", "Modify", "Constrain", "Dimension", "Body", "Component"}));
    std::vector<std::string> file;
    for (const auto& item : built.menus[0].items) {
        // Dividers are skipped, so the list below fixes the order of the items but not where the
        // dividers fall between them.
        if (item.kind != MenuItemKind::separator) file.push_back(item.title);
    }
    EXPECT_EQ(file, (std::vector<std::string>{"New", "Open…", "Open Recent", "Save", "Save As…",
                                              "Open Script in External Editor", "Show Project Contents",
                                              "Add File to Project…", "Export as Flat Script…",
                                              "Convert to Project Bundle…", "Close", "Quit"}));
    EXPECT_EQ(built.item("dimension.circleRadius").title, "Circle Radius");
    EXPECT_EQ(built.item("constrain.horizontal").title, "Horizontal");
    EXPECT_EQ(built.item("body.export").shortcut, "Ctrl+Shift+E");
    // The id counts planes from zero and the shortcut from one: plane 1 is the second and gets
    // Ctrl+2.
    EXPECT_EQ(built.item("sketch.plane.1").shortcut, "Ctrl+2");
    // Quit is tied to a standard shortcut value, not to a key text as the items above are.
    EXPECT_EQ(built.item("file.quit").standardShortcut, StandardShortcut::quit);
}

TEST(MenuCommandModelTests, WithoutAWindowEveryDocumentItemIsOffAndInert) {
    BuiltMenus built{CADMenuModel{}, false};
    for (int index = 0; index < 3; ++index) {
        const auto& plane = built.item("sketch.plane." + std::to_string(index));
        // With no model there are no sketch names, so the title falls back to the index plus one:
        // plane 0 is "Sketch 1".
        EXPECT_EQ(plane.title, "Sketch " + std::to_string(index + 1));
        EXPECT_FALSE(plane.enabled);
    }
    EXPECT_EQ(MenuCommandModel::findItem(built.menus, "sketch.other"), nullptr);
    EXPECT_EQ(built.item("view.projection").title, "Orthographic Projection");
    for (const auto& menu : built.menus) {
        // The File menu is left out because New and Quit work without a window. Its items that do
        // need a document are listed one by one below.
        if (menu.id == "file") continue;
        for (const auto& id : commandIdsOf(menu)) EXPECT_FALSE(built.item(id).enabled) << id;
        for (const auto& id : commandIdsOf(menu)) EXPECT_FALSE(built.item(id).checked) << id;
    }
    for (const char* id : {"file.openScriptInExternalEditor", "file.showProjectContents", "file.addFileToProject",
                           "file.exportAsFlatScript", "file.convertToProjectBundle", "file.save", "file.close"}) {
        EXPECT_FALSE(built.item(id).enabled) << id;
    }
    EXPECT_TRUE(built.item("file.new").enabled);
    EXPECT_TRUE(built.item("file.quit").enabled);
    built.item("sketch.plane.1").action();  // nothing to reach: no effect, no failure
}

TEST(MenuCommandModelTests, OtherSketchesListPlanesFromTheFourthWithTheEditedOneChecked) {
    CADMenuModel model;
    model.sketchNames = {"XY", "YZ", "XZ", "top", "side"};
    model.isInSketchMode = true;
    // Counts through the whole list of names. The first three have plane items of their own, so
    // index 4, "side", is the second entry of the submenu and still has the id sketch.other.4.
    model.currentSketchIndex = 4;
    std::vector<int> switched;
    model.switchSketch = [&switched](int index) { switched.push_back(index); };
    BuiltMenus built{model};
    EXPECT_EQ(built.item("sketch.plane.0").title, "XY");
    EXPECT_EQ(built.titles("sketch.other"), (std::vector<std::string>{"top", "side"}));
    EXPECT_FALSE(built.item("sketch.other.3").checked);
    EXPECT_TRUE(built.item("sketch.other.4").checked);
    for (int index = 0; index < 3; ++index) EXPECT_FALSE(built.item("sketch.plane." + std::to_string(index)).checked);

    // The item keeps the model it was built from; the plane items read the
    // current one.
    const auto other = built.item("sketch.other.3").action;
    // Replaced by a function that records nothing. If the copied action read the current model,
    // switched would stay empty; the 3 it gets shows the old model was used, and also that the
    // index is the one in the whole list.
    built.model.switchSketch = [](int) {};
    other();
    EXPECT_EQ(switched, (std::vector<int>{3}));

    // The index stays at 4, so this shows that the check mark needs sketch mode as well as a
    // matching index.
    built.model.isInSketchMode = false;
    built.rebuild();
    EXPECT_FALSE(built.item("sketch.other.4").checked);

    CADMenuModel three;
    three.sketchNames = {"XY", "YZ", "XZ"};
    // With just the three planes the submenu is left out altogether, not shown empty. The
    // temporary menus live until the end of the whole expression, so the pointer is still valid
    // when it is compared.
    EXPECT_EQ(MenuCommandModel::findItem(BuiltMenus{three}.menus, "sketch.other"), nullptr);
    // Index 4 lies past the three names, so the label falls back to the number just as it does
    // without a model.
    EXPECT_EQ(MenuCommandModel::planeLabel(&three, 4), "Sketch 5");
    EXPECT_EQ(MenuCommandModel::planeLabel(nullptr, 2), "Sketch 3");
}

TEST(MenuCommandModelTests, ItemsCallTheirMemberOfTheModelCurrentWhenChosen) {
    struct Case {
        const char* id;
        std::pair<SketchMode, int> expected;
    };
    // The number at the end of an id is the variant passed along with the mode: draw.circle.2
    // calls chooseDraw(drawCircle, 2). Items without variants pass 0.
    const Case cases[] = {
        {"draw.line", {SketchMode::drawLine, 0}},         {"draw.circle.0", {SketchMode::drawCircle, 0}},
        {"draw.circle.1", {SketchMode::drawCircle, 1}},   {"draw.circle.2", {SketchMode::drawCircle, 2}},
        {"draw.ellipse.1", {SketchMode::drawEllipse, 1}}, {"draw.rect.1", {SketchMode::drawRect, 1}},
        {"modify.trim", {SketchMode::trim, 0}},
    };
    std::vector<std::pair<SketchMode, int>> calls;
    CADMenuModel model;
    model.isInSketchMode = true;
    model.chooseDraw = [&calls](SketchMode mode, int variant) { calls.emplace_back(mode, variant); };
    BuiltMenus built{model};
    for (const Case& c : cases) {
        calls.clear();
        const auto& item = built.item(c.id);
        EXPECT_TRUE(item.enabled) << c.id;
        item.action();
        // An assertion and not an expectation, because the next line reads calls[0], which must
        // not happen when the action called nothing.
        ASSERT_EQ(calls.size(), 1u) << c.id;
        EXPECT_EQ(calls[0], c.expected) << c.id;
    }
    EXPECT_EQ(built.item("draw.circle.1").title, "Diameter");
    EXPECT_EQ(built.item("draw.ellipse.1").title, "Three-Point");

    // The focused window changed after the menus were built: its model is reached.
    int returned = 0;
    // Copied before the model gets its returnTo3D, and the menus are not rebuilt in between. The
    // count can reach 1 only if the action looks the model up when it is chosen.
    const auto returnItem = built.item("sketch.returnTo3D").action;
    built.model.returnTo3D = [&returned] { ++returned; };
    returnItem();
    EXPECT_EQ(returned, 1);
}

TEST(MenuCommandModelTests, EnabledStatesFollowTheirMembers) {
    struct Case {
        const char* name;
        std::function<void(CADMenuModel&)> setUp;
        std::vector<const char*> enabled;
        std::vector<const char*> disabled;
    };
    // Each case starts from a default model and changes just the fields it is about; an id in
    // neither list is not checked. Limits show in pairs of cases: three selected points turn
    // sketch.newFromPoints on and four turn it off, so "at least three" would be the wrong rule.
    const Case cases[] = {
        {"3D view",
         [](CADMenuModel&) {},
         {"sketch.plane.0", "sketch.newFromCoordinates", "view.projection", "view.meshQuality", "body.components"},
         {"draw.line", "draw.circle", "draw.circle.1", "modify.trim", "sketch.returnTo3D", "dimension.variables",
          "view.zoomToFit", "body.export", "body.delete"}},
        {"sketch editor",
         [](CADMenuModel& m) { m.isInSketchMode = true; },
         {"draw.line", "draw.circle.1", "modify.trim", "sketch.returnTo3D", "dimension.variables", "view.zoomToFit"},
         {"modify.fillet", "modify.mirror", "dimension.smart"}},
        {"two bodies",
         [](CADMenuModel& m) { m.selectedBodyCount = 2; },
         {"body.boolean.union", "body.boolean.difference", "body.boolean.intersect", "body.boolean.combine",
          "body.export", "body.delete"},
         {"body.transform", "body.offset", "body.section", "body.project", "body.inspect", "body.setColor"}},
        {"one body, no component edited",
         [](CADMenuModel& m) { m.selectedBodyCount = 1; },
         {"body.transform", "body.setColor", "body.export"},
         {"body.boolean.union", "component.exportBody"}},
        // With nothing selected, Export writes every body marked for export,
        // or says that none is.
        {"nothing selected, a design with bodies",
         [](CADMenuModel& m) { m.hasBodies = true; },
         {"body.export"},
         {"body.delete", "body.transform"}},
        {"three points", [](CADMenuModel& m) { m.selectedPointCount = 3; }, {"sketch.newFromPoints"}, {}},
        {"four points", [](CADMenuModel& m) { m.selectedPointCount = 4; }, {}, {"sketch.newFromPoints"}},
        {"saved flat script",
         [](CADMenuModel& m) {
             // A script that can be converted to a bundle is a flat one already, which is why the
             // export as a flat script is expected to stay off in this case.
             m.canRevealScript = true;
             m.canConvertToProjectBundle = true;
         },
         {"file.openScriptInExternalEditor", "file.showProjectContents", "file.convertToProjectBundle"},
         {"file.exportAsFlatScript"}},
        {"constraint predicate",
         [](CADMenuModel& m) { m.canApplyConstraint = [](const std::string& n) { return n == "parallel"; }; },
         {"constrain.parallel"},
         {"constrain.horizontal", "constrain.symmetryline"}},
    };
    for (const Case& c : cases) {
        CADMenuModel model;
        c.setUp(model);
        // BuiltMenus takes a copy of the model and builds at once, so setUp has to run before this
        // line to have an effect.
        const BuiltMenus built{model};
        for (const char* id : c.enabled) EXPECT_TRUE(built.item(id).enabled) << c.name << ": " << id;
        for (const char* id : c.disabled) EXPECT_FALSE(built.item(id).enabled) << c.name << ": " << id;
    }
}

TEST(MenuCommandModelTests, ChecksAndTitlesFollowTheModel) {
    std::vector<MeshQuality> set;
    BuiltMenus built{CADMenuModel{}};
    built.model.usesOrthographic = true;
    built.model.meshQuality = MeshQuality::high;
    built.model.constructionMode = true;
    built.model.componentEditActive = true;
    built.model.editingComponentName.emplace("bracket");
    built.model.setMeshQuality = [&set](MeshQuality q) { set.push_back(q); };
    // The menus were first built from the default model. Without this call the checks below would
    // still see its titles and marks.
    built.rebuild();
    // The title names the projection the item switches to, not the current one: with orthographic
    // on it offers perspective.
    EXPECT_EQ(built.item("view.projection").title, "Perspective Projection");
    EXPECT_EQ(built.titles("view.meshQuality"), (std::vector<std::string>{"Preview", "Standard", "High", "Ultra"}));
    EXPECT_TRUE(built.item("view.meshQuality.high").checked);
    EXPECT_FALSE(built.item("view.meshQuality.standard").checked);
    EXPECT_TRUE(built.item("draw.construction").checked);
    EXPECT_EQ(built.item("component.editing").title, "Editing “bracket”");
    // A label shows text and is not a command; commandIdsOf passes over this kind in a menu for
    // the same reason.
    EXPECT_EQ(built.item("component.editing").kind, MenuItemKind::label);
    // Choosing the item reports the wish through setMeshQuality and nothing more. The model's own
    // value is still high afterwards, and the mark would move once the model changed and the menus
    // were rebuilt.
    built.item("view.meshQuality.ultra").action();
    EXPECT_EQ(set, (std::vector<MeshQuality>{MeshQuality::ultra}));
}

TEST(MenuCommandModelTests, OpenRecentListsTheFilesAndOpensTheChosenOne) {
    ApplicationMenuCommands application;
    application.recentFiles = {"/a/b.py", "/c/d.bmcad"};
    std::string opened;
    application.openRecent = [&opened](const std::string& path) { opened = path; };
    // No window is open here: the recent files come from the application's commands, so they have
    // to work with a null model.
    const auto menus = MenuCommandModel::build(
        nullptr, [] { return nullptr; }, application);
    const MenuCommandItem* recent = MenuCommandModel::findItem(menus, "file.openRecent");
    ASSERT_NE(recent, nullptr);
    ASSERT_EQ(recent->items.size(), 4u);  // two files, a divider, "Clear Menu"
    EXPECT_EQ(recent->items[1].title, "/c/d.bmcad");
    // The second entry is chosen so that an action always opening the first file would be noticed.
    recent->items[1].action();
    EXPECT_EQ(opened, "/c/d.bmcad");
    EXPECT_TRUE(MenuCommandModel::findItem(menus, "file.clearRecent")->enabled);
    // No recent files, so there is nothing to clear. The menus are a temporary that lasts to the
    // end of this expression, so the item may be read here but its pointer must not be kept.
    EXPECT_FALSE(MenuCommandModel::findItem(MenuCommandModel::build(nullptr, {}, {}), "file.clearRecent")->enabled);
}

TEST(MenuCommandModelTests, AppearanceComparesWhatTheBarShowsOnly) {
    BuiltMenus built{CADMenuModel{}};
    // A copy, since rebuild replaces the menus it is compared with.
    const auto before = built.menus;
    // Two std::function values cannot be compared with each other, so a comparison that took
    // actions into account could not tell equal menus from changed ones.
    built.model.returnTo3D = [] {};  // actions do not show
    built.rebuild();
    EXPECT_TRUE(MenuCommandModel::sameAppearance(before, built.menus));
    // The changes cover different things a menu bar shows: enabled states, a check mark, a submenu
    // that appears with the fourth sketch, and a title.
    for (const auto& change :
         std::vector<std::function<void(CADMenuModel&)>>{[](CADMenuModel& m) { m.isInSketchMode = true; },
                                                         [](CADMenuModel& m) { m.meshQuality = MeshQuality::ultra; },
                                                         [](CADMenuModel& m) {
                                                             m.sketchNames = {"XY", "YZ", "XZ", "top"};
                                                         },
                                                         [](CADMenuModel& m) { m.usesOrthographic = true; }}) {
        // A new default model for each change, so that it alone accounts for the difference from
        // the menus kept above.
        BuiltMenus changed{CADMenuModel{}};
        change(changed.model);
        changed.rebuild();
        EXPECT_FALSE(MenuCommandModel::sameAppearance(before, changed.menus));
    }
}
