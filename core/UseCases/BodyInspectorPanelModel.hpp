#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Design/MeshQuality.hpp"

namespace brenmoor {

class SketchModel;

// What the body inspector edits of one body named by the caller: the
// distance or angle and the edge radius of an extrusion or revolution, and
// for every body its quality override and export flag. Main thread only.
// A plain value its panel owns (the change rule, ChangeSignal.hpp).
class BodyInspectorPanelModel {
public:
    enum class Kind { extrude, revolve, meshOnly, unknown };

    BodyInspectorPanelModel(std::shared_ptr<SketchModel> sketchModel, std::string bodyName);

    // Reads the body's current values; the first extrusion, then revolution,
    // then any body of that exact name.
    void load();
    // Hands the edits to the sketch model; true when the panel may close.
    // A vanished extrusion or revolution does nothing and keeps it open.
    bool apply();

    const std::string& bodyName() const { return bodyName_; }
    std::string title() const { return "Body: " + bodyName_; }
    // "Distance:" or "Angle (°):"; empty for the other kinds.
    std::string primaryLabel() const;

    // Trimmed of blanks and tabs; nothing when no finite number.
    static std::optional<double> parse(const std::string& text);
    // The same, an empty text reading as 0; nothing below 0.
    static std::optional<double> parseEdge(const std::string& text);
    // Whole values within the 64-bit range as integers ("25", "-3"), others
    // in the shortest form that reads back ("12.5", "1e-05").
    static std::string format(double value);
    // "Default (global)", then each quality by its display name.
    static std::vector<std::pair<std::optional<MeshQuality>, std::string>> qualityEntries();

    static constexpr const char* derivedNote =
        "Geometry of this body type is derived from its inputs and is not directly editable here.";
    static constexpr const char* notFoundNote = "Body not found.";

    Kind kind = Kind::unknown;
    std::string primaryText;
    std::string edgeRadiusText = "0";
    std::optional<MeshQuality> quality;
    bool exportBody = true;
    std::optional<std::string> errorMessage;

private:
    std::shared_ptr<SketchModel> sketchModel_;
    std::string bodyName_;
};

}  // namespace brenmoor
