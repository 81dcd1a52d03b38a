/*
 * Flattens the scene's sketch planes, bodies and components into one list of rows and carries
 * presses on those rows back to the scene. rows reads the scene model afresh on each call, so the
 * effect of a press appears once the list is built again. A row carries its kind together with a
 * section, plane index or key, which is what the press methods act on, never its position in the
 * list. The filter, the opened components and the fold state belong to the panel, not to the
 * scene.
 */
#include "Scene3D/BodyListPanelModel.hpp"

#include "Scene3D/SceneClickResolver.hpp"

#include <algorithm>

#include "Design/Meshing/MeshValidationReport.hpp"
#include "Utilities/CommandText.hpp"
#include "Utilities/UnicodeText.hpp"

namespace brenmoor {

namespace {

using PanelRow = BodyListPanelModel::Row;
using PanelRowKind = BodyListPanelModel::RowKind;
using PanelSection = BodyListPanelModel::Section;

bool panelListsName(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Only the text is lowercased here; the query must already be, as filterQuery returns it.
bool containsQuery(std::string_view text, std::string_view query) {
    return UnicodeText::lowercased(text).find(query) != std::string::npos;
}

// The eye counts as hidden unless allVisible holds, so a press on it, which sets the opposite of
// that state, then shows the whole section.
PanelRow panelSectionHeader(PanelSection section, std::string title, bool allVisible) {
    return {.kind = PanelRowKind::sectionHeader,
            .section = section,
            .text = std::move(title),
            .hasEye = true,
            .hidden = !allVisible};
}

}  // namespace

std::vector<PanelRow> BodyListPanelModel::rows() const {
    std::vector<Row> rows;
    rows.push_back(panelSectionHeader(Section::sketches, "Sketches", sceneModel_.visibility().allSketchesVisible()));
    const auto planes = sceneModel_.visibility().sketchPlaneNames();
    for (std::size_t p = 0; p < planes.size(); ++p) {
        // A plane's position in the name list is its index, both in the hidden set and for
        // togglePlaneVisibility, so the list must not be sorted or filtered here.
        const auto index = static_cast<std::int64_t>(p);
        rows.push_back({.kind = RowKind::sketch,
                        .section = Section::sketches,
                        .text = planes[p] + " Plane",
                        .hasEye = true,
                        .hidden = sceneModel_.visibility().hiddenPlaneIndices().contains(index),
                        .planeIndex = index});
    }
    rows.push_back({.kind = RowKind::divider, .section = Section::bodies});
    rows.push_back(panelSectionHeader(Section::bodies, "Bodies", sceneModel_.visibility().allBodiesVisible()));
    const auto bodies = sceneModel_.visibility().allBodyNames();
    if (bodies.empty()) rows.push_back({.kind = RowKind::noBodies, .section = Section::bodies, .text = "No bodies"});
    for (const auto& name : bodies) {
        rows.push_back({.kind = RowKind::body,
                        .section = Section::bodies,
                        .text = name,
                        .hasEye = true,
                        .hidden = sceneModel_.hiddenBodyNames().contains(name),
                        .selected = panelListsName(sceneModel_.selectedBodyNames(), name),
                        .warning = meshWarning(sceneModel_.visibility().bodyValidation(name)),
                        .key = name});
    }
    appendComponents(rows);
    return rows;
}

void BodyListPanelModel::appendComponents(std::vector<Row>& rows) const {
    const auto groups = sceneModel_.visibility().componentGroups();
    // Without components even the divider and the header are left out, unlike the bodies, which
    // keep theirs and show a placeholder.
    if (groups.empty()) return;
    rows.push_back({.kind = RowKind::divider, .section = Section::components});
    rows.push_back(
        panelSectionHeader(Section::components, "Components", sceneModel_.visibility().allComponentsVisible()));
    if (groups.size() > filterFieldThreshold) {
        rows.push_back({.kind = RowKind::filterField, .section = Section::components, .text = componentFilter_});
    }
    // The filter stays in force when its field goes with the components.
    const std::string query = filterQuery(componentFilter_);
    // These point into groups, a local that stays unchanged until the method returns.
    std::vector<const SceneVisibility::ComponentVisibilityGroup*> visible;
    for (const auto& group : groups) {
        // A match admits the whole group: if one part's label fits the query, the component's
        // other instances and parts are listed too.
        if (query.empty() || matches(group, query)) visible.push_back(&group);
    }
    if (visible.empty()) {
        rows.push_back({.kind = RowKind::noMatches, .section = Section::components, .text = "No matches", .indent = 4});
    }
    const auto& hiddenBodies = sceneModel_.hiddenBodyNames();
    const auto& selected = sceneModel_.selectedBodyNames();
    for (const auto* group : visible) {
        const bool expanded = expandedComponents_.contains(group->component);
        // The text prefers the display name, but the key stays the component's own name, since
        // expansion and visibility are looked up by it.
        rows.push_back({.kind = RowKind::componentHeader,
                        .section = Section::components,
                        .text = group->displayName.value_or(group->component),
                        .tooltip = group->component,
                        .hasEye = true,
                        .hidden = sceneModel_.visibility().isComponentHidden(group->component),
                        .expanded = expanded,
                        .key = group->component});
        // An active filter opens each group that passed it, so that the matching part can be seen.
        // The expanded set is not touched, and clearing the filter brings back the user's own
        // choice.
        if (!expanded && query.empty()) continue;
        for (const auto& instance : group->instances) {
            // An instance with one part takes a single row under its own name at indent 16. With
            // two or more, a caption holds the name at 16 and the parts follow by label at 24.
            const bool several = instance.parts.size() >= 2;
            if (several) {
                rows.push_back({.kind = RowKind::instanceCaption,
                                .section = Section::components,
                                .text = instance.name,
                                .indent = 16});
            }
            for (const auto& part : instance.parts) {
                rows.push_back({.kind = RowKind::part,
                                .section = Section::components,
                                .text = several ? part.label : instance.name,
                                .hasEye = true,
                                .hidden = hiddenBodies.contains(part.name),
                                .selected = panelListsName(selected, part.name),
                                .indent = several ? 24.0 : 16.0,
                                .key = part.name});
            }
            for (const auto& anchor : instance.anchors) {
                // The hidden set and toggleAnchorVisibility both use this joined form: anchor
                // "top" of instance "leg" is "leg_top". The bare anchor name would not tell
                // instances apart.
                const std::string key = instance.name + "_" + anchor;
                rows.push_back({.kind = RowKind::anchor,
                                .section = Section::components,
                                .text = anchor,
                                .hasEye = true,
                                .hidden = sceneModel_.visibility().hiddenAnchorNames().contains(key),
                                .indent = 28,
                                .key = key});
            }
        }
    }
}

// Section headers apply the opposite of their present state to everything in the section, while
// the other rows toggle one item. Kinds without an eye are listed by name instead of under a
// default, so a compiler can warn when a new kind is not handled.
void BodyListPanelModel::pressEye(const Row& row) {
    switch (row.kind) {
        case RowKind::sectionHeader:
            if (row.section == Section::sketches)
                sceneModel_.visibility().setAllSketchesVisible(!sceneModel_.visibility().allSketchesVisible());
            if (row.section == Section::bodies)
                sceneModel_.visibility().setAllBodiesVisible(!sceneModel_.visibility().allBodiesVisible());
            if (row.section == Section::components)
                sceneModel_.visibility().setAllComponentsVisible(!sceneModel_.visibility().allComponentsVisible());
            break;
        case RowKind::sketch: sceneModel_.visibility().togglePlaneVisibility(row.planeIndex); break;
        case RowKind::body:
        // A part row's key is a body name, so parts and bodies share one toggle.
        case RowKind::part: sceneModel_.visibility().toggleBodyVisibility(row.key); break;
        case RowKind::componentHeader: sceneModel_.visibility().toggleComponentVisibility(row.key); break;
        case RowKind::anchor: sceneModel_.visibility().toggleAnchorVisibility(row.key); break;
        case RowKind::divider:
        case RowKind::noBodies:
        case RowKind::filterField:
        case RowKind::noMatches:
        case RowKind::instanceCaption: break;
    }
}

void BodyListPanelModel::pressRow(const Row& row, bool toggles) {
    if (row.kind != RowKind::body && row.kind != RowKind::part) return;
    // Handing the press on as a click on the body leaves the rules of selection, including what
    // toggles means, to the resolver.
    SceneClickResolver::applySingleClick(sceneModel_, SceneClickResolver::BodyTarget{row.key}, toggles);
}

void BodyListPanelModel::pressChevron(const Row& row) {
    if (row.kind != RowKind::componentHeader) return;
    // erase returns how many entries it removed; 0 means the component was closed, so it is opened
    // instead.
    if (!expandedComponents_.erase(row.key)) expandedComponents_.insert(row.key);
}

void BodyListPanelModel::reportContentHeight(std::optional<double> height) {
    // An empty report keeps the last known height, so the box does not jump back to the full
    // available height.
    if (height) measuredContentHeight_ = height;
}

bool BodyListPanelModel::isFolded(double viewWidth, double viewHeight) const {
    // The view's size decides only until the first press on the fold; from then on the stored
    // choice wins, even if the view is resized.
    return foldedByUser_.value_or(isCompactView(viewWidth, viewHeight));
}

void BodyListPanelModel::pressFold(double viewWidth, double viewHeight) {
    foldedByUser_ = !isFolded(viewWidth, viewHeight);
}

double BodyListPanelModel::boxHeight(double offeredHeight) const {
    // Content 200 high in an offer of 500 gets 200, and content 400 high in an offer of 300 gets
    // 292. Before any measurement the box takes all that is available. The floor of 60 can exceed
    // a very small offer.
    const double available = std::max(offeredHeight - 8, 60.0);
    return std::min(available, measuredContentHeight_.value_or(available));
}

std::optional<std::string> BodyListPanelModel::meshWarning(const std::optional<MeshValidationReport>& report) {
    // A missing report and one without warnings look the same to the row.
    if (!report || !report->warns()) return std::nullopt;
    return report->summary();
}

std::string BodyListPanelModel::filterQuery(std::string_view text) {
    // Text made of blanks alone becomes an empty query, which filters nothing out.
    return UnicodeText::lowercased(CommandText::trimWhitespaceAndNewlines(text));
}

// Looks at the component name even when a display name is shown in its place, then at instance
// names and part labels. Anchor names and the parts' body names are not searched.
bool BodyListPanelModel::matches(const SceneVisibility::ComponentVisibilityGroup& group, std::string_view query) {
    if (query.empty() || containsQuery(group.component, query)) return true;
    if (group.displayName && containsQuery(*group.displayName, query)) return true;
    for (const auto& instance : group.instances) {
        if (containsQuery(instance.name, query)) return true;
        for (const auto& part : instance.parts) {
            if (containsQuery(part.label, query)) return true;
        }
    }
    return false;
}

}  // namespace brenmoor
