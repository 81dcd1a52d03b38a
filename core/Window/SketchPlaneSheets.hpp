#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UseCases/PointSelectionID.hpp"
#include "Window/WindowPrompts.hpp"

namespace brenmoor {

class SketchPlaneCreationUseCase;
class DocumentWindowState;

// The two sheets that make a named sketch plane: through three points picked
// in the 3D view ("Create Sketch Plane"), or through three typed points
// ("New Sketch from Coordinates"). Each checks the name, hands the plane to
// the document's plane use case and keeps its refusal in the sheet until the
// user corrects the input or cancels. Their texts live in the window
// state's prompts. Main thread only.
class SketchPlaneSheets {
public:
    static constexpr const char* invalidCoordinatesMessage = "Enter valid numbers for all coordinates.";

    explicit SketchPlaneSheets(std::shared_ptr<DocumentWindowState> state);

    // ---- Through three selected points ----
    // Only with exactly three points; the name proposed is the first free "custom<n>".
    void startPlaneCreation(std::vector<PointSelectionID> pointIDs);
    // Empties the pending and the picked face's points once the plane is made.
    void confirmCreatePlaneCreation();
    void cancelCreatePlaneCreation();

    // ---- Through three typed points ----
    // The rows reset to the world XY plane: (0, 0, 0), (10, 0, 0), (0, 10, 0).
    void startCoordinatePlaneCreation();
    // The name is checked before any coordinate.
    void confirmCoordinatePlaneCreation();
    void cancelCoordinatePlaneCreation();

    // "Use letters, numbers, and underscores. Scripts will reference this as "<normalized>"."
    static std::string nameHint(const std::string& typed);

private:
    using ErrorField = std::optional<std::string> WindowPrompts::*;
    SketchPlaneCreationUseCase& useCase() const;
    // The normalized name, or nothing with the error set to the first broken rule.
    std::optional<std::string> checkedName(const std::string& typed, ErrorField error);

    std::shared_ptr<DocumentWindowState> state_;
};

}  // namespace brenmoor
