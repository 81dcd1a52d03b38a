#pragma once

#include <optional>
#include <string>

namespace brenmoor {

class SketchEditorState;

// The sheet that asks the radius of the fillet at the selected corner: the
// radius as typed and the last refusal. It opens with "5" and no message; a
// refusal stays shown until the next attempt. A plain value its dialog owns
// (the change rule, ChangeSignal.hpp).
class FilletRadiusSheet {
public:
    static constexpr const char* title = "Fillet Corner";
    static constexpr const char* explanation =
        "Rounds the corner where the two selected lines or arcs meet with a tangent arc.";

    std::string radiusText = "5";
    std::optional<std::string> errorMessage;

    // Reads the radius (a decimal comma is taken as a point), checks the
    // corner and that the radius fits it, then fillets; true when filleted,
    // so the sheet closes. Otherwise the sketch is unchanged and
    // errorMessage says why.
    bool apply(SketchEditorState& editor);

    // The radius the text gives: a finite decimal above zero, nothing else.
    static std::optional<double> readRadius(const std::string& text);
};

}  // namespace brenmoor
