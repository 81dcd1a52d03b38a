/*
 * Keeps a design's bodies grouped by kind and answers lookups over them. Adding, removing and
 * reordering pass through changeBodyLists, which holds the design's lock, sends willChange, runs
 * the edit and marks didChange if the edit reports a change. Removal also takes the body's points
 * out of the design and then releases their variable references. Lookups treat component instances
 * specially: their parts stand in for them as meshable bodies, and a name is matched against parts
 * before instances. Names link booleans and transformed bodies to their sources, so dependents are
 * found by following names.
 */
#include "Design/Bodies/BodyList.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "Design/Bodies/BodyKinds.hpp"
#include "Design/Bodies/ForEachExportedMesh.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor {

template <typename Change>
void BodyList::changeBodyLists(Change&& change) {
    // The lock spans the announcement, the edit and the mark. willChange goes out before the edit
    // runs, so it is sent even when the edit then answers false.
    std::lock_guard lock(design_.stateLock());
    design_.willChange.send();
    if (std::forward<Change>(change)()) design_.didChange.markChanged();
}

void BodyList::clear() {
    std::lock_guard lock(design_.stateLock());
    bodies_.clear();
}

void BodyList::addBody(BodyHandle body) {
    // Null is checked before anything is announced, because lookups such as bodyOf dereference
    // each entry without testing it.
    BRENMOOR_CHECK(asBody(body), "a body added to a design exists");
    changeBodyLists([&] {
        const auto kind = body.index();
        // Finds the first body of a later kind, or the end. With kind indices 0, 0, 4 in the list,
        // a new 0 goes in at position 2, after its own kind, and a 6 goes last.
        auto after = std::find_if(bodies_.begin(), bodies_.end(), [&](const auto& b) { return b.index() > kind; });
        bodies_.insert(after, std::move(body));
        return true;
    });
}

void BodyList::detachPoints(const std::vector<std::shared_ptr<Point3D>>& points) {
    // Constraints on the points stay, and so do the references they use.
    for (const auto& point : points) design_.removeElementOnly(point);
    std::vector<VarRef> refs;
    refs.reserve(points.size() * 3);
    // The points are already out of the design here but still alive through the caller's vector,
    // so their references can be read. Each point contributes three.
    for (const auto& point : points) refs.insert(refs.end(), {point->refX, point->refY, point->refZ});
    design_.variables().removeUnusedRefs(refs);
}

void BodyList::detachAnchors(const ComponentInstanceBody& instance) {
    std::vector<std::shared_ptr<Point3D>> points;
    points.reserve(instance.anchors.size());
    // Copies the pointers out of the map, so the points outlive their removal from the design
    // while their references are collected.
    for (const auto& [name, point] : instance.anchors) points.push_back(point);
    detachPoints(points);
}

void BodyList::removeBody(const BodyHandle& body) {
    changeBodyLists([&] {
        // Keeps the body alive until the edit ends, even after its entry has been erased from the
        // list.
        const auto removed = asBody(body);
        const Uuid id = removed->id();
        std::visit(Overloaded{
                       [&](const std::shared_ptr<ComponentInstanceBody>& instance) { detachAnchors(*instance); },
                       [&](const std::shared_ptr<BooleanBody>&) {},
                       [&](const auto& withTopology) {
                           if (const auto& topology = withTopology->topology()) detachPoints(topology->allPoints());
                       },
                   },
                   body);
        // Ids are compared only within the same kind. didChange is marked only if at least one
        // entry went.
        return std::erase_if(
                   bodies_, [&](const auto& b) { return b.index() == body.index() && asBody(b)->id() == id; }) > 0;
    });
}

// The list keeps its entries, so this takes the lock and sends willChange itself instead of using
// changeBodyLists, and it marks no didChange.
void BodyList::freeInstanceAnchors(const std::shared_ptr<ComponentInstanceBody>& instance) {
    std::lock_guard lock(design_.stateLock());
    design_.willChange.send();
    detachAnchors(*instance);
}

namespace {
template <typename B>
std::shared_ptr<B> firstNamed(const std::vector<std::shared_ptr<B>>& list, const std::string& name) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& b) { return b->name() == name; });
    return it == list.end() ? nullptr : *it;
}

bool isInstance(const BodyHandle& handle) {
    return std::holds_alternative<std::shared_ptr<ComponentInstanceBody>>(handle);
}

// The body behind a handle, without taking a share of it.
const Body& bodyOf(const BodyHandle& handle) {
    return std::visit([](const auto& body) -> const Body& { return *body; }, handle);
}
}  // namespace

void BodyList::removeBody(const std::string& named) {
    auto it = std::find_if(bodies_.begin(), bodies_.end(), [&](const auto& b) { return asBody(b)->name() == named; });
    // Passes a copy of the handle, not a reference into the list: erase_if shifts entries while
    // its predicate still reads the handle's kind.
    if (it != bodies_.end()) removeBody(BodyHandle(*it));
}

void BodyList::orderBodies(const std::function<std::size_t(const Body&)>& rank) {
    changeBodyLists([&] {
        // Kind decides first, so no rank can break the grouping by kind. The sort may ask for a
        // body's rank many times, so `rank` must give the same answer for the same body
        // throughout.
        auto byKindThenRank = [&](const BodyHandle& a, const BodyHandle& b) {
            if (a.index() != b.index()) return a.index() < b.index();
            return rank(*asBody(a)) < rank(*asBody(b));
        };
        // An order that already holds is left alone and didChange stays unmarked. Bodies of equal
        // rank count as sorted, and the stable sort below keeps their relative order.
        if (std::is_sorted(bodies_.begin(), bodies_.end(), byKindThenRank)) return false;
        std::stable_sort(bodies_.begin(), bodies_.end(), byKindThenRank);
        return true;
    });
}

std::vector<std::shared_ptr<InstancePart>> BodyList::instanceParts() const {
    std::vector<std::shared_ptr<InstancePart>> out;
    for (const auto& instance : bodiesOfKindView<ComponentInstanceBody>()) {
        out.insert(out.end(), instance->parts.begin(), instance->parts.end());
    }
    return out;
}

std::vector<std::shared_ptr<Body>> BodyList::allBodies() const {
    std::vector<std::shared_ptr<Body>> out;
    out.reserve(bodies_.size());
    for (const auto& handle : bodies_) {
        if (!isInstance(handle)) out.push_back(asBody(handle));
    }
    // Parts follow the whole list, so they come after transformed bodies too, in the order of
    // their instances.
    for (auto& part : instanceParts()) out.push_back(std::move(part));
    return out;
}

std::vector<std::shared_ptr<Body>> BodyList::dualContouredBodies() const {
    std::vector<std::shared_ptr<Body>> out;
    out.reserve(bodies_.size());
    for (const auto& handle : bodies_) {
        // Transformed bodies carry their source's mesh over; an instance is
        // meshed through its parts.
        const bool ownMesh = std::visit(Overloaded{
                                            [](const std::shared_ptr<ExtrudedBody>&) { return true; },
                                            [](const std::shared_ptr<RevolvedBody>&) { return true; },
                                            [](const std::shared_ptr<LoftedBody>&) { return true; },
                                            [](const std::shared_ptr<MultiLoftedBody>&) { return true; },
                                            [](const std::shared_ptr<BooleanBody>&) { return true; },
                                            [](const std::shared_ptr<TransformedBody>&) { return false; },
                                            [](const std::shared_ptr<ComponentInstanceBody>&) { return false; },
                                        },
                                        handle);
        if (ownMesh) out.push_back(asBody(handle));
    }
    for (auto& part : instanceParts()) out.push_back(std::move(part));
    return out;
}

// Searches in three passes, so precedence depends on the pass, not only on list position: a body
// that is no instance wins over a part of the same name, and a part wins over an instance.
std::shared_ptr<Body> BodyList::findBody(const std::string& named) const {
    // Instance parts answer before the instances themselves.
    for (const auto& handle : bodies_) {
        if (!isInstance(handle) && bodyOf(handle).name() == named) return asBody(handle);
    }
    auto instances = bodiesOfKindView<ComponentInstanceBody>();
    for (const auto& instance : instances) {
        if (auto part = firstNamed(instance->parts, named)) return part;
    }
    for (const auto& instance : instances) {
        if (instance->name() == named) return instance;
    }
    return nullptr;
}

// Unlike the name lookup, this tests instances together with the other listed bodies and turns to
// the parts only afterwards.
std::shared_ptr<Body> BodyList::findBody(const Uuid& id) const {
    for (const auto& handle : bodies_) {
        if (bodyOf(handle).id() == id) return asBody(handle);
    }
    for (const auto& part : instanceParts()) {
        if (part->id() == id) return part;
    }
    return nullptr;
}

// Null when no body has the name, and otherwise whatever the body itself answers; findMesh and
// findMeshValidation work the same way.
std::shared_ptr<const SDFEvaluable> BodyList::findSDF(const std::string& named) const {
    auto body = findBody(named);
    return body ? body->sdf() : nullptr;
}

std::shared_ptr<const ExtrudedMesh> BodyList::findMesh(const std::string& named) const {
    auto body = findBody(named);
    return body ? body->mesh() : nullptr;
}

std::optional<MeshValidationReport> BodyList::findMeshValidation(const std::string& named) const {
    auto body = findBody(named);
    return body ? body->meshValidation() : std::nullopt;
}

std::vector<std::string> BodyList::inputBodyNamesOf(const std::string& named) const {
    for (const auto& body : bodiesOfKindView<BooleanBody>()) {
        if (body->name() == named) return body->inputBodyNames;
    }
    for (const auto& body : bodiesOfKindView<TransformedBody>()) {
        if (body->name() == named) return {body->sourceBodyName};
    }
    return {};
}

// Repeats passes over the list until one adds nothing. Say boolean B uses A, transformed T copies
// B, and boolean C uses T. Starting from A, the first pass takes B and then T, the second takes C,
// and the third finds nothing; the result is C, T, B. The starting name itself is not returned.
std::vector<std::string> BodyList::dependentBodyNames(const std::string& of) const {
    std::unordered_set<std::string> affected{of};
    std::vector<std::string> found;
    bool added = true;
    while (added) {
        added = false;
        auto take = [&](const std::string& name) {
            affected.insert(name);
            found.push_back(name);
            added = true;
        };
        for (const auto& body : bodiesOfKindView<BooleanBody>()) {
            // Skipping names already taken lists each name once and ends the loop even if bodies
            // refer to each other in a circle.
            if (affected.count(body->name())) continue;
            const auto& inputs = body->inputBodyNames;
            if (std::any_of(inputs.begin(), inputs.end(), [&](const auto& n) { return affected.count(n) > 0; })) {
                take(body->name());
            }
        }
        // Transformed bodies are tested after the booleans, so one whose source was taken just
        // above is found in the same pass.
        for (const auto& body : bodiesOfKindView<TransformedBody>()) {
            if (affected.count(body->name())) continue;
            if (affected.count(body->sourceBodyName)) take(body->name());
        }
    }
    // Later discoveries sit further down the chain and go first.
    return {found.rbegin(), found.rend()};
}

std::vector<MeshExportEntry> BodyList::allMeshExports() const {
    std::vector<MeshExportEntry> entries;
    // forEachExportedMesh decides which bodies appear and in what order; the name, validation and
    // appearance are read from the body it hands over.
    forEachExportedMesh(*this, [&](const Body& body, const ExtrudedMesh& mesh) {
        entries.push_back({body.name(), mesh, body.meshValidation(), body.appearance()});
    });
    return entries;
}

}  // namespace brenmoor
