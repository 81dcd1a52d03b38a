/*
 * Turns the state of a CAD model and a set of application callbacks into a list of menus held as
 * plain data. `build` makes one factory and passes it to a function for each menu; those functions
 * read the model at once for titles, enabled flags and check marks. The actions mostly ask the
 * model source again when an item is chosen, so they act on the model current at that moment. Two
 * built lists can be compared by what they show, and an item can be looked up by its id.
 */
#include "Window/MenuCommandModel.hpp"

#include <span>
#include <tuple>
#include <utility>

#include "Window/CADMenuModel.hpp"
#include "Window/ConstraintMenuCatalog.hpp"

namespace brenmoor {

namespace {

// Builds the items of one menu against the model the menu is built from
// (`model`, null without a window) and the one an item reaches when chosen.
class MenuItemFactory {
public:
    // The model pointer is borrowed and read while the menus are being built. The source is kept
    // by value and copied into each command, so the factory itself can go away once the menus
    // exist.
    MenuItemFactory(const CADMenuModel* model, MenuCommandModel::ModelSource source)
        : model_(model), source_(std::move(source)) {}

    // May be null; callers that need more than a yes or no from the model must test it first, as
    // the sketch and component menus do.
    const CADMenuModel* model() const { return model_; }
    bool focused() const { return model_ != nullptr; }
    // A condition on the model: false without one.
    bool when(const std::function<bool(const CADMenuModel&)>& condition) const { return model_ && condition(*model_); }

    // A command that calls a member of the model current when it is chosen.
    MenuCommandItem command(std::string id, std::string title, bool enabled,
                            std::function<void(const CADMenuModel&)> call, std::string shortcut = {}) const {
        // The enabled flag is a snapshot taken at build time, and the action does not check it
        // again. A change in the model's state therefore shows in the menu only after another
        // build.
        MenuCommandItem item;
        item.id = std::move(id);
        item.title = std::move(title);
        item.enabled = enabled;
        item.shortcut = std::move(shortcut);
        // The action captures the source and the call by value and no model pointer, so it can
        // outlive both the factory and the model it was built from.
        item.action = [source = source_, call = std::move(call)] {
            // An empty source or a null model makes choosing the item do nothing, which covers a
            // window that closed after the menu was built.
            if (const CADMenuModel* current = source ? source() : nullptr) call(*current);
        };
        return item;
    }

    // The children arrive finished and have their flags combined with the submenu's: a child built
    // with `true` under a disabled submenu ends up disabled, and a child already disabled stays so
    // under an enabled one. One level is adjusted here; items nested deeper keep the flags they
    // came with.
    static MenuCommandItem submenu(std::string id, std::string title, bool enabled,
                                   std::vector<MenuCommandItem> items) {
        MenuCommandItem item;
        item.id = std::move(id);
        item.kind = MenuItemKind::submenu;
        item.title = std::move(title);
        item.enabled = enabled;
        // Items without a condition of their own follow their submenu.
        for (auto& child : items) child.enabled = child.enabled && enabled;
        item.items = std::move(items);
        return item;
    }

    // Gets neither an id nor a title, so a separator is told apart by its kind and its place in
    // the list. It is disabled because there is nothing to choose.
    static MenuCommandItem separator() {
        MenuCommandItem item;
        item.kind = MenuItemKind::separator;
        item.enabled = false;
        return item;
    }

    // A heading inside a menu, not a parent: the items that belong to it follow it in the same
    // list. It has an id so that it can be found, but no action.
    static MenuCommandItem header(std::string id, std::string title) {
        MenuCommandItem item;
        item.id = std::move(id);
        item.kind = MenuItemKind::sectionHeader;
        item.title = std::move(title);
        item.enabled = false;
        return item;
    }

private:
    const CADMenuModel* model_;
    MenuCommandModel::ModelSource source_;
};

// For commands that work without a CAD model: the action is stored as given and no model source is
// asked. The key is named by its standard role here, while model commands carry theirs as text
// such as "Ctrl+1".
MenuCommandItem applicationCommand(std::string id, std::string title, bool enabled, std::function<void()> action,
                                   StandardShortcut shortcut = StandardShortcut::none) {
    MenuCommandItem item;
    item.id = std::move(id);
    item.title = std::move(title);
    item.enabled = enabled;
    item.standardShortcut = shortcut;
    item.action = std::move(action);
    return item;
}

// Ids count positions in the recent list, so "file.openRecent.0" stands for whichever path is
// first at build time. The path is also the title, so a reordered list compares as different
// although its ids are the same.
MenuCommandItem openRecentSubmenu(const ApplicationMenuCommands& application) {
    std::vector<MenuCommandItem> items;
    for (std::size_t i = 0; i < application.recentFiles.size(); ++i) {
        const std::string& path = application.recentFiles[i];
        // The callback and the path are copied into the action, because it runs after the loop
        // variable and perhaps the application's list have gone.
        items.push_back(applicationCommand(
            "file.openRecent." + std::to_string(i), path, true, [open = application.openRecent, path] { open(path); }));
    }
    // Without recent files there is no separator, and the submenu holds just the disabled "Clear
    // Menu". The submenu itself stays enabled, so each child's own flag stands.
    if (!items.empty()) items.push_back(MenuItemFactory::separator());
    items.push_back(applicationCommand(
        "file.clearRecent", "Clear Menu", !application.recentFiles.empty(), application.clearRecent));
    return MenuItemFactory::submenu("file.openRecent", "Open Recent", true, std::move(items));
}

// Commands here follow three rules: New, Open and Quit are enabled even without a model, Save,
// Save As and Close need one, and the script and project commands each test a flag of the model.
MenuCommandMenu fileMenu(const MenuItemFactory& f, const ApplicationMenuCommands& application) {
    const bool focused = f.focused();
    MenuCommandMenu menu{"file", "File", {}};
    auto& items = menu.items;
    items.push_back(
        applicationCommand("file.new", "New", true, application.newDocument, StandardShortcut::newDocument));
    items.push_back(applicationCommand("file.open", "Open…", true, application.openDocument, StandardShortcut::open));
    items.push_back(openRecentSubmenu(application));
    items.push_back(MenuItemFactory::separator());
    items.push_back(applicationCommand("file.save", "Save", focused, application.save, StandardShortcut::save));
    items.push_back(
        applicationCommand("file.saveAs", "Save As…", focused, application.saveAs, StandardShortcut::saveAs));
    items.push_back(f.command("file.openScriptInExternalEditor", "Open Script in External Editor",
                              f.when([](const CADMenuModel& m) { return m.canRevealScript; }),
                              [](const CADMenuModel& m) { m.openScriptInExternalEditor(); }));
    items.push_back(f.command("file.showProjectContents", "Show Project Contents",
                              f.when([](const CADMenuModel& m) { return m.canRevealScript; }),
                              [](const CADMenuModel& m) { m.showProjectContents(); }));
    items.push_back(MenuItemFactory::separator());
    items.push_back(f.command("file.addFileToProject", "Add File to Project…",
                              f.when([](const CADMenuModel& m) { return m.canAddFileToProject; }),
                              [](const CADMenuModel& m) { m.addFileToProject(); }));
    items.push_back(f.command("file.exportAsFlatScript", "Export as Flat Script…",
                              f.when([](const CADMenuModel& m) { return m.canExportFlatScript; }),
                              [](const CADMenuModel& m) { m.exportAsFlatScript(); }));
    items.push_back(f.command("file.convertToProjectBundle", "Convert to Project Bundle…",
                              f.when([](const CADMenuModel& m) { return m.canConvertToProjectBundle; }),
                              [](const CADMenuModel& m) { m.convertToProjectBundle(); }));
    items.push_back(MenuItemFactory::separator());
    items.push_back(applicationCommand("file.close", "Close", focused, application.close, StandardShortcut::close));
    items.push_back(applicationCommand("file.quit", "Quit", true, application.quit, StandardShortcut::quit));
    return menu;
}

MenuCommandMenu viewMenu(const MenuItemFactory& f) {
    // Without a model this is false, so the projection item then reads "Orthographic Projection"
    // and is disabled.
    const bool orthographic = f.when([](const CADMenuModel& m) { return m.usesOrthographic; });
    MenuCommandMenu menu{"view", "View", {}};
    // The title names the projection that choosing the item leads to, not the one in use: an
    // orthographic view offers "Perspective Projection". The id stays the same in both states, so
    // a lookup finds the item either way.
    menu.items.push_back(f.command("view.projection",
                                   orthographic ? "Perspective Projection" : "Orthographic Projection", f.focused(),
                                   [](const CADMenuModel& m) { m.toggleProjection(); }));
    menu.items.push_back(f.command(
        "view.zoomToFit", "Zoom to Fit", f.when([](const CADMenuModel& m) { return m.isInSketchMode; }),
        [](const CADMenuModel& m) { m.zoomToFit(); }, "Ctrl+Shift+F"));
    std::vector<MenuCommandItem> qualities;
    for (const MeshQuality quality : allCases<MeshQuality>()) {
        // Passes `true` because the submenu below applies the condition on the model to all the
        // qualities together. The quality is captured by value, as the loop variable is gone when
        // the item is chosen.
        auto item = f.command("view.meshQuality." + rawValue(quality), MeshQualities::displayName(quality), true,
                              [quality](const CADMenuModel& m) { m.setMeshQuality(quality); });
        item.checkable = true;
        // Compared with the model's quality at build time; without a model no entry is checked.
        item.checked = f.when([quality](const CADMenuModel& m) { return m.meshQuality == quality; });
        qualities.push_back(std::move(item));
    }
    menu.items.push_back(
        MenuItemFactory::submenu("view.meshQuality", "Mesh Quality", f.focused(), std::move(qualities)));
    return menu;
}

MenuCommandMenu sketchMenu(const MenuItemFactory& f) {
    MenuCommandMenu menu{"sketch", "Sketch", {}};
    auto& items = menu.items;
    // The first three sketches have an item even when the model lists fewer names or there is no
    // model. Index 0 gives the id "sketch.plane.0", the shortcut "Ctrl+1" and, lacking a name, the
    // title "Sketch 1".
    for (int index = 0; index < 3; ++index) {
        items.push_back(f.command(
            "sketch.plane." + std::to_string(index), MenuCommandModel::planeLabel(f.model(), index), f.focused(),
            [index](const CADMenuModel& m) { m.switchSketch(index); }, "Ctrl+" + std::to_string(index + 1)));
    }
    // The submenu appears from the fourth sketch on. With five names it holds indices 3 and 4,
    // under the ids "sketch.other.3" and "sketch.other.4"; with three or fewer it is left out
    // altogether.
    if (const CADMenuModel* model = f.model(); model && model->sketchNames.size() > 3) {
        // These items keep the model they were built from.
        std::vector<MenuCommandItem> others;
        for (int index = 3; index < static_cast<int>(model->sketchNames.size()); ++index) {
            MenuCommandItem item;
            item.id = "sketch.other." + std::to_string(index);
            item.title = model->sketchNames[index];
            item.checkable = true;
            // The current index alone is not enough: outside sketch mode no entry is checked, even
            // if the index still points at one of these sketches.
            item.checked = model->isInSketchMode && model->currentSketchIndex == index;
            // Copies the callable itself instead of going through the model source. The action
            // thus holds no pointer to the model, and the index it passes belongs to the same
            // model as the title shown.
            item.action = [switchSketch = model->switchSketch, index] { switchSketch(index); };
            others.push_back(std::move(item));
        }
        items.push_back(MenuItemFactory::submenu("sketch.other", "Other Sketches", true, std::move(others)));
    }
    items.push_back(MenuItemFactory::separator());
    // Exactly three points are needed, so selecting a fourth disables the command again.
    items.push_back(f.command("sketch.newFromPoints", "New Sketch from 3 Selected Points",
                              f.when([](const CADMenuModel& m) { return m.selectedPointCount == 3; }),
                              [](const CADMenuModel& m) { m.createPlaneFromPoints(); }));
    items.push_back(f.command("sketch.newFromCoordinates", "New Sketch from Coordinates…", f.focused(),
                              [](const CADMenuModel& m) { m.createPlaneFromCoordinates(); }));
    items.push_back(f.command("sketch.newFromArea", "New Sketch from Selected Area",
                              f.when([](const CADMenuModel& m) { return m.hasSelectedAreaFace; }),
                              [](const CADMenuModel& m) { m.newSketchFromSelectedArea(); }));
    items.push_back(f.command("sketch.returnTo3D", "Return to 3D (Esc)",
                              f.when([](const CADMenuModel& m) { return m.isInSketchMode; }),
                              [](const CADMenuModel& m) { m.returnTo3D(); }));
    return menu;
}

// Passes `true` for enabled, so a variant relies on the submenu around it for the sketch mode
// condition. Placed directly in a menu it would stay enabled outside a sketch.
MenuCommandItem drawVariant(const MenuItemFactory& f, const std::string& id, std::string title, SketchMode mode,
                            int variant) {
    return f.command(
        id, std::move(title), true, [mode, variant](const CADMenuModel& m) { m.chooseDraw(mode, variant); });
}

MenuCommandMenu drawMenu(const MenuItemFactory& f) {
    const bool sketching = f.when([](const CADMenuModel& m) { return m.isInSketchMode; });
    MenuCommandMenu menu{"draw", "Draw", {}};
    auto& items = menu.items;
    // The lambda borrows the factory and the flag by reference, which is fine as it is called
    // within this function alone; the action it creates captures just the mode, by value. Tools
    // made here use variant 0, and the letter in a title is plain text, since no shortcut is
    // passed.
    auto tool = [&](const std::string& id, std::string title, SketchMode mode) {
        return f.command(id, std::move(title), sketching, [mode](const CADMenuModel& m) { m.chooseDraw(mode, 0); });
    };
    items.push_back(tool("draw.line", "Line (L)", SketchMode::drawLine));
    items.push_back(tool("draw.arc", "Arc (A)", SketchMode::drawArc));
    items.push_back(tool("draw.spline", "Spline (S)", SketchMode::drawSpline));
    // Each variant's number is both the end of its id and the argument given to `chooseDraw`, so
    // the two must change together: "draw.circle.2" chooses circle variant 2.
    items.push_back(
        MenuItemFactory::submenu("draw.circle", "Circle", sketching,
                                 {drawVariant(f, "draw.circle.0", "Center + Radius (C)", SketchMode::drawCircle, 0),
                                  drawVariant(f, "draw.circle.1", "Diameter", SketchMode::drawCircle, 1),
                                  drawVariant(f, "draw.circle.2", "Three-Point", SketchMode::drawCircle, 2)}));
    items.push_back(
        MenuItemFactory::submenu("draw.ellipse", "Ellipse", sketching,
                                 {drawVariant(f, "draw.ellipse.0", "Foci + Point (E)", SketchMode::drawEllipse, 0),
                                  drawVariant(f, "draw.ellipse.1", "Three-Point", SketchMode::drawEllipse, 1)}));
    items.push_back(
        MenuItemFactory::submenu("draw.rect", "Rectangle", sketching,
                                 {drawVariant(f, "draw.rect.0", "Diagonal (R)", SketchMode::drawRect, 0),
                                  drawVariant(f, "draw.rect.1", "Center + Corner", SketchMode::drawRect, 1)}));
    items.push_back(MenuItemFactory::separator());
    auto construction = f.command(
        "draw.construction", "Construction Mode (X)", sketching, [](const CADMenuModel& m) { m.toggleConstruction(); });
    // `command` has no parameter for check marks, so they are set on the finished item before it
    // is moved into the list.
    construction.checkable = true;
    construction.checked = f.when([](const CADMenuModel& m) { return m.constructionMode; });
    items.push_back(std::move(construction));
    return menu;
}

MenuCommandMenu modifyMenu(const MenuItemFactory& f) {
    MenuCommandMenu menu{"modify", "Modify", {}};
    // Trim is started like a drawing tool, through `chooseDraw` with its own mode, and so depends
    // on sketch mode alone. The other commands here each test a flag of the model for their own
    // operation.
    menu.items.push_back(f.command("modify.trim", "Trim (T)",
                                   f.when([](const CADMenuModel& m) { return m.isInSketchMode; }),
                                   [](const CADMenuModel& m) { m.chooseDraw(SketchMode::trim, 0); }));
    menu.items.push_back(f.command("modify.fillet", "Fillet Corner…",
                                   f.when([](const CADMenuModel& m) { return m.canFillet; }),
                                   [](const CADMenuModel& m) { m.filletCorner(); }));
    menu.items.push_back(f.command("modify.mirror", "Mirror (M)",
                                   f.when([](const CADMenuModel& m) { return m.canMirror; }),
                                   [](const CADMenuModel& m) { m.mirror(); }));
    menu.items.push_back(f.command("modify.mergePoints", "Merge Points",
                                   f.when([](const CADMenuModel& m) { return m.canMergePoints; }),
                                   [](const CADMenuModel& m) { m.mergePoints(); }));
    return menu;
}

MenuCommandMenu constrainMenu(const MenuItemFactory& f) {
    MenuCommandMenu menu{"constrain", "Constrain", {}};
    // The order of this table is the order of the sections in the menu. The catalog supplies the
    // entries, so a constraint added to one of these lists gets its item without a change here.
    const std::pair<const char*, std::span<const ConstraintMenuItem>> sections[] = {
        {"Geometric", ConstraintMenuCatalog::geometric()},
        {"Positional", ConstraintMenuCatalog::positional()},
        {"Symmetry", ConstraintMenuCatalog::symmetry()},
    };
    for (const auto& [title, entries] : sections) {
        // The id is made from the visible title, as in "constrain.section.Geometric", so rewording
        // a title changes the id as well.
        menu.items.push_back(MenuItemFactory::header(std::string("constrain.section.") + title, title));
        for (const ConstraintMenuItem& entry : entries) {
            // One name serves as the end of the id, the key for the enabled test and the argument
            // for applying the constraint. The test borrows it because it runs at once; the action
            // needs its own copy, as this string ends with the loop pass.
            const std::string name(entry.name);
            menu.items.push_back(
                f.command("constrain." + name, std::string(entry.title),
                          f.when([&name](const CADMenuModel& m) { return m.canApplyConstraint(name); }),
                          [name](const CADMenuModel& m) { m.applyConstraint(name); }));
        }
    }
    return menu;
}

MenuCommandMenu dimensionMenu(const MenuItemFactory& f) {
    MenuCommandMenu menu{"dimension", "Dimension", {}};
    menu.items.push_back(f.command("dimension.smart", "Smart Dimension (D)",
                                   f.when([](const CADMenuModel& m) { return m.canSmartDimension; }),
                                   [](const CADMenuModel& m) { m.smartDimension(); }));
    menu.items.push_back(MenuItemFactory::separator());
    // Every kind gets an item whether or not it fits the selection; `canDimension` is asked for
    // each one and merely disables those that do not apply. The id comes from the raw value, so it
    // does not depend on the title.
    for (const SketchDimensionKind kind : allCases<SketchDimensionKind>()) {
        menu.items.push_back(f.command("dimension." + rawValue(kind), title(kind),
                                       f.when([kind](const CADMenuModel& m) { return m.canDimension(kind); }),
                                       [kind](const CADMenuModel& m) { m.beginDimension(kind); }));
    }
    menu.items.push_back(MenuItemFactory::separator());
    menu.items.push_back(f.command("dimension.variables", "Variables…",
                                   f.when([](const CADMenuModel& m) { return m.isInSketchMode; }),
                                   [](const CADMenuModel& m) { m.showVariables(); }));
    return menu;
}

MenuCommandMenu bodyMenu(const MenuItemFactory& f) {
    // These four flags are worked out once and shared by the items below. With nothing selected in
    // a model that has bodies, only `exportable` is true; with two bodies selected, all but
    // `oneBody` are true.
    const bool oneBody = f.when([](const CADMenuModel& m) { return m.selectedBodyCount == 1; });
    const bool anyBody = f.when([](const CADMenuModel& m) { return m.selectedBodyCount >= 1; });
    const bool exportable = f.when([](const CADMenuModel& m) { return m.selectedBodyCount >= 1 || m.hasBodies; });
    const bool multiBody = f.when([](const CADMenuModel& m) { return m.selectedBodyCount >= 2; });
    MenuCommandMenu menu{"body", "Body", {}};
    auto& items = menu.items;
    items.push_back(f.command("body.extrude", "Extrude / Revolve…",
                              f.when([](const CADMenuModel& m) { return m.hasSelectedAreas; }),
                              [](const CADMenuModel& m) { m.showExtrusionPanel(); }));
    items.push_back(f.command("body.loft", "Loft", f.when([](const CADMenuModel& m) { return m.canLoft; }),
                              [](const CADMenuModel& m) { m.loft(); }));
    items.push_back(MenuItemFactory::separator());
    items.push_back(MenuItemFactory::header("body.section.boolean", "Boolean"));
    // The array is local, so the action captures its operation by value. The selection is not
    // captured: `applyBoolean` receives the operation alone.
    const std::tuple<const char*, const char*, CSGOperation> operations[] = {
        {"body.boolean.union", "Union", CSGOperation::union_},
        {"body.boolean.difference", "Difference", CSGOperation::difference},
        {"body.boolean.intersect", "Intersect", CSGOperation::intersection}};
    for (const auto& [id, title, operation] : operations) {
        items.push_back(
            f.command(id, title, multiBody, [operation](const CADMenuModel& m) { m.applyBoolean(operation); }));
    }
    items.push_back(f.command("body.boolean.combine", "Combine… (blend options)", multiBody,
                              [](const CADMenuModel& m) { m.showBooleanPanel(); }));
    items.push_back(MenuItemFactory::separator());
    items.push_back(f.command(
        "body.components", "Components…", f.focused(), [](const CADMenuModel& m) { m.showComponentsPanel(); }));
    // A pointer to member names which callable to use without tying the item to one model. It is
    // applied to the model current when the item is chosen, just as a direct call in the other
    // commands would be.
    struct OneBodyItem {
        const char* id;
        const char* title;
        CADMenuModel::Action CADMenuModel::*member;
    };
    const OneBodyItem oneBodyItems[] = {{"body.transform", "Transform…", &CADMenuModel::showTransformPanel},
                                        {"body.offset", "Offset / Shell…", &CADMenuModel::showOffsetPanel},
                                        {"body.section", "Section…", &CADMenuModel::showSectionPicker},
                                        {"body.project", "Project…", &CADMenuModel::showProjectPicker},
                                        {"body.inspect", "Inspect / Edit…", &CADMenuModel::showBodyInspector},
                                        {"body.setColor", "Set Color…", &CADMenuModel::setColor}};
    for (const auto& [id, title, member] : oneBodyItems) {
        items.push_back(f.command(id, title, oneBody, [member](const CADMenuModel& m) { (m.*member)(); }));
    }
    items.push_back(MenuItemFactory::separator());
    items.push_back(f.command(
        "body.export", "Export to 3MF…", exportable, [](const CADMenuModel& m) { m.exportThreeMF(); }, "Ctrl+Shift+E"));
    auto remove = f.command(
        "body.delete", "Delete Body", anyBody, [](const CADMenuModel& m) { m.deleteBodies(); }, "Ctrl+Del");
    // Marks the item for whoever draws the menu; it changes neither the action nor the enabled
    // flag, but it does count when two menus are compared.
    remove.destructive = true;
    items.push_back(std::move(remove));
    return menu;
}

MenuCommandMenu componentMenu(const MenuItemFactory& f) {
    MenuCommandMenu menu{"component", "Component", {}};
    auto& items = menu.items;
    // The line appears only while a component is being edited and its name is known; both are
    // tested before the name is read. For a component called Bracket it reads Editing “Bracket”.
    // Being first, it moves the other items down by one, so code should find them by id and not by
    // position.
    if (const CADMenuModel* model = f.model(); model && model->componentEditActive && model->editingComponentName) {
        MenuCommandItem line;
        line.id = "component.editing";
        line.kind = MenuItemKind::label;
        line.title = "Editing “" + *model->editingComponentName + "”";
        line.enabled = false;
        items.push_back(std::move(line));
    }
    items.push_back(
        f.command("component.new", "New Component…", f.focused(), [](const CADMenuModel& m) { m.newComponent(); }));
    items.push_back(f.command("component.browse", "Browse / Place Components…", f.focused(),
                              [](const CADMenuModel& m) { m.showComponentsPanel(); }));
    items.push_back(MenuItemFactory::separator());
    items.push_back(f.command("component.insertFromLibrary", "Insert from Library…", f.focused(),
                              [](const CADMenuModel& m) { m.showLibraryBrowser(); }));
    items.push_back(f.command("component.insertFromFile", "Insert Component from File…",
                              f.when([](const CADMenuModel& m) { return m.canInsertComponentFromFile; }),
                              [](const CADMenuModel& m) { m.insertComponentFromFile(); }));
    items.push_back(f.command("component.updateFromLibrary", "Update from Library", f.focused(),
                              [](const CADMenuModel& m) { m.updateFromLibrary(); }));
    items.push_back(MenuItemFactory::separator());
    // Needs an open component edit as well as exactly one selected body, because the body is
    // exported to that component. The general body export in the Body menu asks for no component
    // edit.
    items.push_back(f.command("component.exportBody", "Export Selected Body…", f.when([](const CADMenuModel& m) {
        return m.componentEditActive && m.selectedBodyCount == 1;
    }),
                              [](const CADMenuModel& m) { m.exportSelectedBodyToComponent(); }));
    items.push_back(f.command("component.exportPoint", "Export Selected Point as Anchor…",
                              f.when([](const CADMenuModel& m) { return m.canExportSelectedPoint; }),
                              [](const CADMenuModel& m) { m.exportSelectedPointAsAnchor(); }));
    items.push_back(MenuItemFactory::separator());
    items.push_back(f.command("component.matePoints", "Mate Points",
                              f.when([](const CADMenuModel& m) { return m.canMate; }),
                              [](const CADMenuModel& m) { m.matePoints(); }));
    return menu;
}

// Compares position by position, so the same items in another order count as different. Actions
// are left out, as stored callables cannot be compared with each other. A new field that affects
// how an item looks must be added to this test, or a change in it would go unnoticed.
bool sameItemAppearance(const std::vector<MenuCommandItem>& a, const std::vector<MenuCommandItem>& b) {
    // Must come first: the loop uses one index for both lists and would read past the end of a
    // shorter `b`.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const MenuCommandItem& x = a[i];
        const MenuCommandItem& y = b[i];
        if (x.id != y.id || x.kind != y.kind || x.title != y.title || x.shortcut != y.shortcut ||
            x.standardShortcut != y.standardShortcut || x.enabled != y.enabled || x.checkable != y.checkable ||
            x.checked != y.checked || x.destructive != y.destructive || !sameItemAppearance(x.items, y.items)) {
            return false;
        }
    }
    return true;
}

// Searches depth first, testing an item before its children, and the first match wins, so an id
// used twice hides the later item. The match is exact: "file.openRecent" finds the submenu and not
// its first entry.
const MenuCommandItem* findInItems(const std::vector<MenuCommandItem>& items, std::string_view id) {
    for (const auto& item : items) {
        if (item.id == id) return &item;
        if (const MenuCommandItem* found = findInItems(item.items, id)) return found;
    }
    return nullptr;
}

}  // namespace

// The model is read during this call and may be null, which still gives all the menus, with the
// commands that need a model disabled. The source and the callbacks are copied into the actions,
// so the arguments need not outlive the call. The order of this list is the order of the menus.
std::vector<MenuCommandMenu> MenuCommandModel::build(const CADMenuModel* model, const ModelSource& currentModel,
                                                     const ApplicationMenuCommands& application) {
    const MenuItemFactory factory(model, currentModel);
    return {fileMenu(factory, application),
            viewMenu(factory),
            sketchMenu(factory),
            drawMenu(factory),
            modifyMenu(factory),
            constrainMenu(factory),
            dimensionMenu(factory),
            bodyMenu(factory),
            componentMenu(factory)};
}

std::string MenuCommandModel::planeLabel(const CADMenuModel* model, int index) {
    // The size is cast to int so that the comparison with a signed index is not made in unsigned
    // arithmetic. With a single name, index 0 gives that name and index 1 falls through to "Sketch
    // 2".
    if (model && index >= 0 && index < static_cast<int>(model->sketchNames.size())) return model->sketchNames[index];
    return "Sketch " + std::to_string(index + 1);
}

// Stops at the first difference. Since actions are not compared, a true result means that the
// menus look alike, not that choosing an item has the same effect.
bool MenuCommandModel::sameAppearance(const std::vector<MenuCommandMenu>& a, const std::vector<MenuCommandMenu>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].title != b[i].title || !sameItemAppearance(a[i].items, b[i].items)) return false;
    }
    return true;
}

// Searches the items and not the menus themselves, so "file" gives null while "file.save" is
// found. The pointer leads into the caller's list and is valid only as long as that list is
// neither changed nor destroyed.
const MenuCommandItem* MenuCommandModel::findItem(const std::vector<MenuCommandMenu>& menus, std::string_view id) {
    for (const auto& menu : menus) {
        if (const MenuCommandItem* found = findInItems(menu.items, id)) return found;
    }
    return nullptr;
}

}  // namespace brenmoor
