#pragma once

#include <string>
#include <vector>

namespace brenmoor {

class SketchVisibilityModel;

// The rows of the visibility panel: every sketch plane and every body with an
// eye that shows or hides it under the current sketch. Read anew whenever the
// visibility model changes; the panel keeps no state of its own.
class SketchVisibilityPanelModel {
public:
    static constexpr const char* sketchesHeading = "Sketches";
    static constexpr const char* bodiesHeading = "Bodies";
    static constexpr const char* noBodiesText = "No bodies";
    static constexpr const char* shownSymbol = "eye";
    static constexpr const char* hiddenSymbol = "eye.slash";

    struct SketchRow {
        int index = 0;
        std::string name;
        // The symbol image of the eye.
        std::string eyeSymbol;
        // The sketch being edited: a grey eye that does nothing, a grey name.
        bool isCurrent = false;
        friend bool operator==(const SketchRow&, const SketchRow&) = default;
    };
    struct BodyRow {
        std::string name;
        std::string eyeSymbol;
        // Its outline is being computed.
        bool showsProgress = false;
        friend bool operator==(const BodyRow&, const BodyRow&) = default;
    };

    SketchVisibilityPanelModel(SketchVisibilityModel& visibility, std::vector<std::string> sketchNames,
                               int currentSketchIndex, std::vector<std::string> allBodyNames);

    std::vector<SketchRow> sketchRows() const;
    // Empty: the section shows noBodiesText.
    std::vector<BodyRow> bodyRows() const;

    // The eyes' actions; the current sketch's eye does nothing.
    void toggleSketch(int index);
    void toggleBody(const std::string& name);

private:
    SketchVisibilityModel& visibility_;
    std::vector<std::string> sketchNames_;
    int currentSketchIndex_;
    std::vector<std::string> allBodyNames_;
};

}  // namespace brenmoor
