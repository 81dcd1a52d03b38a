#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Design/VariableTable.hpp"
#include "Utilities/ObjectId.hpp"
#include "Utilities/SharedInPlace.hpp"

namespace brenmoor {

class Design;

// Base of the world-space construction elements. An element holds variable
// references, never values: every read goes to its design's table (0 when
// absent) and every write back to it. The design owns its elements; an
// element refers to its design without owning it.
class Element3D : public std::enable_shared_from_this<Element3D> {
public:
    virtual ~Element3D() = default;
    Element3D(const Element3D&) = delete;
    Element3D& operator=(const Element3D&) = delete;

    // The class name, exactly as messages and the registry use it.
    virtual std::string typeName() const = 0;

    // The references this element reads, in the element's fixed order.
    virtual std::vector<VarRef> allRefs() const { return {}; }
    virtual std::vector<std::shared_ptr<Element3D>> allSubElements() const { return {}; }
    // Fixes every reference of allRefs().
    void fixAll();
    // Swaps one reference for another in this element's own fields.
    virtual bool replace(VarRef ref, VarRef newRef) { return false; }
    // Every reference of allRefs() is in the design's table.
    bool refCheck() const;
    virtual bool valid() const { return refCheck(); }
    // Minimum and maximum corner.
    virtual std::array<std::array<double, 3>, 2> bounds() const;
    // Takes this element out of its design's list.
    void removeSelfFromDesign();

    std::shared_ptr<Design> design() const { return design_.lock(); }
    ObjectId objectId() const { return objectId_; }

protected:
    explicit Element3D(const std::shared_ptr<Design>& design);

    // Reads and writes through the design; absent references read 0 and
    // writes to fixed references are dropped.
    double readVar(VarRef ref) const;
    void writeVarUnlessFixed(VarRef ref, double value) const;
    VarRef makeVar(double value) const;

    // Makes the object and registers it in its design: every element is in
    // the design's list from the moment it exists. `make` returns the new
    // object (a lambda in the subclass's create, where its constructor is
    // accessible); object and count share one allocation.
    template <typename Make>
    static auto registered(Make make) {
        auto element = makeSharedInPlace(make);
        element->registerInDesign();
        return element;
    }
    // The same for an object already made (a count of its own).
    template <typename T>
    static std::shared_ptr<T> registered(T* raw) {
        std::shared_ptr<T> element(raw);
        element->registerInDesign();
        return element;
    }

private:
    void registerInDesign();

    std::weak_ptr<Design> design_;
    ObjectId objectId_ = nextObjectId();
};

}  // namespace brenmoor
