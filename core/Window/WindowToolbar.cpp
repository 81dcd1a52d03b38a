/*
 * Turns the window state and the menu model into a plain description of the toolbar strip, made
 * afresh by each build. The build picks the sketch tools or the body tools by the window's mode,
 * then adds the sketches menu to either. Enabled flags, tints and badges are values read at that
 * moment, so a later change of state shows only after another build. The tool buttons and the
 * fillet button make their actions over a weak reference to the state; the other actions are
 * copied from the menu model.
 */
#include "Window/WindowToolbar.hpp"

#include "Scene3D/SceneModel3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SketchView/SketchMode.hpp"
#include "Window/CADMenuModel.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowStateAction.hpp"

namespace brenmoor {

namespace {

using WeakToolbarState = std::weak_ptr<DocumentWindowState>;

ToolbarItem toolbarDivider() { return {.kind = ToolbarItemKind::divider}; }

std::string toolbarModeName(SketchMode mode) {
    // The mode's numeric value is the index, so the names must stand in the order of SketchMode's
    // values. A mode added to the enum needs its name here at the same position.
    static constexpr const char* names[] = {
        "select", "drawLine", "drawCircle", "drawEllipse", "drawRect", "drawSpline", "drawArc", "trim", "pan", "zoom"};
    return names[static_cast<int>(mode)];
}

ToolbarItem toolButton(const WeakToolbarState& weak, const DocumentWindowState& state, SketchMode mode) {
    const SketchModeTraits& traits = brenmoor::traits(mode);
    const bool active = state.sketchMode() == mode;
    const int subMode = state.currentSubMode(mode);
    // A custom icon wins over the symbol name, and the same test sets applicationImage, so the
    // name and the kind of image cannot disagree. The enabled flag is true whenever build asks for
    // this button, because it appends the sketch tools only in sketch mode.
    ToolbarItem item{.id = "tool." + toolbarModeName(mode),
                     .image = std::string(traits.customIconName.value_or(traits.iconName)),
                     .applicationImage = traits.customIconName.has_value(),
                     .help = std::string(traits.helpText),
                     .enabled = state.isInSketchMode(),
                     .tint = active ? ToolbarTint::accent : ToolbarTint::primary};
    // Variants count from 0 and the badge from 1: variant 0 shows no badge, variant 1 shows "2".
    // An inactive tool shows none, even when its current variant is not the first.
    if (active && subMode >= 1) item.badge = std::to_string(subMode + 1);
    item.action = onWindow<>(weak, [mode](DocumentWindowState& s) { s.clickTool(mode); });
    return item;
}

// The sketch tools, left to right.
void appendSketchTools(std::vector<ToolbarItem>& items, const WeakToolbarState& weak, const DocumentWindowState& state,
                       const CADMenuModel& menu) {
    using Panels = DocumentWindowState::PanelRequests;
    // Fillet and mirror work on selected elements, so they need the select tool active as well as
    // the menu model's consent.
    const bool selecting = state.sketchMode() == SketchMode::select;
    items.push_back(
        {.id = "sketch.returnTo3D", .image = "cube", .help = "Return to 3D view", .action = menu.returnTo3D});
    items.push_back(toolbarDivider());
    // The strip's order comes from this list and the next one, not from the enum. Together they
    // cover the ten modes named in toolbarModeName; a mode put in neither gets no button.
    for (SketchMode mode : {SketchMode::select, SketchMode::pan, SketchMode::zoom}) {
        items.push_back(toolButton(weak, state, mode));
    }
    items.push_back(toolbarDivider());
    for (SketchMode mode : {SketchMode::drawLine, SketchMode::drawCircle, SketchMode::drawArc, SketchMode::drawEllipse,
                            SketchMode::drawRect, SketchMode::drawSpline, SketchMode::trim}) {
        items.push_back(toolButton(weak, state, mode));
    }
    items.push_back(toolbarDivider());
    items.push_back(
        {.id = "sketch.fillet",
         .image = "toolbar_fillet",
         .applicationImage = true,
         .help = "Fillet: select two lines or arcs that share an endpoint, then round the corner with a radius",
         .enabled = selecting && menu.canFillet,
         .action = onWindow<>(weak, [](DocumentWindowState& s) { s.requestPanel(&Panels::fillet); })});
    items.push_back({.id = "sketch.mirror",
                     .image = "toolbar_mirror",
                     .applicationImage = true,
                     .help = "Mirror: select elements, then select symmetry line last",
                     .enabled = selecting && menu.canMirror,
                     .action = menu.mirror});
    // Not tied to the select tool: construction mode can be toggled while drawing, and the orange
    // tint is what shows that it is on.
    items.push_back({.id = "sketch.construction",
                     .image = "toolbar_construction",
                     .applicationImage = true,
                     .help = "Construction mode (X)",
                     .tint = state.constructionMode() ? ToolbarTint::orange : ToolbarTint::primary,
                     .action = menu.toggleConstruction});
    items.push_back(toolbarDivider());
    items.push_back({.id = "sketch.extrudeRevolve",
                     .image = "toolbar_extrude_revolve",
                     .applicationImage = true,
                     .help = "Extrude / Revolve",
                     .enabled = menu.hasSelectedAreas,
                     .action = menu.showExtrusionPanel});
    items.push_back(toolbarDivider());
    // These two carry no image and no action; their kind alone tells the window which menu to put
    // there.
    items.push_back({.kind = ToolbarItemKind::constraintMenu, .id = "sketch.constraints", .help = "Constraints"});
    items.push_back({.kind = ToolbarItemKind::dimensionMenu, .id = "sketch.dimensions", .help = "Dimensions"});
    items.push_back(
        {.id = "sketch.variables", .image = "slider.horizontal.3", .help = "Variables", .action = menu.showVariables});
}

// The body tools, left to right; n is the number of selected bodies.
void appendBodyTools(std::vector<ToolbarItem>& items, const CADMenuModel& menu) {
    // The count decides most of the strip: with one body the single-body tools are on and the
    // boolean is off, with two it is the other way round, and with none the delete button is off
    // too.
    const int n = menu.selectedBodyCount;
    items.push_back({.id = "body.boolean",
                     .image = "square.on.square.dashed",
                     .help = "Combine bodies: union / difference / intersection",
                     .enabled = n >= 2,
                     .action = menu.showBooleanPanel});
    items.push_back(toolbarDivider());
    items.push_back({.id = "body.inspect",
                     .image = "slider.horizontal.3",
                     .help = "Inspect / edit body",
                     .enabled = n == 1,
                     .action = menu.showBodyInspector});
    items.push_back({.id = "body.transform",
                     .image = "move.3d",
                     .help = "Transform: move / rotate / scale / mirror / copy",
                     .enabled = n == 1,
                     .action = menu.showTransformPanel});
    items.push_back({.id = "body.components",
                     .image = "shippingbox",
                     .help = "Components: browse and place instances",
                     .action = menu.showComponentsPanel});
    // Mating depends on selected points, not on the number of bodies, so the menu model decides;
    // the loft below likewise asks it about areas.
    items.push_back({.id = "body.mate",
                     .image = "link",
                     .help = "Mate: snap the selected anchor onto the other selected point",
                     .enabled = menu.canMate,
                     .action = menu.matePoints});
    items.push_back({.id = "body.offset",
                     .image = "square.on.square",
                     .help = "Offset / shell",
                     .enabled = n == 1,
                     .action = menu.showOffsetPanel});
    items.push_back({.id = "body.section",
                     .image = "scissors",
                     .help = "Section at plane",
                     .enabled = n == 1,
                     .action = menu.showSectionPicker});
    items.push_back({.id = "body.project",
                     .image = "rectangle.dashed",
                     .help = "Project onto plane",
                     .enabled = n == 1,
                     .action = menu.showProjectPicker});
    items.push_back({.id = "body.loft",
                     .image = "square.stack.3d.up",
                     .help = "Loft between two areas",
                     .enabled = menu.canLoft,
                     .action = menu.loft});
    items.push_back(toolbarDivider());
    items.push_back({.id = "body.delete",
                     .image = "trash",
                     .help = "Delete selected body(ies)",
                     .enabled = n > 0,
                     .destructive = true,
                     .action = menu.deleteBodies});
}

std::vector<SketchesMenuEntry> sketchesMenuEntries(const DocumentWindowState& state, const CADMenuModel& menu) {
    std::vector<SketchesMenuEntry> entries;
    const auto& shown = state.viewMode().sketchPlaneIndex;
    for (int i = 0; i < static_cast<int>(menu.sketchNames.size()); ++i) {
        // The entry keeps its own copy of the callback and of the index, so it does not need the
        // menu model to live on. The index is fixed here: when the list of sketches changes, the
        // menu must be built again or an entry may open another sketch.
        entries.push_back({.title = menu.sketchNames[i],
                           .checked = shown == i,
                           .action = [switchSketch = menu.switchSketch, i] { switchSketch(i); }});
    }
    entries.push_back({.separator = true});
    // Exactly three points are required; two or four leave the entry disabled.
    entries.push_back({.title = "Create Sketch from Selected Points",
                       .enabled = menu.selectedPointCount == 3,
                       .action = menu.createPlaneFromPoints});
    entries.push_back({.title = "Create Sketch from Coordinates…", .action = menu.createPlaneFromCoordinates});
    return entries;
}

}  // namespace

const ToolbarItem* WindowToolbarContent::item(const std::string& id) const {
    // The first match wins, so ids must be unique within a strip. The returned pointer refers into
    // items and is valid only while that vector is left unchanged.
    for (const ToolbarItem& candidate : items) {
        if (candidate.id == id) return &candidate;
    }
    return nullptr;
}

WindowToolbarContent WindowToolbar::build(const std::shared_ptr<DocumentWindowState>& state, const CADMenuModel& menu) {
    WindowToolbarContent content;
    // Being busy is recorded only here, for the strip as a whole. The items keep their own flags,
    // so a control is usable only when both are true.
    content.enabled = !state->session()->sketchModel()->isBusy();
    if (state->isInSketchMode()) {
        // The shared pointer becomes a weak one for the actions, while the reference serves only
        // for reading during this call.
        appendSketchTools(content.items, state, *state, menu);
    } else {
        appendBodyTools(content.items, menu);
    }
    content.items.push_back({.kind = ToolbarItemKind::flexibleSpace});
    // The item is just the button; its entries travel beside it in sketchesMenu, and both are
    // filled in either mode.
    content.items.push_back({.kind = ToolbarItemKind::sketchesMenu,
                             .id = "sketches",
                             .image = "rectangle.on.rectangle",
                             .help = "Sketches: open a sketch plane or create a new one"});
    content.sketchesMenu = sketchesMenuEntries(*state, menu);
    return content;
}

}  // namespace brenmoor
