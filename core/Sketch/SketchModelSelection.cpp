/*
 * Keeps the selected set and the order of selection in step: an element stays in the order only
 * while the set contains it.
 */
#include <algorithm>

#include "Sketch/SketchModel.hpp"

namespace brenmoor {

void SketchModel::setSelectedElements(ElementSelectionSet selection) {
    didChange.markChanged();
    selectedElements_ = std::move(selection);
    // Entries are dereferenced unchecked, which works because setSelectionOrder drops nulls and
    // toggleSelection returns early on one. Elements new to the set get no place in the order
    // here.
    std::erase_if(selectionOrder_, [&](const auto& element) { return !selectedElements_.contains(*element); });
}

void SketchModel::setSelectionOrder(std::vector<std::shared_ptr<Element2D>> order) {
    std::erase_if(order, [&](const auto& element) { return !element || !selectedElements_.contains(*element); });
    selectionOrder_ = std::move(order);
}

void SketchModel::toggleSelection(const std::shared_ptr<Element2D>& element) {
    if (!element) return;
    ElementSelectionSet selection = selectedElements_;
    if (selection.contains(*element)) {
        selection.erase(*element);
        setSelectedElements(std::move(selection));
        return;
    }
    selection.insert(element);
    setSelectedElements(std::move(selection));
    selectionOrder_.push_back(element);
}

void SketchModel::clearSelection() {
    setSelectedElements({});
    selectionOrder_.clear();
}

}  // namespace brenmoor
