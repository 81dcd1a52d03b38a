#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Commands/ElementNameIndex.hpp"
#include "Design/CADUntypedValue.hpp"

namespace brenmoor {

class Body;
class Design;
class RegionIntent;
struct DetectedArea;

// What the command executor asks of a sketch model for the bodies a script
// builds on its sketches. Main thread only, like the executor.
class CommandSketchBodies {
public:
    virtual ~CommandSketchBodies() = default;

    // The one area of the plane a body command's region intent names, among
    // the plane's freshly detected faces; the variables are the script's
    // names with their values, the operation names the command in messages.
    // Throws an invalidReference CADCommandError naming the loop and sketch.
    virtual DetectedArea resolveRegionArea(int planeIndex, const RegionIntent& regionIntent,
                                           const std::string& operation, const Design& design,
                                           const std::unordered_map<std::string, CADUntypedValue>& contextVariables) = 0;
    // Rebuilds the design's parametric bodies against the current sketches
    // and returns those whose field was rebuilt, in rebuild order. Names in
    // region loops and of revolve axis lines are looked up in nameToElement;
    // a name index made from the same symbols, when given, answers the
    // region loops' names faster.
    virtual std::vector<std::shared_ptr<Body>> reevaluateBodies(
        const std::unordered_map<std::string, CADUntypedValue>& nameToElement, const ElementNameIndex* nameIndex) = 0;
};

}  // namespace brenmoor
