#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SketchView/DimensionAnnotation.hpp"
#include "SketchView/DimensionBindingForm.hpp"

namespace brenmoor {

class DimensionVariableSelection;
class SketchModel;

// The "Edit Dimension" sheet without its widgets: rebinds an existing
// dimension to a constant, an existing variable or a new one, rewrites the
// value in the dimension's own script line and solves. The annotation is the
// snapshot taken when the editor opened. A plain value: the labels keep it
// between presentations, and only the sheet on screen edits its fields (the
// change rule, ChangeSignal.hpp).
class InPlaceDimensionEditor {
public:
    InPlaceDimensionEditor(std::shared_ptr<SketchModel> model, DimensionVariableSelection& variableSelection);

    static constexpr const char* title = "Edit Dimension";

    bool isShowing() const { return isShowing_; }
    const std::optional<DimensionAnnotation>& editingAnnotation() const { return editingAnnotation_; }

    DimensionBindingForm form;
    // The "Dimension Error" alert's message while it shows.
    std::optional<std::string> errorMessage;

    // Fills the form from the annotation (its value as round-trip text, its
    // own variable chosen and selected when it has one) and opens.
    void begin(const DimensionAnnotation& annotation);
    std::vector<std::string> variableNames() const;
    // The constraint's class is checked before binding, so a refusal makes
    // no variable and writes no line.
    bool apply();
    void cancel() { isShowing_ = false; }

    // The line with the text from the end of the prefix up to the call's
    // closing parenthesis replaced by the expression; what follows (a
    // comment) stays. None when the line does not close the call.
    static std::optional<std::string> replacingValue(const std::string& line, const std::string& prefix,
                                                     const std::string& expression);

private:
    void logDimensionEdit(const DimensionAnnotation& annotation, const std::string& expression);

    std::shared_ptr<SketchModel> model_;
    DimensionVariableSelection& variableSelection_;
    std::optional<DimensionAnnotation> editingAnnotation_;
    bool isShowing_ = false;
};

}  // namespace brenmoor
