#pragma once

#include <Eigen/Core>
#include <memory>
#include <string>
#include <type_traits>

#include "Platform/Path2D.hpp"
#include "Utilities/KindCast.hpp"
#include "Utilities/ObjectId.hpp"
#include "Utilities/SharedInPlace.hpp"
#include "Utilities/Uuid.hpp"

namespace brenmoor {

class Design;
class Plane3D;
class Transform;

// The closed set of sketch element kinds, one per concrete class (each
// names its own as `elementKind`). Code that treats kinds differently visits
// the element (visitElement, ElementKinds.hpp) or asks elementAs for one
// kind; no cast decides a kind.
enum class Element2DKind { point, line, circle, arc, ellipse, spline, area };

// A sketch element: geometry of one sketch plane in plane coordinates, with a
// 3D twin in the design that carries its variables. convert2Dto3D pushes the
// plane position into the design (making the twin on first use);
// convert3Dto2D reads the solved position back.
//
// Elements compare by identity: two elements are equal only when they are the
// same object. Maps and sets of elements key on objectId().
class Element2D {
public:
    virtual ~Element2D() = default;
    Element2D(const Element2D&) = delete;
    Element2D& operator=(const Element2D&) = delete;

    const Uuid& id() const { return id_; }
    // Takes over another element's UUID: a rebuilt object that replaces a
    // displayed one keeps the identity observers know. The only way an id
    // changes.
    void adoptId(const Element2D& other) { id_ = other.id_; }
    ObjectId objectId() const { return objectId_; }
    virtual std::string typeName() const = 0;
    virtual Element2DKind kind() const = 0;

    // The rectangle in plane coordinates.
    virtual Rect2 bounds() const = 0;
    // The outline in screen coordinates.
    virtual Path2D path(const Transform& transform) const = 0;
    virtual void convert2Dto3D(const std::shared_ptr<Design>& design, const std::shared_ptr<Plane3D>& plane,
                               const Eigen::Matrix4d& sketch2world) = 0;
    virtual void convert3Dto2D(const Eigen::Matrix4d& world2sketch) = 0;

protected:
    Element2D() = default;

private:
    Uuid id_;
    ObjectId objectId_ = nextObjectId();
};

// The element as kind T when it is one, else none.
template <class T, class E>
requires std::is_base_of_v<Element2D, std::remove_const_t<E>>
auto elementAs(E* element) {
    return kindAs<T>(element, [](Element2DKind kind) { return kind == T::elementKind; });
}
template <class T, class E>
requires std::is_base_of_v<Element2D, std::remove_const_t<E>>
auto elementAs(const std::shared_ptr<E>& element) {
    return kindAs<T>(element, [](Element2DKind kind) { return kind == T::elementKind; });
}

// Hash for unordered containers of element pointers, by identity.
struct Element2DIdentityHash {
    std::size_t operator()(const std::shared_ptr<const Element2D>& element) const noexcept {
        return element ? std::hash<ObjectId>{}(element->objectId()) : 0;
    }
};

}  // namespace brenmoor
