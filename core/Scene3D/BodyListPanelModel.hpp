#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Scene3D/SceneModel3D.hpp"

namespace brenmoor {

struct MeshValidationReport;

// The body list floating over the 3D view, without its widgets: the rows of
// its three sections (sketch planes, bodies, components with their
// instances, parts and anchors) read from the scene model, what each eye and
// chevron does, the components filter and the box's height. It keeps only
// view state: which components are open, the filter text, whether the box
// is folded and the last measured content height.
class BodyListPanelModel {
public:
    static constexpr double panelWidth = 168;
    // The filter field shows once there are more components than this.
    static constexpr std::size_t filterFieldThreshold = 5;
    // A view narrower or lower than this is compact: there the open box
    // would lie over the model, so it shows folded to its title row.
    static constexpr double compactViewWidth = 440;
    static constexpr double compactViewHeight = 360;

    enum class Section { sketches, bodies, components };
    enum class RowKind {
        sectionHeader,
        divider,
        sketch,
        body,
        noBodies,
        filterField,
        noMatches,
        componentHeader,
        instanceCaption,
        part,
        anchor
    };
    struct Row {
        RowKind kind = RowKind::divider;
        Section section = Section::sketches;
        // Shown verbatim.
        std::string text = {};
        std::optional<std::string> tooltip = {};
        bool hasEye = false;
        bool hidden = false;
        bool selected = false;
        // The mesh warning's tooltip: the validation report's summary.
        std::optional<std::string> warning = {};
        // Leading indent in points within the components section.
        double indent = 0;
        // A component header's chevron points down.
        bool expanded = false;
        // What the row's controls act on: a plane index, a body, part or
        // component name, or an anchor's "<instance>_<anchor>" key.
        std::int64_t planeIndex = -1;
        std::string key = {};
    };

    explicit BodyListPanelModel(SceneModel3D& sceneModel) : sceneModel_(sceneModel) {}

    std::vector<Row> rows() const;
    // The eye of a header or a row toggles what the row shows.
    void pressEye(const Row& row);
    // A component header's chevron opens or folds its instances.
    void pressChevron(const Row& row);
    // A click on a body's (or an instance part's) row selects it as a click
    // on it in the view does; Shift or Ctrl (`toggles`) adds or removes it.
    void pressRow(const Row& row, bool toggles);

    // Folded in a compact view and open otherwise, until the user folds or
    // opens it: that choice then holds at every size.
    bool isFolded(double viewWidth, double viewHeight) const;
    // The title row's chevron: folds an open box, opens a folded one.
    void pressFold(double viewWidth, double viewHeight);
    static bool isCompactView(double viewWidth, double viewHeight) {
        return viewWidth < compactViewWidth || viewHeight < compactViewHeight;
    }

    const std::set<std::string>& expandedComponents() const { return expandedComponents_; }
    const std::string& componentFilter() const { return componentFilter_; }
    void setComponentFilter(std::string text) { componentFilter_ = std::move(text); }
    const std::optional<double>& measuredContentHeight() const { return measuredContentHeight_; }
    // An absent report keeps the last height.
    void reportContentHeight(std::optional<double> height);
    // The box's height in an area of that height: the content's while it
    // fits, never below 60 points; the available height before the first
    // report.
    double boxHeight(double offeredHeight) const;

    // "eye" or "eye.slash".
    static std::string_view eyeSymbol(bool hidden) { return hidden ? "eye.slash" : "eye"; }
    // The summary of a report that finds pieces, open or non-manifold edges.
    static std::optional<std::string> meshWarning(const std::optional<MeshValidationReport>& report);
    // The filter query: trimmed, lower-cased.
    static std::string filterQuery(std::string_view text);
    // Whether the component's name, display name, an instance name or a part
    // label contains the query (anchor and part names are not searched).
    static bool matches(const SceneVisibility::ComponentVisibilityGroup& group, std::string_view query);

private:
    void appendComponents(std::vector<Row>& rows) const;

    SceneModel3D& sceneModel_;
    std::set<std::string> expandedComponents_;
    std::string componentFilter_;
    std::optional<double> measuredContentHeight_;
    std::optional<bool> foldedByUser_;
};

}  // namespace brenmoor
