#pragma once

namespace brenmoor {

class CADCommandContext;
class CommandSketchModel;
class Design;

// After a run, gives the model objects the script made the names the script
// calls them by, so that later interactive edits write lines in the script's
// own words: sketch elements matched through their 3D elements, scalar
// variables as dimension variables, and the topology points of extruded,
// revolved and lofted bodies under names derived from their bodies. Keeps no
// state; names registered earlier stay unless overwritten.
class ScriptVariableSyncService {
public:
    // The context's names and scalar variables; the number of registrations
    // made: an element found both in a stored and in the published lists
    // counts twice. Without a design, body topology points are not named.
    int sync(const CADCommandContext& context, CommandSketchModel& sketchModel, const Design* design) const;
};

}  // namespace brenmoor
