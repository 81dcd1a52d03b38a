/*
 * Builds the rows of a visibility list on demand, pairing fixed names with the state held in a
 * shared visibility model. The names and the current index are set once at construction, while eye
 * symbols are looked up on each call. Toggles go straight to that model, so their effect appears
 * the next time rows are requested.
 */
#include "SketchView/SketchVisibilityPanelModel.hpp"

#include <utility>

#include "SketchView/SketchVisibilityModel.hpp"

namespace brenmoor {

// The model is held by reference and must outlive this object.
SketchVisibilityPanelModel::SketchVisibilityPanelModel(SketchVisibilityModel& visibility,
                                                       std::vector<std::string> sketchNames, int currentSketchIndex,
                                                       std::vector<std::string> allBodyNames)
    : visibility_(visibility), sketchNames_(std::move(sketchNames)), currentSketchIndex_(currentSketchIndex),
      allBodyNames_(std::move(allBodyNames)) {}

std::vector<SketchVisibilityPanelModel::SketchRow> SketchVisibilityPanelModel::sketchRows() const {
    std::vector<SketchRow> rows;
    for (std::size_t i = 0; i < sketchNames_.size(); ++i) {
        const int index = static_cast<int>(i);
        // An index that matches no name, such as -1, leaves every row not current.
        const bool isCurrent = index == currentSketchIndex_;
        // The current sketch counts as shown whatever the visible set holds, in step with
        // toggleSketch, which refuses to change it.
        const bool shown = isCurrent || visibility_.visibleSketchIndices().contains(index);
        rows.push_back({index, sketchNames_[i], shown ? shownSymbol : hiddenSymbol, isCurrent});
    }
    return rows;
}

std::vector<SketchVisibilityPanelModel::BodyRow> SketchVisibilityPanelModel::bodyRows() const {
    std::vector<BodyRow> rows;
    for (const auto& name : allBodyNames_) {
        rows.push_back({name, visibility_.visibleBodyNames().contains(name) ? shownSymbol : hiddenSymbol,
                        visibility_.isProjectingBody().contains(name)});
    }
    return rows;
}

void SketchVisibilityPanelModel::toggleSketch(int index) {
    if (index != currentSketchIndex_) visibility_.toggleSketch(index);
}

void SketchVisibilityPanelModel::toggleBody(const std::string& name) { visibility_.toggleBody(name); }

}  // namespace brenmoor
