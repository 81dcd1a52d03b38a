/*
 * Reports a refused sketch plane as a value with two parts: a kind that code can branch on and a
 * text for the user. Two of the kinds take their text from the caller, because it depends on the
 * name or coordinate that was refused; the others carry a fixed sentence.
 */
#pragma once

#include <string>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// Why a sketch plane could not be made or named; the description is what the
// plane sheet shows.
class SketchPlaneCreationError : public BrenmoorError {
public:
    enum class Kind {
        invalidName,
        invalidSelection,
        pointResolutionFailed,
        collinearPoints,
        outsideWorkingRange,
        creationFailed
    };

    static SketchPlaneCreationError invalidName(const std::string& message) { return {Kind::invalidName, message}; }
    static SketchPlaneCreationError invalidSelection() {
        return {Kind::invalidSelection, "Please select exactly 3 points."};
    }
    static SketchPlaneCreationError pointResolutionFailed() {
        return {Kind::pointResolutionFailed, "Could not resolve the selected points."};
    }
    static SketchPlaneCreationError collinearPoints() {
        return {Kind::collinearPoints, "The 3 points are collinear and cannot define a sketch plane."};
    }
    // A typed coordinate the script's `cad.point` line would refuse.
    static SketchPlaneCreationError outsideWorkingRange(const std::string& message) {
        return {Kind::outsideWorkingRange, message};
    }
    // Also returned when a selected point cannot be given a script name; the detailed reason then
    // goes to the log only.
    static SketchPlaneCreationError creationFailed() {
        return {Kind::creationFailed, "Could not create sketch plane from selected points."};
    }

    Kind kind() const { return kind_; }
    std::string errorDescription() const { return description(); }

private:
    // Private, so a kind gets its text through a factory. It must stay non-explicit, because the
    // factories' braced returns convert through it.
    SketchPlaneCreationError(Kind kind, const std::string& description) : BrenmoorError(description), kind_(kind) {}

    Kind kind_;
};

}  // namespace brenmoor
