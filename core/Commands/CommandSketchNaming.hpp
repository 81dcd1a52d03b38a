#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace brenmoor {

class Element3D;
class Point2D;

// What the command executor asks of a sketch model about the script's names
// of sketch elements. Main thread only, like the executor.
class CommandSketchNaming {
public:
    virtual ~CommandSketchNaming() = default;

    // The script name of the current sketch's element built on the 3D
    // element, without minting one.
    virtual std::optional<std::string> symbolName(const Element3D& element) = 0;
    // The 3D element of the first sketch element, planes in order, whose
    // script name is the given one; null when none has it.
    virtual std::shared_ptr<Element3D> findElement3D(const std::string& name) const = 0;
    // Each plane's origin point by "origin_" + its name in lower case.
    virtual std::map<std::string, std::shared_ptr<Point2D>> allOriginPointsByName() const = 0;
};

}  // namespace brenmoor
