#pragma once

#include <memory>
#include <type_traits>

namespace brenmoor {

// T with From's constness.
template <class T, class From>
using KindLike = std::conditional_t<std::is_const_v<From>, const T, T>;

// The one downcast of the closed kind sets (elements, constraints, fields,
// bodies), told by the object's kind instead of run-time type information:
// `object` as T when it exists and `isKind` answers true for its kind(),
// else none. Each set's own query (elementAs, constraintAs, sdfAs) says
// which kinds are a T.
template <class T, class From, class IsKind>
KindLike<T, From>* kindAs(From* object, IsKind&& isKind) {
    static_assert(std::is_base_of_v<std::remove_const_t<From>, T>);
    if (!object || !isKind(object->kind())) return nullptr;
    return static_cast<KindLike<T, From>*>(object);
}
template <class T, class From, class IsKind>
std::shared_ptr<KindLike<T, From>> kindAs(const std::shared_ptr<From>& object, IsKind&& isKind) {
    static_assert(std::is_base_of_v<std::remove_const_t<From>, T>);
    if (!object || !isKind(object->kind())) return nullptr;
    return std::static_pointer_cast<KindLike<T, From>>(object);
}

// The object as the class its kind names, for a visit that has already
// switched on the kind: a reference or a shared pointer of that class.
template <class T, class From>
KindLike<T, From>& kindCast(From& object) {
    return static_cast<KindLike<T, From>&>(object);
}
template <class T, class From>
std::shared_ptr<KindLike<T, From>> kindCast(const std::shared_ptr<From>& object) {
    return std::static_pointer_cast<KindLike<T, From>>(object);
}

}  // namespace brenmoor
