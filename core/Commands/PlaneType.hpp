#pragma once

#include <string>

namespace brenmoor {

// The plane a plane command names: one of the three standard planes, or a
// custom plane through a named origin point with a named normal vector.
struct PlaneType {
    enum class Kind { custom, xy, yz, zx };

    Kind kind = Kind::xy;
    std::string origin;  // custom only
    std::string normal;  // custom only

    static PlaneType xy() { return {Kind::xy, {}, {}}; }
    static PlaneType yz() { return {Kind::yz, {}, {}}; }
    static PlaneType zx() { return {Kind::zx, {}, {}}; }
    static PlaneType custom(std::string origin, std::string normal) {
        return {Kind::custom, std::move(origin), std::move(normal)};
    }
};

}  // namespace brenmoor
