#pragma once

#include <cstddef>
#include <utility>

#include "Sketch/SketchModel.hpp"
#include "Sketch/SketchStore.hpp"

namespace brenmoor {

// Writes a model's lists whole, as code outside the storage operations (or a
// run in the middle) would leave them, so tests can show how the operations
// cope. No notification is sent; the store rebuilds its point index.
template <typename Edit>
void editPublishedLists(SketchModel& model, Edit&& edit) {
    SketchPlaneStorage lists = model.sketchStore().published();
    std::forward<Edit>(edit)(lists);
    model.sketchStore().replacePublishedLists(std::move(lists));
}

template <typename Edit>
void editStoredLists(SketchModel& model, std::size_t index, Edit&& edit) {
    const auto& stored = model.sketchStore().allSketchStorage();
    SketchPlaneStorage lists = index < stored.size() ? stored[index] : SketchPlaneStorage{};
    std::forward<Edit>(edit)(lists);
    model.sketchStore().replaceStoredLists(index, std::move(lists));
}

}  // namespace brenmoor
