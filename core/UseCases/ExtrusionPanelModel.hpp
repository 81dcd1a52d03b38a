#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Design/Bodies/ExtrusionDirection.hpp"

namespace brenmoor {

// What the extrusion panel collects to turn the selected sketch areas into
// bodies, by extruding them or revolving them about a selected line. The
// caller says what the editor has selected and does the work with the values
// (the editor's extrusion or revolution of its selection), which may throw a
// typed error the panel then shows. Main thread only. A plain value its panel
// owns (the change rule, ChangeSignal.hpp).
class ExtrusionPanelModel {
public:
    enum class Operation { extrude, revolve };

    // Opens on revolve when a line is selected.
    explicit ExtrusionPanelModel(bool hasSelectedLine)
        : operation(hasSelectedLine ? Operation::revolve : Operation::extrude) {}

    static std::string displayName(Operation operation);
    // The trimmed edge radius; empty reads as 0, no number as -1.
    double parsedEdgeRadius() const;
    struct Extrusion {
        double distance;
        ExtrusionDirection direction;
        double edgeRadius;
        double offset;
        double draftDegrees;
    };
    struct Revolution {
        double angleDegrees;
        double edgeRadius;
    };

    // Each true when the work was done and the panel may close; false after
    // setting errorMessage (the work's own errors included).
    bool applyExtrusion(bool hasSelectedArea, const std::function<void(const Extrusion&)>& extrude);
    bool applyRevolution(bool hasSelectedLine, bool hasSelectedArea,
                         const std::function<void(const Revolution&)>& revolve);

    Operation operation;
    std::string distanceText = "10.0";
    std::string offsetText = "0";
    std::string draftText = "0";
    ExtrusionDirection direction = ExtrusionDirection::positive;
    std::string angleText = "360.0";
    std::string edgeRadiusText = "0";
    std::optional<std::string> errorMessage;

private:
    bool refuse(const char* message) {
        errorMessage = message;
        return false;
    }
};

}  // namespace brenmoor
