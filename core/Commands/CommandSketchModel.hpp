#pragma once

#include <memory>
#include <string>

namespace brenmoor {

class CADCommandLogger;
class CADScriptSceneModel;
class BodyMeshGenerationCoordinator;
class CommandSketchBodies;
class CommandSketchEdits;
class CommandSketchGeometry;
class CommandSketchNaming;
class CommandSketchStore;
class CommandSketchSync;
class Design;
class Plane3D;

// What the command executor asks of a document's sketch model. The sketch
// model lives above the command language, so the executor reaches it only
// through this face, and holds it without owning it: a headless run has
// none. The face itself keeps the sketch selection, area refresh and
// replay; the other requests go to the model's parts, one face per concern
// (geometry, edits, naming, bodies, storage, synchronisation). Main thread
// only, like the executor.
class CommandSketchModel {
public:
    virtual ~CommandSketchModel() = default;

    // ---- Parts by concern ----
    // Elements a script names and tangent anchors.
    virtual CommandSketchGeometry& scriptGeometry() = 0;
    // Trim, fillet, mirror and point merges.
    virtual CommandSketchEdits& edits() = 0;
    // The script's names of sketch elements and plane origins.
    virtual CommandSketchNaming& naming() = 0;
    virtual const CommandSketchNaming& naming() const = 0;
    // Region profiles and the re-evaluation of parametric bodies.
    virtual CommandSketchBodies& bodyEdits() = 0;
    // Every plane's stored lists and the dimension label offsets.
    virtual CommandSketchStore& sketchStore() = 0;
    virtual const CommandSketchStore& sketchStore() const = 0;
    // Sketches and design kept in step around solves.
    virtual CommandSketchSync& sync() = 0;

    // ---- Sketch selection ----
    // The index of the sketch being edited.
    virtual int currentSketchIndex() const = 0;
    // The plane of the sketch being edited.
    virtual const std::shared_ptr<Plane3D>& plane() const = 0;
    // The first sketch whose name equals the given one ignoring case; the
    // current index when none does.
    virtual int sketchIndex(const std::string& name) const = 0;
    // The published lists into the sketch's storage.
    virtual void saveSketchSnapshot(int index) = 0;
    // Makes the sketch current and publishes what it had stored, without
    // refreshing its areas.
    virtual void restoreSketchWithoutAreaDetection(int index) = 0;
    // A new sketch plane with its fixed origin point; returns its index.
    virtual int addSketchPlane(const std::shared_ptr<Plane3D>& plane, const std::string& name) = 0;

    // ---- Areas ----
    // The current sketch's areas; deferred during a script unless forced.
    virtual void updateAreaDetection(bool force) = 0;

    // ---- Script replay ----
    // A full replay empties the model first: with clearAllGeometry the
    // recorded script lines and names go too, with clearGeometryOnly they
    // stay. Script execution mode keeps replayed commands out of the script;
    // leaving it pays any sync the replay deferred.
    virtual void clearAllGeometry() = 0;
    virtual void clearGeometryOnly() = 0;
    virtual void setScriptExecutionMode(bool enabled) = 0;
    // Every plane gets its fixed origin point.
    virtual void ensureOriginPointExists() = 0;
    // Back to the sketch that was current, every sketch rebuilt from the
    // design, and with clearCommands the script's lines reloaded from `script`.
    virtual void finishScriptReplay(int originalSketchIndex, bool clearCommands, const std::string& script) = 0;
    // Edits write script lines only while this holds: no script runs and
    // internal logging is not suppressed.
    virtual bool isUILoggingEnabled() const = 0;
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

    // ---- View state ----
    // The document's 3D scene state; none in a headless run.
    virtual std::shared_ptr<CADScriptSceneModel> sceneModel() const = 0;
};

}  // namespace brenmoor
