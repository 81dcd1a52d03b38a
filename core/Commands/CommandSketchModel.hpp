#pragma once

#include <memory>
#include <string>

namespace brenmoor {

class CADCommandLogger;
class BodyMeshGenerationCoordinator;
class CommandSketchBodies;
class CommandSketchEdits;
class CommandSketchGeometry;
class CommandSketchNaming;
class CommandSketchPlanes;
class CommandSketchReplay;
class CommandSketchStore;
class CommandSketchSync;
class Design;
class Plane3D;

// What the command executor asks of a document's sketch model. The sketch
// model lives above the command language, so the executor reaches it only
// through this face, and holds it without owning it: a headless run has
// none. The face itself keeps the current sketch, its snapshot and area
// refresh; the other requests go to the model's parts, one face per concern
// (geometry, edits, naming, bodies, storage, synchronisation, planes,
// replay). Main thread only, like the executor.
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
    // Finding, adding and switching sketch planes.
    virtual CommandSketchPlanes& planes() = 0;
    virtual const CommandSketchPlanes& planes() const = 0;
    // Emptying the model and script execution mode around a replay.
    virtual CommandSketchReplay& replay() = 0;
    virtual const CommandSketchReplay& replay() const = 0;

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
