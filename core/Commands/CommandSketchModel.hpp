#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Design/VarRef.hpp"

namespace brenmoor {

class CADCommandLogger;
class BodyMeshGenerationCoordinator;
class CommandSketchBodies;
class CommandSketchContent;
class Design;
class Plane3D;

// What the command executor asks of a document's sketch model around a run:
// replay, keeping sketches and design in step, the sketch planes, the current
// sketch with its snapshot and areas. The sketch model lives above the
// command language, so the executor reaches it only through this role, and
// holds it without owning it: a headless run has none. Its two other roles
// are reached from here: the content that command handlers create, edit,
// name and read, and the bodies built on the sketches. Main thread only,
// like the executor.
class CommandSketchModel {
public:
    virtual ~CommandSketchModel() = default;

    // ---- Other roles ----
    // Elements a script names, tangent anchors, edits, names, stored lists.
    virtual CommandSketchContent& content() = 0;
    // Region profiles and the re-evaluation of parametric bodies.
    virtual CommandSketchBodies& bodyEdits() = 0;

    // ---- Replay ----
    // A full replay empties the model first: with clearAllGeometry the
    // recorded script lines and names go too, with clearGeometryOnly they
    // stay. Script execution mode keeps replayed commands out of the script;
    // leaving it pays any sync the replay deferred.
    virtual void clearAllGeometry() = 0;
    virtual void clearGeometryOnly() = 0;
    virtual void setScriptExecutionMode(bool enabled) = 0;
    // Back to the sketch that was current, every sketch rebuilt from the
    // design, and with clearCommands the script's lines reloaded from `script`.
    virtual void finishScriptReplay(int originalSketchIndex, bool clearCommands, const std::string& script) = 0;
    // Edits write script lines only while this holds: no script runs and
    // internal logging is not suppressed.
    virtual bool isUILoggingEnabled() const = 0;

    // ---- Sync ----
    // Every sketch's elements read back from 3D after a solve.
    virtual void syncAllSketches3Dto2D() = 0;
    // After a solve that could move only the variables `moved`: the elements
    // reading them read back.
    virtual void syncSketches3Dto2D(const std::vector<VarRef>& moved) = 0;
    // The current sketch's elements into the design.
    virtual void sync2Dto3D() = 0;

    // ---- Sketch planes ----
    // The first sketch whose name equals the given one ignoring case; the
    // current index when none does.
    virtual int sketchIndex(const std::string& name) const = 0;
    // Makes the sketch current and publishes what it had stored, without
    // refreshing its areas.
    virtual void restoreSketchWithoutAreaDetection(int index) = 0;
    // A new sketch plane with its fixed origin point; returns its index.
    virtual int addSketchPlane(const std::shared_ptr<Plane3D>& plane, const std::string& name) = 0;
    // Every plane gets its fixed origin point.
    virtual void ensureOriginPointExists() = 0;

    // ---- Sketch selection ----
    // The index of the sketch being edited.
    virtual int currentSketchIndex() const = 0;
    // The plane of the sketch being edited.
    virtual const std::shared_ptr<Plane3D>& plane() const = 0;
    // The published lists into the sketch's storage.
    virtual void saveSketchSnapshot(int index) = 0;

    // ---- Areas ----
    // The current sketch's areas; deferred during a script unless forced.
    virtual void updateAreaDetection(bool force) = 0;

    // ---- Script ----
    // The recorder of the document's script.
    virtual const std::shared_ptr<CADCommandLogger>& commandLogger() const = 0;
    // A fresh model of the same kind over another design, with a logger of
    // its own: a component block's private world. None by default.
    virtual std::shared_ptr<CommandSketchModel> makeSketchModel(
        const std::shared_ptr<Design>& design,
        const std::shared_ptr<BodyMeshGenerationCoordinator>& coordinator) const {
        (void)design;
        (void)coordinator;
        return nullptr;
    }
};

}  // namespace brenmoor
