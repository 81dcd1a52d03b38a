#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace brenmoor {

namespace sharedinplace {

// An allocator that constructs its object from what a making function
// returns. The function is written inside the class, where constructors that
// are not public may be called, and its result is built straight into place
// (a returned temporary is never copied or moved), so classes that can be
// neither copied nor moved qualify too.
template <class T>
struct MakingAllocator {
    using value_type = T;

    MakingAllocator() = default;
    template <class U>
    MakingAllocator(const MakingAllocator<U>&) {}

    T* allocate(std::size_t count) { return std::allocator<T>{}.allocate(count); }
    void deallocate(T* at, std::size_t count) { std::allocator<T>{}.deallocate(at, count); }

    template <class U, class Make>
    void construct(U* at, Make& make) {
        ::new (static_cast<void*>(at)) U(make());
    }

    template <class U>
    bool operator==(const MakingAllocator<U>&) const {
        return true;
    }
};

}  // namespace sharedinplace

// The object `make()` returns and its shared count in one allocation, as
// std::make_shared gives, for classes whose constructors only their own
// members may call: `make` is a lambda such as [&] { return Point3D(...); }.
// Model objects of a large design are made by the million; a separate count
// would cost each of them a second allocation.
template <class Make>
std::shared_ptr<std::invoke_result_t<Make&>> makeSharedInPlace(Make make) {
    using Made = std::invoke_result_t<Make&>;
    return std::allocate_shared<Made>(sharedinplace::MakingAllocator<Made>{}, make);
}

}  // namespace brenmoor
