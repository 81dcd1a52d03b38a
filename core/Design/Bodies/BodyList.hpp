#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <variant>
#include <vector>

#include "Design/Bodies/BodyHandle.hpp"
#include "Design/Meshing/MeshExportEntry.hpp"
#include "Design/Meshing/MeshValidationReport.hpp"
#include "Utilities/Uuid.hpp"

namespace brenmoor {

class Design;
class Point3D;
class InstancePart;
class SDFEvaluable;

// One list of bodies of every kind, grouped by kind in the order of
// BodyHandle's alternatives and in order of addition within a kind: the
// order export, the scene and name lookups have always used. Names need not
// be unique: lookups resolve clashes by that order. Changes are made under
// the design's stateLock, preceded by its willChange and announced by its
// didChange. Queries read the list without the lock (main thread).
class BodyList {
public:
    explicit BodyList(Design& design) : design_(design) {}
    BodyList(const BodyList&) = delete;
    BodyList& operator=(const BodyList&) = delete;

    const std::vector<BodyHandle>& handles() const { return bodies_; }
    // The bodies of one kind, in list order.
    template <class B>
    std::vector<std::shared_ptr<B>> bodiesOfKind() const {
        std::vector<std::shared_ptr<B>> out;
        for (const auto& handle : bodies_) {
            if (const auto* body = std::get_if<std::shared_ptr<B>>(&handle)) out.push_back(*body);
        }
        return out;
    }
    // The same read in place, for loops on hot paths: nothing is copied, and
    // the view is valid until the list changes.
    template <class B>
    auto bodiesOfKindView() const {
        return bodies_ | std::views::filter([](const BodyHandle& handle) {
                   return std::holds_alternative<std::shared_ptr<B>>(handle);
               }) |
               std::views::transform([](const BodyHandle& handle) -> const std::shared_ptr<B>& {
                   return std::get<std::shared_ptr<B>>(handle);
               });
    }
    std::vector<std::shared_ptr<ExtrudedBody>> extrudedBodies() const { return bodiesOfKind<ExtrudedBody>(); }
    std::vector<std::shared_ptr<RevolvedBody>> revolvedBodies() const { return bodiesOfKind<RevolvedBody>(); }
    std::vector<std::shared_ptr<LoftedBody>> loftedBodies() const { return bodiesOfKind<LoftedBody>(); }
    std::vector<std::shared_ptr<BooleanBody>> booleanBodies() const { return bodiesOfKind<BooleanBody>(); }
    std::vector<std::shared_ptr<ComponentInstanceBody>> componentInstances() const {
        return bodiesOfKind<ComponentInstanceBody>();
    }

    // Announce, then insert after the last body of its kind; no check for the
    // same object, id or name.
    void addBody(BodyHandle body);
    // Announce, detach what the body placed in the design (a body's topology
    // points, an instance's anchor points; their references go unless
    // something still uses them), then drop every entry of its kind with the
    // body's id.
    void removeBody(const BodyHandle& body);
    // Detaches the anchor points from the design; the instance's map stays
    // as it is (the caller empties it before placing new anchors).
    void freeInstanceAnchors(const std::shared_ptr<ComponentInstanceBody>& instance);
    // Removes the first body of that name (instance parts are not searched);
    // dependents stay. Nothing happens when no body has the name.
    void removeBody(const std::string& named);
    // Stably sorts the bodies of each kind by `rank`, smallest first: bodies
    // rebuilt in place of removed ones go back where the script defines them.
    void orderBodies(const std::function<std::size_t(const Body&)>& rank);

    std::vector<std::shared_ptr<InstancePart>> instanceParts() const;
    // Every meshable body: the list without the instances, then the
    // instances' parts.
    std::vector<std::shared_ptr<Body>> allBodies() const;
    // allBodies without the transformed bodies, whose meshes are carried over.
    std::vector<std::shared_ptr<Body>> dualContouredBodies() const;
    std::shared_ptr<Body> findBody(const std::string& named) const;
    // The bodies the first body of that name is made of: a boolean's inputs,
    // a transformed body's source; none for any other body or no body.
    std::vector<std::string> inputBodyNamesOf(const std::string& named) const;
    std::shared_ptr<Body> findBody(const Uuid& id) const;
    std::shared_ptr<const SDFEvaluable> findSDF(const std::string& named) const;
    std::shared_ptr<const ExtrudedMesh> findMesh(const std::string& named) const;
    std::optional<MeshValidationReport> findMeshValidation(const std::string& named) const;
    // Boolean and transformed bodies that depend on the named body, directly
    // or through each other; those further down the chain come first.
    std::vector<std::string> dependentBodyNames(const std::string& of) const;
    // One entry per exported body that has a mesh, in allBodies order.
    std::vector<MeshExportEntry> allMeshExports() const;

private:
    friend class Design;
    // Empties the list under the design's lock, unannounced (the design
    // announces its whole reset once).
    void clear();
    // Every change of the list: under the state lock, after willChange, and
    // marked for didChange when `change` answers that the list changed.
    template <typename Change>
    void changeBodyLists(Change&& change);
    void detachPoints(const std::vector<std::shared_ptr<Point3D>>& points);
    void detachAnchors(const ComponentInstanceBody& instance);

    Design& design_;
    std::vector<BodyHandle> bodies_;
};

}  // namespace brenmoor
