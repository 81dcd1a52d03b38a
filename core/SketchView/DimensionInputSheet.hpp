#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Sketch/SketchDimensionKind.hpp"
#include "SketchView/DimensionBindingForm.hpp"

namespace brenmoor {

class SketchEditorState;

// The sheet that sets a new dimension of one kind on the editor's
// selection, without its widgets: the form, its seeding from the selection
// and "Apply". One value per presentation; a failed apply keeps it open with
// its fields and the selection as they were. A plain value its dialog owns
// (the change rule, ChangeSignal.hpp).
class DimensionInputSheet {
public:
    DimensionInputSheet(SketchEditorState& editor, SketchDimensionKind kind);

    SketchDimensionKind kind() const { return kind_; }
    // The kind's title.
    std::string title() const;
    bool isPresented() const { return isPresented_; }

    DimensionBindingForm form;
    // The "Dimension Error" alert's message while it shows.
    std::optional<std::string> errorMessage;

    // Once, at the first appearance: the measured value in the display
    // format, the first variable by name (then "Existing Variable") and a
    // free "d<n>" name for a new one.
    void seedIfNeeded();
    // The "Variable" picker's names, by name.
    std::vector<std::string> variableNames() const;
    // Checks the selection against the kind before binding, so a refusal
    // makes no variable and writes no line. On success the selection is
    // cleared, the sheet closes and a background solve starts.
    bool apply();
    void cancel() { isPresented_ = false; }

private:
    SketchEditorState& editor_;
    SketchDimensionKind kind_;
    bool isPresented_ = true;
    bool didSeed_ = false;
};

}  // namespace brenmoor
